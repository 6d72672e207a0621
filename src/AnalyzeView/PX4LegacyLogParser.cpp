/*
 * Finds camera triggers in a binary log by searching for byte patterns instead of walking it
 * record by record. The format records supply the record lengths, which isWholeRecord uses to tell
 * real records from chance matches. readTriggers then pairs each accepted trigger with the next
 * whole position record and moves forward through the log only.
 */
#include "PX4LegacyLogParser.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// fromRawData does not copy, which is fine for literals that live as long as the program.
const QByteArray recordStart = QByteArray::fromRawData("\xA3\x95", 2);
const QByteArray positionFormat = QByteArray::fromRawData("\xA3\x95\x80\x10", 4);
const QByteArray triggerFormat = QByteArray::fromRawData("\xA3\x95\x80\x37", 4);
const QByteArray positionStart = QByteArray::fromRawData("\xA3\x95\x10", 3);
const QByteArray triggerStart = QByteArray::fromRawData("\xA3\x95\x37", 3);

constexpr int formatLengthOffset = 4;
constexpr int triggerTimeOffset = 3;
constexpr int triggerSequenceOffset = 11;
constexpr int positionLatitudeOffset = 3;
constexpr int positionLongitudeOffset = 7;
constexpr int positionAltitudeOffset = 11;
// Both records carry their fields in their first 15 bytes.
constexpr int fieldsEnd = 15;
constexpr int maxSequenceStep = 20;
constexpr double microsecondsPerSecond = 1e6;
constexpr double degreesE7 = 1e7;

// The length a format record gives for the records of its type.
std::optional<int> recordLength(const QByteArray& log, const QByteArray& format)
{
    const int index = log.indexOf(format);
    if (index < 0 || index + formatLengthOffset >= log.size()) return std::nullopt;
    // The cast to quint8 keeps lengths above 127 from turning negative where char is signed.
    return quint8(log.at(index + formatLengthOffset));
}

// A record is real when the next one starts right where its length says,
// and it holds the fields read from it.
bool isWholeRecord(const QByteArray& log, int index, int length)
{
    // A record at 100 with length 40 needs the next start at exactly 140. One that ends the log,
    // or has the start bytes within its data, is refused.
    return length >= fieldsEnd && index + length <= log.size() && log.indexOf(recordStart, index + 1) == index + length;
}

} // namespace

bool PX4LegacyLogParser::readTriggers(const QByteArray& log, QList<TriggerRecord>& records)
{
    const std::optional<int> positionLength = recordLength(log, positionFormat);
    const std::optional<int> triggerLength = recordLength(log, triggerFormat);
    // A log without either format is not an error; the list just stays unchanged.
    if (!positionLength || !triggerLength) return true;

    const char* const data = log.constData();
    int index = 1;
    qint64 lastSequence = -1;
    while (index < log.size() - 1) {
        index = log.indexOf(triggerStart, index + 1);
        if (index < 0) break;
        if (!isWholeRecord(log, index, *triggerLength)) continue;

        const quint64 time = qFromLittleEndian<quint64>(data + index + triggerTimeOffset);
        const qint32 sequence = qFromLittleEndian<qint32>(data + index + triggerSequenceOffset);
        // After sequence 5 only 6 to 25 are accepted, which drops repeats and implausible jumps.
        // Starting from -1 lets 0 pass and refuses negative numbers.
        if (sequence <= lastSequence || sequence > lastSequence + maxSequenceStep) continue;

        TriggerRecord record;
        record.timestamp = time / microsecondsPerSecond;
        record.imageSequence = quint32(sequence);
        lastSequence = sequence;

        for (int position = log.indexOf(positionStart, index + 1); position >= 0;
             position = log.indexOf(positionStart, index + 1)) {
            // Moving index along makes the search for the next trigger resume after this position.
            index = position;
            if (!isWholeRecord(log, position, *positionLength)) continue;
            record.latitude = qFromLittleEndian<qint32>(data + position + positionLatitudeOffset) / degreesE7;
            record.longitude = TriggerRecord::wrapLongitude(
                qFromLittleEndian<qint32>(data + position + positionLongitudeOffset) / degreesE7);
            // The altitude is a float, so its bits are put in host order as an integer and then
            // copied unconverted.
            const quint32 altitudeBits = qFromLittleEndian<quint32>(data + position + positionAltitudeOffset);
            std::memcpy(&record.altitude, &altitudeBits, sizeof record.altitude);
            break;
        }
        // A trigger is kept even when no position follows it.
        records.append(record);
    }
    return true;
}
