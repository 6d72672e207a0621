/*
 * Feeds byte streams to the MAVLink parser and compares the messages that come out with the frames
 * that went in. Small builders make heartbeat and attitude frames with a chosen sequence number,
 * the data functions set them among noise and damaged frames, and the tests push each stream
 * through the parser byte by byte, in buffers, or both. The results are turned into sequence
 * numbers or wire bytes for comparison. Parser state and error counters belong to the library's
 * channels, so they are reset before each run, and tests that compare two ways of parsing use a
 * channel for each.
 */
#include "MAVLinkLib.h"
#include "MAVLinkTestPackets.h"

#include "TavTestRegistry.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// The fixed seed gives the same payloads and streams in each run, so a failure can be repeated.
constexpr quint32 randomSeed = 20240611;

// Draws one value per byte. bounded(256) excludes its limit, so the values run from 0 to 255 and
// may include start bytes. A count of 0 gives an empty array and draws nothing.
QByteArray randomBytes(QRandomGenerator& random, int count)
{
    QByteArray result(count, '\0');
    for (char& byte : result) {
        byte = static_cast<char>(random.bounded(256));
    }
    return result;
}

// The frame has 21 bytes: 10 of header, 9 of payload and 2 of checksum. The payload is the same
// each time, so only the sequence number tells one heartbeat from another.
QByteArray heartbeatPacket(uint8_t seq)
{
    // Wire order, little-endian: custom_mode 0x04030201 first, the protocol version 3 last. The
    // last byte is not zero, so there is no zero tail for MAVLink 2 to cut.
    const QByteArray payload("\x01\x02\x03\x04\x02\x0C\x81\x04\x03", 9);
    return MAVLinkTestPackets::mavlink2(seq, 1, 1, MAVLINK_MSG_ID_HEARTBEAT, payload, MAVLINK_MSG_ID_HEARTBEAT_CRC);
}

// The flag makes the parser expect a signature block of 13 bytes after the checksum, for 34 bytes
// in all. The block is filler and not a real signature, so the frame passes only on a channel that
// has no signing set up.
QByteArray signedHeartbeatPacket(uint8_t seq)
{
    const QByteArray payload("\x01\x02\x03\x04\x02\x0C\x81\x04\x03", 9);
    return MAVLinkTestPackets::mavlink2(seq, 1, 1, MAVLINK_MSG_ID_HEARTBEAT, payload, MAVLINK_MSG_ID_HEARTBEAT_CRC,
                                        MAVLINK_IFLAG_SIGNED) +
           QByteArray(MAVLINK_SIGNATURE_BLOCK_LEN, '\x5A');
}

// The same heartbeat in the older framing has 17 bytes: 6 of header, 9 of payload and 2 of
// checksum.
QByteArray mavlink1HeartbeatPacket(uint8_t seq)
{
    const QByteArray payload("\x01\x02\x03\x04\x02\x0C\x81\x04\x03", 9);
    return MAVLinkTestPackets::mavlink1(seq, 1, 1, MAVLINK_MSG_ID_HEARTBEAT, payload, MAVLINK_MSG_ID_HEARTBEAT_CRC);
}

// Its payload holds start bytes, which must not be taken for frames.
QByteArray attitudePacket(uint8_t seq)
{
    QByteArray payload(MAVLINK_MSG_ID_ATTITUDE_LEN, '\x11');
    // Read as a MAVLink 2 header, this start byte is followed by 0x11 as the length and 0x11 as
    // the incompatibility flags.
    payload[3] = char(MAVLINK_STX);
    // Read as a MAVLink 1 header, this start byte takes the 0x20 behind it as a payload length of
    // 32.
    payload[9] = char(MAVLINK_STX_MAVLINK1);
    payload[10] = char(0x20);
    return MAVLinkTestPackets::mavlink2(seq, 1, 1, MAVLINK_MSG_ID_ATTITUDE, payload, MAVLINK_MSG_ID_ATTITUDE_CRC);
}

