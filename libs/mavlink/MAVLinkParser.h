#pragma once

#include "MAVLinkTypes.h"

#include <cstddef>

// Feeds one byte to a parser whose state lives in rxmsg and status. Answers
// a mavlink_framing_t: MAVLINK_FRAMING_OK when the byte completed a good
// packet (copied to r_message), MAVLINK_FRAMING_BAD_CRC or
// MAVLINK_FRAMING_BAD_SIGNATURE when it ended a rejected one. A rejected
// frame counts as a parse error; the parser then waits for the next start
// byte, taking the current byte as one when it is MAVLINK_STX. Frames with
// unknown incompatibility flags, with a payload longer than their message
// allows, or with an unknown message id are rejected too. A short MAVLink 2
// payload reaches r_message zero-extended to its message's full length.
// r_message and r_mavlink_status may be null; r_mavlink_status receives a
// copy of the status whenever a frame ends, good or rejected.
uint8_t mavlink_frame_char_buffer(mavlink_message_t* rxmsg, mavlink_status_t* status, uint8_t c,
                                  mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);

// The same on one of the MAVLINK_COMM_NUM_BUFFERS channels.
uint8_t mavlink_frame_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);

// Answers 1 when c completed a good packet on the channel, 0 otherwise.
uint8_t mavlink_parse_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);

// Parses bytes of buffer on the channel until a good packet completes or
// the bytes run out; *consumed tells how many bytes were used. Answers 1
// when r_message holds a new packet, ending at buffer[*consumed - 1].
// Gives the same packets as feeding the bytes to mavlink_parse_char;
// r_mavlink_status receives a copy of the status on return.
uint8_t mavlink_parse_buffer(uint8_t chan, const uint8_t* buffer, size_t length, size_t* consumed,
                             mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status);
