/*
 * Collects one frame byte by byte and reports on each byte whether the frame is complete.
 * addByte() learns the payload length from the third byte, enlarges the buffer when the frame
 * needs it, and compares the last three bytes with crc24q() over all those before them. reset()
 * only rewinds the position, so a buffer once grown is kept for later frames.
 */
#include "RTCM3FrameParser.h"

#include <algorithm>

namespace {

constexpr uint32_t crc24qPolynomial = 0x1864CFB;

} // namespace

RTCM3FrameParser::RTCM3FrameParser()
    : _buffer(std::make_unique<uint8_t[]>(initialCapacity))
{
    reset();
}

void RTCM3FrameParser::reset()
{
    _position = 0;
    // No frame can complete before its header has set the real length.
    _payloadLength = _capacity;
}

RTCM3FrameParser::Result RTCM3FrameParser::addByte(uint8_t byte)
{
    if (_position >= _capacity) {
        // A caller that kept feeding after a whole frame starts a new one.
        reset();
    }
    _buffer[_position++] = byte;
    // Six reserved bits, zero in every frame, follow the preamble.
    constexpr uint8_t reservedBits = 0xFC;
    if (_position == 2 && (byte & reservedBits) != 0) {
        return Result::Refused;
    }
    if (_position == headerLength) {
        _payloadLength = static_cast<uint16_t>(((_buffer[1] & 0x03) << 8) | _buffer[2]);
        // Header bytes D3 01 2C give a payload of 300 and a frame of 306, so the initial buffer of
        // 300 grows by six. Ten length bits cap a frame at 1029 bytes.
        const uint16_t frameSize = _payloadLength + headerLength + checksumLength;
        if (frameSize > _capacity) {
            auto grown = std::make_unique<uint8_t[]>(frameSize);
            std::copy_n(_buffer.get(), headerLength, grown.get());
            _buffer = std::move(grown);
            _capacity = frameSize;
        }
    }
    if (_position != _payloadLength + headerLength + checksumLength) {
        return Result::Incomplete;
    }
    const uint16_t checked = _position - checksumLength;
    const uint32_t received = (uint32_t(_buffer[checked]) << 16) | (uint32_t(_buffer[checked + 1]) << 8)
                              | uint32_t(_buffer[checked + 2]);
    return crc24q(_buffer.get(), checked) == received ? Result::Frame : Result::Corrupt;
}

uint32_t RTCM3FrameParser::crc24q(const uint8_t* data, uint16_t length)
{
    uint32_t crc = 0;
    for (uint16_t i = 0; i < length; ++i) {
        crc ^= uint32_t(data[i]) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            // A bit has left the 24-bit register; the polynomial's own top bit clears it again.
            if (crc & 0x1000000) {
                crc ^= crc24qPolynomial;
            }
        }
    }
    return crc & 0xFFFFFF;
}
