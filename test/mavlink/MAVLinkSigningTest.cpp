/*
 * Checks MAVLink 2 signing from the hash up: SHA-256 against known digests, then the parser's
 * decision on signed, altered, replayed, stale and unsigned packets, then the signatures put on
 * outgoing ones. A test gives a channel its key through _useKey(), sets options such as flags or
 * timestamp in that channel's signing entry, and counts the messages the parser returns. The table
 * of seen streams is shared by the channels with a key, so a packet accepted on one affects the
 * others. It is cleared before each run, and within a test wherever a packet is to be accepted
 * again.
 */
#include "MAVLinkLib.h"
#include "MAVLinkSha256.h"
#include "MAVLinkTestPackets.h"

#include "TavTestRegistry.h"

#include <QTest>

#include <cstring>

namespace {

// Takes numbers instead of a string literal, so zero bytes need no separate length.
QByteArray signingBytes(std::initializer_list<uint8_t> values)
{
    QByteArray result;
    for (const uint8_t value : values) {
        result.append(char(value));
    }
    return result;
}

// The HEARTBEAT of the framing tests signed by hand (SHA-256 from another
// implementation) with the key 00 01 02 .. 1F, link id 2 and timestamp
// 0x0A0B0C0D0E0F.
const QByteArray signedHeartbeat =
    signingBytes({0xFD, 0x09, 0x01, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x02, 0x0C, 0x81,
           0x04, 0x03, 0xDE, 0xBC, 0x02, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0x1B, 0xCD, 0xFA, 0x8E, 0x72});
// On the wire the timestamp is little-endian: bytes 22 to 27 of the packet are 0F 0E 0D 0C 0B 0A.
constexpr uint64_t signedHeartbeatTimestamp = 0x0A0B0C0D0E0FULL;

// Decides by message id alone which unsigned packets may pass; the status is not used.
bool acceptHeartbeats(const mavlink_status_t*, uint32_t msgid)
{
    return msgid == MAVLINK_MSG_ID_HEARTBEAT;
}

} // namespace

// MAVLink 2 signing: verification of incoming packets and signatures on
// outgoing ones.
class MAVLinkSigningTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sha256MatchesStandardVectors_data();
    void sha256MatchesStandardVectors();
    void signedPacketNeedsTheRightKey_data();
    void signedPacketNeedsTheRightKey();
    void replayedPacketIsRefused();
    void staleTimestampOfNewStreamIsRefused();
    void unsignedPacketOnSigningChannel_data();
    void unsignedPacketOnSigningChannel();
    void outgoingPacketsAreSignedWithRisingTimestamps();
    void signedPacketsSplitAtEveryByteBoundary();

private:
    // Sets only the key and the pointers. Flags, link id, timestamp and callback in the signing
    // entry stay as they are, so they can be set before or after the call.
    void _useKey(uint8_t chan, const uint8_t key[32]);

    // One entry per channel, indexed by channel number. The channel status points into this array,
    // so it has to outlive the calls to the parser and is not a local variable.
    mavlink_signing_t _signing[MAVLINK_COMM_NUM_BUFFERS];
    // Remembers the last timestamp of each stream, which is how a replay is recognised.
    mavlink_signing_streams_t _streams;
};

// Runs before each data row as well, so the timestamps and streams learned in one row cannot cause
// a refusal in the next.
void MAVLinkSigningTest::init()
{
    MAVLinkTestPackets::resetChannels();
    std::memset(_signing, 0, sizeof(_signing));
    std::memset(&_streams, 0, sizeof(_streams));
}

void MAVLinkSigningTest::_useKey(uint8_t chan, const uint8_t key[32])
{
    std::memcpy(_signing[chan].secret_key, key, 32);
    mavlink_status_t* status = mavlink_get_channel_status(chan);
    status->signing = &_signing[chan];
    status->signing_streams = &_streams;
}

