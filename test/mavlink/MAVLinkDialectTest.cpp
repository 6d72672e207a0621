/*
 * Compares the generated MAVLink tables, constants and enums with fixed expected values. The
 * data-driven tests look a message up by name or by id and check that the lookups lead to the same
 * message. The other tests read macros and enumerators directly, so a wrong value there is caught
 * even when the tables are right. Together they show that each XML file named here reached the
 * merged dialect. Nothing is packed or parsed, so no channel state is involved and the tests can
 * run in any order.
 */
#include "MAVLinkLib.h"

#include "TavTestRegistry.h"

#include <QTest>

// The generated dialect against published MAVLink facts: CRC extras and
// payload lengths as every MAVLink implementation uses them, and the merge
// of ardupilotmega.xml (with its includes) and development.xml.
class MAVLinkDialectTest : public QObject
{
    Q_OBJECT

private slots:
    void crcExtraAndLengthsMatchPublishedValues_data();
    void crcExtraAndLengthsMatchPublishedValues();
    void generatedConstantsMatchTheTable();
    void everyIncludedFileContributesMessages_data();
    void everyIncludedFileContributesMessages();
    void enumDefinedInSeveralFilesHoldsAllEntries();
    void enumValuesKeepTheirXmlNames();
};

void MAVLinkDialectTest::crcExtraAndLengthsMatchPublishedValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("crcExtra");
    QTest::addColumn<int>("minLength");
    QTest::addColumn<int>("maxLength");

    QTest::newRow("HEARTBEAT") << "HEARTBEAT" << 0u << 50 << 9 << 9;
    // The minimum length counts base fields only, the maximum adds the MAVLink 2 extensions: here
    // three 4-byte fields take 31 to 43.
    QTest::newRow("SYS_STATUS") << "SYS_STATUS" << 1u << 124 << 31 << 43;
    QTest::newRow("PARAM_REQUEST_LIST") << "PARAM_REQUEST_LIST" << 21u << 159 << 2 << 2;
    QTest::newRow("PARAM_VALUE") << "PARAM_VALUE" << 22u << 220 << 25 << 25;
    QTest::newRow("PARAM_SET") << "PARAM_SET" << 23u << 168 << 23 << 23;
    QTest::newRow("ATTITUDE") << "ATTITUDE" << 30u << 39 << 28 << 28;
    QTest::newRow("GLOBAL_POSITION_INT") << "GLOBAL_POSITION_INT" << 33u << 104 << 28 << 28;
    QTest::newRow("RC_CHANNELS_RAW") << "RC_CHANNELS_RAW" << 35u << 244 << 22 << 22;
    QTest::newRow("RC_CHANNELS") << "RC_CHANNELS" << 65u << 118 << 42 << 42;
    QTest::newRow("MISSION_ITEM_INT") << "MISSION_ITEM_INT" << 73u << 38 << 37 << 38;
    QTest::newRow("COMMAND_LONG") << "COMMAND_LONG" << 76u << 152 << 33 << 33;
    QTest::newRow("AUTOPILOT_VERSION") << "AUTOPILOT_VERSION" << 148u << 178 << 60 << 78;
    // One severity byte and 50 characters make 51; the extensions, a 2-byte id and a 1-byte chunk
    // number, make 54.
    QTest::newRow("STATUSTEXT") << "STATUSTEXT" << 253u << 83 << 51 << 54;
}

void MAVLinkDialectTest::crcExtraAndLengthsMatchPublishedValues()
{
    QFETCH(QString, name);
    QFETCH(uint, id);
    QFETCH(int, crcExtra);
    QFETCH(int, minLength);
    QFETCH(int, maxLength);

    const mavlink_message_info_t* info = mavlink_get_message_info_by_name(name.toLatin1().constData());
    // QVERIFY leaves the test on failure, so the pointer is not followed when the name is unknown.
    QVERIFY(info);
    QCOMPARE(info->msgid, id);
    // Uses the id from the table row, so the name lookup and the entry lookup must both agree with
    // it.
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(id);
    QVERIFY(entry);
    QCOMPARE(int(entry->crc_extra), crcExtra);
    QCOMPARE(int(entry->min_msg_len), minLength);
    QCOMPARE(int(entry->max_msg_len), maxLength);
}

void MAVLinkDialectTest::generatedConstantsMatchTheTable()
{
    QCOMPARE(MAVLINK_MSG_ID_HEARTBEAT_CRC, 50);
    QCOMPARE(MAVLINK_MSG_ID_COMMAND_LONG, 76u);
    QCOMPARE(MAVLINK_MSG_ID_COMMAND_LONG_LEN, 33);
    QCOMPARE(MAVLINK_MSG_ID_STATUSTEXT_MIN_LEN, 51);
    QCOMPARE(MAVLINK_MSG_ID_STATUSTEXT_LEN, 54);
    QCOMPARE(MAVLINK_MSG_PARAM_VALUE_FIELD_PARAM_ID_LEN, 16);
    QCOMPARE(MAVLINK_MSG_STATUSTEXT_FIELD_TEXT_LEN, 50);
    // Takes the size of the struct member without needing an object; it must equal the field
    // length constant above.
    QCOMPARE(int(sizeof(mavlink_param_value_t::param_id)), 16);
    // 10 header bytes, 255 payload bytes, 2 checksum bytes and a 13-byte signature add up to 280.
    QCOMPARE(MAVLINK_MAX_PACKET_LEN, 280);
    QCOMPARE(MAVLINK_COMM_NUM_BUFFERS, 16);
    QCOMPARE(MAVLINK_VERSION, 3);
}

