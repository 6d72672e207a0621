#include "RunGuard.h"

#include "TavLoggingCategory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TAV_LOGGING_CATEGORY(RunGuardLog, "RunGuardLog")

namespace {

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

} // namespace

// Named for the user too: users share the system's temporary folder, and the
// file, which stays, is one that no other user can open or remove there.
RunGuard::RunGuard(const QString& key)
    : _lockFilePath(QDir(QDir::tempPath())
                        .filePath(QStringLiteral("%1-%2")
                                      .arg(hashKey(key, QStringLiteral("_memLockKey")))
                                      .arg(::geteuid())))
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
    if (_lockFile >= 0) {
        return false;
    }
    const int file = _openLockFile(0);
    const int openError = errno;
    if (file < 0 && openError == ENOENT) {
        return false;
    }
    if (file < 0) {
        qCWarning(RunGuardLog) << "Single-instance lock file not opened:" << _lockFilePath << std::strerror(openError);
        return true;
    }
    struct flock lock = wholeFile(F_WRLCK);
    const bool asked = ::fcntl(file, F_OFD_GETLK, &lock) == 0;
    const int askError = errno;
    if (!asked) {
        qCWarning(RunGuardLog) << "Single-instance lock not read on" << _lockFilePath << std::strerror(askError);
    }
    ::close(file);
    return !asked || lock.l_type != F_UNLCK;
}

bool RunGuard::acquire()
{
    if (_lockFile >= 0) {
        return true;
    }
    const int file = _openLockFile(O_CREAT);
    // Kept at once: the process's first message reads the logging rules from
    // files, which leaves errno set by that search.
    const int openError = errno;
    if (file < 0) {
        qCWarning(RunGuardLog) << "Single-instance lock file not opened:" << _lockFilePath << std::strerror(openError);
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(file, F_OFD_SETLK, &lock) != 0) {
        const int lockError = errno;
        if (lockError != EAGAIN && lockError != EACCES) {
            qCWarning(RunGuardLog) << "Single-instance lock not taken on" << _lockFilePath << std::strerror(lockError);
        }
        ::close(file);
        return false;
    }
    _lockFile = file;
    return true;
}

// Unlocked before the close: a child forked without exec shares the open
// file, and the close alone would leave the lock to it. The file itself
// stays: removed while another process holds it, the next start would lock a
// new file of the same name beside that process.
void RunGuard::release()
{
    if (_lockFile < 0) {
        return;
    }
    struct flock lock = wholeFile(F_UNLCK);
    if (::fcntl(_lockFile, F_OFD_SETLK, &lock) != 0) {
        const int unlockError = errno;
        qCWarning(RunGuardLog) << "Single-instance lock not let go on" << _lockFilePath << std::strerror(unlockError);
    }
    ::close(_lockFile);
    _lockFile = -1;
}

// Never through a link: anyone may place one in a shared temporary folder.
int RunGuard::_openLockFile(int flags) const
{
    return ::open(QFile::encodeName(_lockFilePath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | flags, 0600);
}