// The inputs cover no data at all, a short block, 56 bytes, where the padding no longer fits into
// the first block of 64, and a long run over many blocks.
void MAVLinkSigningTest::sha256MatchesStandardVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");

    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("million a") << QByteArray(1000000, 'a')
                               << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void MAVLinkSigningTest::sha256MatchesStandardVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);

    MAVLinkSha256 sha;
    // Uneven pieces cross the block boundaries at different places.
    int offset = 0;
    // The piece sizes run 1, 4, 13, 40, 24, 73 and so on, between 1 and 97. The first four end at
    // byte 58, so the fifth crosses the block boundary at 64. An empty input skips the loop and
    // goes straight to finish().
    for (int piece = 1; offset < input.size(); piece = piece * 3 % 97 + 1) {
        const int length = qMin(piece, input.size() - offset);
        sha.update(reinterpret_cast<const uint8_t*>(input.constData()) + offset, size_t(length));
        offset += length;
    }
    uint8_t result[MAVLinkSha256::digestLength];
    sha.finish(result);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(result), sizeof(result)).toHex(), digest);
}

// A value of -1 leaves the key or packet unchanged. In the 34 bytes of the packet, 21 is the link
// id, 22 to 27 the timestamp and 28 to 33 the signature.
void MAVLinkSigningTest::signedPacketNeedsTheRightKey_data()
{
    QTest::addColumn<int>("wrongKeyByte");
    QTest::addColumn<int>("flippedPacketByte");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("right key") << -1 << -1 << true;
    QTest::newRow("wrong key") << 31 << -1 << false;
    QTest::newRow("changed signature") << -1 << 33 << false;
    // Changes 0x0E to 0x0F, which makes the timestamp later. The packet is therefore not refused
    // as old, but because the signature covers the timestamp.
    QTest::newRow("changed timestamp") << -1 << 23 << false;
    QTest::newRow("changed link id") << -1 << 21 << false;
}

void MAVLinkSigningTest::signedPacketNeedsTheRightKey()
{
    QFETCH(int, wrongKeyByte);
    QFETCH(int, flippedPacketByte);
    QFETCH(bool, accepted);

    uint8_t key[32];
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<uint8_t>(i);
    }
    if (wrongKeyByte >= 0) {
        key[wrongKeyByte] ^= 0x01;
    }
    _useKey(MAVLINK_COMM_1, key);
    QByteArray packet = signedHeartbeat;
    if (flippedPacketByte >= 0) {
        // The altered bytes lie behind the checksum, which does not cover them, so only the
        // signature check can notice the change.
        packet[flippedPacketByte] = char(packet.at(flippedPacketByte) ^ 0x01);
    }

    const QList<mavlink_message_t> received = MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, packet);
    QCOMPARE(received.size(), accepted ? 1 : 0);
    const mavlink_status_t* status = mavlink_get_channel_status(MAVLINK_COMM_1);
    QCOMPARE(status->msg_received, uint8_t(accepted ? MAVLINK_FRAMING_OK : MAVLINK_FRAMING_BAD_SIGNATURE));
    // The signed flag tells how the packet was framed and is set even when the signature fails.
    QCOMPARE(bool(status->flags & MAVLINK_STATUS_FLAG_IN_SIGNED), true);
    QCOMPARE(bool(status->flags & MAVLINK_STATUS_FLAG_IN_BADSIG), !accepted);
    if (accepted) {
        QCOMPARE(MAVLinkTestPackets::toBytes(received.first()), signedHeartbeat);
        // The channel's own timestamp started at 0 and is raised to that of the accepted packet.
        QCOMPARE(_signing[MAVLINK_COMM_1].timestamp, signedHeartbeatTimestamp);
    } else {
        QCOMPARE(int(status->parse_error), 1);
    }
}

