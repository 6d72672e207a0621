#pragma once

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Builds telemetry logs as the protocol handler records them: records of an
// 8-byte microsecond timestamp followed by one MAVLink packet. The packets
// are ATTITUDE messages whose boot time carries their index, so a test can
// tell which one arrived; they create no vehicle.
class TelemetryLogBuilder
{
public:
    enum class ByteOrder { BigEndian, LittleEndian };

    // A fixed time in the past, so that a log's bytes are the same in every run.
    static constexpr quint64 startUs = 1700000000000000ull;
    static constexpr quint64 secondUs = 1000000;
    static QByteArray packet(uint32_t index);
    // The index of a packet made here; -1 for any other message.
    static int packetIndex(const mavlink_message_t& message);

    // Packet index, stamped timestampUs.
    TelemetryLogBuilder& record(uint32_t index, quint64 timestampUs, ByteOrder order = ByteOrder::BigEndian);
    TelemetryLogBuilder& record(const QByteArray& packet, quint64 timestampUs, ByteOrder order = ByteOrder::BigEndian);
    // count packets from index 0, the first stamped firstUs, then every spacingUs.
    TelemetryLogBuilder& records(int count, quint64 firstUs, quint64 spacingUs,
                                 ByteOrder order = ByteOrder::BigEndian);
    TelemetryLogBuilder& raw(const QByteArray& bytes);
    // Drops the last bytes, as a recording cut off mid-write.
    TelemetryLogBuilder& chop(int count);

    QByteArray bytes() const { return _bytes; }
    // False when the file cannot be written.
    bool write(const QString& path) const;

private:
    QByteArray _bytes;
};
