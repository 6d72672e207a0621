#pragma once

#include "MAVLinkTypes.h"

// Lookups in the tables of the generated dialect. Each answers nullptr for
// a message the dialect does not know.
const mavlink_msg_entry_t* mavlink_get_msg_entry(uint32_t msgid);
const mavlink_message_info_t* mavlink_get_message_info_by_id(uint32_t msgid);
const mavlink_message_info_t* mavlink_get_message_info_by_name(const char* name);
const mavlink_message_info_t* mavlink_get_message_info(const mavlink_message_t* msg);

// The dialect's messages in id order, for listing them all.
uint32_t mavlink_get_message_count();
const mavlink_message_info_t* mavlink_get_message_info_by_index(uint32_t index);

// The MAV_CMD entry name of a command, such as "MAV_CMD_NAV_TAKEOFF"; null
// for a command the definitions do not have.
const char* mavlink_get_command_name(uint32_t command);
