#pragma once

#include "MAVLinkTypes.h"

// Fills the 13-byte signature block (link id, timestamp, signature) of an
// outgoing MAVLink 2 packet and advances the signing timestamp. Answers the
// block length, or 0 when signing does not sign outgoing packets.
uint8_t mavlink_sign_packet(mavlink_signing_t* signing, uint8_t signature[MAVLINK_SIGNATURE_BLOCK_LEN],
                            const uint8_t* header, uint8_t header_len, const uint8_t* packet, uint8_t packet_len,
                            const uint8_t crc[2]);

// Answers whether a signed packet carries a signature made with the key of
// signing and a timestamp newer than the last one of its stream. Without a
// signing record every packet passes.
bool mavlink_signature_check(mavlink_signing_t* signing, mavlink_signing_streams_t* signing_streams,
                             const mavlink_message_t* msg);
