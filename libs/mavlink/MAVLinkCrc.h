#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace MAVLinkCrcTables {

constexpr size_t sliceBytes = 8;
using Table = std::array<uint16_t, 256>;

constexpr uint16_t accumulateByte(uint8_t byte, uint16_t crc)
{
    uint8_t tmp = byte ^ static_cast<uint8_t>(crc & 0xFF);
    tmp ^= static_cast<uint8_t>(tmp << 4);
    return static_cast<uint16_t>((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4));
}

// Table k holds the checksum change of a byte followed by k zero bytes.
constexpr std::array<Table, sliceBytes> make()
{
    std::array<Table, sliceBytes> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        tables[0][byte] = accumulateByte(static_cast<uint8_t>(byte), 0);
    }
    for (size_t k = 1; k < sliceBytes; ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const uint16_t previous = tables[k - 1][byte];
            tables[k][byte] = static_cast<uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}

inline constexpr std::array<Table, sliceBytes> tables = make();

} // namespace MAVLinkCrcTables

// The X.25 checksum (CRC-16/MCRF4XX) that every MAVLink packet carries.
class MAVLinkCrc
{
public:
    static constexpr uint16_t initial = 0xFFFF;

    static uint16_t accumulate(uint8_t byte, uint16_t crc) { return MAVLinkCrcTables::accumulateByte(byte, crc); }

    // Eight bytes per step through the tables (slicing by eight): the
    // checksum of a whole payload costs a fraction of the byte-wise form.
    static uint16_t accumulate(const uint8_t* data, size_t length, uint16_t crc)
    {
        const auto& t = MAVLinkCrcTables::tables;
        for (; length >= MAVLinkCrcTables::sliceBytes;
             data += MAVLinkCrcTables::sliceBytes, length -= MAVLinkCrcTables::sliceBytes) {
            crc = static_cast<uint16_t>(t[7][(data[0] ^ crc) & 0xFF] ^ t[6][data[1] ^ (crc >> 8)] ^ t[5][data[2]] ^
                                        t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^
                                        t[0][data[7]]);
        }
        // The rest in at most three steps, not up to seven: a short payload is mostly rest.
        if (length >= 4) {
            crc = static_cast<uint16_t>(t[3][(data[0] ^ crc) & 0xFF] ^ t[2][data[1] ^ (crc >> 8)] ^ t[1][data[2]] ^
                                        t[0][data[3]]);
            data += 4;
            length -= 4;
        }
        if (length >= 2) {
            crc = static_cast<uint16_t>(t[1][(data[0] ^ crc) & 0xFF] ^ t[0][data[1] ^ (crc >> 8)]);
            data += 2;
            length -= 2;
        }
        if (length == 1) {
            crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(data[0] ^ crc) & 0xFF]);
        }
        return crc;
    }
};
