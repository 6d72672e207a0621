#pragma once

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QList>

// Packets built byte by byte from the MAVLink packet format, with a checksum
// of its own, so that tests compare the library with the format rather than
// with itself; and helpers that run byte streams through the parser.
class MAVLinkTestPackets
{
public:
    static uint16_t x25(const QByteArray& bytes);

    static QByteArray mavlink1(uint8_t seq, uint8_t sysid, uint8_t compid, uint8_t msgid, const QByteArray& payload,
                               uint8_t crcExtra);
    static QByteArray mavlink2(uint8_t seq, uint8_t sysid, uint8_t compid, uint32_t msgid, const QByteArray& payload,
                               uint8_t crcExtra, uint8_t incompatFlags = 0);

    static QByteArray toBytes(const mavlink_message_t& message);

    static QList<mavlink_message_t> parseBytewise(uint8_t chan, const QByteArray& bytes);
    static QList<mavlink_message_t> parseBuffered(uint8_t chan, const QByteArray& bytes);

    // Zeroes every channel status and drops any signing set-up.
    static void resetChannels();

    static QByteArray payload(const mavlink_message_t& message, int length);
};