// The headers of frames that are not there: a start byte and a length that
// reaches over the frames behind, for a message whose payload may be that long.
const QByteArray falseMavlink2Start("\xFD\x64\x00\x00\x07\x01\x01\x6E\x00\x00", 10);
// Claims 0x3C = 60 bytes of payload, so 68 in all, 62 of them behind this header. That spans a
// heartbeat of 17 bytes, a signed one of 34 and 11 bytes of the frame after them.
const QByteArray falseMavlink1Start("\xFE\x3C\x07\x01\x01\x6E", 6);
// Claims 0x20 = 32 bytes of payload and has the signed flag set. Payload and checksum together are
// 34 bytes, exactly the size of the signed heartbeat placed behind it. The explicit length keeps
// the zero bytes, which would otherwise end the string.
const QByteArray falseSignedStart("\xFD\x20\x01\x00\x07\x01\x01\x6E\x00\x00", 10);

// Enough to show which frames arrived and in what order, as long as the frames of a stream carry
// different sequence numbers.
QList<int> sequences(const QList<mavlink_message_t>& messages)
{
    QList<int> result;
    for (const mavlink_message_t& message : messages) {
        result.append(message.seq);
    }
    return result;
}

// mavlink_message_t has no comparison of its own. Turning messages back into bytes lets a test
// compare header, payload, checksum and signature at once.
QList<QByteArray> wireBytes(const QList<mavlink_message_t>& messages)
{
    QList<QByteArray> result;
    for (const mavlink_message_t& message : messages) {
        result.append(MAVLinkTestPackets::toBytes(message));
    }
    return result;
}

} // namespace

// The receiving side: every message of the dialect through the wire and
// back, and streams that are split, damaged or hostile.
class MAVLinkParserTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the counters or half-read frames of the one before.
    void init();

    void everyMessageSurvivesTheWire_data();
    void everyMessageSurvivesTheWire();
    void generatedFunctionsReadWhatTheyPacked();
    void shortPayloadReadsAsZeroExtended_data();
    void shortPayloadReadsAsZeroExtended();
    void streamSplitAtEveryByteBoundary();
    void resynchronisesAfterBadInput_data();
    void resynchronisesAfterBadInput();
    void findsEveryIntactFrameAfterNoise_data();
    void findsEveryIntactFrameAfterNoise();
    void randomAndTruncatedInputIsSafe();
    void statusFollowsFramingOfLastPacket();
};

void MAVLinkParserTest::init()
{
    MAVLinkTestPackets::resetChannels();
}

// The zeroTail rows check that the receiver restores the bytes MAVLink 2 leaves out at the end of
// a payload.
void MAVLinkParserTest::everyMessageSurvivesTheWire_data()
{
    QTest::addColumn<bool>("mavlink1");
    QTest::addColumn<bool>("zeroTail");

    QTest::newRow("MAVLink 2") << false << false;
    QTest::newRow("MAVLink 2, zero tail cut on the wire") << false << true;
    QTest::newRow("MAVLink 1") << true << false;
}

