/*
 * Feeds SYS_STATUS bit masks to a SysStatusSensorInfo and checks the two lists it builds, sensor
 * names and their states, which match index by index. The present mask decides which sensors are
 * listed, the enabled mask whether one is "Disabled", and the health mask whether an enabled one
 * is "Normal" or "Error". Faults come first, then healthy sensors, then disabled ones. The other
 * tests send several updates in a row and count the change signals, which must follow real changes
 * and not mere messages.
 */
#include "SysStatusSensorInfo.h"

#include "TavMAVLink.h"
#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

mavlink_sys_status_t sysStatus(uint32_t present, uint32_t enabled, uint32_t health)
{
    mavlink_sys_status_t status{};
    status.onboard_control_sensors_present = present;
    status.onboard_control_sensors_enabled = enabled;
    status.onboard_control_sensors_health = health;
    return status;
}

// Expected names come from the same lookup, so the rows fix which sensors are listed and in what
// order, not how they are worded.
QString name(uint32_t sensorBit)
{
    return TavMAVLink::mavSysStatusSensorToString(sensorBit);
}

} // namespace

class SysStatusSensorInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void listsFaultsThenHealthyThenDisabled_data();
    void listsFaultsThenHealthyThenDisabled();
    void signalsOnlyWhenTheSensorsChange();
    void droppedSensorLeavesBothLists();
};

void SysStatusSensorInfoTest::listsFaultsThenHealthyThenDisabled_data()
{
    QTest::addColumn<uint32_t>("present");
    QTest::addColumn<uint32_t>("enabled");
    QTest::addColumn<uint32_t>("health");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("status");

    const uint32_t gyro = MAV_SYS_STATUS_SENSOR_3D_GYRO;
    const uint32_t accel = MAV_SYS_STATUS_SENSOR_3D_ACCEL;
    const uint32_t gps = MAV_SYS_STATUS_SENSOR_GPS;
    const uint32_t battery = MAV_SYS_STATUS_SENSOR_BATTERY;

    // With no present bit set, the full enabled and health masks add nothing.
    QTest::newRow("nothing present") << 0u << 0xFFFFFFFFu << 0xFFFFFFFFu << QStringList() << QStringList();
    // 0x23 is gyro (0x01), accelerometer (0x02) and GPS (0x20). Health 0x21 lacks 0x02, so the
    // accelerometer is the faulty one and moves ahead of the gyro.
    QTest::newRow("faulty accelerometer first")
        << 0x23u << 0x23u << 0x21u << QStringList{name(accel), name(gyro), name(gps)}
        << QStringList{"Error", "Normal", "Normal"};
    // Health is good for all three, but a sensor that is not enabled is "Disabled" whatever its
    // health bit says.
    QTest::newRow("nothing enabled") << 0x23u << 0u << 0x23u << QStringList{name(gyro), name(accel), name(gps)}
                                     << QStringList{"Disabled", "Disabled", "Disabled"};
    QTest::newRow("each state once, in bit order within a state")
        << (gyro | accel | gps | battery) << (accel | gps | battery) << (gps)
        << QStringList{name(accel), name(battery), name(gps), name(gyro)}
        << QStringList{"Error", "Error", "Normal", "Disabled"};
    // The gyro is enabled and healthy but not present, so it is left out. The GPS is enabled
    // without its health bit, hence the error.
    QTest::newRow("enabled and health bits of absent sensors are ignored")
        << gps << (gps | gyro) << gyro << QStringList{name(gps)} << QStringList{"Error"};
    QTest::newRow("bit 30") << 0x40000000u << 0x40000000u << 0x40000000u
                            << QStringList{name(MAV_SYS_STATUS_SENSOR_PROPULSION)} << QStringList{"Normal"};
}

void SysStatusSensorInfoTest::listsFaultsThenHealthyThenDisabled()
{
    QFETCH(uint32_t, present);
    QFETCH(uint32_t, enabled);
    QFETCH(uint32_t, health);
    QFETCH(QStringList, names);
    QFETCH(QStringList, status);

    SysStatusSensorInfo info;
    info.update(sysStatus(present, enabled, health));
    QCOMPARE(info.sensorNames(), names);
    QCOMPARE(info.sensorStatus(), status);
    // Reads the same lists through the property names, which bindings use; a misspelt or missing
    // property would not show in the getters.
    QCOMPARE(info.property("sensorNames").toStringList(), names);
    QCOMPARE(info.property("sensorStatus").toStringList(), status);
}

void SysStatusSensorInfoTest::signalsOnlyWhenTheSensorsChange()
{
    SysStatusSensorInfo info;
    QSignalSpy changedSpy(&info, &SysStatusSensorInfo::sensorInfoChanged);

    // The lists were empty before and stay empty, so even the first message sends no signal.
    info.update(sysStatus(0, 0, 0));
    QCOMPARE(changedSpy.count(), 0);

    info.update(sysStatus(0x23, 0x23, 0x21));
    QCOMPARE(changedSpy.count(), 1);
    info.update(sysStatus(0x23, 0x23, 0x21));
    QCOMPARE(changedSpy.count(), 1);

    // Bits outside present never count, not even when they flip.
    info.update(sysStatus(0x23, 0x123, 0x121));
    // 0x100 was added to enabled and health but is not in present 0x23, so the lists stay as they
    // were.
    QCOMPARE(changedSpy.count(), 1);

    // The accelerometer's health bit 0x02 comes back: "Error" turns into "Normal".
    info.update(sysStatus(0x23, 0x23, 0x23));
    QCOMPARE(changedSpy.count(), 2);
    QCOMPARE(info.sensorStatus(), QStringList({"Normal", "Normal", "Normal"}));

    // Enabled loses 0x20, so the GPS becomes "Disabled" though its health bit is still set.
    info.update(sysStatus(0x23, 0x03, 0x23));
    QCOMPARE(changedSpy.count(), 3);
    QCOMPARE(info.sensorStatus(), QStringList({"Normal", "Normal", "Disabled"}));
}

void SysStatusSensorInfoTest::droppedSensorLeavesBothLists()
{
    SysStatusSensorInfo info;
    info.update(sysStatus(0x23, 0x23, 0x21));
    // Made after the first update, so that the counts below start from zero.
    QSignalSpy changedSpy(&info, &SysStatusSensorInfo::sensorInfoChanged);

    // Present loses 0x02. The accelerometer must leave the names and the states together, or the
    // two lists would no longer match by index.
    info.update(sysStatus(0x21, 0x21, 0x21));
    QCOMPARE(changedSpy.count(), 1);
    QCOMPARE(info.sensorNames(), QStringList({name(MAV_SYS_STATUS_SENSOR_3D_GYRO), name(MAV_SYS_STATUS_SENSOR_GPS)}));
    QCOMPARE(info.sensorStatus(), QStringList({"Normal", "Normal"}));

    // A sensor that comes back is entered afresh with the new flags.
    info.update(sysStatus(0x23, 0x23, 0x23));
    QCOMPARE(changedSpy.count(), 2);
    QCOMPARE(info.sensorNames().count(), 3);
}

#include "SysStatusSensorInfoTest.moc"

TAV_REGISTER_TEST(SysStatusSensorInfoTest)