void MAVLinkDialectTest::everyIncludedFileContributesMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("id");

    // Each row is labelled with the XML file its message comes from, so a failure names the file
    // that did not make it into the merge.
    QTest::newRow("minimal.xml") << "HEARTBEAT" << 0u;
    QTest::newRow("standard.xml") << "AUTOPILOT_VERSION" << 148u;
    QTest::newRow("common.xml") << "MISSION_ITEM_INT" << 73u;
    // 256 is the first id that does not fit the single id byte of a MAVLink 1 header.
    QTest::newRow("common.xml, MAVLink 2 only") << "SETUP_SIGNING" << 256u;
    QTest::newRow("ardupilotmega.xml") << "SENSOR_OFFSETS" << 150u;
    QTest::newRow("uAvionix.xml") << "UAVIONIX_ADSB_OUT_CFG" << 10001u;
    QTest::newRow("icarous.xml") << "ICAROUS_HEARTBEAT" << 42000u;
    // Message ids and command numbers are separate ranges: 10151 is also the value of
    // MAV_CMD_LOWEHEISER_SET_STATE below.
    QTest::newRow("loweheiser.xml") << "LOWEHEISER_GOV_EFI" << 10151u;
    QTest::newRow("cubepilot.xml") << "CUBEPILOT_RAW_RC" << 50001u;
    QTest::newRow("csAirLink.xml") << "AIRLINK_AUTH" << 52000u;
    QTest::newRow("development.xml") << "SET_VELOCITY_LIMITS" << 354u;
}

void MAVLinkDialectTest::everyIncludedFileContributesMessages()
{
    QFETCH(QString, name);
    QFETCH(uint, id);

    const mavlink_message_info_t* info = mavlink_get_message_info_by_id(id);
    QVERIFY(info);
    QCOMPARE(QString::fromLatin1(info->name), name);
}

void MAVLinkDialectTest::enumDefinedInSeveralFilesHoldsAllEntries()
{
    // MAV_CMD starts in common.xml and is extended by ardupilotmega.xml,
    // development.xml and loweheiser.xml.
    QCOMPARE(int(MAV_CMD_NAV_WAYPOINT), 16);
    QCOMPARE(int(MAV_CMD_COMPONENT_ARM_DISARM), 400);
    // This entry and the next two each come from a different one of the extending files.
    QCOMPARE(int(MAV_CMD_DO_SET_RESUME_REPEAT_DIST), 215);
    QCOMPARE(int(MAV_CMD_ACTUATOR_GROUP_TEST), 309);
    QCOMPARE(int(MAV_CMD_LOWEHEISER_SET_STATE), 10151);
    // The end marker has to lie beyond the entries of the whole merge, not just those of the first
    // file.
    QVERIFY(int(MAV_CMD_ENUM_END) > int(MAV_CMD_LOWEHEISER_SET_STATE));
}

void MAVLinkDialectTest::enumValuesKeepTheirXmlNames()
{
    // Compiles only if the enumerator belongs to MAV_RESULT, as C++ does not convert integers or
    // other enums to it implicitly.
    const MAV_RESULT accepted = MAV_RESULT_ACCEPTED;
    QCOMPARE(int(accepted), 0);
    QCOMPARE(int(MAV_RESULT_UNSUPPORTED), 3);
    QCOMPARE(int(MAV_TYPE_QUADROTOR), 2);
    QCOMPARE(int(MAV_TYPE_FIXED_WING), 1);
    QCOMPARE(int(MAV_AUTOPILOT_ARDUPILOTMEGA), 3);
    QCOMPARE(int(MAV_AUTOPILOT_PX4), 12);
    QCOMPARE(int(MAV_PARAM_TYPE_REAL32), 9);
    QCOMPARE(int(MAV_MODE_FLAG_SAFETY_ARMED), 128);
    QCOMPARE(int(MAV_SEVERITY_INFO), 6);
    QCOMPARE(int(MAV_COMP_ID_UDP_BRIDGE), 240);
    // This is bit 31, one more than a 32-bit int can hold, so it is compared as an unsigned 64-bit
    // value.
    QCOMPARE(qulonglong(MAV_SYS_STATUS_EXTENSION_USED), 2147483648ULL);
}

TAV_REGISTER_TEST(MAVLinkDialectTest)
#include "MAVLinkDialectTest.moc"