// Walks the library's message table, fills each payload with random bytes, finalizes it on channel
// 1 and parses it on channel 2. Payloads are handled as raw bytes, so no field of a message needs
// to be known here.
void MAVLinkParserTest::everyMessageSurvivesTheWire()
{
    QFETCH(bool, mavlink1);
    QFETCH(bool, zeroTail);

    QRandomGenerator random(randomSeed);
    // The sending channel's flags choose the framing: with OUT_MAVLINK1 set, finalizing writes the
    // short header and leaves the extension fields out.
    mavlink_get_channel_status(MAVLINK_COMM_1)->flags = mavlink1 ? MAVLINK_STATUS_FLAG_OUT_MAVLINK1 : 0;
    int checked = 0;
    for (uint32_t index = 0; index < mavlink_get_message_count(); ++index) {
        const mavlink_message_info_t* info = mavlink_get_message_info_by_index(index);
        const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(info->msgid);
        QVERIFY2(entry, info->name);
        // MAVLink 1 has a single byte for the message id, so higher ids cannot be sent in it.
        if (mavlink1 && info->msgid > 255) {
            continue;
        }
        QByteArray values = randomBytes(random, entry->max_msg_len);
        if (zeroTail) {
            // Zeros the second half. With 9 bytes, the first 4 stay, the other 5 give way to 9
            // zeros, and the 13 bytes are then cut back to 9.
            values.replace(entry->max_msg_len / 2, entry->max_msg_len, QByteArray(entry->max_msg_len, '\0'));
            values.truncate(entry->max_msg_len);
        }
        mavlink_message_t sent;
        std::memcpy(_MAV_PAYLOAD_NON_CONST(&sent), values.constData(), size_t(values.size()));
        sent.msgid = info->msgid;
        const uint8_t sysid = static_cast<uint8_t>(random.bounded(256));
        const uint8_t compid = static_cast<uint8_t>(random.bounded(256));
        // Finalizing sets the header, sequence number and checksum, so payload and msgid must be
        // in place before it.
        mavlink_finalize_message_chan(&sent, sysid, compid, MAVLINK_COMM_1, entry->min_msg_len, entry->max_msg_len,
                                      entry->crc_extra);

        const QList<mavlink_message_t> received =
            MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, MAVLinkTestPackets::toBytes(sent));
        QVERIFY2(received.size() == 1, info->name);
        const mavlink_message_t& message = received.first();
        QCOMPARE(message.msgid, info->msgid);
        QCOMPARE(int(message.sysid), int(sysid));
        QCOMPARE(int(message.compid), int(compid));
        QCOMPARE(int(message.seq), int(sent.seq));
        QCOMPARE(QString::fromLatin1(mavlink_get_message_info(&message)->name), QString::fromLatin1(info->name));
        // The comparison runs over max_msg_len, not the received length: a random payload may end
        // in zero by chance and then arrives shorter.
        QByteArray expected = values;
        if (mavlink1) {
            // MAVLink 1 carries no extension fields; the receiver reads them as zero.
            expected.replace(entry->min_msg_len, entry->max_msg_len, QByteArray(entry->max_msg_len, '\0'));
            expected.truncate(entry->max_msg_len);
            QCOMPARE(int(message.len), int(entry->min_msg_len));
        } else if (zeroTail) {
            // MAVLink 2 keeps at least one payload byte even if all are zero. For a payload of 1
            // byte, half is 0 but the length stays 1, hence the exception.
            QVERIFY2(message.len <= entry->max_msg_len / 2 || entry->max_msg_len == 1, info->name);
        }
        QVERIFY2(MAVLinkTestPackets::payload(message, entry->max_msg_len) == expected, info->name);
        ++checked;
    }
    // Guards against a loop that passes because it checked almost nothing. The MAVLink 1 limit is
    // lower since high ids are skipped.
    QVERIFY(checked > (mavlink1 ? 150 : 300));
}

// Packs with the generated functions and reads back through both the decoded struct and the single
// getters, without going through the parser.
void MAVLinkParserTest::generatedFunctionsReadWhatTheyPacked()
{
    const char id[MAVLINK_MSG_PARAM_VALUE_FIELD_PARAM_ID_LEN] = "BATT_CAPACITY";
    mavlink_message_t message;
    mavlink_msg_param_value_pack_chan(1, 1, MAVLINK_COMM_1, &message, id, 5200.0f, MAV_PARAM_TYPE_REAL32, 812, 17);
    mavlink_param_value_t paramValue;
    mavlink_msg_param_value_decode(&message, &paramValue);
    // The name fills 13 of the 16 characters, so the byte after it must be the zero padding.
    QCOMPARE(QByteArray(paramValue.param_id, 13), QByteArray("BATT_CAPACITY"));
    QCOMPARE(paramValue.param_id[13], '\0');
    QCOMPARE(paramValue.param_value, 5200.0f);
    QCOMPARE(int(paramValue.param_type), int(MAV_PARAM_TYPE_REAL32));
    QCOMPARE(int(mavlink_msg_param_value_get_param_count(&message)), 812);
    QCOMPARE(int(mavlink_msg_param_value_get_param_index(&message)), 17);

    const uint8_t custom[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t uid2[18] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42};
    // A null array is packed as zeros, which the middleware version below relies on.
    mavlink_msg_autopilot_version_pack_chan(1, 1, MAVLINK_COMM_1, &message, MAV_PROTOCOL_CAPABILITY_MAVLINK2,
                                            0x04050600, 1, 2, 3, custom, nullptr, custom, 0x1234, 0x5678,
                                            0x1122334455667788ULL, uid2);
    // The last byte of uid2 is 42 and uid2 ends the payload, so there is no zero tail to cut and
    // the length stays at its maximum.
    QCOMPARE(int(message.len), MAVLINK_MSG_ID_AUTOPILOT_VERSION_LEN);
    uint8_t array[18] = {};
    QCOMPARE(int(mavlink_msg_autopilot_version_get_os_custom_version(&message, array)), 8);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(array), 8), QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    // The array still holds 1 to 8 from the getter before, so the zeros seen next must have been
    // written by this call.
    QCOMPARE(int(mavlink_msg_autopilot_version_get_middleware_custom_version(&message, array)), 8);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(array), 8), QByteArray(8, '\0'));
    QCOMPARE(int(mavlink_msg_autopilot_version_get_uid2(&message, array)), 18);
    QCOMPARE(int(array[17]), 42);
    mavlink_autopilot_version_t version;
    mavlink_msg_autopilot_version_decode(&message, &version);
    QCOMPARE(version.uid, 0x1122334455667788ULL);
    QCOMPARE(version.flight_sw_version, 0x04050600u);
    QCOMPARE(int(version.product_id), 0x5678);

    // The library, not the caller, fills in the protocol version of a heartbeat.
    mavlink_heartbeat_t heartbeat{};
    heartbeat.mavlink_version = 99;
    heartbeat.custom_mode = 7;
    mavlink_msg_heartbeat_encode_chan(1, 1, MAVLINK_COMM_1, &message, &heartbeat);
    QCOMPARE(int(mavlink_msg_heartbeat_get_mavlink_version(&message)), MAVLINK_VERSION);
    QCOMPARE(mavlink_msg_heartbeat_get_custom_mode(&message), 7u);
}

