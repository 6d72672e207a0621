#pragma once

#include "MAVLinkTypes.h"

#include <cstddef>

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
uint8_t mavlink_frame_char_buffer(mavlink_message_t* rxmsg, mavlink_status_t* status, uint8_t c,
                                  mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);

// The same on one of the MAVLINK_COMM_NUM_BUFFERS channels.
uint8_t mavlink_frame_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);

// Answers 1 when c completed a good packet on the channel, 0 otherwise.
uint8_t mavlink_parse_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);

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
