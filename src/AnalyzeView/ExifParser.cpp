/*
 * Finds EXIF data in an image held in memory, reads its capture time and adds a position to it.
 * readTime() searches for the date entry by its bytes and follows its offset to the text.
 * writeGpsTags() checks the segment layout first, has gpsBlock() build a complete directory, and
 * then edits a copy that replaces the image at the end. Offsets inside the data count from the
 * TIFF header, not from the start of the file, so they are converted at each use.
 */
#include "ExifParser.h"

#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TriggerRecord.h"

#include <QDateTime>
#include <QList>
#include <QtEndian>

#include <cmath>
#include <optional>

namespace {

const QByteArray intelMark = QByteArray::fromRawData("II*", 3);
// The length is given explicitly because the last of the four bytes is a zero, which would end a
// plain C string.
const QByteArray tiffHeader = QByteArray::fromRawData("II*\0", 4);
const QByteArray app1Marker = QByteArray::fromRawData("\xFF\xE1", 2);
// The directory entry of the digitizing date, tag 0x9004 of type ASCII.
const QByteArray digitizedEntry = QByteArray::fromRawData("\x04\x90\x02", 3);

constexpr int entrySize = 12;
constexpr int firstDirectoryOffset = 8;
constexpr int maxDateLength = 64;
constexpr int spareBytes = 12;
// The sizes below follow from the layout: 2 bytes of count, 8 entries of 12 and 4 bytes of next
// offset put the latitude at 102. Three rationals of 8 bytes lead to 126 and again to 150, one
// more to 158, and 7 bytes of datum end at 165. A new entry shifts them.
constexpr int gpsEntryCount = 8;
constexpr int gpsBlockSize = 165;
constexpr int latitudeOffset = 102;
constexpr int longitudeOffset = 126;
constexpr int altitudeOffset = 150;
constexpr int datumOffset = 158;
constexpr quint16 gpsPointerTag = 0x8825;
constexpr quint32 maxSegmentLength = 0xFFFF;

// EXIF value types.
constexpr quint16 typeByte = 1;
constexpr quint16 typeAscii = 2;
constexpr quint16 typeLong = 4;
constexpr quint16 typeRational = 5;

// A little-endian value at a checked position, or nothing past the end.
template<typename T>
std::optional<T> readAt(const QByteArray& bytes, qint64 index)
{
    if (index < 0 || index + qint64(sizeof(T)) > bytes.size()) return std::nullopt;
    return qFromLittleEndian<T>(bytes.constData() + index);
}

template<typename T>
void append(QByteArray& bytes, T value)
{
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, int(sizeof(T)));
}

void appendEntry(QByteArray& bytes, quint16 tag, quint16 type, quint32 count, quint32 value)
{
    append(bytes, tag);
    append(bytes, type);
    append(bytes, count);
    append(bytes, value);
}

// An inline value of up to four bytes, padded with zeros.
void appendInlineEntry(QByteArray& bytes, quint16 tag, quint16 type, const QByteArray& value)
{
    append(bytes, tag);
    append(bytes, type);
    append(bytes, quint32(value.size()));
    // The count above is the unpadded size, while the value takes four bytes here, so that the
    // entry keeps its 12 bytes.
    bytes.append(value.leftJustified(4, '\0', true));
}

struct Rational {
    quint32 numerator;
    quint32 denominator;
};

std::optional<quint32> truncated(double value)
{
    return Tav::checkedIntegral<quint32>(std::trunc(value));
}

// Degrees, minutes and thousandths of seconds of an angle's magnitude.
std::optional<QList<Rational>> degreesMinutesSeconds(double angle)
{
    // The sign is dropped here and carried by the reference letter. For 47.5625 the degrees are
    // 47, the minutes 0.5625 * 60 = 33.75, cut to 33, and the total of 2853.75 minutes leaves 0.75
    // * 60000 = 45000, stored as 45000/1000 seconds.
    const double magnitude = std::fabs(angle);
    const double minutesTotal = magnitude * 60;
    const std::optional<quint32> degrees = truncated(magnitude);
    const std::optional<quint32> minutes = truncated((magnitude - std::floor(magnitude)) * 60);
    const std::optional<quint32> seconds = truncated((minutesTotal - std::floor(minutesTotal)) * 60000);
    if (!degrees || !minutes || !seconds) return std::nullopt;
    return QList<Rational>{{*degrees, 1}, {*minutes, 1}, {*seconds, 1000}};
}

