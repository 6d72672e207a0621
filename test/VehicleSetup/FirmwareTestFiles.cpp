/*
 * Builds the firmware contents the tests load, as raw bytes, Intel-hex lines or JSON text, and
 * writes them to disk. The builders only return bytes, so a test can damage or join them before it
 * calls write().
 */
#include "FirmwareTestFiles.h"

#include <QFile>

namespace FirmwareTestFiles {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // Byte 37 with seed 0 is 259, stored as 3. The sequence repeats every 256 bytes.
        bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    }
    return bytes;
}

// The checksum brings the sum of all record bytes to 0 modulo 256: the end record 00 00 00 01 gets
// 0xFF. The length takes one byte, so data may hold at most 255 bytes.
QByteArray ihxRecord(int type, quint16 address, const QByteArray& data, int checksumError)
{
    QByteArray record = QByteArray(1, static_cast<char>(data.size())) + static_cast<char>(address >> 8) +
                        static_cast<char>(address & 0xFF) + static_cast<char>(type) + data;
    int sum = 0;
    for (const char byte : record) {
        sum += static_cast<unsigned char>(byte);
    }
    record.append(static_cast<char>((0x100 - (sum & 0xFF) + checksumError) & 0xFF));
    return ':' + record.toHex().toUpper() + "\r\n";
}

QByteArray ihxEnd()
{
    return ihxRecord(1, 0, {});
}

QByteArray px4Image(const QByteArray& image, quint32 boardId)
{
    // The image section is a zlib stream: qCompress without its 4-byte length.
    return "{\n    \"board_id\": " + QByteArray::number(boardId) + ",\n    \"image_size\": "
           + QByteArray::number(image.size()) + ",\n    \"image\": \"" + qCompress(image).mid(4).toBase64()
           + "\"\n}\n";
}

QString write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qFatal("Cannot write the test file %s", qPrintable(path));
    }
    return path;
}

} // namespace FirmwareTestFiles
