#pragma once

#include "MAVLinkTypes.h"

#include <mutex>

mavlink_status_t* mavlink_get_channel_status(uint8_t chan);
mavlink_message_t* mavlink_get_channel_buffer(uint8_t chan);
// Drops a half-parsed frame; counters, flags and signing setup stay.
void mavlink_reset_channel_status(uint8_t chan);

// The table of the MAVLINK_COMM_NUM_BUFFERS channels: parse state, receive
// buffer and send sequence of each. A channel is parsed on one thread, but
// any thread may pack on it, so the fields that packing shares with parsing
// (flags, send sequence, signing timestamp) are reached through here.
class MAVLinkChannels
{
public:
    // Inline: the byte-at-a-time parse reaches its channel at every byte.
    static mavlink_status_t* status(uint8_t chan) { return &_channel(chan).status; }
    static mavlink_message_t* buffer(uint8_t chan) { return &_channel(chan).buffer; }

    // Serialises the use of a channel's signing record, or nullptr when the
    // status record is not one of the table's.
    static std::mutex* signingMutex(const mavlink_status_t* status);

    static uint8_t flags(const mavlink_status_t* status) { return __atomic_load_n(&status->flags, __ATOMIC_ACQUIRE); }
    static void setFlags(mavlink_status_t* status, uint8_t bits)
    {
        __atomic_fetch_or(&status->flags, bits, __ATOMIC_ACQ_REL);
    }
    static void clearFlags(mavlink_status_t* status, uint8_t bits)
    {
        __atomic_fetch_and(&status->flags, static_cast<uint8_t>(~bits), __ATOMIC_ACQ_REL);
    }
    static void toggleFlags(mavlink_status_t* status, uint8_t bits)
    {
        __atomic_fetch_xor(&status->flags, bits, __ATOMIC_ACQ_REL);
    }
    // Copies the counters, state and setup of a status record that packing
    // threads may be writing to; the copy holds no received bytes.
    static void copyTo(const mavlink_status_t* status, mavlink_status_t* copy);

    // The sequence number for the next packet; distinct for concurrent packers.
    static uint8_t takeTxSequence(mavlink_status_t* status)
    {
        return __atomic_fetch_add(&status->current_tx_seq, 1, __ATOMIC_RELAXED);
    }

private:
    struct Channel {
        mavlink_status_t status;
        mavlink_message_t buffer;
        std::mutex signingMutex;
    };

    static Channel& _channel(uint8_t chan)
    {
        if (chan >= MAVLINK_COMM_NUM_BUFFERS) {
            _abortOutOfRange(chan);
        }
        return _channels[chan];
    }
    [[noreturn]] static void _abortOutOfRange(uint8_t chan);

    static Channel _channels[MAVLINK_COMM_NUM_BUFFERS];
};