// The GPS directory for a directory placed at `offset` from the TIFF header.
std::optional<QByteArray> gpsBlock(quint32 offset, const TriggerRecord& trigger)
{
    // Written as negated comparisons so that NaN is refused too.
    if (!(std::fabs(trigger.latitude) <= 90) || !(std::fabs(trigger.longitude) <= 180)) return std::nullopt;
    const std::optional<QList<Rational>> latitude = degreesMinutesSeconds(trigger.latitude);
    const std::optional<QList<Rational>> longitude = degreesMinutesSeconds(trigger.longitude);
    const std::optional<qint64> altitude = Tav::checkedIntegral<qint64>(std::trunc(double(trigger.altitude) * 100));
    if (!latitude || !longitude || !altitude) return std::nullopt;

    QByteArray block;
    append<quint16>(block, gpsEntryCount);
    // Entries stand in ascending tag order, as TIFF requires.
    appendInlineEntry(block, 0, typeByte, QByteArray("\x02\x00\x00\x00", 4));
    // The length of 2 takes in the terminating zero, which an ASCII value counts.
    appendInlineEntry(block, 1, typeAscii, QByteArray(trigger.latitude > 0 ? "N" : "S", 2));
    appendEntry(block, 2, typeRational, 3, offset + latitudeOffset);
    appendInlineEntry(block, 3, typeAscii, QByteArray(trigger.longitude > 0 ? "E" : "W", 2));
    appendEntry(block, 4, typeRational, 3, offset + longitudeOffset);
    appendInlineEntry(block, 5, typeByte, QByteArray(1, '\0'));
    appendEntry(block, 6, typeRational, 1, offset + altitudeOffset);
    appendEntry(block, 18, typeAscii, 7, offset + datumOffset);
    append<quint32>(block, 0);
    // The values must follow in the order of the offsets written into the entries above: latitude,
    // longitude, altitude, then the datum.
    for (const Rational& value : *latitude + *longitude + QList<Rational>{{quint32(*altitude), 100}}) {
        append(block, value.numerator);
        append(block, value.denominator);
    }
    block.append("WGS-84", 7);
    Q_ASSERT(block.size() == gpsBlockSize);
    return block;
}

} // namespace

double ExifParser::readTime(const QByteArray& image)
{
    const qint64 tiff = image.indexOf(intelMark);
    const qint64 entry = image.indexOf(digitizedEntry);
    const std::optional<quint32> count = readAt<quint32>(image, entry + 4);
    const std::optional<quint32> offset = readAt<quint32>(image, entry + 8);
    // The optionals are tested before they are dereferenced. With no entry found, the two reads
    // above may have returned unrelated bytes, which the entry test discards.
    if (tiff < 0 || entry < 0 || !count || !offset || *count < 1 || *count > maxDateLength) return -1;
    const qint64 textStart = tiff + *offset;
    if (textStart + *count > image.size()) return -1;

    // The count includes the terminating zero: "2024:05:01 10:20:30" has 19 characters and a count
    // of 20.
    const QString text = QString::fromLatin1(image.constData() + textStart, int(*count - 1));
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() < 2) {
        qCWarning(GeotaggingLog) << "Could not decode creation time and date: " << parts;
        return -1;
    }
    const QStringList date = parts[0].split(QLatin1Char(':'));
    if (date.size() < 3) {
        qCWarning(GeotaggingLog) << "Could not decode creation date: " << date;
        return -1;
    }
    const QStringList time = parts[1].split(QLatin1Char(':'));
    if (time.size() < 3) {
        qCWarning(GeotaggingLog) << "Could not decode creation time: " << time;
        return -1;
    }
    int values[6];
    const QStringList fields = date.mid(0, 3) + time.mid(0, 3);
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        values[i] = fields[i].toInt(&ok);
        if (!ok) {
            qCWarning(GeotaggingLog) << "Could not decode creation time and date: " << parts;
            return -1;
        }
    }
    const QDateTime captured(QDate(values[0], values[1], values[2]), QTime(values[3], values[4], values[5]));
    if (!captured.isValid()) {
        qCWarning(GeotaggingLog) << "Could not decode creation time and date: " << parts;
        return -1;
    }
    return captured.toMSecsSinceEpoch() / 1000.0;
}

