#include "TavStreamedFile.h"

#include "TavLoggingCategory.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

TAV_LOGGING_CATEGORY(TavStreamedFileLog, "TavStreamedFileLog")

namespace {

// Copied in pieces: a telemetry log may be far larger than is sensible to hold.
constexpr qint64 copyBlockSize = 64 * 1024;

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
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        errorString = target.errorString();
        return false;
    }
    // A private source (the flight's temporary log) gives a private copy, as
    // QFile::copy did, before the first byte is in. A file system without
    // permissions has nothing to keep.
    target.setPermissions(source.permissions());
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
    if (!copied) {
        target.close();
        target.remove();
    }
    return copied;
}
