#pragma once

#include "MAVLinkTypes.h"

#include <cstddef>
#include <cstring>

// Reads and writes message fields at their wire offsets; the generated
// message functions are built on it. The payload is little-endian, as is
// every host this library is built for.
class MAVLinkPayload
{
public:
    static uint8_t* bytes(mavlink_message_t* msg) { return reinterpret_cast<uint8_t*>(msg->payload64); }
    static const uint8_t* bytes(const mavlink_message_t* msg)
    {
        return reinterpret_cast<const uint8_t*>(msg->payload64);
    }

    template<typename T>
    static void put(uint8_t* payload, size_t offset, T value)
    {
        std::memcpy(payload + offset, &value, sizeof(T));
    }

    // Copies count elements; char fields too, since some carry binary values
    // (PARAM_EXT_*.param_value). A null source stores zeros.
    template<typename T>
    static void putArray(uint8_t* payload, size_t offset, const T* values, size_t count)
    {
        if (values == nullptr) {
            std::memset(payload + offset, 0, count * sizeof(T));
            return;
        }
        std::memcpy(payload + offset, values, count * sizeof(T));
    }

    template<typename T>
    static T get(const mavlink_message_t* msg, size_t offset)
    {
        T value;
        std::memcpy(&value, bytes(msg) + offset, sizeof(T));
        return value;
    }

    template<typename T>
    static uint16_t getArray(const mavlink_message_t* msg, size_t offset, T* values, uint16_t count)
    {
        std::memcpy(values, bytes(msg) + offset, count * sizeof(T));
        return count;
    }

    // Copies a message record into the payload.
    static void store(mavlink_message_t* msg, const void* record, size_t length);
    // Copies the payload into a message record; what the packet did not
    // carry reads as zero.
    static void load(const mavlink_message_t* msg, void* record, size_t recordSize, size_t length);

private:
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MAVLinkLib expects a little-endian host");
};
