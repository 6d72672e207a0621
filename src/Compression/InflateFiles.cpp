#include "InflateFiles.h"

#include <QDebug>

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
    if (!_output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
    if (_output.write(reinterpret_cast<const char*>(data), size) != size) {
        return _writeFailed();
    }
    _written += size;
    return true;
}

bool InflateFiles::flush()
{
    return _output.flush() || _writeFailed();
}

bool InflateFiles::_writeFailed() const
{
    qWarning() << _message("output file write failed:").constData() << _output.fileName() << _output.errorString();
    return false;
}

QByteArray InflateFiles::_message(const char* text) const
{
    return QByteArray(_functionName) + ": " + text;
}
