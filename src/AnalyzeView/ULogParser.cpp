/*
 * Walks the messages of a ULog buffer once, from the end of the fixed file header to the end of
 * the data, and turns camera_capture data into trigger records. A format message fills the table
 * of field offsets, a subscription message gives the message id, and data messages with that id
 * are then decoded through the table. The format and the subscription must therefore come before
 * the data they describe. Numbers in the log are little-endian, whatever the byte order of the
 * host.
 */
#include "ULogParser.h"

#include "TavLoggingCategory.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

TAV_LOGGING_CATEGORY(ULogParserLog, "ULogParserLog")

namespace {

// fromRawData wraps the literal without copying it, which holds because a string literal lives as
// long as the program.
const QByteArray uLogMagic = QByteArray::fromRawData("ULog\x01\x12\x35", 7);

constexpr int fileHeaderSize = 16;
constexpr int maxFormatLength = 2096;
constexpr int maxSubscriptionNameLength = 255;
// A ULog message is at most 65535 bytes long, so no array inside one can
// hold more elements than that.
constexpr int maxArrayCount = 65535;

constexpr char formatMessage = 'F';
constexpr char subscriptionMessage = 'A';
constexpr char dataMessage = 'D';

constexpr int subscriptionIdOffset = 1;   // after multi_id
constexpr int subscriptionNameOffset = 3;
constexpr int dataIdSize = 2;

template<typename T>
T readLittleEndian(const char* data)
{
    return qFromLittleEndian<T>(data);
}

double readDouble(const char* data)
{
    // The byte order is settled on the integer, and memcpy then moves the bits into the
    // floating-point value without breaking the aliasing rules. readFloat does the same with four
    // bytes.
    const quint64 bits = readLittleEndian<quint64>(data);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float readFloat(const char* data)
{
    const quint32 bits = readLittleEndian<quint32>(data);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The text from the start up to the first zero byte, at most maxLength bytes.
QByteArray zeroTerminated(const char* data, int available, int maxLength)
{
    const int length = qMin(available, maxLength);
    const void* zero = std::memchr(data, 0, size_t(length));
    return QByteArray(data, zero ? int(static_cast<const char*>(zero) - data) : length);
}

} // namespace

int ULogParser::sizeOfType(const QString& typeName)
{
    static const QHash<QString, int> sizes = {
        {QStringLiteral("int8_t"), 1},  {QStringLiteral("uint8_t"), 1},
        {QStringLiteral("int16_t"), 2}, {QStringLiteral("uint16_t"), 2},
        {QStringLiteral("int32_t"), 4}, {QStringLiteral("uint32_t"), 4},
        {QStringLiteral("int64_t"), 8}, {QStringLiteral("uint64_t"), 8},
        {QStringLiteral("float"), 4},   {QStringLiteral("double"), 8},
        {QStringLiteral("char"), 1},    {QStringLiteral("bool"), 1},
    };
    const auto size = sizes.constFind(typeName);
    if (size == sizes.constEnd()) {
        qCWarning(ULogParserLog) << "Unknown type in ULog : " << typeName;
        return 0;
    }
    return *size;
}

// Parses the part of a format after its colon, a run of "type name;" entries, and records for each
// field the sizes added up so far as its byte offset. For "uint64_t timestamp;uint64_t
// timestamp_utc;uint32_t seq;" the offsets are 0, 8 and 16. An entry without a closing semicolon
// is not read.
void ULogParser::_readFieldOffsets(const QString& fields)
{
    int offset = 0;
    int fieldStart = 0;
    for (int fieldEnd = fields.indexOf(QLatin1Char(';')); fieldEnd >= 0;
         fieldStart = fieldEnd + 1, fieldEnd = fields.indexOf(QLatin1Char(';'), fieldStart)) {
        const QString field = fields.mid(fieldStart, fieldEnd - fieldStart);
        const int space = field.indexOf(QLatin1Char(' '));
        if (space < 0) continue;
        const QString name = field.mid(space + 1);
        if (name.contains(QLatin1String("_padding"))) continue;

        _cameraCaptureOffsets.insert(name, offset);

        QString type = field.left(space);
        int count = 1;
        const int open = type.indexOf(QLatin1Char('['));
        const int close = type.indexOf(QLatin1Char(']'));
        // An array type such as "float[4]" is split into its count 4 and its base type "float", so
        // the field moves the offset on by 16 bytes.
        if (open >= 0 && close >= 0) {
            bool ok = false;
            count = type.mid(open + 1, close - open - 1).toInt(&ok);
            // The bound keeps the product with the largest element size, 65535 * 8 = 524280, far
            // inside an int.
            if (!ok || count < 0 || count > maxArrayCount) {
                qCWarning(ULogParserLog) << "Unreadable array length in ULog field" << field;
                count = 0;
            }
            type = type.left(open);
        }
        offset += sizeOfType(type) * count;
    }
}

TriggerRecord ULogParser::_readRecord(const char* payload, int payloadSize) const
{
    // A field the payload does not hold in full stays zero.
    auto fieldAt = [&](const char* name, int size) -> const char* {
        const int offset = _cameraCaptureOffsets.value(QLatin1String(name), 0);
        // The size is subtracted from the payload instead of added to the offset, so a payload
        // shorter than the field gives a negative bound that no offset meets: 3 bytes of payload
        // and an 8-byte field give -5.
        return offset <= payloadSize - size ? payload + offset : nullptr;
    };

    constexpr double microsecondsPerSecond = 1e6;
    TriggerRecord record;
    // Dividing by a double keeps the fraction: 2500000 microseconds become 2.5 seconds.
    if (const char* p = fieldAt("timestamp", 8)) record.timestamp = readLittleEndian<quint64>(p) / microsecondsPerSecond;
    if (const char* p = fieldAt("timestamp_utc", 8)) record.timestampUTC = readLittleEndian<quint64>(p) / microsecondsPerSecond;
    if (const char* p = fieldAt("seq", 4)) record.imageSequence = readLittleEndian<quint32>(p);
    if (const char* p = fieldAt("lat", 8)) record.latitude = readDouble(p);
    if (const char* p = fieldAt("lon", 8)) record.longitude = TriggerRecord::wrapLongitude(readDouble(p));
    if (const char* p = fieldAt("alt", 4)) record.altitude = readFloat(p);
    if (const char* p = fieldAt("ground_distance", 4)) record.groundDistance = readFloat(p);
    if (const char* p = fieldAt("result", 1)) record.captureResult = quint8(*p);
    return record;
}

bool ULogParser::readTriggers(const QByteArray& log, QList<TriggerRecord>& records, QString& errorString)
{
    errorString.clear();
    if (!log.contains(uLogMagic)) {
        errorString = tr("Could not detect ULog file header magic");
        return false;
    }

    const char* const data = log.constData();
    const int dataSize = log.size();
    bool subscribed = false;
    int appended = 0;
    int skippedRecords = 0;

    for (int position = fileHeaderSize; position < dataSize - 1;) {
        if (dataSize - position < messageHeaderSize) break;
        const int messageSize = readLittleEndian<quint16>(data + position);
        const char messageType = data[position + 2];
        const char* const body = data + position + messageHeaderSize;
        // A truncated last message is read only as far as the data goes.
        const int bodySize = qMin(messageSize, dataSize - position - messageHeaderSize);

        if (messageType == formatMessage) {
            const QString format = QString::fromLatin1(zeroTerminated(body, bodySize, maxFormatLength));
            const int colon = format.indexOf(QLatin1Char(':'));
            if (colon >= 0 && format.leftRef(colon) == QLatin1String("camera_capture")) {
                _readFieldOffsets(format.mid(colon + 1, messageSize - colon - 1));
            }
        } else if (messageType == subscriptionMessage) {
            // Three bytes cover multi_id and the message id, so the read of the id at offset 1
            // stays inside the body; the name after them may be empty.
            if (bodySize >= subscriptionNameOffset) {
                const QByteArray name = zeroTerminated(body + subscriptionNameOffset, bodySize - subscriptionNameOffset,
                                                       maxSubscriptionNameLength);
                if (name.contains("camera_capture")) {
                    _cameraCaptureMsgId = readLittleEndian<quint16>(body + subscriptionIdOffset);
                    subscribed = true;
                }
            }
        } else if (messageType == dataMessage && subscribed && bodySize >= dataIdSize
                   && readLittleEndian<quint16>(body) == _cameraCaptureMsgId) {
            // The two id bytes come off first, as the field offsets count from the byte after
            // them.
            const TriggerRecord record = _readRecord(body + dataIdSize, bodySize - dataIdSize);
            // An infinite longitude is caught here too, because fmod in wrapLongitude turns it
            // into NaN.
            if (std::isfinite(record.latitude) && std::isfinite(record.longitude) && std::isfinite(record.altitude)) {
                records.append(record);
                ++appended;
            } else {
                ++skippedRecords;
            }
        }
        // The step uses the size the message states, not the clipped bodySize: a truncated last
        // message carries the position past the data and ends the loop. A size of 0 still advances
        // by the three header bytes.
        position += messageSize + messageHeaderSize;
    }

    if (skippedRecords > 0) {
        qCWarning(ULogParserLog) << "Skipped" << skippedRecords << "camera_capture records without a finite position";
    }
    // Counts the records of this call alone, since the caller's list is appended to and may
    // already hold some.
    if (appended == 0) {
        errorString = tr("Could not detect camera_capture packets in ULog");
        return false;
    }
    return true;
}
