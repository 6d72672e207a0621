#pragma once

#include <QByteArray>

// Writes small logs in the older PX4 format for tests: the format records of
// the global position and the camera trigger, then the records the test adds.
class PX4LegacyLogTestWriter
{
public:
    // Record lengths, header included, as the format records announce them.
    static constexpr int positionLength = 20;
    static constexpr int triggerLength = 16;

    explicit PX4LegacyLogTestWriter(bool withFormats = true);

    void addTrigger(quint64 timeMicroseconds, qint32 sequence);
    void addPosition(qint32 latitudeE7, qint32 longitudeE7, float altitude);
    // A record of some other type, so every record is followed by a header.
    void addOther(int length = 8);

    const QByteArray& data() const { return _data; }

private:
    void _addFormat(quint8 type, quint8 length);
    void _startRecord(quint8 type);
    void _padTo(int recordStart, int length);

    QByteArray _data;
};
