/*
 * Checks which planned home a mission read leaves, how PX4 answers an upload without a required
 * landing, and what the check before sending reports. An online case connects a new vehicle, since
 * it changes the home, parameters or mode that a later case would otherwise inherit. It prepares
 * the simulator first, then starts a plan and reads, sends or asks through the controller. Results
 * arrive over the link, so spies are set up before the action and states are polled until they
 * arrive.
 */
#include "MissionController.h"

#include "AppSettings.h"
#include "FirmwarePlugin.h"
#include "MissionControllerVehicleFixture.h"
#include "MissionManager.h"
#include "MissionSettingsItem.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedParameterHandler.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// These settings belong to the application and not to a plan, so what a case writes here reaches
// beyond its own plan object.
AppSettings* vehicleAppSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

} // namespace

// The mission controller with a vehicle: the planned home and take-off
// point a read from the vehicle leaves, and what the vehicle requires of a
// mission before it takes or flies it.
class MissionControllerVehicleHomeTest : public MissionControllerVehicleFixture
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows of a case by name: the slot ending in _data runs first and fills the
    // table that QFETCH reads.
    void arduPilotHomeBecomesThePlannedHome_data();
    void arduPilotHomeBecomesThePlannedHome();
    void px4ReadTakesTheVehicleHome_data();
    void px4ReadTakesTheVehicleHome();
    void px4HomeAfterTheReadFillsAnEmptyTakeOffPoint_data();
    void px4HomeAfterTheReadFillsAnEmptyTakeOffPoint();
    void px4RequiringALandingFliesOnlyARouteWithOne_data();
    void px4RequiringALandingFliesOnlyARouteWithOne();
    void sendToVehiclePreCheckOrder_data();
    void sendToVehiclePreCheckOrder();
};

void MissionControllerVehicleHomeTest::arduPilotHomeBecomesThePlannedHome_data()
{
    QTest::addColumn<bool>("homeKnown");

    QTest::newRow("home known") << true;
    QTest::newRow("home at (0, 0)") << false;
}

// Item 0 of ArduPilot's mission is its home, not an editor item; a vehicle
// that knows no home reports (0, 0), which is not taken.
void MissionControllerVehicleHomeTest::arduPilotHomeBecomesThePlannedHome()
{
    QFETCH(bool, homeKnown);

    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA, Reuse::Never));
    QList<mavlink_mission_item_int_t> items = vehicleMission(MAV_AUTOPILOT_ARDUPILOTMEGA, 2, MAV_CMD_NAV_WAYPOINT);
    // 500 m south is far from both the plan's own home and the 20 m south that vehicleMission()
    // gives item 0, so the 5 cm check below can tell which one was taken.
    const QGeoCoordinate vehicleHome = plannedHome.atDistanceAndAzimuth(500, 180);
    // Overwrites the position of item 0 only. The two waypoints behind it stay at 0 and 20 m.
    items[0].x = homeKnown ? static_cast<int32_t>(vehicleHome.latitude() * missionDegreesToE7) : 0;
    items[0].y = homeKnown ? static_cast<int32_t>(vehicleHome.longitude() * missionDegreesToE7) : 0;
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, items);
    _startPlan(MAV_AUTOPILOT_ARDUPILOTMEGA, false);
    // The plan gets a different home before the read, so the result shows whether the read
    // replaced it.
    _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(plannedHome);

    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->loadFromVehicle();
    QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    // The vehicle's three items are its home and two waypoints. The home goes into the settings
    // item at index 0, so there are three visual items as well; a home shown as an item of its own
    // would make four.
    QCOMPARE(_mission->missionItemCount(), 3);
    QCOMPARE(_mission->visualItems()->count(), 3);
    const QGeoCoordinate home = _mission->plannedHomePosition();
    if (homeKnown) {
        QVERIFY(home.distanceTo(vehicleHome) < 0.05);
    } else {
        // The home set before the read is gone too: unlike with PX4, the plan does not fall back
        // to it.
        QVERIFY(!home.isValid());
    }
    // The first item after the settings item has to be the first waypoint, which lies on
    // plannedHome, and not ArduPilot's home.
    QVERIFY(_mission->visualItems()->value<VisualMissionItem>(1)->coordinate().distanceTo(north(0)) < 0.01);
}

