#include "TavFileWriter.h"

#include "TavLoggingCategory.h"

#include <QBuffer>
#include <QByteArray>
#include <QSaveFile>

#include <cerrno>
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
    // Bytes the system only cached may still be refused on their way to the disk.
    if (::fsync(fd) != 0) {
        errorString = qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace

bool TavFileWriter::write(const QString& path, const Writer& writer, QString& errorString)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writer(buffer);
    buffer.close();
    return write(path, bytes, errorString);
}

bool TavFileWriter::write(const QString& path, const QByteArray& bytes, QString& errorString)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        errorString = file.errorString();
        qCWarning(TavFileWriterLog) << "cannot open" << path << errorString;
        return false;
    }
    if (!writeAll(file.handle(), bytes, errorString)) {
        file.cancelWriting();
        qCWarning(TavFileWriterLog) << "cannot write" << path << errorString;
        return false;
    }
    if (!file.commit()) {
        errorString = file.errorString();
        qCWarning(TavFileWriterLog) << "cannot replace" << path << errorString;
        return false;
    }
    return true;
}
