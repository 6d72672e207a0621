/*
 * Runs guided actions on a vehicle object connected to a simulated ArduPilot vehicle, then
 * compares what the simulation received, and what the user was told, with what is expected. Each
 * test connects the shared _vehicle with the type, modes or parameters it needs, waits for a
 * position where the action depends on one, and triggers the action. Before each test init puts a
 * marker message on display, so a dialog text that is still the marker means that nothing was
 * reported; cleanup closes the connection so that the next test can open its own. Most tests are
 * split into a data table and a body that runs once per row.
 */
#include "APMFirmwarePlugin.h"

#include "APMFirmwarePluginInstanceData.h"
#include "ArduPilotGuidedVehicle.h"
#include "SimulatedArduPilotModes.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"

#include <QGeoCoordinate>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using Action = ArduPilotGuidedVehicle::Action;

namespace {

// Custom mode numbers have a meaning only together with the vehicle class: Auto is 3 on a copter
// but 10 on a plane.
constexpr uint32_t copterGuided = 4;
constexpr uint32_t copterAuto = 3;
constexpr uint32_t copterBrake = 17;
constexpr uint32_t copterRTL = 6;
constexpr uint32_t copterLand = 9;
constexpr uint32_t planeAuto = 10;

// MAVLink message structs are packed, and QCOMPARE takes its arguments by reference. A reference
// to a packed field may be misaligned or refused by the compiler, so the field is passed through
// here by value first.
template<typename T>
T copied(T value)
{
    return value;
}

// Works on its own copy of the list, so the caller's modes stay as they are. remove_if moves the
// modes to keep to the front and erase cuts off the rest; a mode that is not listed leaves the
// list unchanged.
QList<SimulatedMode> withoutMode(QList<SimulatedMode> modes, uint32_t customMode)
{
    modes.erase(std::remove_if(modes.begin(), modes.end(),
                               [customMode](const SimulatedMode& mode) { return mode.customMode == customMode; }),
                modes.end());
    return modes;
}

} // namespace

// The guided actions of the ArduPilot plugins against the simulated vehicle
// speaking as ArduPilot: which modes, arming and commands go out, in order.
// Every action on every class of vehicle is tried by the guided-actions
// tests of each class.
class APMFirmwarePluginGuidedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startMission_data();
    void startMission();
    void startMissionReportsAModeTheVehicleRefuses();
    void takeoffGoesGuidedArmsAndClimbs_data();
    void takeoffGoesGuidedArmsAndClimbs();
    void takeoffHonoursThePilotTakeoffAltitude_data();
    void takeoffHonoursThePilotTakeoffAltitude();
    void parametersGiveLimitsAndFlightTime();
    void takeoffWithoutPositionSendsNothing();
    void takeoffIsRefusedForPlanes();
    void modeActionsSelectTheirModes_data();
    void modeActionsSelectTheirModes();
    void altitudeChangeSendsLocalOffset();
    void smallAltitudeChangeOnlyPauses();
    void roverRefusesAltitudeChange();
    void gotoRepositionsUnlessUnsupported_data();
    void gotoRepositionsUnlessUnsupported();
    void airspeedChangeIsCommanded();
    void followMeNeedsHomeAndPositionThenReportsPosition();
    void modeTheVehicleDoesNotListIsRefusedAtOnce_data();
    void modeTheVehicleDoesNotListIsRefusedAtOnce();

private:
    // Shared by all tests, which is why each one connects it afresh and cleanup must succeed in
    // closing it.
    ArduPilotGuidedVehicle _vehicle;
};

void APMFirmwarePluginGuidedTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(ArduPilotGuidedVehicle::bootApplication());
}

void APMFirmwarePluginGuidedTest::init()
{
    ArduPilotGuidedVehicle::showMarker();
}

void APMFirmwarePluginGuidedTest::cleanup()
{
    QVERIFY(_vehicle.close());
}