void MissionControllerVehicleHomeTest::px4ReadTakesTheVehicleHome_data()
{
    QTest::addColumn<bool>("vehicleHomeKnown");
    QTest::addColumn<bool>("planHomeSet");

    QTest::newRow("neither home") << false << false;
    QTest::newRow("the plan's home kept") << false << true;
    QTest::newRow("the vehicle's home taken") << true << true;
}

// PX4 keeps no home in its mission: a route read from it takes the
// vehicle's home position, or keeps the one the plan had.
void MissionControllerVehicleHomeTest::px4ReadTakesTheVehicleHome()
{
    QFETCH(bool, vehicleHomeKnown);
    QFETCH(bool, planHomeSet);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, Reuse::Never));
    SimulatedVehicle* simulated = _connection.simulated();
    const QGeoCoordinate vehicleHome = plannedHome.atDistanceAndAzimuth(500, 180);
    // The home message is switched on just until the vehicle has a valid home, then off again, so
    // the home is known before the read and no further one is asked for during it.
    if (vehicleHomeKnown) {
        SimulatedVehicleState state = simulated->state();
        state.homeLatitude = vehicleHome.latitude();
        state.homeLongitude = vehicleHome.longitude();
        simulated->setState(state);
        QVERIFY(simulated->setTelemetryRate(MAVLINK_MSG_ID_HOME_POSITION, 1));
        QTRY_VERIFY_WITH_TIMEOUT(_connection.vehicle()->homePosition().isValid(), TavTestWaits::arrivalMs);
        QVERIFY(simulated->setTelemetryRate(MAVLINK_MSG_ID_HOME_POSITION, 0));
    }
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(MAV_AUTOPILOT_PX4, 2, MAV_CMD_NAV_WAYPOINT));
    _startPlan(MAV_AUTOPILOT_PX4, false);
    if (planHomeSet) {
        _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(plannedHome);
    }

    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->loadFromVehicle();
    QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    // PX4's two items are both waypoints, and the settings item makes the third.
    QCOMPARE(_mission->visualItems()->count(), 3);
    const QGeoCoordinate home = _mission->plannedHomePosition();
    // In these rows a home is expected exactly where the plan had one. A row with a vehicle home
    // but no plan home would need an expectation of its own.
    QCOMPARE(home.isValid(), planHomeSet);
    if (planHomeSet) {
        // With both homes known the vehicle's wins, 500 m from the plan's; with the plan's alone,
        // that one stays.
        QVERIFY(home.distanceTo(vehicleHomeKnown ? vehicleHome : plannedHome) < 0.05);
    }
    QVERIFY(_mission->visualItems()->value<VisualMissionItem>(1)->coordinate().distanceTo(north(0)) < 0.01);
}

void MissionControllerVehicleHomeTest::px4HomeAfterTheReadFillsAnEmptyTakeOffPoint_data()
{
    // What comes between the read and the vehicle's home.
    QTest::addColumn<QString>("meanwhile");
    // True where the vehicle's home has to end up as the planned home.
    QTest::addColumn<bool>("filled");
    // The command of the route's first item.
    QTest::addColumn<int>("firstCommand");

    const int waypoint = MAV_CMD_NAV_WAYPOINT;
    const int takeoff = MAV_CMD_NAV_TAKEOFF;
    QTest::newRow("nothing: the home fills the take-off point") << "nothing" << true << waypoint;
    QTest::newRow("a home at (0, 0) first, which is none") << "home at (0, 0)" << true << waypoint;
    QTest::newRow("the pilot's take-off point is kept") << "take-off point set" << false << waypoint;
    QTest::newRow("a route replaced takes no home of the read") << "route replaced" << false << waypoint;
    QTest::newRow("take-off first, a home at (0, 0) before the read, which is none")
        << "home at (0, 0) before the read" << true << takeoff;
}

