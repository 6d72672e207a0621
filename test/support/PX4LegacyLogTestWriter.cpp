/*
 * Appends binary records to one growing byte array. Each record starts with the same two marker
 * bytes and a type byte, goes on with little-endian values and is filled with zeros to its fixed
 * length. The add methods note where the record starts before writing the header, because the
 * padding is counted from there. With formats, a new writer already holds 1 + 2 * 89 = 179 bytes.
 */
#include "PX4LegacyLogTestWriter.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr quint8 formatType = 0x80;
constexpr quint8 positionType = 0x10;
constexpr quint8 triggerType = 0x37;
constexpr quint8 otherType = 0x42;
constexpr int formatLength = 89;

template<typename T>
void appendValue(QByteArray& data, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    data.append(bytes, int(sizeof(T)));
}

} // namespace

PX4LegacyLogTestWriter::PX4LegacyLogTestWriter(bool withFormats)
{
    // The reader starts looking one byte in.
    _data.append(char(0));
    if (withFormats) {
        _addFormat(positionType, positionLength);
        _addFormat(triggerType, triggerLength);
    }
}

void PX4LegacyLogTestWriter::_startRecord(quint8 type)
{
    _data.append(char(0xA3));
    _data.append(char(0x95));
    _data.append(char(type));
}

void PX4LegacyLogTestWriter::_padTo(int recordStart, int length)
{
    // The length includes the header. A position has 3 + 12 = 15 bytes written, so five zeros
    // bring it to 20; a trigger also has 15 and gets one zero to reach 16.
    _data.append(QByteArray(recordStart + length - _data.size(), '\0'));
}

void PX4LegacyLogTestWriter::_addFormat(quint8 type, quint8 length)
{
    const int start = _data.size();
    _startRecord(formatType);
    _data.append(char(type));
    _data.append(char(length));
    _padTo(start, formatLength);
}

void PX4LegacyLogTestWriter::addTrigger(quint64 timeMicroseconds, qint32 sequence)
{
    const int start = _data.size();
    _startRecord(triggerType);
    appendValue(_data, timeMicroseconds);
    appendValue(_data, sequence);
    _padTo(start, triggerLength);
}

void PX4LegacyLogTestWriter::addPosition(qint32 latitudeE7, qint32 longitudeE7, float altitude)
{
    const int start = _data.size();
    _startRecord(positionType);
    appendValue(_data, latitudeE7);
    appendValue(_data, longitudeE7);
    quint32 altitudeBits;
    // Copying the bits into an integer sends the float through the same byte ordering: 1.0 is
    // 0x3F800000 and is written as 00 00 80 3F.
    std::memcpy(&altitudeBits, &altitude, sizeof altitudeBits);
    appendValue(_data, altitudeBits);
    _padTo(start, positionLength);
}

void PX4LegacyLogTestWriter::addOther(int length)
{
    // The length must cover the three header bytes; the default of 8 adds five zeros.
    const int start = _data.size();
    _startRecord(otherType);
    _padTo(start, length);
}
