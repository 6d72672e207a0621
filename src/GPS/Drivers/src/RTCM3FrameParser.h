#pragma once

#include <cstdint>
#include <memory>

// Cuts RTCM3 frames (0xD3 preamble, 10-bit payload length, payload, CRC-24Q)
// out of a receiver's byte stream. The first byte fed after a reset is the
// preamble that made the caller start a frame.
class RTCM3FrameParser
{
public:
    enum class Result {
        Incomplete,
        // frame() holds one whole frame whose checksum matched.
        Frame,
        // The frame's checksum failed: the bytes after its preamble may hold
        // real data and must be decoded again (frame() + 1 onwards).
        Corrupt,
        // The byte after the preamble has reserved bits set: the preamble
        // started no frame, and that byte is decoded again (frame() + 1).
        Refused,
    };

    static constexpr uint8_t preamble = 0xD3;
    static constexpr uint16_t initialCapacity = 300;
    static constexpr uint16_t headerLength = 3;
    static constexpr uint16_t checksumLength = 3;

    RTCM3FrameParser();

    void reset();
    Result addByte(uint8_t byte);

    const uint8_t* frame() const { return _buffer.get(); }
    uint16_t frameLength() const { return _position; }
    uint16_t capacity() const { return _capacity; }

    // CRC-24Q as RTCM 10403 defines it, over the preamble, header and payload.
    static uint32_t crc24q(const uint8_t* data, uint16_t length);

private:
    std::unique_ptr<uint8_t[]> _buffer;
    uint16_t _capacity = initialCapacity;
    uint16_t _position = 0;
    uint16_t _payloadLength = initialCapacity;
};