// PX4 without a fix when it connected sends its home only later, and a
// relay may tell (0, 0) before it: a read before the home leaves the
// take-off point empty (nor does a save hold one), which the home then
// fills, whatever item the route starts with.
void MissionControllerVehicleHomeTest::px4HomeAfterTheReadFillsAnEmptyTakeOffPoint()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, filled);
    QFETCH(int, firstCommand);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, Reuse::Never));
    SimulatedVehicle* simulated = _connection.simulated();
    Vehicle* vehicle = _connection.vehicle();
    // Waits until the vehicle has heard this home, which it may take for none.
    const auto sendHome = [simulated, vehicle](const QGeoCoordinate& home) {
        // Only the home in the simulator's state changes. A check that fails in here leaves the
        // lambda and not the test case.
        SimulatedVehicleState state = simulated->state();
        state.homeLatitude = home.latitude();
        state.homeLongitude = home.longitude();
        simulated->setState(state);
        // Declared before the listening object and so destroyed after it: the connection has ended
        // by the time this variable, which the slot holds by reference, goes away.
        bool heard = false;
        // Goes with the lambda, whichever way it returns.
        QObject listening;
        QObject::connect(
            vehicle, &Vehicle::mavlinkMessageReceived, &listening, [&heard, home](const mavlink_message_t& message) {
                if (message.msgid != MAVLINK_MSG_ID_HOME_POSITION) {
                    return;
                }
                // The raw message is examined because the vehicle's home cannot be waited for in
                // each row: after (0, 0) it stays invalid, as if nothing had come.
                mavlink_home_position_t told;
                mavlink_msg_home_position_decode(&message, &told);
                // Compares whole units of 1e-7 degree, so a message with another home does not
                // count. Once set, the flag stays set whatever follows.
                heard = heard || (told.latitude == qRound(home.latitude() * missionDegreesToE7) &&
                                  told.longitude == qRound(home.longitude() * missionDegreesToE7));
            });
        QVERIFY(simulated->setTelemetryRate(MAVLINK_MSG_ID_HOME_POSITION, 1));
        QTRY_VERIFY_WITH_TIMEOUT(heard, TavTestWaits::arrivalMs);
        QVERIFY(simulated->setTelemetryRate(MAVLINK_MSG_ID_HOME_POSITION, 0));
    };
    if (meanwhile == QLatin1String("home at (0, 0) before the read")) {
        sendHome(QGeoCoordinate(0, 0));
        // The lambda's checks return only from the lambda, so the case has to stop itself here.
        if (QTest::currentTestFailed()) {
            return;
        }
        // The vehicle has heard (0, 0) by now and still has no home, so the read below starts
        // without one.
        QVERIFY(!vehicle->homePosition().isValid());
    }
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(MAV_AUTOPILOT_PX4, 2, firstCommand));
    _startPlan(MAV_AUTOPILOT_PX4, false);
    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->loadFromVehicle();
    QVERIFY(newItemsSpy.wait(transferWaitMsecs));
    // Index 0 is the settings item, so the route's first command is found at index 1.
    QCOMPARE(_mission->visualItems()->value<SimpleMissionItem>(1)->command(), firstCommand);
    // The state the later home relies on: the route is there, its take-off point is empty, and
    // reading it has not counted as an edit.
    QVERIFY(!_mission->plannedHomePosition().isValid());
    QVERIFY(!_mission->dirty());
    const QJsonObject savedMission = _plan->saveToJson().object()[QStringLiteral("mission")].toObject();
    const QJsonArray savedHome = savedMission[QStringLiteral("plannedHomePosition")].toArray();
    // A missing or non-numeric entry reads as 0 too, so an absent position fails here as (0, 0)
    // does. The saved array is printed on failure.
    QVERIFY2(!(savedHome.at(0).toDouble() == 0 && savedHome.at(1).toDouble() == 0),
             qPrintable(QJsonDocument(savedHome).toJson(QJsonDocument::Compact)));
    // Set up after the read, so it counts only homes taken from here on.
    QSignalSpy takenSpy(_mission, &MissionController::plannedHomeTakenFromVehicle);

    // Stays invalid unless the pilot's point is set below, which is how the row with the replaced
    // route expects no home at all.
    QGeoCoordinate expected;
    if (meanwhile == QLatin1String("home at (0, 0)")) {
        sendHome(QGeoCoordinate(0, 0));
        // sendHome() has returned, so the message has arrived and was not taken for a take-off
        // point.
        QVERIFY(!_mission->plannedHomePosition().isValid());
    } else if (meanwhile == QLatin1String("take-off point set")) {
        _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(plannedHome);
        expected = plannedHome;
    } else if (meanwhile == QLatin1String("route replaced")) {
        // Removing the route leaves the settings item alone. A home that comes later must not be
        // filled in on behalf of the read that is gone.
        _plan->removeAll();
        QCOMPARE(_mission->visualItems()->count(), 1);
    }
    const QGeoCoordinate vehicleHome = plannedHome.atDistanceAndAzimuth(500, 180);
    // The real home is sent in each row, also where the plan must ignore it, since only then does
    // an unchanged plan prove anything.
    sendHome(vehicleHome);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Hearing the message is not yet having the home: this waits until the vehicle reports the
    // point 500 m south. The plan is checked right afterwards with no wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->homePosition().isValid() &&
                                 vehicle->homePosition().distanceTo(vehicleHome) < 0.05,
                             TavTestWaits::arrivalMs);

    const QGeoCoordinate home = _mission->plannedHomePosition();
    if (filled) {
        QVERIFY(home.isValid() && home.distanceTo(vehicleHome) < 0.05);
        // One signal for one home: the (0, 0) sent earlier in some rows must not have raised it.
        QCOMPARE(takenSpy.count(), 1);
        // The route is still the vehicle's.
        QVERIFY(!_mission->dirty());
    } else {
        // Validity is compared first, and the distance only where a home is expected, since an
        // invalid coordinate has none to measure.
        QCOMPARE(home.isValid(), expected.isValid());
        QVERIFY(!expected.isValid() || home.distanceTo(expected) < 0.05);
        QCOMPARE(takenSpy.count(), 0);
    }
}

