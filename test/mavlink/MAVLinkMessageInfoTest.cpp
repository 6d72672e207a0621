/*
 * Checks the tables that describe MAVLink messages, their fields and the names of commands.
 * Selected fields are compared with fixed values, and one test then walks the whole message table
 * to prove that the fields cover each payload without gaps or overlaps. Lookups by id, name, index
 * and packed message must lead to the same table entry, and unknown keys must give null. The walk
 * relies on elementSize to turn a field's type into bytes.
 */
#include "MAVLinkLib.h"

#include "TavTestRegistry.h"

#include <QTest>
#include <QVector>

#include <cstddef>

namespace {

// Gives the size of one element; the caller multiplies by the array length.
int elementSize(mavlink_message_type_t type)
{
    switch (type) {
    case MAVLINK_TYPE_CHAR:
    case MAVLINK_TYPE_UINT8_T:
    case MAVLINK_TYPE_INT8_T:
        return 1;
    case MAVLINK_TYPE_UINT16_T:
    case MAVLINK_TYPE_INT16_T:
        return 2;
    case MAVLINK_TYPE_UINT32_T:
    case MAVLINK_TYPE_INT32_T:
    case MAVLINK_TYPE_FLOAT:
        return 4;
    case MAVLINK_TYPE_UINT64_T:
    case MAVLINK_TYPE_INT64_T:
    case MAVLINK_TYPE_DOUBLE:
        return 8;
    }
    // Reached only for a value outside the listed types. Such a field would own no bytes, so the
    // tiling test would report a gap.
    return 0;
}

} // namespace

// The message metadata a MAVLink inspector works from.
class MAVLinkMessageInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void fieldsOfKnownMessages_data();
    void fieldsOfKnownMessages();
    void lookupsAgree();
    void unknownMessagesHaveNoInfo();
    void fieldsTileEachPayload();
    void commandsAreNamedByTheirEntries_data();
    void commandsAreNamedByTheirEntries();
};

void MAVLinkMessageInfoTest::fieldsOfKnownMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("arrayLength");

    // Definition order is kept; offsets are those of the wire layout.
    QTest::newRow("PARAM_VALUE.param_id") << "PARAM_VALUE" << 0 << "param_id" << int(MAVLINK_TYPE_CHAR) << 8 << 16;
    // The field number follows the definition, the offset follows size: the 4-byte float comes
    // first at 0, the two 2-byte fields at 4 and 6, the 16 characters at 8 and the type at 24. An
    // array length of 0 marks a single value.
    QTest::newRow("PARAM_VALUE.param_value")
        << "PARAM_VALUE" << 1 << "param_value" << int(MAVLINK_TYPE_FLOAT) << 0 << 0;
    QTest::newRow("PARAM_VALUE.param_type")
        << "PARAM_VALUE" << 2 << "param_type" << int(MAVLINK_TYPE_UINT8_T) << 24 << 0;
    QTest::newRow("PARAM_VALUE.param_count")
        << "PARAM_VALUE" << 3 << "param_count" << int(MAVLINK_TYPE_UINT16_T) << 4 << 0;
    QTest::newRow("PARAM_VALUE.param_index")
        << "PARAM_VALUE" << 4 << "param_index" << int(MAVLINK_TYPE_UINT16_T) << 6 << 0;
    QTest::newRow("HEARTBEAT.type") << "HEARTBEAT" << 0 << "type" << int(MAVLINK_TYPE_UINT8_T) << 4 << 0;
    QTest::newRow("HEARTBEAT.custom_mode") << "HEARTBEAT" << 3 << "custom_mode" << int(MAVLINK_TYPE_UINT32_T) << 0 << 0;
    QTest::newRow("HEARTBEAT.mavlink_version")
        << "HEARTBEAT" << 5 << "mavlink_version" << int(MAVLINK_TYPE_UINT8_T) << 8 << 0;
    QTest::newRow("ATTITUDE.yawspeed") << "ATTITUDE" << 6 << "yawspeed" << int(MAVLINK_TYPE_FLOAT) << 24 << 0;
    QTest::newRow("GLOBAL_POSITION_INT.hdg")
        << "GLOBAL_POSITION_INT" << 8 << "hdg" << int(MAVLINK_TYPE_UINT16_T) << 26 << 0;
    QTest::newRow("AUTOPILOT_VERSION.flight_custom_version")
        << "AUTOPILOT_VERSION" << 5 << "flight_custom_version" << int(MAVLINK_TYPE_UINT8_T) << 36 << 8;
    QTest::newRow("AUTOPILOT_VERSION.uid")
        << "AUTOPILOT_VERSION" << 10 << "uid" << int(MAVLINK_TYPE_UINT64_T) << 8 << 0;
    // Extensions are placed after the base fields whatever their size: 60 base bytes plus these 18
    // give the maximum length of 78.
    QTest::newRow("AUTOPILOT_VERSION.uid2 (extension)")
        << "AUTOPILOT_VERSION" << 11 << "uid2" << int(MAVLINK_TYPE_UINT8_T) << 60 << 18;
    QTest::newRow("MISSION_ITEM_INT.x") << "MISSION_ITEM_INT" << 11 << "x" << int(MAVLINK_TYPE_INT32_T) << 16 << 0;
    QTest::newRow("MISSION_ITEM_INT.mission_type (extension)")
        << "MISSION_ITEM_INT" << 14 << "mission_type" << int(MAVLINK_TYPE_UINT8_T) << 37 << 0;
    // A 4-byte field at the odd offset 31 shows that extensions are neither sorted to the front
    // nor aligned.
    QTest::newRow("SYS_STATUS.onboard_control_sensors_present_extended (extension)")
        << "SYS_STATUS" << 13 << "onboard_control_sensors_present_extended" << int(MAVLINK_TYPE_UINT32_T) << 31 << 0;
}