bool ExifParser::writeGpsTags(QByteArray& image, const TriggerRecord& trigger)
{
    const qint64 app1 = image.indexOf(app1Marker);
    if (app1 < 0 || app1 + 4 > image.size()) return false;
    const quint16 segmentLength = qFromBigEndian<quint16>(image.constData() + app1 + 2);
    // The stored length includes its own two bytes but not the two of the marker.
    const qint64 segmentEnd = app1 + 2 + segmentLength;
    if (segmentEnd > image.size()) return false;

    // The TIFF header of this segment, with its first directory right after it.
    const qint64 tiff = image.indexOf(tiffHeader, int(app1));
    if (tiff < 0 || tiff + firstDirectoryOffset + 2 > segmentEnd) return false;
    if (readAt<quint32>(image, tiff + 4) != quint32(firstDirectoryOffset)) return false;
    const quint16 entries = *readAt<quint16>(image, tiff + firstDirectoryOffset);

    // The directory is a 2-byte count, the entries and a 4-byte next offset. With 10 entries that
    // offset lies at tiff + 130 and the spare bytes run from tiff + 134 to tiff + 146.
    const qint64 nextOffsetIndex = tiff + firstDirectoryOffset + 2 + qint64(entrySize) * entries;
    const qint64 spareEnd = nextOffsetIndex + 4 + spareBytes;
    if (spareEnd > segmentEnd) return false;
    if (image.mid(int(nextOffsetIndex + 4), spareBytes) != QByteArray(spareBytes, '\0')) return false;
    // The next directory must not start in the spare bytes taken away below.
    const quint32 next = *readAt<quint32>(image, nextOffsetIndex);
    // A next offset of 0 fails this test as well, so the image needs a further directory behind
    // the spare bytes.
    if (next < spareEnd - tiff || tiff + next > segmentEnd) return false;

    // The GPS directory goes at the end of the segment, after everything any
    // offset of the TIFF data points at, so that no directory, value or
    // thumbnail moves; directories start on a word boundary.
    const int padding = int((segmentEnd - tiff) % 2);
    const quint32 gpsOffset = quint32(segmentEnd - tiff + padding);
    // The length field has 16 bits, so the sum is formed in 32 bits and tested before it is
    // narrowed below.
    if (quint32(segmentLength) + quint32(padding) + gpsBlockSize > maxSegmentLength) return false;
    const std::optional<QByteArray> block = gpsBlock(gpsOffset, trigger);
    if (!block) return false;

    QByteArray tagged = image;
    // The insertion at the end comes first, while segmentEnd still holds; the edits after it lie
    // further forward.
    tagged.insert(int(segmentEnd), QByteArray(padding, '\0') + *block);
    // The pointer takes the place of the spare bytes: the directory grows by
    // one entry and nothing after the spare bytes moves.
    tagged.remove(int(nextOffsetIndex + 4), spareBytes);
    QByteArray pointer;
    appendEntry(pointer, gpsPointerTag, typeLong, 1, gpsOffset);
    // Inserted ahead of the next offset, which moves 12 bytes on into the room just freed. With 10
    // entries it goes from tiff + 130 to tiff + 142 and still ends at tiff + 146.
    tagged.insert(int(nextOffsetIndex), pointer);
    // Removing 12 bytes and inserting 12 cancel out, so the segment grows by the padding and the
    // block alone.
    qToBigEndian<quint16>(quint16(segmentLength + padding + gpsBlockSize), tagged.data() + app1 + 2);
    // The sum cannot overflow, because the entries were found to fit into a segment of at most
    // 65535 bytes at 12 bytes apiece.
    qToLittleEndian<quint16>(quint16(entries + 1), tagged.data() + tiff + firstDirectoryOffset);
    image = tagged;
    return true;
}
