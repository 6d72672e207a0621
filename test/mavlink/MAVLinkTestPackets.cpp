/*
 * Builds MAVLink 1 and 2 packets by hand and turns byte streams into lists of messages. Both
 * builders lay out header and payload first, then run x25 over what they have so far and append
 * the result. The two parse methods feed the same kind of stream to the library in different ways,
 * one byte at a time or as a whole buffer, so their results can be compared. Parser state belongs
 * to the channel and outlasts a call, so resetChannels is what separates one stream from the next.
 */
#include "MAVLinkTestPackets.h"

#include <cstring>
#include <memory>

uint16_t MAVLinkTestPackets::x25(const QByteArray& bytes)
{
    uint16_t crc = 0xFFFF;
    for (const char value : bytes) {
        uint8_t tmp = static_cast<uint8_t>(value) ^ static_cast<uint8_t>(crc & 0xFF);
        // The cast drops the bits shifted out of the byte. A single 0x00 gives tmp 0xFF, then 0xFF
        // ^ 0xF0 = 0x0F, and a final checksum of 0x0F87.
        tmp ^= static_cast<uint8_t>(tmp << 4);
        crc = static_cast<uint16_t>((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4));
    }
    return crc;
}

QByteArray MAVLinkTestPackets::mavlink1(uint8_t seq, uint8_t sysid, uint8_t compid, uint8_t msgid,
                                        const QByteArray& payload, uint8_t crcExtra)
{
    QByteArray packet;
    packet.append(char(0xFE)).append(char(payload.size())).append(char(seq)).append(char(sysid)).append(char(compid));
    packet.append(char(msgid)).append(payload);
    // The checksum skips the start byte and ends with crcExtra, which is hashed but not sent.
    const uint16_t crc = x25(packet.mid(1) + char(crcExtra));
    packet.append(char(crc & 0xFF)).append(char(crc >> 8));
    return packet;
}

QByteArray MAVLinkTestPackets::mavlink2(uint8_t seq, uint8_t sysid, uint8_t compid, uint32_t msgid,
                                        const QByteArray& payload, uint8_t crcExtra, uint8_t incompatFlags)
{
    QByteArray packet;
    // The length field is one byte, so a payload must not exceed 255 bytes. Trailing zeros in it
    // are kept, not trimmed.
    packet.append(char(0xFD)).append(char(payload.size())).append(char(incompatFlags)).append(char(0));
    packet.append(char(seq)).append(char(sysid)).append(char(compid));
    // The message id takes three bytes, lowest first: 0x012345 becomes 45 23 01.
    packet.append(char(msgid & 0xFF)).append(char((msgid >> 8) & 0xFF)).append(char((msgid >> 16) & 0xFF));
    packet.append(payload);
    const uint16_t crc = x25(packet.mid(1) + char(crcExtra));
    packet.append(char(crc & 0xFF)).append(char(crc >> 8));
    return packet;
}

QByteArray MAVLinkTestPackets::toBytes(const mavlink_message_t& message)
{
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    return QByteArray(reinterpret_cast<const char*>(buffer), length);
}

QList<mavlink_message_t> MAVLinkTestPackets::parseBytewise(uint8_t chan, const QByteArray& bytes)
{
    QList<mavlink_message_t> messages;
    mavlink_message_t message;
    mavlink_status_t status;
    for (const char byte : bytes) {
        // True only on the byte that completes a message, so an unfinished packet adds nothing to
        // the list.
        if (mavlink_parse_char(chan, static_cast<uint8_t>(byte), &message, &status)) {
            messages.append(message);
        }
    }
    return messages;
}

QList<mavlink_message_t> MAVLinkTestPackets::parseBuffered(uint8_t chan, const QByteArray& bytes)
{
    // An exact-size copy, so that AddressSanitizer catches any read past the end.
    const size_t size = static_cast<size_t>(bytes.size());
    std::unique_ptr<uint8_t[]> data(new uint8_t[size > 0 ? size : 1]);
    std::memcpy(data.get(), bytes.constData(), size);
    QList<mavlink_message_t> messages;
    mavlink_message_t message;
    mavlink_status_t status;
    size_t offset = 0;
    for (;;) {
        size_t consumed = 0;
        const bool received =
            mavlink_parse_buffer(chan, data.get() + offset, size - offset, &consumed, &message, &status);
        // One call yields at most one message, so the next resumes after the bytes consumed. The
        // loop ends at the first call that yields none.
        offset += consumed;
        if (!received) {
            return messages;
        }
        messages.append(message);
    }
}

void MAVLinkTestPackets::resetChannels()
{
    for (uint8_t chan = 0; chan < MAVLINK_COMM_NUM_BUFFERS; ++chan) {
        *mavlink_get_channel_status(chan) = mavlink_status_t{};
    }
}

QByteArray MAVLinkTestPackets::payload(const mavlink_message_t& message, int length)
{
    // The length is the caller's, not the message's own, so bytes past a shortened payload can be
    // checked too.
    return QByteArray(_MAV_PAYLOAD(&message), length);
}
