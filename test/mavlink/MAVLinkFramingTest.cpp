/*
 * Checks the exact bytes that packing and serialising produce for MAVLink 1 and 2. Two heartbeats
 * written out by hand anchor the tests: they prove the packet builder, which later supplies
 * expected packets for other messages. Messages are packed on one channel, turned into bytes and
 * compared, or fed byte by byte into a channel and read back. A channel's flags choose the
 * outgoing format and its counter supplies the sequence number, so tests set these before packing
 * and init resets them between tests.
 */
#include "MAVLinkLib.h"
#include "MAVLinkTestPackets.h"

#include "TavTestRegistry.h"

#include <QTest>

namespace {

// Takes uint8_t so that values such as 0xFD can be listed without a narrowing error, and appends
// one at a time so that zero bytes are kept.
QByteArray bytes(std::initializer_list<uint8_t> values)
{
    QByteArray result;
    for (const uint8_t value : values) {
        result.append(char(value));
    }
    return result;
}

// HEARTBEAT of a quadrotor with PX4, custom mode 0x04030201, armed with
// custom mode (0x81), MAV_STATE_ACTIVE, from system 1 component 1.
const QByteArray heartbeatMavlink2 = bytes({0xFD, 0x09, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01,
                                            0x02, 0x03, 0x04, 0x02, 0x0C, 0x81, 0x04, 0x03, 0x18, 0xDE});
// The same nine payload bytes behind the six-byte MAVLink 1 header, with sequence 7: 6 + 9 + 2
// checksum bytes make 17, against 21 in MAVLink 2.
const QByteArray heartbeatMavlink1 =
    bytes({0xFE, 0x09, 0x07, 0x01, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x02, 0x0C, 0x81, 0x04, 0x03, 0x05, 0x6D});

} // namespace

// Packing and serialising against packets built by hand from the MAVLink
// packet format.
class MAVLinkFramingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void testPacketBuilderMatchesKnownBytes();
    void heartbeatPacksToHandBuiltBytes_data();
    void heartbeatPacksToHandBuiltBytes();
    void mavlink2DropsTrailingZeroBytes();
    void allZeroPayloadKeepsOneByte();
    void mavlink1SendsBaseFieldsOnly();
    void idAbove255GoesOutAsMavlink2OnMavlink1Channel();
    void sequenceCountsPerChannel();
    void receivedPacketSerialisesToItsOwnBytes_data();
    void receivedPacketSerialisesToItsOwnBytes();
    void charFieldCarriesBinaryValues();
};

void MAVLinkFramingTest::init()
{
    MAVLinkTestPackets::resetChannels();
}

void MAVLinkFramingTest::testPacketBuilderMatchesKnownBytes()
{
    // The wire layout puts larger fields first, so the four bytes of the custom mode lead, low
    // byte first. The last byte is the MAVLink version, 3.
    const QByteArray payload = bytes({0x01, 0x02, 0x03, 0x04, 0x02, 0x0C, 0x81, 0x04, 0x03});
    // The final argument is HEARTBEAT's CRC extra, which goes into the checksum but is not sent as
    // a byte of its own.
    QCOMPARE(MAVLinkTestPackets::mavlink2(0, 1, 1, 0, payload, 50), heartbeatMavlink2);
    QCOMPARE(MAVLinkTestPackets::mavlink1(7, 1, 1, 0, payload, 50), heartbeatMavlink1);
}

void MAVLinkFramingTest::heartbeatPacksToHandBuiltBytes_data()
{
    QTest::addColumn<bool>("mavlink1");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("MAVLink 2") << false << 0 << heartbeatMavlink2;
    QTest::newRow("MAVLink 1") << true << 7 << heartbeatMavlink1;
}

void MAVLinkFramingTest::heartbeatPacksToHandBuiltBytes()
{
    QFETCH(bool, mavlink1);
    QFETCH(int, sequence);
    QFETCH(QByteArray, expected);

    mavlink_status_t* status = mavlink_get_channel_status(MAVLINK_COMM_2);
    status->flags = mavlink1 ? MAVLINK_STATUS_FLAG_OUT_MAVLINK1 : 0;
    // Packing takes its sequence number from here, and the checksum covers it, so it must match
    // the expected packet.
    status->current_tx_seq = static_cast<uint8_t>(sequence);
    mavlink_message_t message;
    const uint16_t length = mavlink_msg_heartbeat_pack_chan(1, 1, MAVLINK_COMM_2, &message, MAV_TYPE_QUADROTOR,
                                                            MAV_AUTOPILOT_PX4, 0x81, 0x04030201, MAV_STATE_ACTIVE);

    // The returned length is that of the whole packet, header and checksum included, not just the
    // payload.
    QCOMPARE(int(length), expected.size());
    QCOMPARE(MAVLinkTestPackets::toBytes(message), expected);

    mavlink_heartbeat_t heartbeat;
    mavlink_msg_heartbeat_decode(&message, &heartbeat);
    mavlink_message_t encoded;
    // The first pack advanced the counter. Without setting it back, the second packet would differ
    // in its sequence byte and checksum.
    status->current_tx_seq = static_cast<uint8_t>(sequence);
    mavlink_msg_heartbeat_encode_chan(1, 1, MAVLINK_COMM_2, &encoded, &heartbeat);
    QCOMPARE(MAVLinkTestPackets::toBytes(encoded), expected);
}

