/*
 * Turns a message record into a packet in two steps: finalizing fills in the framing fields,
 * checksum and signature, and mavlink_msg_to_send_buffer later copies the result out as bytes. The
 * three finalize functions narrow down to the one that takes a status record, which supplies the
 * version flag, the sequence number and the signing setup. Both steps build the header with the
 * same helper, so the bytes sent are those the checksum covered. Changing a header or payload
 * field after finalizing makes the checksum stale.
 */
#include "MAVLinkFraming.h"
#include "MAVLinkChannels.h"
#include "MAVLinkCrc.h"
#include "MAVLinkSigning.h"

#include <cstring>

namespace {

constexpr uint32_t highestMavlink1Id = 0xFF;

const uint8_t* payloadOf(const mavlink_message_t* msg)
{
    return reinterpret_cast<const uint8_t*>(msg->payload64);
}

// Keeps at least one byte, even a zero one: 7 0 3 0 0 gives 3, and five zeros give 1. A length of
// 0 comes back without reading the payload.
uint8_t trimmedLength(const uint8_t* payload, uint8_t length)
{
    while (length > 1 && payload[length - 1] == 0) {
        --length;
    }
    return length;
}

// Writes the header of msg, magic byte first, and answers its length.
uint8_t writeHeader(const mavlink_message_t* msg, uint8_t* header)
{
    header[0] = msg->magic;
    header[1] = msg->len;
    if (msg->magic == MAVLINK_STX_MAVLINK1) {
        header[2] = msg->seq;
        header[3] = msg->sysid;
        header[4] = msg->compid;
        header[5] = static_cast<uint8_t>(msg->msgid);
        return MAVLINK_CORE_HEADER_MAVLINK1_LEN + 1;
    }
    header[2] = msg->incompat_flags;
    header[3] = msg->compat_flags;
    header[4] = msg->seq;
    header[5] = msg->sysid;
    header[6] = msg->compid;
    // The id goes out low byte first: 300 becomes 2C 01 00.
    header[7] = static_cast<uint8_t>(msg->msgid);
    header[8] = static_cast<uint8_t>(msg->msgid >> 8);
    header[9] = static_cast<uint8_t>(msg->msgid >> 16);
    return MAVLINK_NUM_HEADER_BYTES;
}

void sign(mavlink_status_t* status, mavlink_message_t* msg, const uint8_t* header, uint8_t headerLength)
{
    // Declared outside the if so that the mutex stays held while the packet is signed. A status
    // outside the channel table has none, and its caller must then serialise use of the signing
    // record.
    std::unique_lock<std::mutex> lock;
    if (std::mutex* mutex = MAVLinkChannels::signingMutex(status)) {
        lock = std::unique_lock<std::mutex>(*mutex);
    }
    mavlink_sign_packet(status->signing, msg->signature, header, headerLength, payloadOf(msg), msg->len, msg->ck);
}

} // namespace

uint16_t mavlink_finalize_message_buffer(mavlink_message_t* msg, uint8_t system_id, uint8_t component_id,
                                         mavlink_status_t* status, uint8_t min_length, uint8_t length,
                                         uint8_t crc_extra)
{
    // MAVLink 1 cannot carry an id above 255; such messages go out as MAVLink 2.
    const bool mavlink1 =
        (MAVLinkChannels::flags(status) & MAVLINK_STATUS_FLAG_OUT_MAVLINK1) && msg->msgid <= highestMavlink1Id;
    // A MAVLink 1 header has no flags to announce a signature, so such a packet goes out unsigned
    // even when signing is on.
    const bool signing =
        !mavlink1 && status->signing != nullptr && (status->signing->flags & MAVLINK_SIGNING_FLAG_SIGN_OUTGOING);
    msg->magic = mavlink1 ? MAVLINK_STX_MAVLINK1 : MAVLINK_STX;
    // MAVLink 1 has neither zero trimming nor extension fields, so it sends exactly min_length
    // bytes.
    msg->len = mavlink1 ? min_length : trimmedLength(payloadOf(msg), length);
    msg->incompat_flags = signing ? MAVLINK_IFLAG_SIGNED : 0;
    msg->compat_flags = 0;
    // Each call uses up a number, so finalizing a message twice leaves a gap in the sequence. It
    // wraps from 255 to 0.
    msg->seq = MAVLinkChannels::takeTxSequence(status);
    msg->sysid = system_id;
    msg->compid = component_id;

    uint8_t header[MAVLINK_NUM_HEADER_BYTES];
    const uint8_t headerLength = writeHeader(msg, header);
    // The checksum skips the magic byte and ends with crc_extra, which is not sent: a receiver
    // with another definition of the message gets a different sum.
    uint16_t crc = MAVLinkCrc::accumulate(header + 1, headerLength - 1u, MAVLinkCrc::initial);
    crc = MAVLinkCrc::accumulate(payloadOf(msg), msg->len, crc);
    crc = MAVLinkCrc::accumulate(crc_extra, crc);
    msg->checksum = crc;
    msg->ck[0] = static_cast<uint8_t>(crc & 0xFF);
    msg->ck[1] = static_cast<uint8_t>(crc >> 8);
    if (signing) {
        // Signing comes last because it takes the finished header, payload and checksum bytes as
        // input.
        sign(status, msg, header, headerLength);
    }
    // A MAVLink 2 packet with 9 payload bytes takes 10 + 9 + 2 = 21 bytes unsigned.
    return static_cast<uint16_t>(headerLength + msg->len + MAVLINK_NUM_CHECKSUM_BYTES +
                                 (signing ? MAVLINK_SIGNATURE_BLOCK_LEN : 0));
}

uint16_t mavlink_finalize_message_chan(mavlink_message_t* msg, uint8_t system_id, uint8_t component_id, uint8_t chan,
                                       uint8_t min_length, uint8_t length, uint8_t crc_extra)
{
    return mavlink_finalize_message_buffer(msg, system_id, component_id, MAVLinkChannels::status(chan), min_length,
                                           length, crc_extra);
}

uint16_t mavlink_finalize_message(mavlink_message_t* msg, uint8_t system_id, uint8_t component_id, uint8_t min_length,
                                  uint8_t length, uint8_t crc_extra)
{
    // Shares the sequence numbers, flags and signing setup of channel 0 with whatever else packs
    // there.
    return mavlink_finalize_message_chan(msg, system_id, component_id, MAVLINK_COMM_0, min_length, length, crc_extra);
}

uint16_t mavlink_msg_to_send_buffer(uint8_t* buf, const mavlink_message_t* msg)
{
    // The length stays as finalized or received: cutting zeros here would
    // leave a received untrimmed packet with a checksum that no longer fits.
    uint16_t size = writeHeader(msg, buf);
    std::memcpy(buf + size, payloadOf(msg), msg->len);
    size += msg->len;
    buf[size++] = static_cast<uint8_t>(msg->checksum & 0xFF);
    buf[size++] = static_cast<uint8_t>(msg->checksum >> 8);
    if (msg->magic != MAVLINK_STX_MAVLINK1 && (msg->incompat_flags & MAVLINK_IFLAG_SIGNED)) {
        // The stored signature is copied, not made anew, so a forwarded packet keeps the one it
        // arrived with.
        std::memcpy(buf + size, msg->signature, MAVLINK_SIGNATURE_BLOCK_LEN);
        size += MAVLINK_SIGNATURE_BLOCK_LEN;
    }
    return size;
}