void MAVLinkMessageInfoTest::fieldsOfKnownMessages()
{
    QFETCH(QString, message);
    QFETCH(int, field);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, offset);
    QFETCH(int, arrayLength);

    const mavlink_message_info_t* info = mavlink_get_message_info_by_name(message.toLatin1().constData());
    QVERIFY(info);
    // Guards the array access below; through the cast a negative number becomes a huge one and
    // fails too.
    QVERIFY(unsigned(field) < info->num_fields);
    const mavlink_field_info_t& fieldInfo = info->fields[field];
    QCOMPARE(QString::fromLatin1(fieldInfo.name), name);
    QCOMPARE(int(fieldInfo.type), type);
    QCOMPARE(int(fieldInfo.wire_offset), offset);
    QCOMPARE(int(fieldInfo.array_length), arrayLength);
}

void MAVLinkMessageInfoTest::lookupsAgree()
{
    mavlink_message_t message;
    // The values do not matter, as only the message id is used to find the entry.
    mavlink_msg_sys_status_pack_chan(1, 1, MAVLINK_COMM_1, &message, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const mavlink_message_info_t* info = mavlink_get_message_info(&message);
    QVERIFY(info);
    QCOMPARE(QString::fromLatin1(info->name), QString("SYS_STATUS"));
    // Compares pointers, so both lookups must return the very same entry and not just an equal
    // one.
    QCOMPARE(mavlink_get_message_info_by_id(MAVLINK_MSG_ID_SYS_STATUS), info);
    QCOMPARE(mavlink_get_message_info_by_name("SYS_STATUS"), info);
    QCOMPARE(QString::fromLatin1(info->fields[0].print_format), QString("0x%04x"));
    // A field without a special print format has a null pointer here, so users of the table must
    // check before formatting.
    QCOMPARE(info->fields[3].print_format, static_cast<const char*>(nullptr));
    // This is the offset inside the C struct, kept separately from the wire offset in the payload.
    QCOMPARE(info->fields[0].structure_offset,
             unsigned(offsetof(mavlink_sys_status_t, onboard_control_sensors_present)));
}

void MAVLinkMessageInfoTest::unknownMessagesHaveNoInfo()
{
    // The largest id that fits the three id bytes of MAVLink 2.
    QCOMPARE(mavlink_get_message_info_by_id(0xFFFFFF), static_cast<const mavlink_message_info_t*>(nullptr));
    // A gap between ids in use: 253 is STATUSTEXT and 256 is SETUP_SIGNING.
    QCOMPARE(mavlink_get_message_info_by_id(255), static_cast<const mavlink_message_info_t*>(nullptr));
    QCOMPARE(mavlink_get_msg_entry(255), static_cast<const mavlink_msg_entry_t*>(nullptr));
    // One letter longer than a real name, so a lookup that compared only the beginning would
    // wrongly succeed.
    QCOMPARE(mavlink_get_message_info_by_name("HEARTBEATS"), static_cast<const mavlink_message_info_t*>(nullptr));
    QCOMPARE(mavlink_get_message_info_by_name(""), static_cast<const mavlink_message_info_t*>(nullptr));
    QCOMPARE(mavlink_get_message_info_by_name(nullptr), static_cast<const mavlink_message_info_t*>(nullptr));
    // Indexes run from 0 to the count minus one, so the count itself is the first one out of
    // range.
    QCOMPARE(mavlink_get_message_info_by_index(mavlink_get_message_count()),
             static_cast<const mavlink_message_info_t*>(nullptr));
}

void MAVLinkMessageInfoTest::commandsAreNamedByTheirEntries_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<QString>("name");

    QTest::newRow("lowest") << 16u << "MAV_CMD_NAV_WAYPOINT";
    QTest::newRow("common") << 176u << "MAV_CMD_DO_SET_MODE";
    QTest::newRow("high value") << 42650u << "MAV_CMD_FLASH_BOOTLOADER";
    QTest::newRow("ardupilot dialect") << 42001u << "MAV_CMD_SOLO_BTN_FLY_CLICK";
    // An empty name in the table stands for a number that has no command.
    QTest::newRow("gap in the numbers") << 17000u << QString();
    QTest::newRow("beyond the last") << 0xFFFFFFFFu << QString();
}

