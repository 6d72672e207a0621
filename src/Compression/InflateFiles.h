#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

// The two files of one decompression. Reports every failure once as a
// warning that starts with the decompressing function's name, and keeps the
// output below a size limit, since the input may come from a hostile peer.
//
// The output is streamed, not handed to TavFileWriter: it may reach the size
// limit, far more than is worth holding in memory. It still goes to a
// temporary file beside the target, which takes the target's name only in
// commit(), once every byte is on the disk; without that the target is left
// as it was.
class InflateFiles
{
public:
    InflateFiles(const char* functionName, qint64 maxOutputBytes);

    // Opens the input for reading, then the output for writing.
    bool open(const QString& inputFile, const QString& outputFile);

    // The number of bytes read, 0 at the end of the input, -1 on a read error.
    qint64 read(unsigned char* buffer, qint64 size);

    // False when the output would pass the size limit or could not be
    // written whole.
    bool write(const unsigned char* data, qint64 size);

    // Puts the complete output in place of the target; false when that fails.
    bool commit();

private:
    bool _writeFailed(const QString& reason) const;
    QByteArray _message(const char* text) const;

    const char* const _functionName;
    const qint64 _maxOutputBytes;
    qint64 _written = 0;
    QFile _input;
    QSaveFile _output;
};