// The modes column lists the custom modes asked for and the commands column every command
// expected, both in order. The message column is the dialog text afterwards, with the marker
// standing for no report.
void APMFirmwarePluginGuidedTest::startMission_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<int>("systemStatus");
    QTest::addColumn<QList<uint32_t>>("modes");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QString>("message");

    // The order matters: the mode is changed before arming, and the mission starts once the copter
    // is armed.
    const QList<int> guidedArmStart = {MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_MISSION_START};
    QTest::newRow("copter on the ground: guided, arm, start")
        << int(MAV_TYPE_QUADROTOR) << false << int(MAV_STATE_STANDBY) << QList<uint32_t>{copterGuided}
        << guidedArmStart << "marker";
    QTest::newRow("armed copter on the ground: start only")
        << int(MAV_TYPE_QUADROTOR) << true << int(MAV_STATE_STANDBY) << QList<uint32_t>{}
        << QList<int>{MAV_CMD_MISSION_START} << "marker";
    // In the air the switch to Auto is enough, so neither an arm command nor a mission start may
    // follow.
    QTest::newRow("flying copter: auto only")
        << int(MAV_TYPE_QUADROTOR) << true << int(MAV_STATE_ACTIVE) << QList<uint32_t>{copterAuto}
        << QList<int>{MAV_CMD_DO_SET_MODE} << "marker";
    QTest::newRow("plane on the ground: auto and arm, which starts it")
        << int(MAV_TYPE_FIXED_WING) << false << int(MAV_STATE_STANDBY) << QList<uint32_t>{planeAuto}
        << QList<int>{MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM} << "marker";
    // The refusal must come before anything is sent, so both lists are empty and the vehicle stays
    // armed.
    QTest::newRow("armed plane on the ground: nothing, and the user is told")
        << int(MAV_TYPE_FIXED_WING) << true << int(MAV_STATE_STANDBY) << QList<uint32_t>{} << QList<int>{}
        << "Unable to start mission: the fixed-wing vehicle is already armed. Disarm it and start the mission again.";
}

void APMFirmwarePluginGuidedTest::startMission()
{
    QFETCH(int, vehicleType);
    QFETCH(bool, armed);
    QFETCH(int, systemStatus);
    QFETCH(QList<uint32_t>, modes);
    QFETCH(QList<int>, commands);
    QFETCH(QString, message);
    QVERIFY(_vehicle.connect(MAV_TYPE(vehicleType), armed, MAV_STATE(systemStatus)));
    Vehicle* vehicle = _vehicle.vehicle();
    // What startMission sends depends on whether the vehicle is flying, and that state arrives by
    // message. Without this wait the flying copter could still be treated as one on the ground.
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->flying(), systemStatus == MAV_STATE_ACTIVE, TavTestWaits::arrivalMs);

    vehicle->startMission();

    QCOMPARE(_vehicle.commandsSoFar(), commands);
    QCOMPARE(ArduPilotGuidedVehicle::modesAskedFor(_vehicle.simulated()), modes);
    // Holds for every row: the vehicles that begin disarmed are armed on the way, and the others
    // are left armed.
    QVERIFY(vehicle->armed());
    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), message);
}

void APMFirmwarePluginGuidedTest::startMissionReportsAModeTheVehicleRefuses()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR));
    // Must be set before the mission is started, so that the very first command, the change to
    // Guided, is denied.
    _vehicle.simulated()->setCommandResult(MAV_CMD_DO_SET_MODE, MAV_RESULT_DENIED);

    _vehicle.vehicle()->startMission();

    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), QStringLiteral("Unable to start mission: Vehicle failed to change to Guided mode."));
    // The sequence stops at the refused mode: no arm command and no mission start go out after it.
    QCOMPARE(_vehicle.commandsSoFar(), QList<int>{MAV_CMD_DO_SET_MODE});
}

// Without a take-off altitude parameter the minimum is 10 m. The larger of request and minimum is
// used, so 1.5 becomes 10 and 30 stays 30; NaN stands for no request and gives the minimum.
void APMFirmwarePluginGuidedTest::takeoffGoesGuidedArmsAndClimbs_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<float>("expected");
    QTest::newRow("below the minimum climbs to the minimum") << 1.5 << 10.0f;
    QTest::newRow("above the minimum") << 30.0 << 30.0f;
    QTest::newRow("no altitude given") << std::nan("") << 10.0f;
}