// Each row sends a STATUSTEXT that stops at a different point. The expected values are zero for
// whatever the packet leaves out.
void MAVLinkParserTest::shortPayloadReadsAsZeroExtended_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("chunkSeq");

    // The base fields take 51 bytes: 1 of severity and 50 of text, where "Engine out" is followed
    // by 40 zeros.
    QByteArray base(1, char(MAV_SEVERITY_ALERT));
    base.append(QByteArray("Engine out").leftJustified(50, '\0'));
    QTest::newRow("MAVLink 1, no extensions")
        << MAVLinkTestPackets::mavlink1(1, 1, 1, MAVLINK_MSG_ID_STATUSTEXT, base, MAVLINK_MSG_ID_STATUSTEXT_CRC)
        << int(MAV_SEVERITY_ALERT) << 0 << 0;
    QTest::newRow("MAVLink 2, base fields only")
        << MAVLinkTestPackets::mavlink2(1, 1, 1, MAVLINK_MSG_ID_STATUSTEXT, base, MAVLINK_MSG_ID_STATUSTEXT_CRC)
        << int(MAV_SEVERITY_ALERT) << 0 << 0;
    // The id is a 16-bit extension in little-endian order, so the bytes 07 01 read as 0x0107. The
    // chunk number is missing and must read as 0.
    QTest::newRow("MAVLink 2, first extension")
        << MAVLinkTestPackets::mavlink2(1, 1, 1, MAVLINK_MSG_ID_STATUSTEXT, base + QByteArray("\x07\x01", 2),
                                        MAVLINK_MSG_ID_STATUSTEXT_CRC)
        << int(MAV_SEVERITY_ALERT) << 0x0107 << 0;
    QTest::newRow("MAVLink 2, both extensions")
        << MAVLinkTestPackets::mavlink2(1, 1, 1, MAVLINK_MSG_ID_STATUSTEXT, base + QByteArray("\x07\x01\x03", 3),
                                        MAVLINK_MSG_ID_STATUSTEXT_CRC)
        << int(MAV_SEVERITY_ALERT) << 0x0107 << 3;
    // Four bytes hold the severity and "Eng"; the remaining 47 characters of the text must read as
    // zero.
    QTest::newRow("MAVLink 2, cut inside the text")
        << MAVLinkTestPackets::mavlink2(1, 1, 1, MAVLINK_MSG_ID_STATUSTEXT, base.left(4), MAVLINK_MSG_ID_STATUSTEXT_CRC)
        << int(MAV_SEVERITY_ALERT) << 0 << 0;
}

