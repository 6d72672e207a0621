#include "InflateFiles.h"

#include <QDebug>

#include <cerrno>
#include <unistd.h>

InflateFiles::InflateFiles(const char* functionName, qint64 maxOutputBytes)
    : _functionName(functionName)
    , _maxOutputBytes(maxOutputBytes)
{
}

bool InflateFiles::open(const QString& inputFile, const QString& outputFile)
{
    _input.setFileName(inputFile);
    if (!_input.open(QIODevice::ReadOnly)) {
        qWarning() << _message("open input file failed").constData() << inputFile << _input.errorString();
        return false;
    }
    _output.setFileName(outputFile);
    // Unbuffered, so that each write meets a full disk itself and says why.
    if (!_output.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qWarning() << _message("open output file failed").constData() << outputFile << _output.errorString();
        return false;
    }
    return true;
}

qint64 InflateFiles::read(unsigned char* buffer, qint64 size)
{
    const qint64 count = _input.read(reinterpret_cast<char*>(buffer), size);
    if (count < 0) {
        qWarning() << _message("input file read failed:").constData() << _input.fileName() << _input.errorString();
    }
    return count;
}

bool InflateFiles::write(const unsigned char* data, qint64 size)
{
    if (size > _maxOutputBytes - _written) {
        qWarning() << _message("output exceeds the size limit of").constData() << _maxOutputBytes << "bytes:"
                   << _output.fileName();
        return false;
    }
    // A disk that fills part way first takes fewer bytes than given; the
    // next write fails with the reason.
    const char* bytes = reinterpret_cast<const char*>(data);
    qint64 left = size;
    while (left > 0) {
        const qint64 count = _output.write(bytes, left);
        if (count <= 0) {
            return _writeFailed(_output.errorString());
        }
        bytes += count;
        left -= count;
    }
    _written += size;
    return true;
}

bool InflateFiles::commit()
{
    // Bytes the system only cached may still be refused on their way to the disk.
    if (::fsync(_output.handle()) != 0) {
        return _writeFailed(qt_error_string(errno));
    }
    return _output.commit() || _writeFailed(_output.errorString());
}

bool InflateFiles::_writeFailed(const QString& reason) const
{
    qWarning() << _message("output file write failed:").constData() << _output.fileName() << reason;
    return false;
}

QByteArray InflateFiles::_message(const char* text) const
{
    return QByteArray(_functionName) + ": " + text;
}
