/*
 * Builds small JPEGs in memory with a hand-laid EXIF segment, and reads tags back from files by
 * running exiftool. jpeg() first works out where both later directories will start, then writes
 * the TIFF bytes to match and splices them as an APP1 segment into the picture plainJpeg()
 * encodes. The offsets count from the TIFF header, not from the start of the file, so the TIFF
 * part is built in a buffer of its own.
 */
#include "ExifTestImage.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QtEndian>

namespace {

constexpr int exiftoolTimeoutMs = 60000;

class TiffWriter
{
public:
    explicit TiffWriter(bool motorola)
        : _motorola(motorola)
    {
    }

    template<typename T>
    void put(T value)
    {
        char bytes[sizeof(T)];
        if (_motorola) {
            qToBigEndian(value, bytes);
        } else {
            qToLittleEndian(value, bytes);
        }
        data.append(bytes, int(sizeof(T)));
    }

    void entry(quint16 tag, quint16 type, quint32 count, quint32 value)
    {
        put(tag);
        put(type);
        put(count);
        // A SHORT value sits in the first two of the four bytes.
        if (type == 3) {
            put(quint16(value));
            put(quint16(0));
        } else {
            put(value);
        }
    }

    QByteArray data;

private:
    bool _motorola;
};

} // namespace

QByteArray ExifTestImage::jpeg() const
{
    constexpr quint32 firstDirectory = 8;
    // 8 bytes of header, 2 of entry count, two entries of 12, 4 for the link to the next
    // directory, then the spare bytes: with 12 of these, 8 + 2 + 24 + 4 + 12 = 50.
    const quint32 afterFirst = firstDirectory + 2 + 2 * 12 + 4 + quint32(spareBytes);
    const QByteArray thumbnail = exifAfterThumbnail ? plainJpeg() : QByteArray();
    const quint32 thumbnailEntries = exifAfterThumbnail ? 3 : 1;
    const quint32 thumbnailSize = 2 + thumbnailEntries * 12 + 4 + quint32(thumbnail.size());
    const quint32 exifSize = 2 + 12 + 4 + quint32(dateText.size() + 1);
    const auto even = [](quint32 offset) { return (offset + 1) & ~1u; };
    // One directory starts right at afterFirst, the other at the next even offset behind it. With
    // the default fields the EXIF part takes 2 + 12 + 4 + 20 = 38 bytes, so it starts at 50, its
    // date at 68 and the thumbnail directory at 88.
    const quint32 exifDirectory = exifAfterThumbnail ? even(afterFirst + thumbnailSize) : afterFirst;
    const quint32 thumbnailDirectory = exifAfterThumbnail ? afterFirst : even(afterFirst + exifSize);
    const quint32 date = exifDirectory + 2 + 12 + 4;
    const quint32 dateCount = quint32(dateText.size() + 1);

    TiffWriter tiff(motorola);
    tiff.data.append(motorola ? "MM" : "II");
    tiff.put<quint16>(42);
    tiff.put<quint32>(firstDirectory);
    tiff.put<quint16>(2);
    tiff.entry(0x0112, 3, 1, 1);            // orientation
    tiff.entry(0x8769, 4, 1, exifDirectory); // EXIF directory
    tiff.put<quint32>(thumbnailDirectory);
    tiff.data.append(QByteArray(spareBytes, '\0'));
    const auto writeExif = [&] {
        // Zero padding brings the buffer to the offset already written into the first directory.
        // leftJustified() does not shorten a longer buffer, so the sizes computed above must match
        // what is written.
        tiff.data = tiff.data.leftJustified(int(exifDirectory), '\0');
        tiff.put<quint16>(1);
        tiff.entry(0x9004, 2, dateCount, dateOffset >= 0 ? quint32(dateOffset) : date);
        tiff.put<quint32>(0);
        tiff.data.append(dateText).append('\0');
    };
    const auto writeThumbnail = [&] {
        tiff.data = tiff.data.leftJustified(int(thumbnailDirectory), '\0');
        tiff.put<quint16>(quint16(thumbnailEntries));
        tiff.entry(0x0103, 3, 1, 6); // compression: JPEG thumbnail
        if (exifAfterThumbnail) {
            tiff.entry(0x0201, 4, 1, thumbnailDirectory + 2 + thumbnailEntries * 12 + 4); // its offset
            tiff.entry(0x0202, 4, 1, quint32(thumbnail.size()));                          // its length
        }
        tiff.put<quint32>(0);
        tiff.data.append(thumbnail);
    };
    if (exifAfterThumbnail) {
        writeThumbnail();
        writeExif();
    } else {
        writeExif();
        writeThumbnail();
    }

    // The explicit length keeps both zero bytes of the signature, which a plain C string would
    // lose.
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff.data;
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    // The segment length counts its own two bytes but not the marker, and has 16 bits, so the body
    // can be at most 65533 bytes.
    qToBigEndian<quint16>(quint16(body.size() + 2), length);
    segment.append(length, 2).append(body);

    // After the JFIF segment, which readers expect first.
    QByteArray image = plainJpeg();
    const int jfifEnd = 4 + qFromBigEndian<quint16>(image.constData() + 4);
    image.insert(jfifEnd, segment);
    return image;
}

QByteArray ExifTestImage::plainJpeg()
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes;
}

int ExifTestImage::exifSegmentEnd(const QByteArray& jpeg)
{
    // Takes the first APP1 marker, so the image must hold one. The length field behind the marker
    // counts itself, hence marker position plus 2 plus length.
    const int app1 = jpeg.indexOf("\xFF\xE1");
    return app1 + 2 + qFromBigEndian<quint16>(jpeg.constData() + app1 + 2);
}

QList<QJsonObject> exiftoolTags(const QStringList& files)
{
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), QStringList{"-j", "-n", "-G1", "-a"} + files);
    if (!exiftool.waitForFinished(exiftoolTimeoutMs)) {
        // Also reached when exiftool cannot be started; the caller then gets an empty list.
        qWarning() << "exiftool did not finish:" << exiftool.errorString();
        return {};
    }
    QList<QJsonObject> result;
    for (const QJsonValue& file : QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array()) {
        result.append(file.toObject());
    }
    return result;
}