void MAVLinkSigningTest::replayedPacketIsRefused()
{
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<uint8_t>(i);
    }
    _useKey(MAVLINK_COMM_1, key);

    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, signedHeartbeat).size(), 1);
    // A packet of a known stream needs a later timestamp than the last one accepted; an equal one
    // is refused.
    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, signedHeartbeat).size(), 0);
    // The streams are shared: the same packet on another channel is a replay too.
    _useKey(MAVLINK_COMM_2, key);
    // The timestamp in channel 2's own entry is still 0, so the refusal comes from the shared
    // streams.
    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, signedHeartbeat).size(), 0);
}

void MAVLinkSigningTest::staleTimestampOfNewStreamIsRefused()
{
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<uint8_t>(i);
    }
    _useKey(MAVLINK_COMM_1, key);
    // Just over one minute (6,000,000 units of 10 µs) newer than the packet.
    _signing[MAVLINK_COMM_1].timestamp = signedHeartbeatTimestamp + 6000001;
    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, signedHeartbeat).size(), 0);

    _signing[MAVLINK_COMM_1].timestamp = signedHeartbeatTimestamp + 6000000;
    // Exactly one minute is still accepted. This also shows that the refused attempt above did not
    // record the stream, or the packet would now count as a replay.
    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, signedHeartbeat).size(), 1);
}

// The packet called ping is a SYSTEM_TIME message, an id for which acceptHeartbeats returns false.
void MAVLinkSigningTest::unsignedPacketOnSigningChannel_data()
{
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("accepted");

    const QByteArray heartbeat = MAVLinkTestPackets::mavlink2(1, 1, 1, MAVLINK_MSG_ID_HEARTBEAT, QByteArray(9, '\x01'),
                                                              MAVLINK_MSG_ID_HEARTBEAT_CRC);
    const QByteArray heartbeatV1 = MAVLinkTestPackets::mavlink1(1, 1, 1, MAVLINK_MSG_ID_HEARTBEAT,
                                                                QByteArray(9, '\x01'), MAVLINK_MSG_ID_HEARTBEAT_CRC);
    const QByteArray ping = MAVLinkTestPackets::mavlink2(1, 1, 1, MAVLINK_MSG_ID_SYSTEM_TIME, QByteArray(12, '\x01'),
                                                         MAVLINK_MSG_ID_SYSTEM_TIME_CRC);
    QTest::newRow("refused") << false << heartbeat << false;
    QTest::newRow("MAVLink 1 refused") << false << heartbeatV1 << false;
    QTest::newRow("let through by the callback") << true << heartbeat << true;
    QTest::newRow("MAVLink 1 let through by the callback") << true << heartbeatV1 << true;
    QTest::newRow("refused by the callback") << true << ping << false;
}

void MAVLinkSigningTest::unsignedPacketOnSigningChannel()
{
    QFETCH(bool, withCallback);
    QFETCH(QByteArray, packet);
    QFETCH(bool, accepted);

    const uint8_t key[32] = {7};
    _useKey(MAVLINK_COMM_1, key);
    _signing[MAVLINK_COMM_1].accept_unsigned_callback = withCallback ? acceptHeartbeats : nullptr;

    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_1, packet).size(), accepted ? 1 : 0);
    // A refused unsigned packet counts as a parse error, and one let through does not.
    QCOMPARE(mavlink_get_channel_status(MAVLINK_COMM_1)->parse_error > 0, !accepted);
}