void MAVLinkMessageInfoTest::commandsAreNamedByTheirEntries()
{
    QFETCH(uint, command);
    QFETCH(QString, name);

    const char* found = mavlink_get_command_name(command);

    // The lookup gives null for an unknown number; it is turned into a null QString before the
    // comparison.
    QCOMPARE(found ? QString::fromLatin1(found) : QString(), name);
}

void MAVLinkMessageInfoTest::fieldsTileEachPayload()
{
    // Each payload byte belongs to exactly one field, and the lookups by id
    // and by name find every message.
    uint32_t previousId = 0;
    for (uint32_t index = 0; index < mavlink_get_message_count(); ++index) {
        const mavlink_message_info_t* info = mavlink_get_message_info_by_index(index);
        // Ids must strictly rise, which also rules out duplicates. Index 0 is exempt because
        // previousId starts at 0 and HEARTBEAT's id is 0.
        QVERIFY(index == 0 || info->msgid > previousId);
        previousId = info->msgid;
        QCOMPARE(mavlink_get_message_info_by_id(info->msgid), info);
        QCOMPARE(mavlink_get_message_info_by_name(info->name), info);
        const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(info->msgid);
        // The entry has to be tested before its length sizes the vector below.
        QVERIFY2(entry && entry->min_msg_len <= entry->max_msg_len, info->name);
        // Holds one counter per payload byte, sized for the longest form so that extension fields
        // are counted too.
        QVector<int> owners(entry->max_msg_len, 0);
        for (unsigned f = 0; f < info->num_fields; ++f) {
            const mavlink_field_info_t& field = info->fields[f];
            // A length of 0 means a single value and counts as one element: the 64-bit uid takes 8
            // × 1 bytes, the eight-element flight_custom_version 1 × 8.
            const int size = elementSize(field.type) * int(field.array_length > 0 ? field.array_length : 1);
            // Keeps the loop below inside owners. The uid2 field just fits, as 60 + 18 is 78.
            QVERIFY2(int(field.wire_offset) + size <= entry->max_msg_len, info->name);
            for (int byte = 0; byte < size; ++byte) {
                ++owners[int(field.wire_offset) + byte];
            }
        }
        // A gap leaves a 0 and an overlap a 2 or more, so only an exact tiling is all ones.
        QVERIFY2(owners == QVector<int>(entry->max_msg_len, 1), info->name);
    }
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp and not
// in a header.
TAV_REGISTER_TEST(MAVLinkMessageInfoTest)
#include "MAVLinkMessageInfoTest.moc"
