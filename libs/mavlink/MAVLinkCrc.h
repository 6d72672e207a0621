#pragma once

#include <cstddef>
#include <cstdint>

// The X.25 checksum (CRC-16/MCRF4XX) that every MAVLink packet carries.
class MAVLinkCrc
{
public:
    static constexpr uint16_t initial = 0xFFFF;

    static uint16_t accumulate(uint8_t byte, uint16_t crc)
    {
        uint8_t tmp = byte ^ static_cast<uint8_t>(crc & 0xFF);
        tmp ^= static_cast<uint8_t>(tmp << 4);
        return static_cast<uint16_t>((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4));
    }

    static uint16_t accumulate(const uint8_t* data, size_t length, uint16_t crc)
    {
        for (size_t i = 0; i < length; ++i) {
            crc = accumulate(data[i], crc);
        }
        return crc;
    }
};