void APMFirmwarePluginGuidedTest::takeoffGoesGuidedArmsAndClimbs()
{
    QFETCH(double, requested);
    QFETCH(float, expected);
    QVERIFY(_vehicle.connect(MAV_TYPE_HEXAROTOR));
    // Take-off is refused while the altitude is unknown, so the position has to be there first.
    QVERIFY(_vehicle.awaitPosition());

    _vehicle.vehicle()->guidedModeTakeoff(requested);

    // The comparison includes the order: Guided first, then arming, then the climb. The commands
    // arrive over the connection, so the list is polled until it is complete.
    QTRY_COMPARE_WITH_TIMEOUT(ArduPilotGuidedVehicle::distinctCommands(_vehicle.simulated()),
                              (QList<int>{MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_NAV_TAKEOFF}),
                              TavTestWaits::arrivalMs);
    QCOMPARE(ArduPilotGuidedVehicle::modesAskedFor(_vehicle.simulated()), QList<uint32_t>{copterGuided});
    const ArduPilotGuidedVehicle::SentCommand takeoff = ArduPilotGuidedVehicle::lastTakeoff(_vehicle.simulated());
    QCOMPARE(takeoff.command, int(MAV_CMD_NAV_TAKEOFF));
    // Param 7 of the take-off command carries the altitude.
    QCOMPARE(takeoff.param7, expected);
}

// The parameter is in centimetres and the request in metres: 250 becomes 2.5 m, which beats a
// request of 1.5 but not one of 30. A parameter of zero does not mean a minimum of zero; the 10 m
// default applies, so 1.5 gives 10.
void APMFirmwarePluginGuidedTest::takeoffHonoursThePilotTakeoffAltitude_data()
{
    QTest::addColumn<double>("pilotTakeoffCentimetres");
    QTest::addColumn<double>("requested");
    QTest::addColumn<float>("expected");
    QTest::newRow("pilot take-off altitude in centimetres") << 250.0 << 1.5 << 2.5f;
    QTest::newRow("higher request wins") << 250.0 << 30.0 << 30.0f;
    QTest::newRow("zero means the default") << 0.0 << 1.5 << 10.0f;
}

void APMFirmwarePluginGuidedTest::takeoffHonoursThePilotTakeoffAltitude()
{
    QFETCH(double, pilotTakeoffCentimetres);
    QFETCH(double, requested);
    QFETCH(float, expected);
    QVERIFY(_vehicle.connectWithParameters(MAV_TYPE_QUADROTOR, {{QStringLiteral("PILOT_TKOFF_ALT"), MAV_PARAM_TYPE_REAL32,
                                                          pilotTakeoffCentimetres}}));
    QVERIFY(_vehicle.awaitPosition());
    // Drops what was received while connecting, so the checks below see just what the take-off
    // sends.
    _vehicle.simulated()->clearReceivedMessages();

    _vehicle.vehicle()->guidedModeTakeoff(requested);

    QTRY_VERIFY_WITH_TIMEOUT(
        ArduPilotGuidedVehicle::distinctCommands(_vehicle.simulated()).contains(MAV_CMD_NAV_TAKEOFF),
        TavTestWaits::arrivalMs);
    QCOMPARE(ArduPilotGuidedVehicle::lastTakeoff(_vehicle.simulated()).param7, expected);
}

void APMFirmwarePluginGuidedTest::parametersGiveLimitsAndFlightTime()
{
    QVERIFY(_vehicle.connectWithParameters(MAV_TYPE_FIXED_WING,
                                   {{QStringLiteral("STAT_FLTTIME"), MAV_PARAM_TYPE_UINT32, 86399},
                                    {QStringLiteral("ARSPD_FBW_MIN"), MAV_PARAM_TYPE_INT16, 9},
                                    {QStringLiteral("ARSPD_FBW_MAX"), MAV_PARAM_TYPE_INT16, 22},
                                    {QStringLiteral("GRIP_ENABLE"), MAV_PARAM_TYPE_INT8, 1}}));
    Vehicle* vehicle = _vehicle.vehicle();

    // 86399 seconds are 23 hours, 59 minutes and 59 seconds, one second short of a day. Hours are
    // padded to four digits and are not split into days.
    QCOMPARE(_vehicle.plugin()->getHobbsMeter(vehicle), QStringLiteral("0023:59:59"));
    QVERIFY(_vehicle.plugin()->fixedWingAirSpeedLimitsAvailable(vehicle));
    // The airspeed limits are the two parameter values as they stand, without conversion, although
    // the parameters arrive as integers.
    QCOMPARE(vehicle->minimumEquivalentAirspeed(), 9.0);
    QCOMPARE(vehicle->maximumEquivalentAirspeed(), 22.0);
    QVERIFY(_vehicle.plugin()->hasGripper(vehicle));
}

