/*
 * Feeds SYS_STATUS reports and heartbeats to live vehicles and checks the sensor masks, the flags
 * and sensor list derived from them, and the armed state. The sensor tests share a fixture that is
 * opened and closed around each test and send all their reports through one helper. The armed
 * state tests connect a simulated vehicle inside the test, because its parameters help decide
 * which message counts. Results are read right after delivery, without waiting.
 */
#include "Vehicle.h"

#include "ConnectedSimulatedVehicle.h"
#include "ParameterManager.h"
#include "SimulatedVehicle.h"
#include "SysStatusSensorInfo.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TelemetryTestVehicle.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The three masks use the same bit for the same sensor. A sensor is unhealthy when its enabled bit
// is set and its health bit is not. All other fields stay 0.
mavlink_sys_status_t sensorsSysStatus(uint32_t present, uint32_t enabled, uint32_t health)
{
    mavlink_sys_status_t status{};
    status.onboard_control_sensors_present = present;
    status.onboard_control_sensors_enabled = enabled;
    status.onboard_control_sensors_health = health;
    return status;
}

constexpr uint32_t prearm = MAV_SYS_STATUS_PREARM_CHECK;
constexpr uint32_t gps = MAV_SYS_STATUS_SENSOR_GPS;
constexpr uint32_t motorOutputs = MAV_SYS_STATUS_SENSOR_MOTOR_OUTPUTS;

// The custom mode flag is set whether armed or not, so two heartbeats for the same autopilot
// differ only in the armed bit. PX4 gets a real mode number, any other autopilot 0.
mavlink_heartbeat_t heartbeat(MAV_AUTOPILOT autopilot, bool armed)
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = autopilot;
    heartbeat.base_mode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED | (armed ? MAV_MODE_FLAG_SAFETY_ARMED : 0);
    heartbeat.custom_mode = autopilot == MAV_AUTOPILOT_PX4 ? TelemetryTestVehicle::px4ManualMode : 0;
    heartbeat.system_status = MAV_STATE_ACTIVE;
    heartbeat.mavlink_version = 3;
    return heartbeat;
}
// ARMING_REQUIRE as a row's column: not reported by the vehicle.
constexpr int noParameter = -1;

} // namespace

// SYS_STATUS on a live vehicle: the sensor masks, the flags derived from
// them and the sensor list.
class VehicleSensorsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sysStatusSetsMasksAndFlags_data();
    void sysStatusSetsMasksAndFlags();
    void identicalSysStatusSignalsNothing();
    void readyToFlyNeedsThePrearmCheck();
    void sensorListFollowsTheVehicle();

private:
    void _send(uint32_t present, uint32_t enabled, uint32_t health);

    TelemetryTestVehicle _fixture;
    // Belongs to the fixture and is valid only from init() to cleanup().
    Vehicle* _vehicle = nullptr;
};

// Where a vehicle's armed state comes from: each case brings up a
// simulated vehicle with its own parameters, so the cases run as a class
// beside the others.
class VehicleArmedStateTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void armedStateSourceOfArduPilot_data();
    void armedStateSourceOfArduPilot();
    void arduPilotWithoutArmingIsArmedWhileMotorsAreEnabled();
};

void VehicleSensorsTest::init()
{
    QVERIFY(_fixture.open());
    _vehicle = _fixture.vehicle();
}

void VehicleSensorsTest::cleanup()
{
    // Cleared first, since closing the fixture ends the vehicle's life.
    _vehicle = nullptr;
    QVERIFY(_fixture.close());
}

void VehicleSensorsTest::_send(uint32_t present, uint32_t enabled, uint32_t health)
{
    _fixture.send(MAVLINK_MSG_ID_SYS_STATUS, sensorsSysStatus(present, enabled, health));
}