void MAVLinkParserTest::shortPayloadReadsAsZeroExtended()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, severity);
    QFETCH(int, id);
    QFETCH(int, chunkSeq);

    // Leave stale bytes in the receive buffer first: the extension must not show them.
    mavlink_message_t stale;
    const char longText[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    mavlink_msg_statustext_pack_chan(1, 1, MAVLINK_COMM_1, &stale, 0, longText, 0xFFFF, 0xFF);
    // This has to be the channel that parses the packet below, or the stale bytes would lie in
    // another receive buffer.
    MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, MAVLinkTestPackets::toBytes(stale));

    const QList<mavlink_message_t> received = MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, packet);
    QCOMPARE(received.size(), 1);
    mavlink_statustext_t text;
    mavlink_msg_statustext_decode(&received.first(), &text);
    QCOMPARE(int(text.severity), severity);
    QCOMPARE(int(text.id), id);
    QCOMPARE(int(text.chunk_seq), chunkSeq);
    QCOMPARE(int(mavlink_msg_statustext_get_id(&received.first())), id);
    QCOMPARE(int(mavlink_msg_statustext_get_chunk_seq(&received.first())), chunkSeq);
    // The stale message had an 'x' here, so this shows that the base text is cleared as well as
    // the extensions.
    QVERIFY(text.text[49] == '\0');
}

// Parses one stream whole to get the reference, then again for each point at which it can be cut
// in two. The stream mixes both framings, a signed frame and noise, so the cut falls in each kind
// of header, payload, checksum and signature.
void MAVLinkParserTest::streamSplitAtEveryByteBoundary()
{
    QByteArray signedPayload("\x01\x02\x03\x04\x02\x0C\x81\x04\x03", 9);
    QByteArray signedHeartbeat = MAVLinkTestPackets::mavlink2(3, 1, 1, MAVLINK_MSG_ID_HEARTBEAT, signedPayload,
                                                              MAVLINK_MSG_ID_HEARTBEAT_CRC, MAVLINK_IFLAG_SIGNED);
    signedHeartbeat.append(QByteArray(MAVLINK_SIGNATURE_BLOCK_LEN, '\x5A'));
    QByteArray stream = heartbeatPacket(1);
    stream +=
        MAVLinkTestPackets::mavlink1(2, 1, 1, MAVLINK_MSG_ID_HEARTBEAT, signedPayload, MAVLINK_MSG_ID_HEARTBEAT_CRC);
    stream += signedHeartbeat;
    stream += QByteArray("noise");
    mavlink_message_t attitude;
    mavlink_msg_attitude_pack_chan(1, 1, MAVLINK_COMM_1, &attitude, 1000, 0.1f, -0.2f, 3.0f, 0, 0, 0);
    stream += MAVLinkTestPackets::toBytes(attitude);

    const QList<QByteArray> whole = wireBytes(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, stream));
    QCOMPARE(whole.size(), 4);
    // No key is set on the channel, so the signature block is not verified, but it must still come
    // through unchanged.
    QCOMPARE(whole.at(2), signedHeartbeat);
    // Both ends are included, so one part is empty in the first and last pass. Channel 3 is not
    // reset between passes: each pass must leave the parser ready for a new frame.
    for (int split = 0; split <= stream.size(); ++split) {
        QList<mavlink_message_t> parts = MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_3, stream.left(split));
        parts += MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_3, stream.mid(split));
        QCOMPARE(wireBytes(parts), whole);
    }
}

