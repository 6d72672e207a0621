/*
 * Checks the TavMAVLink and MavlinkFTP helpers that turn protocol numbers into vehicle classes,
 * display texts and enum values. Most checks are split in two: a _data slot fills a table, and Qt
 * Test runs the slot of the same name once per row, fetching the columns by name. Expected values
 * are mostly plain numbers instead of enum constants, so a constant whose number changes fails
 * here instead of shifting both sides alike. No state passes from one row to the next.
 */
#include "MavlinkFTP.h"
#include "TavMAVLink.h"
#include "TavTestRegistry.h"

#include <QMetaEnum>
#include <QTest>

class TavMAVLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void vehicleClass_data();
    void vehicleClass();
    void allVehicleClassesLeaveOutAirship();
    void mavResultToString_data();
    void mavResultToString();
    void sensorNames_data();
    void sensorNames();
    void unknownSensorWarns_data();
    void unknownSensorWarns();
    void batteryEnumsCarryMavlinkValues();
    void ftpOpCodeNames_data();
    void ftpOpCodeNames();
};

void TavMAVLinkTest::vehicleClass_data()
{
    QTest::addColumn<int>("mavType");
    QTest::addColumn<int>("vehicleClass");

    // Several MAV types share one class: 2, 3, 4 and 13 to 15 give 2, and 19 to 25 give 20. A type
    // without a class of its own gives 0, as tracker 5 does. The rows 200 and -1 hold the same
    // rule for numbers outside the table on either side.
    const struct {
        const char* name;
        int mavType;
        int vehicleClass;
    } rows[] = {
        {"generic", 0, 0},     {"fixed wing", 1, 1},    {"quadrotor", 2, 2},       {"coaxial", 3, 2},
        {"helicopter", 4, 2},  {"tracker", 5, 0},       {"ground station", 6, 0},  {"airship", 7, 7},
        {"balloon", 8, 0},     {"rover", 10, 10},       {"boat", 11, 10},          {"submarine", 12, 12},
        {"hexarotor", 13, 2},  {"octorotor", 14, 2},    {"tricopter", 15, 2},      {"flapping wing", 16, 0},
        {"onboard", 18, 0},    {"VTOL duo", 19, 20},    {"VTOL quad", 20, 20},     {"VTOL tiltrotor", 21, 20},
        {"VTOL fixed", 22, 20}, {"VTOL tailsitter", 23, 20}, {"VTOL tiltwing", 24, 20}, {"VTOL reserved", 25, 20},
        {"gimbal", 26, 0},     {"dodecarotor", 29, 0},  {"out of table", 200, 0},  {"negative", -1, 0},
    };
    for (const auto& row : rows) {
        QTest::newRow(row.name) << row.mavType << row.vehicleClass;
    }
}

void TavMAVLinkTest::vehicleClass()
{
    QFETCH(int, mavType);
    QFETCH(int, vehicleClass);
    QCOMPARE(TavMAVLink::vehicleClass(mavType), vehicleClass);
}

void TavMAVLinkTest::allVehicleClassesLeaveOutAirship()
{
    // QList compares element by element, so the order is checked too. Class 7 is missing although
    // vehicleClass(7) returns it: code that loops over this list does not meet that class.
    QCOMPARE(TavMAVLink::allVehicleClasses(), QList<VehicleClass_t>({1, 10, 12, 2, 20, 0}));
}

void TavMAVLinkTest::mavResultToString_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0 << "MAV_RESULT_ACCEPTED";
    QTest::newRow("1") << 1 << "MAV_RESULT_TEMPORARILY_REJECTED";
    QTest::newRow("2") << 2 << "MAV_RESULT_DENIED";
    QTest::newRow("3") << 3 << "MAV_RESULT_UNSUPPORTED";
    QTest::newRow("4") << 4 << "MAV_RESULT_FAILED";
    QTest::newRow("5") << 5 << "MAV_RESULT_IN_PROGRESS";
    // A number without a name keeps its value in the text, so 6 and 9 can still be told apart by
    // whoever reads it.
    QTest::newRow("6 is not named here") << 6 << "MAV_RESULT unknown 6";
    QTest::newRow("9") << 9 << "MAV_RESULT unknown 9";
}

void TavMAVLinkTest::mavResultToString()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    QCOMPARE(TavMAVLink::mavResultToString(result), text);
}

