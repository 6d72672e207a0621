/*
 * Builds byte streams for RTCM3 receiver tests: well-formed frames whose content depends on size
 * and seed alone, so the same arguments give the same bytes again, and a table of stray 0xD3 bytes
 * that a parser has to get past.
 */
#include "RTCMTestFrames.h"

#include "RTCM3FrameParser.h"

#include <QTest>

namespace RTCMTestFrames {

QByteArray frame(int payloadSize, int seed)
{
    QByteArray bytes;
    bytes.append(char(0xD3));
    // The length is ten bits, so a payload can have up to 1023 bytes: 714 is 0x2CA, sent as 0x02
    // 0xCA.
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

void addStrayPreambleRows()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<bool>("beforeFrames");
    QTest::newRow("one preamble") << QByteArray("\xD3") << true;
    QTest::newRow("a run of preambles") << QByteArray(64, '\xD3') << true;
    // 256 KiB before each piece: decoded again from every preamble, as the
    // drivers once did, this took many minutes.
    QTest::newRow("long runs of preambles") << QByteArray(256 * 1024, '\xD3') << true;
    // The explicit length keeps the zero byte, at which the literal would otherwise end.
    QTest::newRow("preamble and a plausible header") << QByteArray("\xD3\x00\x10", 3) << false;
}

} // namespace RTCMTestFrames
