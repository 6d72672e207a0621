/*
 * Holds the one table of channel records and the accessors that are not inline. The C functions at
 * the end go from a channel number to its record, and a number out of range ends the process
 * instead of giving null. Finding a signing mutex goes the other way, from a status address back
 * to its channel.
 */
#include "MAVLinkChannels.h"

#include <cstdio>
#include <cstdlib>

MAVLinkChannels::Channel MAVLinkChannels::_channels[MAVLINK_COMM_NUM_BUFFERS];

void MAVLinkChannels::_abortOutOfRange(uint8_t chan)
{
    // A channel number comes from the caller's own allocation, never from the wire.
    std::fprintf(stderr, "MAVLinkLib: channel %u out of range (%d channels)\n", unsigned(chan),
                 MAVLINK_COMM_NUM_BUFFERS);
    std::abort();
}

// Compares addresses, not contents, so a copy made by copyTo finds no mutex.
std::mutex* MAVLinkChannels::signingMutex(const mavlink_status_t* status)
{
    for (Channel& candidate : _channels) {
        if (&candidate.status == status) {
            return &candidate.signingMutex;
        }
    }
    return nullptr;
}

void MAVLinkChannels::copyTo(const mavlink_status_t* status, mavlink_status_t* copy)
{
    copy->msg_received = status->msg_received;
    copy->buffer_overrun = status->buffer_overrun;
    copy->parse_error = status->parse_error;
    copy->parse_state = status->parse_state;
    copy->current_rx_seq = status->current_rx_seq;
    copy->current_tx_seq = __atomic_load_n(&status->current_tx_seq, __ATOMIC_RELAXED);
    copy->packet_rx_success_count = status->packet_rx_success_count;
    copy->packet_rx_drop_count = status->packet_rx_drop_count;
    copy->flags = flags(status);
    copy->signing = status->signing;
    copy->signing_streams = status->signing_streams;
    // The received bytes stay behind, so the copy must not claim to hold part of a frame.
    copy->rx_length = 0;
    copy->rx_need = 0;
}

mavlink_status_t* mavlink_get_channel_status(uint8_t chan)
{
    return MAVLinkChannels::status(chan);
}

mavlink_message_t* mavlink_get_channel_buffer(uint8_t chan)
{
    return MAVLinkChannels::buffer(chan);
}

void mavlink_reset_channel_status(uint8_t chan)
{
    mavlink_status_t* status = MAVLinkChannels::status(chan);
    // With no bytes held, parseBuffer looks for a start byte again.
    status->parse_state = MAVLINK_PARSE_STATE_IDLE;
    status->rx_length = 0;
    status->rx_need = 0;
}