void MissionControllerVehicleHomeTest::px4RequiringALandingFliesOnlyARouteWithOne_data()
{
    // MIS_TKO_LAND_REQ: 2, a fixed-wing's default, requires a landing.
    QTest::addColumn<double>("requirement");
    // The route file holding a fixed-wing landing pattern, else waypoints alone.
    QTest::addColumn<bool>("withLanding");
    // Tells whether the vehicle announces its refusal. The transfer itself has to succeed in each
    // row.
    QTest::addColumn<bool>("rejected");

    QTest::newRow("waypoints alone, a landing required: rejected") << 2.0 << false << true;
    QTest::newRow("route file with a fixed-wing landing pattern: flown") << 2.0 << true << false;
    QTest::newRow("waypoints alone, no landing required: flown") << 0.0 << false << false;
}

// PX4 takes such an upload whole, then tells that it will not fly it.
void MissionControllerVehicleHomeTest::px4RequiringALandingFliesOnlyARouteWithOne()
{
    QFETCH(double, requirement);
    QFETCH(bool, withLanding);
    QFETCH(bool, rejected);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, Reuse::Never));
    Vehicle* vehicle = _connection.vehicle();
    // The parameter goes to the simulator, before the upload that it judges.
    _connection.simulated()->parameterHandler()->addParameter(
        {QStringLiteral("MIS_TKO_LAND_REQ"), MAV_PARAM_TYPE_INT32, requirement});
    _startPlan(MAV_AUTOPILOT_PX4, false);
    if (withLanding) {
        QVERIFY(_plan->loadFromFile(QLatin1String(cameraAndLandingFile)));
    } else {
        // This plan has a home and one waypoint, hence no landing.
        _buildEditedPlan();
    }
    // Both spies start before the upload. The refusal is a text message separate from the
    // transfer's result, so each needs its own.
    QSignalSpy textSpy(vehicle, &Vehicle::textMessageReceived);
    QSignalSpy sendSpy(_manager(), &PlanManager::sendComplete);
    _mission->sendToVehicle();
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    // The flag has to be false for the refused mission as well, as the upload was complete.
    QVERIFY(!sendSpy.last().first().toBool());
    // A rejection comes right after the acknowledgement.
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));

    QStringList texts;
    for (const QList<QVariant>& text : textSpy) {
        // The fourth argument of the signal carries the text.
        texts << text.at(3).toString();
    }
    // Checked in both directions: the text must come when the mission is refused and must be
    // absent otherwise.
    QCOMPARE(texts.contains(QLatin1String(SimulatedMissionHandler::landingRequiredText)), rejected);
    // Reads back what the simulator holds, which shows that a refused mission was stored all the
    // same and that the landing pattern arrived as a real landing command.
    const QList<mavlink_mission_item_int_t> held = _simulated()->items(MAV_MISSION_TYPE_MISSION);
    const bool lands = std::any_of(held.cbegin(), held.cend(), [](const mavlink_mission_item_int_t& item) {
        return item.command == MAV_CMD_NAV_LAND;
    });
    QCOMPARE(lands, withLanding);
}

