/*
 * Copies message records to and from the payload as raw bytes, without converting fields.
 */
#include "MAVLinkPayload.h"

void MAVLinkPayload::store(mavlink_message_t* msg, const void* record, size_t length)
{
    std::memcpy(bytes(msg), record, length);
}

void MAVLinkPayload::load(const mavlink_message_t* msg, void* record, size_t recordSize, size_t length)
{
    // A length above recordSize could overrun the record.
    const size_t available = msg->len < length ? msg->len : length;
    std::memset(record, 0, recordSize);
    std::memcpy(record, bytes(msg), available);
}