// The intact frames carry 1 to 3 and the bad ones 9, so a bad frame let through would show up in
// the list. The error column only says whether the parser counted any error.
void MAVLinkParserTest::resynchronisesAfterBadInput_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("received");
    QTest::addColumn<bool>("error");

    const QByteArray good1 = heartbeatPacket(1);
    const QByteArray good2 = heartbeatPacket(2);
    const QByteArray good3 = heartbeatPacket(3);
    const QList<int> all{1, 2, 3};

    // None of these noise bytes is a start byte. Bytes skipped between frames do not count as
    // parse errors.
    QTest::newRow("noise between packets")
        << QByteArray("abc") + good1 + QByteArray("\x00\x01\xFF", 3) + good2 + good3 << all << false;

    QByteArray badChecksum = heartbeatPacket(9);
    badChecksum[badChecksum.size() - 1] = char(badChecksum.at(badChecksum.size() - 1) ^ 0x01);
    QTest::newRow("bad checksum") << badChecksum + good1 + good2 + good3 << all << true;

    QByteArray badPayload = heartbeatPacket(9);
    // Index 12 is the third payload byte, after 10 bytes of header. It changes from 0x03 to 0x55
    // while the checksum stays as it was.
    badPayload[12] = char(0x55);
    QTest::newRow("corrupted payload byte") << badPayload + good1 + good2 + good3 << all << true;

    const QByteArray payload("\x01\x02\x03\x04\x02\x0C\x81\x04\x03", 9);
    // The signed flag 0x01 is the one flag used elsewhere here. A frame with another
    // incompatibility flag must be dropped, even with a checksum made for the heartbeat.
    QTest::newRow("unknown incompatibility flag")
        << MAVLinkTestPackets::mavlink2(9, 1, 1, 0, payload, 50, 0x02) + good1 + good2 + good3 << all << true;

    QByteArray oversized = heartbeatPacket(9);
    // The length byte says 200 while a heartbeat has 9 bytes of payload. Waiting for 200 bytes
    // would swallow the good frames behind it.
    oversized[1] = char(200);
    QTest::newRow("length beyond the message's payload") << oversized + good1 + good2 + good3 << all << true;

    QTest::newRow("unknown message id") << MAVLinkTestPackets::mavlink2(9, 1, 1, 0xABCDEF, payload, 0) + good1 + good2 +
                                               good3
                                        << all << true;

    // The cut packet takes the start of the next one as its own; that one
    // is found again once the cut packet fails.
    QTest::newRow("truncated packet") << heartbeatPacket(9).left(8) + good1 + good2 + good3 << all << true;

    // The start byte of the next packet stands where the bad packet's last
    // checksum byte belongs.
    QByteArray cutChecksum = heartbeatPacket(9);
    cutChecksum.chop(1);
    // With the first checksum byte inverted the check fails whatever the second one is, so the
    // borrowed start byte cannot make it pass by chance.
    cutChecksum[cutChecksum.size() - 1] = char(cutChecksum.at(cutChecksum.size() - 1) ^ 0xFF);
    QTest::newRow("bad checksum ending in a start byte") << cutChecksum + good1 + good2 + good3 << all << true;
}

// Byte by byte and buffered parsing must agree on the frames and also on the number of errors,
// each counted on its own channel.
void MAVLinkParserTest::resynchronisesAfterBadInput()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, received);
    QFETCH(bool, error);

    QCOMPARE(sequences(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, stream)), received);
    QCOMPARE(mavlink_get_channel_status(MAVLINK_COMM_1)->parse_error > 0, error);
    QCOMPARE(sequences(MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_2, stream)), received);
    QCOMPARE(int(mavlink_get_channel_status(MAVLINK_COMM_1)->parse_error),
             int(mavlink_get_channel_status(MAVLINK_COMM_2)->parse_error));
}

