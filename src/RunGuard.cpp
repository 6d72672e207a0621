#include "RunGuard.h"

#include "TavLoggingCategory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TAV_LOGGING_CATEGORY(RunGuardLog, "RunGuardLog")

namespace {

// What the user's runtime folder must be for no other user to place,
// replace or read a file in it.
constexpr mode_t privateFolderMode = 0700;
constexpr mode_t accessBits = 0777;
constexpr int modeBase = 8;
constexpr int modeDigits = 4;
// The temporary folder when TMPDIR names none.
constexpr const char* defaultTempFolder = "/tmp";

// The whole file, for an open-file-description lock: it belongs to the open
// file, not to the process, so two opens in one process exclude each other
// too, and it lasts until the last descriptor of that open file is closed.
struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder as it is now: the lock file is then opened in it, not through
// a path that a link could later turn elsewhere. Only its entries are used,
// so no right to list it is asked. A relative path would put the lock in
// whatever folder the program was started from.
int openFolder(const QString& path, QString& failure)
{
    if (!QDir::isAbsolutePath(path)) {
        failure = QStringLiteral("not an absolute path");
        return -1;
    }
    const int folder = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int openError = errno;
    if (folder < 0) {
        failure = systemReason(openError);
    }
    return folder;
}

// Why the open folder is not this user's alone, or nothing when it is.
QString notPrivate(int folder)
{
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        const int statError = errno;
        return systemReason(statError);
    }
    if (status.st_uid != ::geteuid()) {
        return QStringLiteral("owned by user %1").arg(status.st_uid);
    }
    const mode_t access = status.st_mode & accessBits;
    if (access != privateFolderMode) {
        return QStringLiteral("mode %1, not %2")
            .arg(access, modeDigits, modeBase, QLatin1Char('0'))
            .arg(privateFolderMode, modeDigits, modeBase, QLatin1Char('0'));
    }
    return QString();
}

// Whether two open folders are one, as when TMPDIR names the runtime folder:
// its lock file would be locked twice, and the second lock refused by the
// first.
bool sameFolder(int first, int second)
{
    struct stat firstStatus {};
    struct stat secondStatus {};
    return ::fstat(first, &firstStatus) == 0 && ::fstat(second, &secondStatus) == 0 &&
           firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

} // namespace

// Named for the user too: in the temporary folder, which users share, the
// name of another user's file is never this user's.
RunGuard::RunGuard(const QString& key)
    : _lockFileName(
          QStringLiteral("%1-%2").arg(hashKey(key, QStringLiteral("_memLockKey"))).arg(::geteuid()))
{
}

RunGuard::~RunGuard()
{
    release();
}

