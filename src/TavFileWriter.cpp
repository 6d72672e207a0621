#include "TavFileWriter.h"

#include "TavLoggingCategory.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <optional>
#include <unistd.h>

TAV_LOGGING_CATEGORY(TavFileWriterLog, "TavFileWriterLog")

namespace {

// Every byte, or the system's reason why not: the descriptor is written
// directly, as a short count is how a disk that fills part way answers.
bool writeAll(int fd, const QByteArray& bytes, QString& errorString)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            errorString = qt_error_string(errno);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Bytes the system only cached may still be refused on their way to the disk.
bool syncToDisk(int fd, QString& errorString)
{
    if (TavFileWriter::syncCall(fd) != 0) {
        errorString = qt_error_string(errno);
        return false;
    }
    return true;
}

// A device or a pipe is written into: a file renamed over it would take its
// place. There is no earlier content to keep.
bool writeInto(const QString& path, const QByteArray& bytes, QString& errorString, bool& opened)
{
    QFile device(path);
    opened = device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!opened) {
        errorString = device.errorString();
        qCWarning(TavFileWriterLog) << "cannot open" << path << errorString;
        return false;
    }
    if (!writeAll(device.handle(), bytes, errorString)) {
        qCWarning(TavFileWriterLog) << "cannot write" << path << errorString;
        return false;
    }
    return true;
}

// A file the target does not exist as yet gets the permissions given, if
// any, before its first byte is written: a copy of a private file is never
// readable by others, not even for a moment.
bool saveWhole(const QString& path, const QByteArray& bytes, QString& errorString, bool& wasOpened,
               std::optional<QFileDevice::Permissions> newFilePermissions)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        return writeInto(path, bytes, errorString, wasOpened);
    }
    QSaveFile file(path);
    wasOpened = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!wasOpened) {
        errorString = file.errorString();
        qCWarning(TavFileWriterLog) << "cannot open" << path << errorString;
        return false;
    }
    if (newFilePermissions && !target.exists() && !file.setPermissions(*newFilePermissions)) {
        errorString = file.errorString();
        file.cancelWriting();
        qCWarning(TavFileWriterLog) << "cannot restrict" << path << errorString;
        return false;
    }
    if (!TavFileWriter::writeSynced(file, bytes, errorString)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        errorString = file.errorString();
        qCWarning(TavFileWriterLog) << "cannot replace" << path << errorString;
        return false;
    }
    return true;
}

} // namespace

int (*TavFileWriter::syncCall)(int fd) = &::fsync;

bool TavFileWriter::writeSynced(QFileDevice& file, const QByteArray& bytes, QString& errorString)
{
    if (!writeAll(file.handle(), bytes, errorString) || !syncToDisk(file.handle(), errorString)) {
        qCWarning(TavFileWriterLog) << "cannot write" << file.fileName() << errorString;
        return false;
    }
    return true;
}

bool TavFileWriter::write(const QString& path, const Writer& writer, QString& errorString, bool* opened)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writer(buffer);
    buffer.close();
    return write(path, bytes, errorString, opened);
}

bool TavFileWriter::write(const QString& path, const QByteArray& bytes, QString& errorString, bool* opened)
{
    bool openedHere = false;
    return saveWhole(path, bytes, errorString, opened ? *opened : openedHere, std::nullopt);
}

bool TavFileWriter::copy(const QString& source, const QString& target, QString& errorString)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        errorString = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        errorString = in.errorString();
        return false;
    }
    bool opened = false;
    return saveWhole(target, bytes, errorString, opened, in.permissions());
}