// The errors column holds the exact number of false or damaged starts the parser must count, or -1
// where the number is not fixed in advance.
void MAVLinkParserTest::findsEveryIntactFrameAfterNoise_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("errors");

    const QList<QByteArray> mixed{heartbeatPacket(1), mavlink1HeartbeatPacket(2), signedHeartbeatPacket(3),
                                  attitudePacket(4)};
    // The false frame claims 112 bytes, 102 of them behind its header. It takes in the first three
    // frames (21 + 17 + 34 = 72) and 30 bytes of the fourth, so the parser must go back over what
    // it has read to find them.
    QTest::newRow("false MAVLink 2 start ahead of the frames")
        << falseMavlink2Start + mixed[0] + mixed[1] + mixed[2] + mixed[3] << mixed << 1;
    QTest::newRow("false MAVLink 1 start reaching over a MAVLink 1 frame")
        << mixed[0] + falseMavlink1Start + mixed[1] + mixed[2] + mixed[3] << mixed << 1;
    QTest::newRow("false signed start reaching over a signed frame")
        << mixed[1] + falseSignedStart + mixed[2] + mixed[0] + mixed[3] << QList<QByteArray>{mixed[1], mixed[2],
                                                                                           mixed[0], mixed[3]}
        << 1;
    // Each lone start byte reads the next frame's header as its own.
    QTest::newRow("lone start bytes before frames")
        << QByteArray("\xFD") + mixed[0] + QByteArray("\xFE") + mixed[1] + QByteArray("\xFD\xFE") + mixed[2] +
               QByteArray("\xFE") + mixed[3]
        << mixed << 5;
    // The damaged frame fails, and so do the start bytes of its payload.
    QByteArray damaged = attitudePacket(9);
    // Changes the first payload byte, so the header still looks right and the frame fails only at
    // its checksum.
    damaged[MAVLINK_NUM_HEADER_BYTES] = char(damaged.at(MAVLINK_NUM_HEADER_BYTES) ^ 0x01);
    // Three errors: the frame itself, then the two start bytes at payload positions 3 and 9 when
    // the bytes are read again.
    QTest::newRow("damaged frame with start bytes in its payload")
        << damaged + mixed[0] + mixed[1] + mixed[2] << mixed.mid(0, 3) << 3;
    // The first cut keeps the header and 2 payload bytes, before the start bytes in the payload.
    // The second keeps all but the last checksum byte and the signature. Each cut frame counts as
    // one error.
    QTest::newRow("frames cut short")
        << attitudePacket(9).left(12) + mixed[0] + signedHeartbeatPacket(9).left(20) + mixed[1] + mixed[2] + mixed[3]
        << mixed << 2;

    // A recorded flight with bursts of noise, each opening with a start byte
    // or a false header.
    QRandomGenerator random(randomSeed);
    const QList<QByteArray> falseStarts{QByteArray("\xFD"), QByteArray("\xFE"), falseMavlink2Start,
                                        falseMavlink1Start, falseSignedStart};
    QByteArray stream;
    QList<QByteArray> frames;
    for (int i = 0; i < 60; ++i) {
        // One draw per statement: the order of the draws within one
        // expression is the compiler's choice, and the stream must not be.
        const QByteArray frame = mixed[random.bounded(mixed.size())];
        const QByteArray noise = randomBytes(random, random.bounded(8));
        const QByteArray falseStart = falseStarts[random.bounded(falseStarts.size())];
        // Each burst is a false start and 0 to 7 random bytes, followed by an intact frame. The
        // frame is recorded as expected, repeats included.
        stream += falseStart + noise + frame;
        frames.append(frame);
    }
    QTest::newRow("flight with noise bursts") << stream << frames << -1;
}

// Takes the byte by byte result as the reference for frames and error count, then repeats the
// stream in reads of 1 to 300 bytes and in two parts cut at each position. How the bytes are
// divided must change neither result.
void MAVLinkParserTest::findsEveryIntactFrameAfterNoise()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, errors);

    // Byte by byte, then what the parser still holds at the end.
    QList<mavlink_message_t> bytewise = MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, stream);
    // One byte can complete a false frame that hides several real ones, so messages may still be
    // waiting after the last byte. The call with no input collects them.
    bytewise += MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_1, QByteArray());
    QCOMPARE(wireBytes(bytewise), frames);
    const int bytewiseErrors = mavlink_get_channel_status(MAVLINK_COMM_1)->parse_error;
    QVERIFY(bytewiseErrors > 0);
    if (errors >= 0) {
        QCOMPARE(bytewiseErrors, errors);
    }

    for (int readSize = 1; readSize <= 300; ++readSize) {
        // Without the reset the error count would add up over the read sizes and the comparison
        // below would fail.
        MAVLinkTestPackets::resetChannels();
        QList<mavlink_message_t> received;
        for (int start = 0; start < stream.size(); start += readSize) {
            // mid() returns a shorter piece at the end of the stream, so no read goes past it.
            received += MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_2, stream.mid(start, readSize));
        }
        QVERIFY2(wireBytes(received) == frames, qPrintable(QStringLiteral("reads of %1 bytes").arg(readSize)));
        QCOMPARE(int(mavlink_get_channel_status(MAVLINK_COMM_2)->parse_error), bytewiseErrors);
    }
    for (int split = 0; split <= stream.size(); ++split) {
        MAVLinkTestPackets::resetChannels();
        QList<mavlink_message_t> parts = MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_3, stream.left(split));
        parts += MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_3, stream.mid(split));
        QVERIFY2(wireBytes(parts) == frames, qPrintable(QStringLiteral("split at %1").arg(split)));
    }
}

