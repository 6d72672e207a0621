#!/usr/bin/env bash
# Installs what is missing, builds Orvane with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own and runs every test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/tools/setup.sh"

build="$root/build/test"
# Clang compiles the sanitizer build in about two thirds of the time GCC
# takes, and on a small machine the cold build is half of a run. run.sh uses
# the same compiler, so the program started is built as the tested one was.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_TESTS=ON
cmake --build "$build"

# The run's temporary files go to a folder of its own, and so does its
# runtime folder (private, as a runtime folder must be): the program's
# single-instance guard keeps its lock file in the runtime folder, or in the
# temporary one where there is none, so a run in a second clone on the same
# machine does not take this run's programs for a running instance. Each
# test process then makes a runtime folder of its own for what it starts.
run_tmp="$(mktemp -d)"
export TMPDIR="$run_tmp"
export XDG_RUNTIME_DIR="$run_tmp/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# One X server for the whole run: the windowed tests draw real windows on it.
# It picks a free display itself and writes the number once it listens.
display_file="$run_tmp/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$run_tmp"' EXIT
until [ -s "$display_file" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "error: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=":$(cat "$display_file")"

# Each test carries its platform and sanitizer settings as CTest properties.
# Two tests more than cores: many tests spend much of their time waiting for
# the simulated vehicle's replies and timers, and one test per core left a
# third of a two-core machine's processor time unused.
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(( $(nproc) + 2 ))" "$@"