void MAVLinkFramingTest::mavlink2DropsTrailingZeroBytes()
{
    mavlink_get_channel_status(MAVLINK_COMM_1)->current_tx_seq = 5;
    mavlink_message_t message;
    // COMMAND_LONG has 33 payload bytes. Only the zeros at its end are cut, here one byte, giving
    // length 0x20 (32). The zero parameters in the middle stay because nonzero bytes follow them.
    mavlink_msg_command_long_pack_chan(255, 190, MAVLINK_COMM_1, &message, 1, 1, MAV_CMD_COMPONENT_ARM_DISARM, 0, 1.0f,
                                       0, 0, 0, 0, 0, 0);

    // Seven floats, command, target system and component; confirmation 0 is cut.
    const QByteArray expected =
        bytes({0xFD, 0x20, 0x00, 0x00, 0x05, 0xFF, 0xBE, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x01, 0x01, 0x01, 0xD9, 0x27});
    QCOMPARE(MAVLinkTestPackets::toBytes(message), expected);
    QCOMPARE(mavlink_msg_command_long_get_command(&message), uint16_t(400));
    // The byte was not sent, yet the getter must still read it as 0.
    QCOMPARE(mavlink_msg_command_long_get_confirmation(&message), uint8_t(0));
}

void MAVLinkFramingTest::allZeroPayloadKeepsOneByte()
{
    mavlink_get_channel_status(MAVLINK_COMM_1)->current_tx_seq = 9;
    mavlink_message_t message;
    // Both payload bytes are zero, but MAVLink 2 never cuts the first one. The length is 1 and the
    // packet 10 + 1 + 2 = 13 bytes.
    mavlink_msg_param_request_list_pack_chan(255, 190, MAVLINK_COMM_1, &message, 0, 0);

    QCOMPARE(MAVLinkTestPackets::toBytes(message),
             bytes({0xFD, 0x01, 0x00, 0x00, 0x09, 0xFF, 0xBE, 0x15, 0x00, 0x00, 0x00, 0xA6, 0x82}));
}

void MAVLinkFramingTest::mavlink1SendsBaseFieldsOnly()
{
    mavlink_get_channel_status(MAVLINK_COMM_1)->flags = MAVLINK_STATUS_FLAG_OUT_MAVLINK1;
    // Padded to the full 50 characters because the field has a fixed size, and the expected
    // payload below needs each of them.
    const QByteArray text = QByteArray("Low battery").leftJustified(MAVLINK_MSG_STATUSTEXT_FIELD_TEXT_LEN, '\0');
    mavlink_message_t message;
    // The last two arguments, 7 and 2, are extension fields. They are nonzero so that they would
    // show up if they were sent.
    mavlink_msg_statustext_pack_chan(1, 1, MAVLINK_COMM_1, &message, MAV_SEVERITY_WARNING, text.constData(), 7, 2);

    QCOMPARE(int(message.magic), int(MAVLINK_STX_MAVLINK1));
    QCOMPARE(int(message.len), MAVLINK_MSG_ID_STATUSTEXT_MIN_LEN);
    // One severity byte and 50 text bytes, the 51 bytes of the minimum length.
    const QByteArray payload = char(MAV_SEVERITY_WARNING) + text;
    QCOMPARE(MAVLinkTestPackets::toBytes(message),
             MAVLinkTestPackets::mavlink1(0, 1, 1, MAVLINK_MSG_ID_STATUSTEXT, payload, MAVLINK_MSG_ID_STATUSTEXT_CRC));
}

void MAVLinkFramingTest::idAbove255GoesOutAsMavlink2OnMavlink1Channel()
{
    mavlink_get_channel_status(MAVLINK_COMM_1)->flags = MAVLINK_STATUS_FLAG_OUT_MAVLINK1;
    const uint8_t key[32] = {1, 2, 3};
    mavlink_message_t message;
    // SETUP_SIGNING has id 256, which the one-byte id of MAVLink 1 cannot hold, so the channel's
    // MAVLink 1 flag must give way for this message.
    mavlink_msg_setup_signing_pack_chan(255, 190, MAVLINK_COMM_1, &message, 1, 1, key, 1234);

    QCOMPARE(int(message.magic), int(MAVLINK_STX));
    const QList<mavlink_message_t> parsed =
        MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_5, MAVLinkTestPackets::toBytes(message));
    // Checked before first() is used, which must not be called on an empty list.
    QCOMPARE(parsed.size(), 1);
    QCOMPARE(parsed.first().msgid, MAVLINK_MSG_ID_SETUP_SIGNING);
    QCOMPARE(mavlink_msg_setup_signing_get_initial_timestamp(&parsed.first()), uint64_t(1234));
}