void APMFirmwarePluginGuidedTest::takeoffWithoutPositionSendsNothing()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR));
    // The position is checked before anything else happens.
    _vehicle.vehicle()->altitudeAMSL()->setRawValue(std::nan(""));

    _vehicle.vehicle()->guidedModeTakeoff(20);

    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), QStringLiteral("Unable to takeoff, vehicle position not known."));
    // An empty list shows that the vehicle was neither switched to Guided nor armed before the
    // take-off was given up.
    QCOMPARE(_vehicle.commandsSoFar(), QList<int>());
}

void APMFirmwarePluginGuidedTest::takeoffIsRefusedForPlanes()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_FIXED_WING));
    // With a position known, the refusal below cannot be the one for a missing position.
    QVERIFY(_vehicle.awaitPosition());

    // Calls the plugin directly, so the refusal checked is the plugin's own and not one from the
    // vehicle object's method.
    _vehicle.plugin()->guidedModeTakeoff(_vehicle.vehicle(), 20);

    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), QStringLiteral("Vehicle does not support guided takeoff"));
    QCOMPARE(_vehicle.commandsSoFar(), QList<int>());
}

// Each row carries its action as a callable taking the vehicle, so one body serves them all. The
// argument of guidedModeRTL chooses between the plain return, mode 6, and the smart one, mode 21.
void APMFirmwarePluginGuidedTest::modeActionsSelectTheirModes_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<uint>("mode");
    QTest::newRow("pause brakes") << Action([](Vehicle* v) { v->pauseVehicle(); }) << uint(copterBrake);
    QTest::newRow("return") << Action([](Vehicle* v) { v->guidedModeRTL(false); }) << uint(copterRTL);
    QTest::newRow("smart return") << Action([](Vehicle* v) { v->guidedModeRTL(true); }) << uint(21);
    QTest::newRow("land") << Action([](Vehicle* v) { v->guidedModeLand(); }) << uint(copterLand);
}

void APMFirmwarePluginGuidedTest::modeActionsSelectTheirModes()
{
    QFETCH(Action, action);
    QFETCH(uint, mode);
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR));

    action(_vehicle.vehicle());

    // Waits for the mode the simulated vehicle has really taken on. The next check adds that it
    // was the one mode asked for, with no other on the way.
    QTRY_COMPARE_WITH_TIMEOUT(_vehicle.simulated()->state().customMode, mode, TavTestWaits::arrivalMs);
    QCOMPARE(ArduPilotGuidedVehicle::modesAskedFor(_vehicle.simulated()), QList<uint32_t>{mode});
    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), QStringLiteral("marker"));
}

void APMFirmwarePluginGuidedTest::altitudeChangeSendsLocalOffset()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR));
    QVERIFY(_vehicle.awaitPosition());

    // With false the vehicle is not paused first, so Guided is the single mode asked for at the
    // end.
    _vehicle.vehicle()->guidedModeChangeAltitude(10, false);

    QTRY_COMPARE_WITH_TIMEOUT(
        _vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).count(), 1,
        TavTestWaits::arrivalMs);
    mavlink_set_position_target_local_ned_t target;
    const mavlink_message_t message =
        _vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).first();
    mavlink_msg_set_position_target_local_ned_decode(&message, &target);
    // The frame is north-east-down, so z grows downwards and climbing 10 m is -10. As the frame is
    // also an offset from the current position, x stays 0.
    QCOMPARE(copied(target.z), -10.0f);
    QCOMPARE(copied(target.x), 0.0f);
    QCOMPARE(int(target.coordinate_frame), int(MAV_FRAME_LOCAL_OFFSET_NED));
    // A set bit tells the vehicle to ignore a field. 0xFFF8 leaves just the lowest three bits
    // clear, those of the x, y and z position, so velocity, acceleration and yaw are ignored.
    QCOMPARE(int(target.type_mask), 0xFFF8);
    QCOMPARE(int(target.target_system), int(ConnectedSimulatedVehicle::systemId));
    QCOMPARE(ArduPilotGuidedVehicle::modesAskedFor(_vehicle.simulated()), QList<uint32_t>{copterGuided});
}

