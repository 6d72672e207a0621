/*
 * Feeds RTCM3FrameParser one byte at a time and checks the result after each byte. The cases cover
 * the checksum function, where a frame ends, how the buffer grows, and which second bytes are
 * refused.
 */
#include "RTCM3FrameParser.h"

#include "RTCMTestFrames.h"
#include "TavTestRegistry.h"

#include <QTest>

// The frame cutter on its own; how a driver resumes after a corrupt frame is
// in the driver's tests.
class RTCM3FrameParserTest : public QObject
{
    Q_OBJECT

private slots:
    void knownChecksum();
    void cutsFramesByLength_data();
    void cutsFramesByLength();
    void headerWithReservedBitsIsRefused_data();
    void headerWithReservedBitsIsRefused();
};

void RTCM3FrameParserTest::knownChecksum()
{
    // The empty message casters send to keep a connection alive.
    const uint8_t empty[] = {0xD3, 0x00, 0x00};
    QCOMPARE(RTCM3FrameParser::crc24q(empty, sizeof(empty)), uint32_t(0x47EA4B));
}

void RTCM3FrameParserTest::cutsFramesByLength_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("valid");

    QByteArray corrupt = RTCMTestFrames::frame(100);
    // Byte 50 lies in the payload, past the length field, so the damaged frame still ends where
    // the intact one would and only the checksum can reveal it.
    corrupt[50] = char(corrupt[50] ^ 0x10);
    QByteArray badChecksum = RTCMTestFrames::frame(20);
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 0x01);

    QTest::newRow("length 0") << QByteArray::fromHex("d3000047ea4b") << 300 << true;
    QTest::newRow("fills the first buffer") << RTCMTestFrames::frameOfSize(300) << 300 << true;
    // 1023 is the largest value the ten length bits can hold; with 3 header bytes and 3 checksum
    // bytes the frame takes 1029. The other rows stay within the 300 bytes the parser starts with.
    QTest::newRow("1023 bytes grow the buffer") << RTCMTestFrames::frame(1023) << 1029 << true;
    QTest::newRow("payload bit flipped") << corrupt << 300 << false;
    QTest::newRow("checksum bit flipped") << badChecksum << 300 << false;
}

void RTCM3FrameParserTest::cutsFramesByLength()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, capacity);
    QFETCH(bool, valid);

    RTCM3FrameParser parser;
    // Neither a result nor an error may come early: the verdict belongs to the last checksum byte.
    for (int i = 0; i < frame.size() - 1; ++i) {
        QCOMPARE(parser.addByte(uint8_t(frame[i])), RTCM3FrameParser::Result::Incomplete);
    }
    const auto last = parser.addByte(uint8_t(frame.back()));
    QCOMPARE(last, valid ? RTCM3FrameParser::Result::Frame : RTCM3FrameParser::Result::Corrupt);
    QCOMPARE(parser.capacity(), capacity);
    // Holds for corrupt frames as well: the bytes stay readable until reset, so a caller can go
    // through them again.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(parser.frame()), parser.frameLength()), frame);

    // Ready for the next frame once reset.
    parser.reset();
    // A short frame after reset shows that neither a failed checksum nor a grown buffer affects
    // what follows.
    const QByteArray next = RTCMTestFrames::frame(10, 7);
    RTCM3FrameParser::Result result = RTCM3FrameParser::Result::Incomplete;
    for (char byte : next) {
        result = parser.addByte(uint8_t(byte));
    }
    QCOMPARE(result, RTCM3FrameParser::Result::Frame);
}

void RTCM3FrameParserTest::headerWithReservedBitsIsRefused_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("refused");
    // The second byte is acceptable only if its upper six bits are zero: 0xD3 & 0xFC is 0xD0 and
    // is refused, while 0x03 & 0xFC is 0 and passes, its two low bits being the top of the length.
    QTest::newRow("another preamble") << 0xD3 << true;
    QTest::newRow("lowest reserved bit") << 0x04 << true;
    QTest::newRow("highest reserved bit") << 0x80 << true;
    QTest::newRow("longest length") << 0x03 << false;
    QTest::newRow("no length bits") << 0x00 << false;
}

// Six zero bits follow every preamble: any other byte ends the frame there,
// with that byte to decode again.
void RTCM3FrameParserTest::headerWithReservedBitsIsRefused()
{
    QFETCH(int, second);
    QFETCH(bool, refused);
    RTCM3FrameParser parser;
    QCOMPARE(parser.addByte(RTCM3FrameParser::preamble), RTCM3FrameParser::Result::Incomplete);
    QCOMPARE(parser.addByte(uint8_t(second)),
             refused ? RTCM3FrameParser::Result::Refused : RTCM3FrameParser::Result::Incomplete);
    // The count is 2 in both cases, so a refused byte is kept in the buffer rather than dropped.
    QCOMPARE(parser.frameLength(), uint16_t(2));
}

TAV_REGISTER_TEST(RTCM3FrameParserTest)

#include "RTCM3FrameParserTest.moc"