QString RunGuard::hashKey(const QString& key, const QString& suffix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(suffix.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// Only asks: a lock taken to test would refuse a start made at that moment.
bool RunGuard::anotherInstanceRunning() const
{
    if (!_lockFiles.empty()) {
        return false;
    }
    bool running = false;
    for (const Opened& folder : _openFolders()) {
        const Opened lockFile = _openLockFile(folder, 0);
        if (lockFile.descriptor < 0) {
            if (!lockFile.failure.isEmpty()) {
                qCWarning(RunGuardLog) << "Single-instance lock file not opened:" << lockFile.path
                                       << lockFile.failure;
            }
            continue;
        }
        struct flock lock = wholeFile(F_WRLCK);
        const bool asked = ::fcntl(lockFile.descriptor, F_OFD_GETLK, &lock) == 0;
        const int askError = errno;
        if (!asked) {
            qCWarning(RunGuardLog) << "Single-instance lock not read on" << lockFile.path << systemReason(askError);
        }
        ::close(lockFile.descriptor);
        running = running || (asked && lock.l_type != F_UNLCK);
    }
    return running;
}

// Locked in each folder: a start that had no runtime folder (not made yet,
// or not named, as under sudo or cron) locks only in the temporary folder,
// and must meet the instance that has one there too. Where a lock cannot be
// had, the other still guards; only where none can, the start goes on
// unguarded.
RunGuard::Start RunGuard::acquire()
{
    if (!_lockFiles.empty()) {
        return Start::Guarded;
    }
    _problem.clear();
    Opened failed;
    std::vector<Opened> folders = _openFolders();
    for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
        Opened lockFile = _openLockFile(*folder, O_CREAT);
        if (lockFile.descriptor >= 0) {
            struct flock lock = wholeFile(F_WRLCK);
            if (::fcntl(lockFile.descriptor, F_OFD_SETLK, &lock) == 0) {
                _lockFiles.push_back(lockFile);
                continue;
            }
            const int lockError = errno;
            ::close(lockFile.descriptor);
            if (lockError == EAGAIN || lockError == EACCES) {
                for (auto unopened = folder + 1; unopened != folders.end(); ++unopened) {
                    ::close(unopened->descriptor);
                }
                release();
                return Start::Refused;
            }
            lockFile.failure = systemReason(lockError);
        }
        qCWarning(RunGuardLog) << "Single-instance lock not taken:" << lockFile.path << lockFile.failure;
        failed = lockFile;
    }
    if (!_lockFiles.empty()) {
        return Start::Guarded;
    }
    _problem = QStringLiteral("%1: %2").arg(failed.path, failed.failure);
    qCWarning(RunGuardLog) << "Starting without the single-instance lock";
    return Start::Unguarded;
}

// Unlocked before the close: a child forked without exec shares the open
// file, and the close alone would leave the lock to it. The file itself
// stays: removed while another process holds it, the next start would lock a
// new file of the same name beside that process.
void RunGuard::release()
{
    for (const Opened& lockFile : _lockFiles) {
        struct flock lock = wholeFile(F_UNLCK);
        if (::fcntl(lockFile.descriptor, F_OFD_SETLK, &lock) != 0) {
            const int unlockError = errno;
            qCWarning(RunGuardLog) << "Single-instance lock not let go on" << lockFile.path
                                   << systemReason(unlockError);
        }
        ::close(lockFile.descriptor);
    }
    _lockFiles.clear();
}

// Never through a link, and only a plain file of this user's: in a shared
// temporary folder anyone may have placed either first.
RunGuard::Opened RunGuard::_openLockFile(const Opened& folder, int createFlag) const
{
    Opened lockFile;
    if (folder.descriptor < 0) {
        lockFile.path = folder.path;
        lockFile.failure = folder.failure;
        return lockFile;
    }
    lockFile.path = QDir(folder.path).filePath(_lockFileName);
    const int file = ::openat(folder.descriptor, QFile::encodeName(_lockFileName).constData(),
                              O_RDWR | O_CLOEXEC | O_NOFOLLOW | createFlag, 0600);
    // Kept at once: the process's first message reads the logging rules from
    // files, which leaves errno set by that search.
    const int openError = errno;
    ::close(folder.descriptor);
    if (file < 0) {
        if (createFlag != 0 || openError != ENOENT) {
            lockFile.failure = systemReason(openError);
        }
        return lockFile;
    }
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        const int statError = errno;
        lockFile.failure = systemReason(statError);
    } else if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        lockFile.failure = QStringLiteral("not a plain file of this user's own");
    }
    if (!lockFile.failure.isEmpty()) {
        ::close(file);
        return lockFile;
    }
    lockFile.descriptor = file;
    return lockFile;
}

// The user's runtime folder, which no other user can write, when it is set
// and is what it must be; and the temporary folder, where the lock file
// itself is checked. Not QDir::tempPath(): it turns a missing folder into
// the current one.
std::vector<RunGuard::Opened> RunGuard::_openFolders() const
{
    std::vector<Opened> folders;
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty()) {
        Opened runtime{-1, runtimeFolder, QString()};
        runtime.descriptor = openFolder(runtimeFolder, runtime.failure);
        if (runtime.descriptor >= 0) {
            runtime.failure = notPrivate(runtime.descriptor);
            if (runtime.failure.isEmpty()) {
                folders.push_back(runtime);
            } else {
                ::close(runtime.descriptor);
            }
        }
        if (!runtime.failure.isEmpty()) {
            qCWarning(RunGuardLog) << "Runtime folder not used for the single-instance lock:" << runtimeFolder
                                   << runtime.failure;
        }
    }
    Opened temp{-1, qEnvironmentVariable("TMPDIR"), QString()};
    if (temp.path.isEmpty()) {
        temp.path = QLatin1String(defaultTempFolder);
    }
    temp.descriptor = openFolder(temp.path, temp.failure);
    if (!folders.empty() && temp.descriptor >= 0 && sameFolder(folders.front().descriptor, temp.descriptor)) {
        ::close(temp.descriptor);
        return folders;
    }
    folders.push_back(temp);
    return folders;
}
