/*
 * Assembles a telemetry log in memory and writes it out in one go. Both record overloads end in
 * the one that appends the timestamp and then the packet bytes; records calls them in a loop,
 * while raw and chop change the bytes without regard to record limits. These calls return the
 * builder, so they can be chained in the order the bytes are to stand.
 */
#include "TelemetryLogBuilder.h"

#include "CommTestHelpers.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr uint8_t logSystemId = 1;
constexpr uint8_t logComponentId = 1;

} // namespace

QByteArray TelemetryLogBuilder::packet(uint32_t index)
{
    mavlink_attitude_t attitude{};
    attitude.time_boot_ms = index;
    // The sequence number keeps only the low 8 bits: index 256 is sent as 0. The full index is in
    // the boot time.
    return CommTestHelpers::packet(MAVLINK_MSG_ID_ATTITUDE, &attitude, logSystemId, logComponentId,
                                   static_cast<uint8_t>(index));
}

int TelemetryLogBuilder::packetIndex(const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_ATTITUDE || message.sysid != logSystemId) {
        return -1;
    }
    return static_cast<int>(mavlink_msg_attitude_get_time_boot_ms(&message));
}

TelemetryLogBuilder& TelemetryLogBuilder::record(uint32_t index, quint64 timestampUs, ByteOrder order)
{
    return record(packet(index), timestampUs, order);
}

TelemetryLogBuilder& TelemetryLogBuilder::record(const QByteArray& packet, quint64 timestampUs, ByteOrder order)
{
    uchar stamp[sizeof(quint64)];
    if (order == ByteOrder::BigEndian) {
        qToBigEndian(timestampUs, stamp);
    } else {
        qToLittleEndian(timestampUs, stamp);
    }
    _bytes.append(reinterpret_cast<const char*>(stamp), sizeof(stamp));
    _bytes.append(packet);
    return *this;
}

TelemetryLogBuilder& TelemetryLogBuilder::records(int count, quint64 firstUs, quint64 spacingUs, ByteOrder order)
{
    for (int index = 0; index < count; ++index) {
        // With firstUs 0 and spacingUs 1000000, index 2 is stamped 2000000.
        record(static_cast<uint32_t>(index), firstUs + static_cast<quint64>(index) * spacingUs, order);
    }
    return *this;
}

TelemetryLogBuilder& TelemetryLogBuilder::raw(const QByteArray& bytes)
{
    _bytes.append(bytes);
    return *this;
}

TelemetryLogBuilder& TelemetryLogBuilder::chop(int count)
{
    _bytes.chop(count);
    return *this;
}

bool TelemetryLogBuilder::write(const QString& path) const
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(_bytes) == _bytes.size();
}
