#pragma once

#include <QFile>
#include <QString>

// The two files of one decompression. Reports every failure once as a
// warning that starts with the decompressing function's name, and keeps the
// output below a size limit, since the input may come from a hostile peer.
class InflateFiles
{
public:
    InflateFiles(const char* functionName, qint64 maxOutputBytes);

    // Opens the input for reading, then the output for writing (truncated).
    bool open(const QString& inputFile, const QString& outputFile);

    // The number of bytes read, 0 at the end of the input, -1 on a read error.
    qint64 read(unsigned char* buffer, qint64 size);

    // False when the output would pass the size limit or was written short.
    bool write(const unsigned char* data, qint64 size);

    // Writes out what QFile still buffers; false when that fails.
    bool flush();

private:
    bool _writeFailed() const;
    QByteArray _message(const char* text) const;

    const char* const _functionName;
    const qint64 _maxOutputBytes;
    qint64 _written = 0;
    QFile _input;
    QFile _output;
};