// The mask 0x23 is gyro 0x1, accelerometer 0x2 and GPS 0x20. In the first row 0x23 is enabled and
// 0x21 healthy, which leaves 0x2 as unhealthy.
void VehicleSensorsTest::sysStatusSetsMasksAndFlags_data()
{
    QTest::addColumn<uint32_t>("present");
    QTest::addColumn<uint32_t>("enabled");
    QTest::addColumn<uint32_t>("health");
    QTest::addColumn<uint32_t>("unhealthy");
    QTest::addColumn<bool>("allHealthy");
    QTest::addColumn<bool>("requiresGpsFix");

    QTest::newRow("faulty accelerometer") << 0x23u << 0x23u << 0x21u << 0x2u << false << true;
    QTest::newRow("all healthy") << 0x23u << 0x23u << 0x23u << 0u << true << true;
    // Nothing is enabled, yet a GPS fix is required: that flag follows the present mask, not the
    // enabled one.
    QTest::newRow("nothing enabled is healthy") << 0x23u << 0u << 0u << 0u << true << true;
    // Sensor 0x2 is present and without a health bit, but not enabled, so everything counts as
    // healthy. Bit 0x20 is missing from the present mask, so no GPS fix is required.
    QTest::newRow("health of disabled sensors does not count") << 0x3u << 0x1u << 0x1u << 0u << true << false;
    // The highest bit alone is unhealthy, which shows that the masks keep all 32 bits unsigned.
    QTest::newRow("all bits") << 0xFFFFFFFFu << 0xFFFFFFFFu << 0x7FFFFFFFu << 0x80000000u << false << true;
}

void VehicleSensorsTest::sysStatusSetsMasksAndFlags()
{
    QFETCH(uint32_t, present);
    QFETCH(uint32_t, enabled);
    QFETCH(uint32_t, health);
    QFETCH(uint32_t, unhealthy);
    QFETCH(bool, allHealthy);
    QFETCH(bool, requiresGpsFix);

    QSignalSpy presentSpy(_vehicle, &Vehicle::sensorsPresentBitsChanged);
    QSignalSpy gpsFixSpy(_vehicle, &Vehicle::requiresGpsFixChanged);
    _send(present, enabled, health);

    QCOMPARE(_vehicle->sensorsPresentBits(), present);
    QCOMPARE(_vehicle->sensorsEnabledBits(), enabled);
    QCOMPARE(_vehicle->sensorsHealthBits(), health);
    QCOMPARE(_vehicle->sensorsUnhealthyBits(), unhealthy);
    QCOMPARE(_vehicle->allSensorsHealthy(), allHealthy);
    QCOMPARE(_vehicle->requiresGpsFix(), requiresGpsFix);
    // Read through the property system as well, the way QML gets at it, where the value must still
    // be an unsigned 32-bit number.
    QCOMPARE(_vehicle->property("sensorsUnhealthyBits").value<quint32>(), unhealthy);
    QCOMPARE(presentSpy.count(), 1);
    QCOMPARE(presentSpy.first().first().value<quint32>(), present);
    // One signal is expected in every row, also in the one where no GPS fix is required.
    QCOMPARE(gpsFixSpy.count(), 1);
}

void VehicleSensorsTest::identicalSysStatusSignalsNothing()
{
    // Sets the state before any spy exists, so the spies see only the repeated report. The prearm
    // check is enabled but failing, and the accelerometer is at fault, so the flags have something
    // to derive.
    _send(0x23 | prearm, 0x23 | prearm, 0x21);

    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // A generic lambda, because signals with different arguments have different pointer types. The
    // spies are held by pointer since a QSignalSpy can be neither copied nor moved when the vector
    // grows.
    const auto spyOn = [&](auto signal) { spies.push_back(std::make_unique<QSignalSpy>(_vehicle, signal)); };
    spyOn(&Vehicle::sensorsPresentBitsChanged);
    spyOn(&Vehicle::sensorsEnabledBitsChanged);
    spyOn(&Vehicle::sensorsHealthBitsChanged);
    spyOn(&Vehicle::sensorsUnhealthyBitsChanged);
    spyOn(&Vehicle::requiresGpsFixChanged);
    spyOn(&Vehicle::readyToFlyAvailableChanged);
    spyOn(&Vehicle::readyToFlyChanged);
    spyOn(&Vehicle::allSensorsHealthyChanged);
    spyOn(&Vehicle::armedChanged);
    QSignalSpy infoSpy(_vehicle->sysStatusSensorInfo(), &SysStatusSensorInfo::sensorInfoChanged);

    _send(0x23 | prearm, 0x23 | prearm, 0x21);
    for (const auto& spy : spies) {
        // The signal's signature is the failure message, as the loop alone would not tell which
        // one fired.
        QVERIFY2(spy->isEmpty(), spy->signal().constData());
    }
    QCOMPARE(infoSpy.count(), 0);
}