void TavMAVLinkTest::sensorNames_data()
{
    QTest::addColumn<uint>("bit");
    QTest::addColumn<QString>("name");

    // The position is the bit number: "Gyro" at 0 is tested with value 1, "GPS" at 5 with 32. A
    // name put in the middle shifts the ones behind it to the next bit.
    const char* const names[] = {
        "Gyro", "Accelerometer", "Magnetometer", "Absolute pressure", "Differential pressure", "GPS",
        "Optical flow", "Computer vision position", "Laser based position", "External ground truth",
        "Angular rate control", "Attitude stabilization", "Yaw position", "Z/altitude control",
        "X/Y position control", "Motor outputs / control", "RC receiver", "Gyro 2", "Accelerometer 2",
        "Magnetometer 2", "GeoFence", "AHRS", "Terrain", "Motors reversed", "Logging", "Battery", "Proximity",
        "Satellite Communication", "Pre-Arm Check", "Avoidance/collision prevention", "Propulsion",
    };
    // The bound must equal the length of names, since a larger one would read past the array. Bit
    // 31 has no name and is covered by the unknown-sensor rows.
    for (int bitIndex = 0; bitIndex < 31; ++bitIndex) {
        QTest::newRow(names[bitIndex]) << (1u << bitIndex) << QString::fromLatin1(names[bitIndex]);
    }
}

void TavMAVLinkTest::sensorNames()
{
    QFETCH(uint, bit);
    QFETCH(QString, name);
    QCOMPARE(TavMAVLink::mavSysStatusSensorToString(bit), name);
}

void TavMAVLinkTest::unknownSensorWarns_data()
{
    QTest::addColumn<uint>("value");
    // The lookup takes exactly one known bit. 3 is bits 0 and 1 together, so it yields neither
    // "Gyro" nor "Accelerometer".
    QTest::newRow("two bits") << 3u;
    QTest::newRow("none") << 0u;
    QTest::newRow("extension bit") << 0x80000000u;
}

void TavMAVLinkTest::unknownSensorWarns()
{
    QFETCH(uint, value);
    // Must come before the call. Qt Test fails the row if the announced message does not arrive,
    // so this also asserts the warning. The value is printed in decimal: 0x80000000 appears as
    // 2147483648.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("TavMAVLink::mavSysStatusSensorToString: Unknown sensor %1").arg(value)));
    QCOMPARE(TavMAVLink::mavSysStatusSensorToString(value), QStringLiteral("Unknown sensor"));
}

void TavMAVLinkTest::batteryEnumsCarryMavlinkValues()
{
    const QMetaObject& metaObject = TavMAVLink::staticMetaObject;
    // A misspelt or unregistered enum gives an invalid QMetaEnum with no keys, which the key count
    // catches first.
    const QMetaEnum function = metaObject.enumerator(metaObject.indexOfEnumerator("MAV_BATTERY_FUNCTION"));
    QCOMPARE(function.keyCount(), 5);
    QCOMPARE(function.keyToValue("MAV_BATTERY_FUNCTION_UNKNOWN"), 0);
    QCOMPARE(function.keyToValue("MAV_BATTERY_FUNCTION_AVIONICS"), 3);
    // This key belongs to the function enum despite its different prefix. keyToValue returns -1
    // for a key it does not know, so another spelling fails.
    QCOMPARE(function.keyToValue("MAV_BATTERY_TYPE_PAYLOAD"), 4);

    const QMetaEnum charge = metaObject.enumerator(metaObject.indexOfEnumerator("MAV_BATTERY_CHARGE_STATE"));
    QCOMPARE(charge.keyCount(), 8);
    QCOMPARE(charge.keyToValue("MAV_BATTERY_CHARGE_STATE_UNDEFINED"), 0);
    QCOMPARE(charge.keyToValue("MAV_BATTERY_CHARGE_STATE_EMERGENCY"), 4);
    QCOMPARE(charge.keyToValue("MAV_BATTERY_CHARGE_STATE_CHARGING"), 7);
}

void TavMAVLinkTest::ftpOpCodeNames_data()
{
    QTest::addColumn<int>("opCode");
    QTest::addColumn<QString>("name");

    const char* const names[] = {
        "None", "Terminate Session", "Reset Sessions", "List Directory", "Open File RO", "Read File",
        "Create File", "Write File", "Remove File", "Create Directory", "Remove Directory", "Open File WO",
        "Truncate File", "Rename", "Calc File CRC32", "Burst Read File",
    };
    // Here too the position is the number: "Burst Read File" at index 15 is the last of the
    // unbroken run.
    for (int opCode = 0; opCode < 16; ++opCode) {
        QTest::newRow(names[opCode]) << opCode << QString::fromLatin1(names[opCode]);
    }
    QTest::newRow("Ack") << 128 << "Ack";
    QTest::newRow("Nak") << 129 << "Nak";
    // 16 and 127 are the two ends of the gap between the run and Ack at 128; 255 is the largest
    // value a uint8_t holds.
    QTest::newRow("16") << 16 << "Unknown OpCode";
    QTest::newRow("127") << 127 << "Unknown OpCode";
    QTest::newRow("255") << 255 << "Unknown OpCode";
}

void TavMAVLinkTest::ftpOpCodeNames()
{
    QFETCH(int, opCode);
    QFETCH(QString, name);
    // The cast loses nothing, as the rows stay within 0 to 255.
    QCOMPARE(MavlinkFTP::opCodeToString(static_cast<uint8_t>(opCode)), name);
}

TAV_REGISTER_TEST(TavMAVLinkTest)
#include "TavMAVLinkTest.moc"