void APMFirmwarePluginGuidedTest::smallAltitudeChangeOnlyPauses()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR));
    QVERIFY(_vehicle.awaitPosition());

    // Half a centimetre is too little to act on, but true still asks for the pause that comes
    // before the climb.
    _vehicle.vehicle()->guidedModeChangeAltitude(0.005, true);

    // Read without polling, so guidedModeChangeAltitude must not return before the vehicle is in
    // Brake.
    QCOMPARE(_vehicle.simulated()->state().customMode, copterBrake);
    QCOMPARE(_vehicle.commandsSoFar(), QList<int>{MAV_CMD_DO_SET_MODE});
    // Guided is missing here on purpose: the vehicle stays paused, and no position target follows.
    QCOMPARE(ArduPilotGuidedVehicle::modesAskedFor(_vehicle.simulated()), QList<uint32_t>{copterBrake});
    QVERIFY(_vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).isEmpty());
}

void APMFirmwarePluginGuidedTest::roverRefusesAltitudeChange()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_GROUND_ROVER));
    QVERIFY(_vehicle.awaitPosition());

    // A pause is asked for as well, yet no command may go out, so the refusal has to come before
    // the pause.
    _vehicle.vehicle()->guidedModeChangeAltitude(10, true);

    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), QStringLiteral("Change altitude not supported."));
    QCOMPARE(_vehicle.commandsSoFar(), QList<int>());
    QVERIFY(_vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).isEmpty());
}

// The last column counts the reposition commands sent by a second go-to, after the answer to the
// first is known. Accepted and unsupported settle the matter and set one flag each. Denied may
// have been about that one request, so it sets neither and the second go-to tries again.
void APMFirmwarePluginGuidedTest::gotoRepositionsUnlessUnsupported_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<int>("laterRepositions");
    QTest::newRow("accepted: reposition from then on") << int(MAV_RESULT_ACCEPTED) << true << false << 1;
    QTest::newRow("unsupported: never again") << int(MAV_RESULT_UNSUPPORTED) << false << true << 0;
    QTest::newRow("denied proves nothing") << int(MAV_RESULT_DENIED) << false << false << 1;
}