// Walks one vehicle through four reports, so the order matters: check off, passed, failed, off
// again. The spies count across all four, and each count is the total so far.
void VehicleSensorsTest::readyToFlyNeedsThePrearmCheck()
{
    QSignalSpy availableSpy(_vehicle, &Vehicle::readyToFlyAvailableChanged);
    QSignalSpy readySpy(_vehicle, &Vehicle::readyToFlyChanged);

    // Without the prearm check enabled, its health bit tells nothing.
    _send(prearm, 0, prearm);
    QVERIFY(!_vehicle->readyToFlyAvailable());
    QVERIFY(!_vehicle->readyToFly());
    QCOMPARE(availableSpy.count(), 0);
    QCOMPARE(readySpy.count(), 0);

    // Enabled and healthy in one report: readiness becomes known and true together, with one
    // signal for each.
    _send(prearm, prearm, prearm);
    QVERIFY(_vehicle->readyToFlyAvailable());
    QVERIFY(_vehicle->readyToFly());
    QCOMPARE(availableSpy.count(), 1);
    QCOMPARE(readySpy.count(), 1);

    // A failed check takes back readiness only. That it is known stays true, so the availability
    // signal is not expected again.
    _send(prearm, prearm, 0);
    QVERIFY(!_vehicle->readyToFly());
    QCOMPARE(readySpy.count(), 2);

    // Once known, readiness keeps its last value while the check is off.
    _send(prearm, 0, prearm);
    QVERIFY(_vehicle->readyToFlyAvailable());
    // This report has the prearm health bit set, but with the check off the earlier failure must
    // stand.
    QVERIFY(!_vehicle->readyToFly());
    QCOMPARE(availableSpy.count(), 1);
    QCOMPARE(readySpy.count(), 2);
}

void VehicleSensorsTest::sensorListFollowsTheVehicle()
{
    // The property must hand out the very object the accessor returns, since the spy below is
    // attached to it.
    SysStatusSensorInfo* info = _vehicle->property("sysStatusSensorInfo").value<SysStatusSensorInfo*>();
    QCOMPARE(info, _vehicle->sysStatusSensorInfo());
    QSignalSpy infoSpy(info, &SysStatusSensorInfo::sensorInfoChanged);

    _send(0x23, 0x23, 0x21);
    QCOMPARE(infoSpy.count(), 1);
    // The accelerometer is expected first although its bit 0x2 comes after the gyro's 0x1: the
    // sensor in error stands ahead of the normal ones. Names and states are parallel lists, so
    // entry 0 of both belongs to the same sensor.
    QCOMPARE(info->sensorNames(),
             QStringList({TavMAVLink::mavSysStatusSensorToString(MAV_SYS_STATUS_SENSOR_3D_ACCEL),
                          TavMAVLink::mavSysStatusSensorToString(MAV_SYS_STATUS_SENSOR_3D_GYRO),
                          TavMAVLink::mavSysStatusSensorToString(gps)}));
    QCOMPARE(info->sensorStatus(), QStringList({"Error", "Normal", "Normal"}));

    // The accelerometer is no longer present, so its entry disappears and two sensors are left.
    _send(0x21, 0x21, 0x21);
    QCOMPARE(infoSpy.count(), 2);
    QCOMPARE(info->sensorNames().count(), 2);
}

void VehicleArmedStateTest::cleanup()
{
    // The connection is a local variable of each test, so it is already destroyed when this runs.
    QVERIFY(VehicleTestHelpers::closeEverything());
}

// In every row the heartbeat and the enabled bit of the motor outputs disagree, so the expected
// state tells which of the two decided. Motors enabled with a disarmed heartbeat, for example,
// gives armed only where the motor outputs count.
void VehicleArmedStateTest::armedStateSourceOfArduPilot_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("armingRequire");
    QTest::addColumn<uint32_t>("present");
    QTest::addColumn<uint32_t>("enabled");
    QTest::addColumn<bool>("heartbeatArmed");
    QTest::addColumn<bool>("armed");

    const int ardupilot = MAV_AUTOPILOT_ARDUPILOTMEGA;
    const int px4 = MAV_AUTOPILOT_PX4;
    // Arming required, or not known to be optional: the heartbeat decides.
    QTest::newRow("no ARMING_REQUIRE, heartbeat armed")
        << ardupilot << noParameter << motorOutputs << 0u << true << true;
    QTest::newRow("no ARMING_REQUIRE, heartbeat disarmed")
        << ardupilot << noParameter << motorOutputs << motorOutputs << false << false;
    QTest::newRow("ARMING_REQUIRE 1, heartbeat armed") << ardupilot << 1 << motorOutputs << 0u << true << true;
    QTest::newRow("ARMING_REQUIRE 1, heartbeat disarmed")
        << ardupilot << 1 << motorOutputs << motorOutputs << false << false;
    // Arming not required: the motor outputs decide once SYS_STATUS reports them.
    QTest::newRow("ARMING_REQUIRE 0, motors enabled") << ardupilot << 0 << motorOutputs << motorOutputs << false
                                                      << true;
    QTest::newRow("ARMING_REQUIRE 0, motors disabled") << ardupilot << 0 << motorOutputs << 0u << true << false;
    // Without the present bit the enabled bit means nothing, and the heartbeat decides even though
    // arming is not required.
    QTest::newRow("ARMING_REQUIRE 0, motors not present") << ardupilot << 0 << 0u << 0u << true << true;
    QTest::newRow("ARMING_REQUIRE 0, motors not present, disarmed")
        << ardupilot << 0 << 0u << motorOutputs << false << false;
    // Only ArduPilot has the rule.
    QTest::newRow("PX4 with ARMING_REQUIRE 0") << px4 << 0 << motorOutputs << 0u << true << true;
}

