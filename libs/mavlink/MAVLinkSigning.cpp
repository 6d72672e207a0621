/*
 * Signs outgoing packets and verifies received ones with the first 6 bytes of a SHA-256 digest
 * over key, header, payload, checksum, link id and timestamp. The check rebuilds the header from
 * the parsed message, compares signatures, and only then lets acceptTimestamp test and record the
 * time. Both directions share signing->timestamp: signing increments it and a newer accepted
 * packet raises it. There is no locking here, so callers must serialise access to shared records.
 */
#include "MAVLinkSigning.h"
#include "MAVLinkSha256.h"

#include <cstring>

namespace {

constexpr int timestampBytes = 6;
constexpr int signatureBytes = 6;
constexpr int linkIdAndTimestampBytes = 1 + timestampBytes;
// A stream heard for the first time may lag the newest timestamp by one minute.
constexpr uint64_t newStreamTolerance = 60ULL * 100000ULL;

// The order of the update calls defines the signature, so sender and receiver must hash alike.
// linkIdAndTimestamp must point at 7 readable bytes.
void computeSignature(const uint8_t key[32], const uint8_t* header, size_t headerLength, const uint8_t* payload,
                      size_t payloadLength, const uint8_t crc[2], const uint8_t* linkIdAndTimestamp,
                      uint8_t signature[signatureBytes])
{
    MAVLinkSha256 sha;
    sha.update(key, 32);
    sha.update(header, headerLength);
    sha.update(payload, payloadLength);
    sha.update(crc, MAVLINK_NUM_CHECKSUM_BYTES);
    sha.update(linkIdAndTimestamp, linkIdAndTimestampBytes);
    uint8_t digest[MAVLinkSha256::digestLength];
    sha.finish(digest);
    std::memcpy(signature, digest, signatureBytes);
}

uint64_t readTimestamp(const uint8_t* bytes)
{
    uint64_t value = 0;
    // Starts at the last byte because the wire order is little-endian: 01 02 00 00 00 00 reads as
    // 0x0201.
    for (int i = timestampBytes - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

void writeTimestamp(uint64_t value, uint8_t* bytes)
{
    // Only the low 48 bits are stored.
    for (int i = 0; i < timestampBytes; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Restores the ten MAVLink 2 header bytes in wire order, with msgid low byte first: 0x012345
// becomes 45 23 01.
void messageHeader(const mavlink_message_t* msg, uint8_t header[MAVLINK_NUM_HEADER_BYTES])
{
    header[0] = msg->magic;
    header[1] = msg->len;
    header[2] = msg->incompat_flags;
    header[3] = msg->compat_flags;
    header[4] = msg->seq;
    header[5] = msg->sysid;
    header[6] = msg->compid;
    header[7] = static_cast<uint8_t>(msg->msgid);
    header[8] = static_cast<uint8_t>(msg->msgid >> 8);
    header[9] = static_cast<uint8_t>(msg->msgid >> 16);
}

// Accepts the timestamp of a verified packet when it moves its stream forward.
bool acceptTimestamp(mavlink_signing_t* signing, mavlink_signing_streams_t* streams, const mavlink_message_t* msg)
{
    // Without a stream table there is no earlier timestamp to compare with, so the packet is
    // refused.
    if (streams == nullptr) {
        return false;
    }
    const uint8_t linkId = msg->signature[0];
    const uint64_t timestamp = readTimestamp(msg->signature + 1);
    // Clamped so that too large a stored count cannot carry the search past the array.
    const uint16_t count = streams->num_signing_streams < MAVLINK_MAX_SIGNING_STREAMS ? streams->num_signing_streams
                                                                                      : MAVLINK_MAX_SIGNING_STREAMS;
    uint16_t index = 0;
    while (index < count &&
           !(streams->stream[index].sysid == msg->sysid && streams->stream[index].compid == msg->compid &&
             streams->stream[index].link_id == linkId)) {
        ++index;
    }
    if (index == count) {
        // A new stream needs a free slot and a timestamp at most 6,000,000 units behind: with
        // signing->timestamp at 10,000,000, 4,000,000 passes and 3,999,999 fails. Adding on the
        // left avoids a subtraction that would wrap while signing->timestamp is small.
        if (count >= MAVLINK_MAX_SIGNING_STREAMS || timestamp + newStreamTolerance < signing->timestamp) {
            return false;
        }
        streams->stream[index].link_id = linkId;
        streams->stream[index].sysid = msg->sysid;
        streams->stream[index].compid = msg->compid;
        streams->num_signing_streams = static_cast<uint16_t>(count + 1);
    } else if (timestamp <= readTimestamp(streams->stream[index].timestamp_bytes)) {
        // An equal timestamp is refused too, so a repeated packet fails.
        return false;
    }
    writeTimestamp(timestamp, streams->stream[index].timestamp_bytes);
    // Keeps the next packet signed with this record from carrying an older time than one already
    // accepted.
    if (timestamp > signing->timestamp) {
        signing->timestamp = timestamp;
    }
    return true;
}

} // namespace

uint8_t mavlink_sign_packet(mavlink_signing_t* signing, uint8_t signature[MAVLINK_SIGNATURE_BLOCK_LEN],
                            const uint8_t* header, uint8_t header_len, const uint8_t* packet, uint8_t packet_len,
                            const uint8_t crc[2])
{
    if (signing == nullptr || !(signing->flags & MAVLINK_SIGNING_FLAG_SIGN_OUTGOING)) {
        return 0;
    }
    // Link id and timestamp must be in place before computeSignature, which hashes these 7 bytes
    // and writes its 6 right behind them.
    signature[0] = signing->link_id;
    writeTimestamp(signing->timestamp, signature + 1);
    // The next packet needs a newer timestamp, as acceptTimestamp demands of a known stream.
    ++signing->timestamp;
    computeSignature(signing->secret_key, header, header_len, packet, packet_len, crc, signature,
                     signature + linkIdAndTimestampBytes);
    return MAVLINK_SIGNATURE_BLOCK_LEN;
}

bool mavlink_signature_check(mavlink_signing_t* signing, mavlink_signing_streams_t* signing_streams,
                             const mavlink_message_t* msg)
{
    if (signing == nullptr) {
        return true;
    }
    uint8_t header[MAVLINK_NUM_HEADER_BYTES];
    messageHeader(msg, header);
    uint8_t expected[signatureBytes];
    // msg->len is the length on the wire, so zeros that extend a short payload stay out of the
    // hash.
    computeSignature(signing->secret_key, header, sizeof(header), reinterpret_cast<const uint8_t*>(msg->payload64),
                     msg->len, msg->ck, msg->signature, expected);
    // Comes before acceptTimestamp, so a packet with a wrong signature can neither take a stream
    // slot nor advance signing->timestamp.
    if (std::memcmp(expected, msg->signature + linkIdAndTimestampBytes, signatureBytes) != 0) {
        return false;
    }
    return acceptTimestamp(signing, signing_streams, msg);
}
