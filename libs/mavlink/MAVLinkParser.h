#pragma once

#include "MAVLinkChannels.h"
#include "MAVLinkTypes.h"

#include <cstddef>

inline bool mavlink_is_start_byte(uint8_t c)
{
    return c == MAVLINK_STX || c == MAVLINK_STX_MAVLINK1;
}

// The length of the header that a start byte opens, start byte included.
inline uint16_t mavlink_header_length(uint8_t start_byte)
{
    return start_byte == MAVLINK_STX_MAVLINK1 ? MAVLINK_CORE_HEADER_MAVLINK1_LEN + 1 : MAVLINK_NUM_HEADER_BYTES;
}

// The byte-at-a-time path of nearly every byte, inline at the caller so
// that no call runs per byte: outside a frame,
// a start byte opens one and any other byte is passed over; inside, a byte
// that only extends the held frame is stored and nothing more. Answers
// false when the byte ends a header or a frame, which takes the full parser.
inline bool mavlink_take_char_quickly(mavlink_status_t* status, uint8_t c)
{
    const uint32_t held = status->rx_length;
    if (held == 0) {
        if (mavlink_is_start_byte(c)) {
            status->rx_bytes[0] = c;
            status->rx_length = 1;
            status->rx_need = mavlink_header_length(c);
            status->parse_state = MAVLINK_PARSE_STATE_GOT_STX;
        }
        return true;
    }
    if (held + 1 >= status->rx_need) {
        return false;
    }
    status->rx_bytes[held] = c;
    status->rx_length = held + 1;
    if (held == 1) {
        status->parse_state = MAVLINK_PARSE_STATE_GOT_LENGTH;
    }
    return true;
}

// mavlink_frame_char_buffer for a byte that mavlink_take_char_quickly turned down.
uint8_t mavlink_frame_char_full(mavlink_message_t* rxmsg, mavlink_status_t* status, uint8_t c,
                                mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);

// Feeds one byte to a parser whose state lives in rxmsg and status. Answers
// a mavlink_framing_t: MAVLINK_FRAMING_OK when a good packet completed
// (copied to r_message), MAVLINK_FRAMING_BAD_CRC or
// MAVLINK_FRAMING_BAD_SIGNATURE when the byte ended a rejected frame.
// Frames with a bad checksum, unknown incompatibility flags, a payload
// longer than their message allows or an unknown message id are rejected;
// each counts once as a parse error, and the next start byte is looked for
// among the bytes after the rejected one's start byte, so a good frame that
// a false start reached into is still found. Frames with a good checksum
// that the signing setup turns away are skipped whole. When a rejection
// frees more than one good frame, the byte answers the first and the parser
// holds the others for the next calls (mavlink_parse_buffer with no bytes
// hands them over at once). A short MAVLink 2 payload reaches r_message
// zero-extended to its message's full length. Frames are decoded straight
// into r_message (into rxmsg when it is null), so it holds a packet only
// when one is answered. r_message and r_mavlink_status may be null;
// r_mavlink_status receives a copy of the status whenever a frame ends,
// good or rejected.
inline uint8_t mavlink_frame_char_buffer(mavlink_message_t* rxmsg, mavlink_status_t* status, uint8_t c,
                                         mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status)
{
    if (mavlink_take_char_quickly(status, c)) {
        return MAVLINK_FRAMING_INCOMPLETE;
    }
    return mavlink_frame_char_full(rxmsg, status, c, r_message, r_mavlink_status);
}

// The same on one of the MAVLINK_COMM_NUM_BUFFERS channels.
inline uint8_t mavlink_frame_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message,
                                  mavlink_status_t* r_mavlink_status)
{
    return mavlink_frame_char_buffer(MAVLinkChannels::buffer(chan), MAVLinkChannels::status(chan), c, r_message,
                                     r_mavlink_status);
}

// Answers 1 when c completed a good packet on the channel, 0 otherwise.
inline uint8_t mavlink_parse_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message,
                                  mavlink_status_t* r_mavlink_status)
{
    return mavlink_frame_char(chan, c, r_message, r_mavlink_status) == MAVLINK_FRAMING_OK ? 1 : 0;
}

// Parses bytes of buffer on the channel until a good packet completes or
// the bytes run out; *consumed tells how many bytes were used. Answers 1
// when r_message holds a new packet, which ends within the bytes used or
// came whole from bytes held since earlier calls (then *consumed may be 0).
// Answers 0 only when every byte is used and nothing held completes, so a
// caller calls again until it answers 0. Gives the same packets in the
// same order as feeding the bytes to mavlink_parse_char; r_mavlink_status
// receives a copy of the status on return.
uint8_t mavlink_parse_buffer(uint8_t chan, const uint8_t* buffer, size_t length, size_t* consumed,
                             mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);
