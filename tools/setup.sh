#!/usr/bin/env bash
# Installs the Debian packages listed in tools/debian-packages.txt that are
# missing. Shared by run.sh and test.sh so both need the same machine.
#
# A fresh machine often runs its own package updates just after boot, and
# apt-get fails at once while another process holds the package manager's
# locks: before each apt-get call this waits for them, at most
# ORVANE_APT_LOCK_WAIT seconds (default 600). Tests name the lock files to
# watch, colon-separated, in ORVANE_APT_LOCKS.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/debian-packages.txt"

lock_wait="${ORVANE_APT_LOCK_WAIT:-600}"
# Leading zeros are dropped, or bash would read the number as octal.
if [[ ! "$lock_wait" =~ ^0*([0-9]{1,5})$ ]] || (( BASH_REMATCH[1] > 86400 )); then
    echo "error: ORVANE_APT_LOCK_WAIT must be a whole number of seconds from 0 to 86400, not '$lock_wait'." >&2
    exit 1
fi
lock_wait="${BASH_REMATCH[1]}"

if [ -n "${ORVANE_APT_LOCKS:-}" ]; then
    IFS=: read -r -a lock_files <<<"$ORVANE_APT_LOCKS"
else
    lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
fi

mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' "$list")
missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
    apt_get=(sudo apt-get)
else
    echo "error: packages are missing (${missing[*]}) and neither root nor sudo is available." >&2
    echo "Install them with: apt-get install ${missing[*]}" >&2
    exit 1
fi

# Finds a lock file that some process holds: sets held_file and held_by, or
# fails when none is held. dpkg and apt lock with fcntl, which flock(1)
# cannot see; /proc/locks lists each lock by its file's device (major and
# minor in hex) and inode, with the holder's process id. Lines starting
# "->" are processes waiting for a lock, not holding it.
#
# That device is the one of the file system the file is mounted from, which
# findmnt names; stat reports another one on btrfs and on an overlay of
# several file systems (a live system, some containers). Stat's is looked at
# too, for a chroot, where findmnt finds no mount.
find_held_lock() {
    local file major minor inode ids kind pid lock_id locks
    # Read at once: the kernel lists /proc/locks afresh at each read call,
    # and a line-by-line read skips a line whenever another process lets go
    # of a lock listed before it meanwhile, as builds and tests do all along.
    locks="$(cat /proc/locks)"
    for file in "${lock_files[@]}"; do
        read -r major minor inode < <(stat -L -c '%Hd %Ld %i' -- "$file" 2>/dev/null) || continue
        printf -v ids ' %02x:%02x:%s ' "$major" "$minor" "$inode"
        if IFS=: read -r major minor < <(findmnt -n -r -o MAJ:MIN -T "$file" 2>/dev/null); then
            printf -v ids '%s%02x:%02x:%s ' "$ids" "$major" "$minor" "$inode"
        fi
        while read -r _ kind _ _ pid lock_id _; do
            if [ "$kind" != "->" ] && [[ "$ids" == *" $lock_id "* ]]; then
                held_file="$file"
                # An open file description's lock (OFDLCK) has no process: -1.
                if [ "$pid" -gt 0 ]; then
                    held_by="process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "ended"))"
                else
                    held_by="another process"
                fi
                return 0
            fi
        done <<<"$locks"
    done
    return 1
}

# Runs apt-get once no other process holds the package manager's locks. For a
# process that takes a lock between this check and apt-get's start, apt-get
# itself waits out the rest of the bound on dpkg's locks; on apt's lists lock
# "apt-get update" fails at once instead, and runs again once that is free.
run_apt_get() {
    local deadline=$(( SECONDS + lock_wait ))
    local said="" left status
    while :; do
        while find_held_lock; do
            if (( SECONDS >= deadline )); then
                echo "error: $held_file is still held by $held_by after $lock_wait s of waiting." >&2
                echo "Run this again once that is done, or set ORVANE_APT_LOCK_WAIT to wait longer." >&2
                exit 1
            fi
            if [ -z "$said" ]; then
                echo "Waiting up to $lock_wait s for $held_by to release $held_file ..."
                said=1
            fi
            sleep 1
        done
        left=$(( deadline - SECONDS ))
        "${apt_get[@]}" -o DPkg::Lock::Timeout=$(( left > 0 ? left : 0 )) "$@" && return 0 || status=$?
        if ! find_held_lock || (( SECONDS >= deadline )); then
            exit "$status"
        fi
    done
}

export DEBIAN_FRONTEND=noninteractive
run_apt_get update
run_apt_get install -y --no-install-recommends "${missing[@]}"