void MAVLinkFramingTest::sequenceCountsPerChannel()
{
    mavlink_message_t message;
    // Runs past 256 to cover the wrap of the 8-bit counter: packet 255 carries 255, packet 256
    // carries 0 and packet 299 carries 43.
    for (int i = 0; i < 300; ++i) {
        mavlink_msg_heartbeat_pack_chan(1, 1, MAVLINK_COMM_3, &message, 0, 0, 0, 0, 0);
        QCOMPARE(int(message.seq), i % 256);
    }
    mavlink_msg_heartbeat_pack_chan(1, 1, MAVLINK_COMM_4, &message, 0, 0, 0, 0, 0);
    // The other channel starts at 0 although MAVLINK_COMM_3 has already counted to 44.
    QCOMPARE(int(message.seq), 0);
}

void MAVLinkFramingTest::receivedPacketSerialisesToItsOwnBytes_data()
{
    QTest::addColumn<QByteArray>("packet");

    QTest::newRow("MAVLink 1") << heartbeatMavlink1;
    QTest::newRow("MAVLink 2") << heartbeatMavlink2;
    // Senders need not cut trailing zeros; the checksum covers them.
    QByteArray untrimmed(MAVLINK_MSG_ID_PARAM_REQUEST_LIST_LEN, '\0');
    QTest::newRow("MAVLink 2 with trailing zeros") << MAVLinkTestPackets::mavlink2(
        3, 1, 1, MAVLINK_MSG_ID_PARAM_REQUEST_LIST, untrimmed, MAVLINK_MSG_ID_PARAM_REQUEST_LIST_CRC);
    // Three payload bytes stand in for 51 base bytes. The hex escape ends before H, which is not a
    // hex digit, so the payload is 0x04, 'H', 'i'.
    QTest::newRow("MAVLink 2 shorter than its base fields") << MAVLinkTestPackets::mavlink2(
        4, 1, 1, MAVLINK_MSG_ID_STATUSTEXT, QByteArray("\x04Hi"), MAVLINK_MSG_ID_STATUSTEXT_CRC);
}

void MAVLinkFramingTest::receivedPacketSerialisesToItsOwnBytes()
{
    QFETCH(QByteArray, packet);

    const QList<mavlink_message_t> parsed = MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_6, packet);
    QCOMPARE(parsed.size(), 1);
    // A received message must keep the length and checksum it arrived with. Cutting its trailing
    // zeros now would change both.
    QCOMPARE(MAVLinkTestPackets::toBytes(parsed.first()), packet);
}

void MAVLinkFramingTest::charFieldCarriesBinaryValues()
{
    // PARAM_EXT values travel in a char field in their byte-wise form: an
    // INT32 of 256 starts with a zero byte that must not end the copy.
    char value[MAVLINK_MSG_PARAM_EXT_SET_FIELD_PARAM_VALUE_LEN] = {0x00, 0x01, 0x00, 0x00};
    // The array has the field's full size, and the initialiser fills the rest after the six
    // letters with zeros.
    char id[MAVLINK_MSG_PARAM_EXT_SET_FIELD_PARAM_ID_LEN] = "CAM_EV";
    mavlink_message_t message;
    mavlink_msg_param_ext_set_pack_chan(255, 190, MAVLINK_COMM_1, &message, 1, MAV_COMP_ID_CAMERA, id, value,
                                        MAV_PARAM_EXT_TYPE_INT32);

    const QList<mavlink_message_t> received =
        MAVLinkTestPackets::parseBytewise(MAVLINK_COMM_2, MAVLinkTestPackets::toBytes(message));
    QCOMPARE(received.size(), 1);
    mavlink_param_ext_set_t set;
    mavlink_msg_param_ext_set_decode(&received.first(), &set);
    // Both sides give the length explicitly; without it the copy would end at the leading zero
    // byte and compare nothing.
    QCOMPARE(QByteArray(set.param_value, 4), QByteArray("\x00\x01\x00\x00", 4));
    // Here the copy does stop at the first zero. That works because six letters leave room for one
    // in the 16-byte field.
    QCOMPARE(QByteArray(set.param_id), QByteArray("CAM_EV"));
    QCOMPARE(int(set.param_type), int(MAV_PARAM_EXT_TYPE_INT32));
}

TAV_REGISTER_TEST(MAVLinkFramingTest)
#include "MAVLinkFramingTest.moc"
