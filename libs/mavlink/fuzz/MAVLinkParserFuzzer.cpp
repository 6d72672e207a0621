/*
 * Runs one fuzz input through three parser channels. Its first two bytes choose signing and the
 * chunk size, and the rest is the stream. The byte-at-a-time pass collects the accepted messages,
 * the chunked pass must deliver the same ones in the same order, and each is then serialised and
 * parsed again on the third channel. A mismatch aborts the process, which the fuzzer records as a
 * crash.
 */
#include "MAVLinkLib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds arbitrary bytes to the parser three ways and stops on any
// disagreement: byte at a time, by buffer in chunks, and the re-serialised
// packets of every accepted message, which must parse back unchanged. The
// buffer parser must use every byte whenever it answers no packet.
// AddressSanitizer catches any read or write outside the input or records.

namespace {

constexpr uint8_t bytewiseChannel = MAVLINK_COMM_0;
constexpr uint8_t bufferChannel = MAVLINK_COMM_1;
constexpr uint8_t roundTripChannel = MAVLINK_COMM_2;
constexpr uint8_t signingOption = 0x01;
const uint8_t key[32] = {0x4d, 0x41, 0x56};

bool acceptUnsigned(const mavlink_status_t*, uint32_t msgid)
{
    // Splitting by parity lets inputs reach both answers of the callback.
    return msgid % 2 == 0;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "MAVLinkParserFuzzer: %s\n", what);
    std::abort();
}

// One for each channel, because verifying a packet changes the timestamps and streams; a shared
// record would let one pass alter what the next accepts.
struct Receiver {
    mavlink_signing_t signing;
    mavlink_signing_streams_t streams;
};

void reset(uint8_t chan, Receiver& receiver, bool signing)
{
    // Channel status outlives a call, so it is emptied here: bytes held from the previous input
    // would otherwise make results depend on run order. This also nulls the signing pointers,
    // which stay null unless signing is set.
    mavlink_status_t* status = mavlink_get_channel_status(chan);
    *status = mavlink_status_t{};
    std::memset(&receiver, 0, sizeof(receiver));
    if (signing) {
        std::memcpy(receiver.signing.secret_key, key, sizeof(key));
        receiver.signing.accept_unsigned_callback = acceptUnsigned;
        status->signing = &receiver.signing;
        status->signing_streams = &receiver.streams;
    }
}

std::vector<uint8_t> wireBytes(const mavlink_message_t& message)
{
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    return std::vector<uint8_t>(buffer, buffer + length);
}

// Reads every field through the metadata, as an inspector does.
void readFields(const mavlink_message_t& message)
{
    const mavlink_message_info_t* info = mavlink_get_message_info(&message);
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(message.msgid);
    if (info == nullptr || entry == nullptr || message.len > entry->max_msg_len) {
        fail("accepted a message the dialect does not allow");
    }
    // volatile keeps the compiler from dropping the reads, so that AddressSanitizer sees them.
    volatile uint8_t sink = 0;
    for (unsigned i = 0; i < info->num_fields; ++i) {
        const mavlink_field_info_t& field = info->fields[i];
        if (field.wire_offset >= entry->max_msg_len) {
            fail("field outside the payload");
        }
        sink = sink ^ static_cast<uint8_t>(_MAV_PAYLOAD(&message)[field.wire_offset]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const bool signing = data[0] & signingOption;
    // Gives 1 to 256, so the chunk loop always advances.
    const size_t chunk = size_t(data[1]) + 1;
    data += 2;
    size -= 2;

    // static because the channel status still points at these records after the function returns.
    static Receiver bytewiseReceiver;
    static Receiver bufferReceiver;
    static Receiver roundTripReceiver;
    reset(bytewiseChannel, bytewiseReceiver, signing);
    reset(bufferChannel, bufferReceiver, signing);
    // No signing record here, a case in which mavlink_signature_check passes a packet without
    // looking at its signature.
    reset(roundTripChannel, roundTripReceiver, false);

    std::vector<mavlink_message_t> bytewise;
    mavlink_message_t message;
    mavlink_status_t status;
    size_t consumed = 0;
    for (size_t i = 0; i < size; ++i) {
        if (mavlink_parse_char(bytewiseChannel, data[i], &message, &status)) {
            bytewise.push_back(message);
        }
    }
    // Frames freed by a late rejection are still held.
    while (mavlink_parse_buffer(bytewiseChannel, nullptr, 0, &consumed, &message, &status)) {
        bytewise.push_back(message);
    }

    // Index in bytewise of the message the buffer parser must deliver next; it runs on across
    // chunks, since a packet may span several.
    size_t next = 0;
    for (size_t start = 0; start < size; start += chunk) {
        // The last chunk may be short: 10 bytes in chunks of 4 give 4, 4 and 2.
        const size_t length = size - start < chunk ? size - start : chunk;
        size_t offset = 0;
        // Repeats until no packet is answered, because one chunk can complete several and a held
        // one may come with consumed at 0.
        for (;;) {
            const uint8_t received = mavlink_parse_buffer(bufferChannel, data + start + offset, length - offset,
                                                          &consumed, &message, &status);
            // Checked before offset moves: too large a count would make length - offset wrap and
            // the next call read past the input.
            if (consumed > length - offset || (!received && consumed != length - offset)) {
                fail("buffer parser consumed a wrong count");
            }
            offset += consumed;
            if (!received) {
                break;
            }
            // The bound comes first, so a surplus message fails instead of indexing past the
            // vector. Wire bytes are compared because struct padding and unused payload bytes may
            // differ.
            if (next >= bytewise.size() || wireBytes(message) != wireBytes(bytewise[next])) {
                fail("buffer and byte parsers disagree");
            }
            ++next;
        }
    }
    // The loop compares only what was delivered, so messages missing at the end show up here.
    if (next != bytewise.size()) {
        fail("buffer parser missed a message");
    }

    for (const mavlink_message_t& accepted : bytewise) {
        readFields(accepted);
        const std::vector<uint8_t> packet = wireBytes(accepted);
        int parsed = 0;
        for (const uint8_t byte : packet) {
            if (mavlink_parse_char(roundTripChannel, byte, &message, &status)) {
                ++parsed;
                if (wireBytes(message) != packet) {
                    fail("re-serialised packet parses differently");
                }
            }
        }
        // Zero means the packet was refused, and more than one that its bytes were split into
        // several.
        if (parsed != 1) {
            fail("re-serialised packet does not parse back");
        }
    }
    return 0;
}
