#pragma once

#include "MAVLinkTypes.h"

// Completes a message whose msgid and payload are set: framing version from
// the status (MAVLink 1 when MAVLINK_STATUS_FLAG_OUT_MAVLINK1 is set and the
// id fits in 8 bits), trailing zero bytes cut from a MAVLink 2 payload, the
// next sequence number, the checksum with crc_extra, and a signature when
// the status signs outgoing packets. Answers the packet length on the wire.
uint16_t mavlink_finalize_message_buffer(mavlink_message_t* msg, uint8_t system_id, uint8_t component_id,
                                         mavlink_status_t* status, uint8_t min_length, uint8_t length,
                                         uint8_t crc_extra);
uint16_t mavlink_finalize_message_chan(mavlink_message_t* msg, uint8_t system_id, uint8_t component_id, uint8_t chan,
                                       uint8_t min_length, uint8_t length, uint8_t crc_extra);
uint16_t mavlink_finalize_message(mavlink_message_t* msg, uint8_t system_id, uint8_t component_id, uint8_t min_length,
                                  uint8_t length, uint8_t crc_extra);

// Writes the packet of a finalized or parsed message, exactly as it travels
// (buf holds at least MAVLINK_MAX_PACKET_LEN bytes). Answers its length.
uint16_t mavlink_msg_to_send_buffer(uint8_t* buf, const mavlink_message_t* msg);