void APMFirmwarePluginGuidedTest::gotoRepositionsUnlessUnsupported()
{
    QFETCH(int, result);
    QFETCH(bool, accepted);
    QFETCH(bool, rejected);
    QFETCH(int, laterRepositions);
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR));
    QVERIFY(_vehicle.awaitPosition());
    _vehicle.simulated()->setCommandResult(MAV_CMD_DO_REPOSITION, MAV_RESULT(result));
    Vehicle* vehicle = _vehicle.vehicle();
    // A point 20 m east of the vehicle.
    const QGeoCoordinate target = vehicle->coordinate().atDistanceAndAzimuth(20, 90);
    // Counts in the messages the simulation currently holds, so the count starts again at zero
    // once they are cleared.
    const auto repositions = [this] {
        int count = 0;
        for (const ArduPilotGuidedVehicle::SentCommand& command : ArduPilotGuidedVehicle::commandsOf(_vehicle.simulated())) {
            count += command.command == MAV_CMD_DO_REPOSITION ? 1 : 0;
        }
        return count;
    };
    auto* instanceData = qobject_cast<APMFirmwarePluginInstanceData*>(vehicle->pluginInstanceData());
    QVERIFY(instanceData);
    // Has to be watching before the first go-to is sent, or the answer could slip by unrecorded.
    QSignalSpy receivedSpy(vehicle, &Vehicle::mavlinkMessageReceived);
    const auto repositionAnswered = [&receivedSpy] {
        for (const QList<QVariant>& arguments : receivedSpy) {
            const auto message = arguments.first().value<mavlink_message_t>();
            // Other commands, such as the mode change, are acknowledged too, so the answer must
            // name the reposition command.
            if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK &&
                mavlink_msg_command_ack_get_command(&message) == MAV_CMD_DO_REPOSITION) {
                return true;
            }
        }
        return false;
    };

    _vehicle.plugin()->guidedModeGotoLocation(vehicle, target);
    QTRY_COMPARE_WITH_TIMEOUT(repositions(), 1, TavTestWaits::arrivalMs);
    // Until the vehicle has answered, the go-to also switches to Guided.
    QCOMPARE(ArduPilotGuidedVehicle::modesAskedFor(_vehicle.simulated()), QList<uint32_t>{copterGuided});
    // The flags are set from the vehicle's answer. Compared any earlier, they would both still be
    // false, and the denied row would pass without proving anything.
    QTRY_VERIFY_WITH_TIMEOUT(repositionAnswered(), TavTestWaits::arrivalMs);
    QCOMPARE(instanceData->repositionAccepted, accepted);
    QCOMPARE(instanceData->repositionRejected, rejected);
    // From here on repositions() counts the second go-to alone.
    _vehicle.simulated()->clearReceivedMessages();

    _vehicle.plugin()->guidedModeGotoLocation(vehicle, target);
    // A command sent after the go-to arrives after anything the go-to sent.
    vehicle->guidedModeChangeEquivalentAirspeedMetersSecond(12);

    // Once the speed command is there, a count of zero means that no reposition was sent. Without
    // this wait the unsupported row could pass merely because nothing had arrived yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        ArduPilotGuidedVehicle::distinctCommands(_vehicle.simulated()).contains(MAV_CMD_DO_CHANGE_SPEED),
        TavTestWaits::arrivalMs);
    QCOMPARE(repositions(), laterRepositions);
}

void APMFirmwarePluginGuidedTest::airspeedChangeIsCommanded()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_FIXED_WING));

    _vehicle.vehicle()->guidedModeChangeEquivalentAirspeedMetersSecond(17.5);

    QTRY_COMPARE_WITH_TIMEOUT(ArduPilotGuidedVehicle::distinctCommands(_vehicle.simulated()),
                              QList<int>{MAV_CMD_DO_CHANGE_SPEED}, TavTestWaits::arrivalMs);
    // The wait above has shown that a speed command is among those received, so this loop makes at
    // least one comparison. Param 2 holds the speed, and 17.5 is exact as a float.
    for (const ArduPilotGuidedVehicle::SentCommand& command : ArduPilotGuidedVehicle::commandsOf(_vehicle.simulated())) {
        if (command.command == MAV_CMD_DO_CHANGE_SPEED) {
            QCOMPARE(command.param2, 17.5f);
        }
    }
}