// Signs two equal heartbeats on channel 1, checks the signature fields byte by byte, and then lets
// another channel with the same key verify them.
void MAVLinkSigningTest::outgoingPacketsAreSignedWithRisingTimestamps()
{
    const uint8_t key[32] = {0x10, 0x20, 0x30};
    _useKey(MAVLINK_COMM_1, key);
    _signing[MAVLINK_COMM_1].flags = MAVLINK_SIGNING_FLAG_SIGN_OUTGOING;
    _signing[MAVLINK_COMM_1].link_id = 4;
    _signing[MAVLINK_COMM_1].timestamp = 5000;

    mavlink_message_t first;
    mavlink_message_t second;
    const uint16_t length = mavlink_msg_heartbeat_pack_chan(1, 1, MAVLINK_COMM_1, &first, 1, 2, 3, 4, 5);
    mavlink_msg_heartbeat_pack_chan(1, 1, MAVLINK_COMM_1, &second, 1, 2, 3, 4, 5);
    // 12 bytes of framing, 9 of payload and 13 of signature block make 34.
    QCOMPARE(int(length), MAVLINK_NUM_NON_PAYLOAD_BYTES + 9 + MAVLINK_SIGNATURE_BLOCK_LEN);
    QCOMPARE(int(first.incompat_flags), int(MAVLINK_IFLAG_SIGNED));
    QCOMPARE(int(first.signature[0]), 4);
    // The block holds 1 byte of link id, 6 of timestamp and 6 of signature. 5000 is 0x1388, so the
    // first packet carries 88 13 and the second, one unit later, 89 13.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(first.signature + 1), 6), QByteArray("\x88\x13\x00\x00\x00\x00", 6));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(second.signature + 1), 6), QByteArray("\x89\x13\x00\x00\x00\x00", 6));
    const QByteArray stream = MAVLinkTestPackets::toBytes(first) + MAVLinkTestPackets::toBytes(second);
    QCOMPARE(stream.size(), 2 * length);

    _useKey(MAVLINK_COMM_2, key);
    // Both packets belong to one stream, so the second passes only because its timestamp is
    // higher.
    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, stream).size(), 2);
    const uint8_t otherKey[32] = {0x10, 0x20, 0x31};
    _useKey(MAVLINK_COMM_3, otherKey);
    QCOMPARE(MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_3, stream).size(), 0);

    // A MAVLink 1 channel cannot sign.
    mavlink_get_channel_status(MAVLINK_COMM_1)->flags = MAVLINK_STATUS_FLAG_OUT_MAVLINK1;
    mavlink_msg_heartbeat_pack_chan(1, 1, MAVLINK_COMM_1, &first, 1, 2, 3, 4, 5);
    // The flag for signing outgoing packets is still set, yet the frame has just 17 bytes and no
    // signature block.
    QCOMPARE(MAVLinkTestPackets::toBytes(first).size(), 6 + 9 + 2);
}

// Parses two signed packets cut in two at each position, so the cut also falls inside the
// signature blocks.
void MAVLinkSigningTest::signedPacketsSplitAtEveryByteBoundary()
{
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<uint8_t>(i);
    }
    _signing[MAVLINK_COMM_1].flags = MAVLINK_SIGNING_FLAG_SIGN_OUTGOING;
    // The attitude packet is signed with this value, one unit later than the ready-made heartbeat.
    _signing[MAVLINK_COMM_1].timestamp = signedHeartbeatTimestamp + 1;
    _useKey(MAVLINK_COMM_1, key);
    mavlink_message_t message;
    mavlink_msg_attitude_pack_chan(1, 1, MAVLINK_COMM_1, &message, 10, 0.5f, 0.25f, -1.0f, 0, 0, 0.125f);
    const QByteArray stream = signedHeartbeat + MAVLinkTestPackets::toBytes(message);

    for (int split = 0; split <= stream.size(); ++split) {
        // Without this the heartbeat would be a replay from the second pass on.
        std::memset(&_streams, 0, sizeof(_streams));
        *mavlink_get_channel_status(MAVLINK_COMM_2) = mavlink_status_t{};
        // Has to follow the status reset, which also cleared the pointers to key and streams. The
        // entry's timestamp is kept from the pass before, but the heartbeat is only one unit older
        // than that, well within the minute allowed to a new stream.
        _useKey(MAVLINK_COMM_2, key);
        QList<mavlink_message_t> received = MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_2, stream.left(split));
        received += MAVLinkTestPackets::parseBuffered(MAVLINK_COMM_2, stream.mid(split));
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(1).msgid, MAVLINK_MSG_ID_ATTITUDE);
    }
}

TAV_REGISTER_TEST(MAVLinkSigningTest)
#include "MAVLinkSigningTest.moc"