void VehicleArmedStateTest::armedStateSourceOfArduPilot()
{
    QFETCH(int, autopilot);
    QFETCH(int, armingRequire);
    QFETCH(uint32_t, present);
    QFETCH(uint32_t, enabled);
    QFETCH(bool, heartbeatArmed);
    QFETCH(bool, armed);

    // One unrelated parameter is in the list at all times, so the rows without ARMING_REQUIRE
    // still have a parameter to load.
    QList<SimulatedParameter> parameters{{QStringLiteral("SYSID_THISMAV"), MAV_PARAM_TYPE_REAL32, 42}};
    if (armingRequire != noParameter) {
        parameters.append({QStringLiteral("ARMING_REQUIRE"), MAV_PARAM_TYPE_REAL32, double(armingRequire)});
    }
    ConnectedSimulatedVehicle connection;
    QVERIFY(connectWithParameters(connection, MAV_AUTOPILOT(autopilot), MAV_TYPE_QUADROTOR, parameters));
    Vehicle* vehicle = connection.vehicle();
    // Makes sure the vehicle knows the parameter, or knows that it is missing, before its effect
    // is judged. Otherwise a row could pass for the wrong reason.
    QCOMPARE(vehicle->parameterManager()->parameterExists(-1, QStringLiteral("ARMING_REQUIRE")),
             armingRequire != noParameter);

    // The enabled mask serves as health too, so no enabled sensor is at fault. The heartbeat
    // follows last: if it overwrote a state taken from the motor outputs, the rows with
    // ARMING_REQUIRE 0 and motors present would fail.
    connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_SYS_STATUS, sensorsSysStatus(present, enabled, enabled));
    connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_HEARTBEAT,
                           heartbeat(MAV_AUTOPILOT(autopilot), heartbeatArmed));
    QCOMPARE(vehicle->armed(), armed);

    // Whichever decided, the same reports again change nothing.
    connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_SYS_STATUS, sensorsSysStatus(present, enabled, enabled));
    connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_HEARTBEAT,
                           heartbeat(MAV_AUTOPILOT(autopilot), heartbeatArmed));
    QCOMPARE(vehicle->armed(), armed);
}

void VehicleArmedStateTest::arduPilotWithoutArmingIsArmedWhileMotorsAreEnabled()
{
    ConnectedSimulatedVehicle connection;
    QVERIFY(connectWithParameters(connection, MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR,
                                  {{QStringLiteral("ARMING_REQUIRE"), MAV_PARAM_TYPE_REAL32, 0}}));
    Vehicle* vehicle = connection.vehicle();
    QSignalSpy armedSpy(vehicle, &Vehicle::armedChanged);
    // Sends a pair of reports, with the motor outputs present throughout. The callers give the
    // heartbeat the opposite state of the motors, so a vehicle that listened to both would change
    // twice per pair.
    const auto send = [&](uint32_t enabled, bool heartbeatArmed) {
        connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_SYS_STATUS,
                               sensorsSysStatus(motorOutputs, enabled, enabled));
        connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_HEARTBEAT,
                               heartbeat(MAV_AUTOPILOT_ARDUPILOTMEGA, heartbeatArmed));
    };

    send(motorOutputs, false);
    QVERIFY(vehicle->armed());
    send(0, true);
    QVERIFY(!vehicle->armed());
    send(motorOutputs, false);
    QVERIFY(vehicle->armed());
    // Armed, disarmed, armed: one change per pair. More than three signals would mean that the
    // heartbeat had briefly changed the state in between.
    QCOMPARE(armedSpy.count(), 3);
}

#include "VehicleSensorsTest.moc"

TAV_REGISTER_APP_TEST(VehicleSensorsTest)
TAV_REGISTER_APP_TEST(VehicleArmedStateTest)