// The steps build on each other: a report without a home position, the same again, one with home
// but without the position capability, and at last one that meets both conditions and is sent.
void APMFirmwarePluginGuidedTest::followMeNeedsHomeAndPositionThenReportsPosition()
{
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR));
    Vehicle* vehicle = _vehicle.vehicle();
    QVERIFY(!vehicle->homePosition().isValid());
    FollowMe::GCSMotionReport report;
    // Latitude and longitude are in units of 1e-7 degrees, so this is 47.3977420 north and
    // 8.5455940 east.
    report.latInt = 473977420;
    report.lonInt = 85455940;
    // Differs from the 500 m of the home position below, so the altitude in the sent message shows
    // which of the two was used.
    report.altMetersAMSL = 480;
    report.heading = 90.5;
    report.velocityX = 1.5;
    report.velocityY = -2;
    report.velocityZ = 0.25;
    const uint8_t position = FollowMe::EstimationPosition;

    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, position);
    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), QStringLiteral("Follow failed: Home position not set."));
    // Said once in the run; later reports without home are dropped quietly.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, position);
    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), QStringLiteral("marker"));

    mavlink_home_position_t home{};
    home.latitude = 473977000;
    home.longitude = 85455000;
    // Altitude in this message is in millimetres: 500000 is 500 m.
    home.altitude = 500000;
    _vehicle.connection().deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_HOME_POSITION, home);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->homePosition().isValid(), TavTestWaits::arrivalMs);

    // Home is known by now, but the capability flags hold velocity alone. A report needs position,
    // so this one is refused and nothing is sent.
    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, FollowMe::EstimationVelocity);
    QCOMPARE(ArduPilotGuidedVehicle::dialogText(),
             QStringLiteral("Follow failed: Ground station cannot provide required position information."));
    QVERIFY(_vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).isEmpty());

    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, position);

    QTRY_COMPARE_WITH_TIMEOUT(_vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).count(), 1,
                              TavTestWaits::arrivalMs);
    mavlink_global_position_int_t sent;
    const mavlink_message_t message =
        _vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).first();
    mavlink_msg_global_position_int_decode(&message, &sent);
    QCOMPARE(int(message.compid), int(MAV_COMP_ID_MISSIONPLANNER));
    QCOMPARE(copied(sent.lat), report.latInt);
    QCOMPARE(copied(sent.lon), report.lonInt);
    // ArduPilot follows at the altitude of home.
    QCOMPARE(copied(sent.alt), 500000);
    // Both heights are taken at home, so the altitude relative to it is zero.
    QCOMPARE(copied(sent.relative_alt), 0);
    // Speeds go out in centimetres per second, so 1.5 m/s becomes 150 and the sign of -2 is kept.
    // Heading goes out in hundredths of a degree: 90.5 becomes 9050.
    QCOMPARE(int(sent.vx), 150);
    QCOMPARE(int(sent.vy), -200);
    QCOMPARE(int(sent.vz), 25);
    QCOMPARE(int(sent.hdg), 9050);
}

void APMFirmwarePluginGuidedTest::modeTheVehicleDoesNotListIsRefusedAtOnce_data()
{
    QTest::addColumn<uint>("missingMode");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("take-off without GUIDED")
        << uint(COPTER_MODE_GUIDED) << Action([](Vehicle* v) { v->guidedModeTakeoff(10); })
        << QStringLiteral("Unable to takeoff: Vehicle failed to change to Guided mode.");
    QTest::newRow("start mission without GUIDED")
        << uint(COPTER_MODE_GUIDED) << Action([](Vehicle* v) { v->startMission(); })
        << QStringLiteral("Unable to start mission: Vehicle failed to change to Guided mode.");
    // Climbing with a pause fails at its first step, so the message is about the pause and not
    // about the altitude.
    QTest::newRow("pause before climbing without BRAKE")
        << uint(COPTER_MODE_BRAKE) << Action([](Vehicle* v) { v->guidedModeChangeAltitude(10, true); })
        << QStringLiteral("Unable to pause vehicle.");
}

// Asked for no mode, the vehicle cannot hold the action up.
void APMFirmwarePluginGuidedTest::modeTheVehicleDoesNotListIsRefusedAtOnce()
{
    QFETCH(uint, missingMode);
    QFETCH(Action, action);
    QFETCH(QString, message);
    // The vehicle lists the copter modes less the one the action needs, and starts in Stabilize, a
    // mode that none of the actions selects.
    QVERIFY(_vehicle.connectWithModes(MAV_TYPE_QUADROTOR, ArduPilotGuidedVehicle::ModesFromVehicle,
                              withoutMode(SimulatedArduPilotModes::copter(), missingMode),
                              COPTER_MODE_STABILIZE));

    action(_vehicle.vehicle());

    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), message);
    // No mode request went out, so there was no answer to wait for, and the vehicle is still in
    // the mode it started in.
    QCOMPARE(_vehicle.commandsSoFar(), QList<int>());
    QCOMPARE(_vehicle.simulated()->state().customMode, uint32_t(COPTER_MODE_STABILIZE));
}

TAV_REGISTER_APP_TEST(APMFirmwarePluginGuidedTest)
#include "APMFirmwarePluginGuidedTest.moc"