void MissionControllerVehicleHomeTest::sendToVehiclePreCheckOrder_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("missionMode");
    QTest::addColumn<int>("planFirmware");
    QTest::addColumn<int>("planVehicleType");
    QTest::addColumn<int>("expected");

    const int px4 = MAV_AUTOPILOT_PX4;
    const int arduPilot = MAV_AUTOPILOT_ARDUPILOTMEGA;
    const int quad = MAV_TYPE_QUADROTOR;
    const int plane = MAV_TYPE_FIXED_WING;
    QTest::newRow("no vehicle") << false << false << false << px4 << quad
                                << int(MissionController::SendToVehiclePreCheckStateNoActiveVehicle);
    // Two reasons apply at once here, and the running mission has to be reported ahead of the
    // firmware mismatch.
    QTest::newRow("flying its mission, other firmware")
        << true << true << true << arduPilot << quad << int(MissionController::SendToVehiclePreCheckStateActiveMission);
    // Being armed does not count as flying the mission: in another mode the mismatch is what
    // remains to report.
    QTest::newRow("armed in another mode, other firmware")
        << true << true << false << arduPilot << quad
        << int(MissionController::SendToVehiclePreCheckStateFirwmareVehicleMismatch);
    // The mission mode alone does not count either while the vehicle is disarmed, so the
    // difference between plane and multi-rotor shows.
    QTest::newRow("disarmed in the mission mode, other class")
        << true << false << true << px4 << plane
        << int(MissionController::SendToVehiclePreCheckStateFirwmareVehicleMismatch);
    // A hexarotor plan suits the quadrotor, as types are compared by class and not one by one.
    QTest::newRow("other multi-rotor type") << true << false << true << px4 << int(MAV_TYPE_HEXAROTOR)
                                            << int(MissionController::SendToVehiclePreCheckStateOk);
    QTest::newRow("armed in another mode, matching")
        << true << true << false << px4 << quad << int(MissionController::SendToVehiclePreCheckStateOk);
}

void MissionControllerVehicleHomeTest::sendToVehiclePreCheckOrder()
{
    QFETCH(bool, online);
    QFETCH(bool, armed);
    QFETCH(bool, missionMode);
    QFETCH(int, planFirmware);
    QFETCH(int, planVehicleType);
    QFETCH(int, expected);

    // The offline row has to close the vehicle, because the fixture may still hold one from an
    // earlier case.
    if (online) {
        QVERIFY(_connect(MAV_AUTOPILOT_PX4, Reuse::Never));
        _sendHeartbeatMode(missionMode ? px4AutoMissionMode : px4PositionMode, armed);
        Vehicle* vehicle = _connection.vehicle();
        // The check before sending looks at the vehicle's present state, so both the arming and
        // the mode must have arrived first. The mode is compared as a yes or no: position mode
        // only has to differ from the mission mode.
        QTRY_COMPARE_WITH_TIMEOUT(vehicle->armed(), armed, TavTestWaits::arrivalMs);
        QTRY_COMPARE_WITH_TIMEOUT(vehicle->flightMode() == vehicle->firmwarePlugin()->missionFlightMode(), missionMode,
                                  TavTestWaits::arrivalMs);
    } else {
        QVERIFY(_vehicle.close());
    }
    _startPlan(MAV_AUTOPILOT_PX4, false);
    // After the start, which may follow the vehicle: the plan is edited for this one.
    vehicleAppSettings()->offlineEditingFirmwareClass()->setRawValue(planFirmware);
    vehicleAppSettings()->offlineEditingVehicleClass()->setRawValue(planVehicleType);
    // This is the vehicle the plan is edited for and not the connected one: in the ArduPilot rows
    // it has to report ArduPilot while the connected vehicle is PX4. The new setting may take a
    // moment to get there.
    QTRY_COMPARE_WITH_TIMEOUT(_plan->controllerVehicle()->firmwareType(), planFirmware, TavTestWaits::arrivalMs);

    QCOMPARE(int(_mission->sendToVehiclePreCheck()), expected);
}

// The test class is declared in this source file, so its generated moc code has to be included at
// the end, after the class.
TAV_REGISTER_APP_TEST(MissionControllerVehicleHomeTest)

#include "MissionControllerVehicleHomeTest.moc"