// Builds streams of at least 600 bytes from noise and from frames that are cut, altered or intact,
// and checks that both ways of parsing return the same messages. The channels keep their state
// from round to round, so a frame left open at the end of one round goes on into the next.
void MAVLinkParserTest::randomAndTruncatedInputIsSafe()
{
    QRandomGenerator random(randomSeed);
    int goodPackets = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray stream;
        while (stream.size() < 600) {
            // 0 is noise, 1 a cut frame, 2 a frame with one byte replaced, and 3 a frame left as
            // it is.
            const int kind = random.bounded(4);
            if (kind == 0) {
                stream += randomBytes(random, random.bounded(40));
                continue;
            }
            mavlink_message_t message;
            const uint32_t index = random.bounded(mavlink_get_message_count());
            const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(mavlink_get_message_info_by_index(index)->msgid);
            const QByteArray values = randomBytes(random, entry->max_msg_len);
            std::memcpy(_MAV_PAYLOAD_NON_CONST(&message), values.constData(), size_t(values.size()));
            message.msgid = entry->msgid;
            mavlink_finalize_message_chan(&message, 1, 1, MAVLINK_COMM_1, entry->min_msg_len, entry->max_msg_len,
                                          entry->crc_extra);
            QByteArray packet = MAVLinkTestPackets::toBytes(message);
            if (kind == 1) {
                // The limit is excluded, so at least one byte is cut off, and the whole frame may
                // be.
                packet.truncate(random.bounded(packet.size()));
            } else if (kind == 2) {
                // The drawn value can equal the old one, in which case the frame stays intact.
                packet[random.bounded(packet.size())] = static_cast<char>(random.bounded(256));
            }
            stream += packet;
        }
        const QList<mavlink_message_t> bytewise = MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, stream);
        QCOMPARE(wireBytes(MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_3, stream)), wireBytes(bytewise));
        for (const mavlink_message_t& message : bytewise) {
            // The table lookup is used without a null check, which relies on the parser returning
            // only messages whose id it knows.
            QVERIFY(message.len <= mavlink_get_msg_entry(message.msgid)->max_msg_len);
        }
        goodPackets += bytewise.size();
    }
    // Shows that the parser accepts good frames here and does not just reject everything: more
    // than 1000 over 400 rounds.
    QVERIFY(goodPackets > 1000);
}

// Sends a MAVLink 1 frame and then a MAVLink 2 frame over one channel, and looks at the status
// that mavlink_parse_char hands out with the last byte of each.
void MAVLinkParserTest::statusFollowsFramingOfLastPacket()
{
    const QByteArray payload("\x01\x02\x03\x04\x02\x0C\x81\x04\x03", 9);
    mavlink_message_t message;
    mavlink_status_t status;
    const QByteArray mavlink1 = MAVLinkTestPackets::mavlink1(4, 1, 1, 0, payload, MAVLINK_MSG_ID_HEARTBEAT_CRC);
    for (const char byte : mavlink1) {
        mavlink_parse_char(MAVLINK_COMM_1, static_cast<uint8_t>(byte), &message, &status);
    }
    QVERIFY(status.flags & MAVLINK_STATUS_FLAG_IN_MAVLINK1);
    // The reported number is that of the packet just received, not the next one expected.
    QCOMPARE(int(status.current_rx_seq), 4);
    QCOMPARE(int(status.packet_rx_success_count), 1);

    for (const char byte : heartbeatPacket(5)) {
        mavlink_parse_char(MAVLINK_COMM_1, static_cast<uint8_t>(byte), &message, &status);
    }
    // The flag must be cleared both in the copy handed out and in the channel's own status. A flag
    // left set would describe the frame before.
    QVERIFY(!(status.flags & MAVLINK_STATUS_FLAG_IN_MAVLINK1));
    QVERIFY(!(mavlink_get_channel_status(MAVLINK_COMM_1)->flags & MAVLINK_STATUS_FLAG_IN_MAVLINK1));
    // The count runs over both framings and is not restarted when the framing changes.
    QCOMPARE(int(status.packet_rx_success_count), 2);
    QCOMPARE(int(status.parse_state), int(MAVLINK_PARSE_STATE_IDLE));
}

TAV_REGISTER_TEST(MAVLinkParserTest)
#include "MAVLinkParserTest.moc"
