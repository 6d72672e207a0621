#include "RTCMTestFrames.h"

#include "RTCM3FrameParser.h"

namespace RTCMTestFrames {

QByteArray frame(int payloadSize, int seed)
{
    QByteArray bytes;
    bytes.append(char(0xD3));
    bytes.append(char((payloadSize >> 8) & 0x03));
    bytes.append(char(payloadSize & 0xFF));
    for (int i = 0; i < payloadSize; ++i) {
        bytes.append(char((seed + i) & 0xFF));
    }
    const uint32_t crc
        = RTCM3FrameParser::crc24q(reinterpret_cast<const uint8_t*>(bytes.constData()), uint16_t(bytes.size()));
    bytes.append(char((crc >> 16) & 0xFF));
    bytes.append(char((crc >> 8) & 0xFF));
    bytes.append(char(crc & 0xFF));
    return bytes;
}

QByteArray frameOfSize(int frameSize, int seed)
{
    return frame(frameSize - RTCM3FrameParser::headerLength - RTCM3FrameParser::checksumLength, seed);
}

} // namespace RTCMTestFrames
