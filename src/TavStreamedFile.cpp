#include "TavStreamedFile.h"

#include "TavLoggingCategory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TAV_LOGGING_CATEGORY(TavStreamedFileLog, "TavStreamedFileLog")

namespace {

// Copied in pieces: a telemetry log may be far larger than is sensible to hold.
constexpr qint64 copyBlockSize = 64 * 1024;

// A copy being made is hidden beside its target under the target's name.
const QString unfinishedPrefix = QStringLiteral(".");
const QString unfinishedSuffix = QStringLiteral(".copying");

QString unfinishedPath(const QString& target)
{
    const QFileInfo info(target);
    return info.dir().filePath(unfinishedPrefix + info.fileName() + unfinishedSuffix);
}

// A copy of the flight's log is never readable by others, not even for a
// moment; a file found at the name is someone else's and stays. The file
// opened on a descriptor does not know its path: path is its name.
bool createPrivate(QFile& file, const QString& path, QString& errorString)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        errorString = qt_error_string(errno);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        errorString = file.errorString();
        ::close(fd);
        QFile::remove(path);
        return false;
    }
    return true;
}

// The new name is on the disk before the caller lets go of the source. A
// folder that cannot be synced still holds the whole copy: failing the copy
// now would only make a second one.
void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        qCWarning(TavStreamedFileLog) << "cannot sync the folder of" << path << qt_error_string(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

bool TavStreamedFile::flush(QFileDevice& file, QString& errorString)
{
    if (file.flush()) {
        return true;
    }
    file.flush();
    errorString = file.errorString();
    return false;
}

QString TavStreamedFile::writeError(QFileDevice& file)
{
    QString errorString;
    if (flush(file, errorString)) {
        errorString = file.errorString();
    }
    return errorString;
}

bool TavStreamedFile::write(QFileDevice& file, const char* data, qint64 size, QString& errorString)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0) {
            errorString = writeError(file);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool TavStreamedFile::finish(QFileDevice& file, QString& errorString)
{
    bool written = flush(file, errorString);
    // Bytes the system only cached may still be refused on their way to the disk.
    if (written && file.handle() >= 0 && ::fsync(file.handle()) != 0) {
        errorString = qt_error_string(errno);
        written = false;
    }
    file.close();
    if (written && file.error() != QFileDevice::NoError) {
        errorString = file.errorString();
        written = false;
    }
    if (!written) {
        qCWarning(TavStreamedFileLog) << "cannot finish" << file.fileName() << errorString;
    }
    return written;
}

bool TavStreamedFile::copy(const QString& from, const QString& to, QString& errorString)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        errorString = source.errorString();
        return false;
    }
    const QString copying = unfinishedPath(to);
    QFile target;
    if (!createPrivate(target, copying, errorString)) {
        return false;
    }
    bool copied = true;
    while (copied && !source.atEnd()) {
        const QByteArray block = source.read(copyBlockSize);
        if (block.isEmpty()) {
            errorString = source.errorString();
            copied = false;
        } else {
            copied = write(target, block.constData(), block.size(), errorString);
        }
    }
    copied = copied && finish(target, errorString);
    if (copied) {
        // The source's permissions, as QFile::copy gave them, once the copy
        // is whole. A file system without permissions has nothing to keep.
        QFile::setPermissions(copying, source.permissions());
        copied = rename(copying, to, errorString);
    }
    if (!copied) {
        target.close();
        QFile::remove(copying);
        return false;
    }
    syncFolderOf(to);
    return true;
}

// Where any entry stands, a dangling link too, the name is not taken: an
// entry that came there since the name was chosen is not replaced.
bool TavStreamedFile::rename(const QString& from, const QString& to, QString& errorString)
{
    const QByteArray fromPath = QFile::encodeName(from);
    const QByteArray toPath = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, fromPath.constData(), AT_FDCWD, toPath.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        errorString = qt_error_string(errno);
        return false;
    }
    // A file system without such renames refuses a second name where one
    // stands just as well.
    if (::link(fromPath.constData(), toPath.constData()) == 0) {
        // Should this fail, the file keeps its old name as a second one; a
        // copy's hidden name goes at the next copy into the folder.
        ::unlink(fromPath.constData());
        return true;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) {
        errorString = qt_error_string(errno);
        return false;
    }
    // Nor second names, as on many network shares: only an entry that came
    // in the moment between the look and the rename would be replaced.
    if (TavStreamedFile::nameTaken(to)) {
        errorString = qt_error_string(EEXIST);
        return false;
    }
    if (::rename(fromPath.constData(), toPath.constData()) != 0) {
        errorString = qt_error_string(errno);
        return false;
    }
    return true;
}

bool TavStreamedFile::nameTaken(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

void TavStreamedFile::removeUnfinishedCopies(const QString& folder,
                                             const std::function<bool(const QString&)>& isTargetName)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList({unfinishedPrefix + QLatin1Char('*') + unfinishedSuffix},
                                   QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const int targetLength = name.size() - unfinishedPrefix.size() - unfinishedSuffix.size();
        if (targetLength <= 0 || !isTargetName(name.mid(unfinishedPrefix.size(), targetLength))) {
            continue;
        }
        if (!QFile::remove(entry.absoluteFilePath())) {
            qCWarning(TavStreamedFileLog) << "cannot remove the unfinished copy" << entry.absoluteFilePath();
        }
    }
}
