/*
 * Supplies the plans, vehicle missions and checks that the mission controller tests share. A case
 * connects the simulated vehicle, may store a mission in its simulator, then starts a plan, which
 * also sets _mission for the helpers that edit or read it. The plan lasts for one case or data
 * row, while the vehicle may serve several. The _build helpers expect a freshly started plan,
 * since they insert at fixed indexes.
 */
#include "MissionControllerVehicleFixture.h"

#include "CameraSection.h"
#include "FixedWingLandingComplexItem.h"
#include "MissionController.h"
#include "MissionManager.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "SimpleMissionItem.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QSignalSpy>
#include <QTest>

// Altitude 0 makes the home a full position, while the two points below have latitude and
// longitude only. The landing lies due north of the home, 0.0123 degrees or about 1.4 km away.
const QGeoCoordinate MissionControllerVehicleFixture::plannedHome(47.3977, 8.5456, 0);
const QGeoCoordinate MissionControllerVehicleFixture::landingPoint(47.41, 8.5456);
const QGeoCoordinate MissionControllerVehicleFixture::approachPoint(47.399, 8.5466);
const char* const MissionControllerVehicleFixture::cameraAndLandingFile =
    ":/fixtures/CameraSectionAndLanding.waypoints";

QGeoCoordinate MissionControllerVehicleFixture::north(int metres)
{
    // Azimuth 0 is true north and a negative distance goes south, so north(-20) lies 20 m south of
    // the home.
    return plannedHome.atDistanceAndAzimuth(metres, 0);
}

QList<mavlink_mission_item_int_t> MissionControllerVehicleFixture::vehicleMission(MAV_AUTOPILOT autopilot, int waypoints,
                                                                                   int firstCommand)
{
    QList<mavlink_mission_item_int_t> items;
    // ArduPilot's list gets one extra item in front. Two waypoints give three items at -20, 0 and
    // 20 m for ArduPilot, but two items at 0 and 20 m for PX4.
    const int firstWaypoint = autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA ? 1 : 0;
    for (int index = 0; index < waypoints + firstWaypoint; ++index) {
        const QGeoCoordinate coordinate = north(20 * (index - firstWaypoint));
        // The braces zero the fields that are not set below, the four parameters among them.
        mavlink_mission_item_int_t item{};
        item.seq = static_cast<uint16_t>(index);
        // The home's altitude counts from sea level, a waypoint's from the home.
        item.frame = index < firstWaypoint ? MAV_FRAME_GLOBAL : MAV_FRAME_GLOBAL_RELATIVE_ALT;
        // firstCommand goes to the first item of the route, which is item 1 for ArduPilot, and not
        // to its home.
        item.command = index == firstWaypoint ? firstCommand : MAV_CMD_NAV_WAYPOINT;
        // Degrees travel as integers of 1e-7 degree, so 47.3977 becomes about 473977000. The cast
        // cuts off less than one unit, about 1 cm, which is why positions are compared with a
        // tolerance.
        item.x = static_cast<int32_t>(coordinate.latitude() * missionDegreesToE7);
        item.y = static_cast<int32_t>(coordinate.longitude() * missionDegreesToE7);
        item.z = 30;
        item.autocontinue = 1;
        item.mission_type = MAV_MISSION_TYPE_MISSION;
        items.append(item);
    }
    return items;
}

// The main window shows what the user is told, a refused save among it.
void MissionControllerVehicleFixture::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

void MissionControllerVehicleFixture::cleanup()
{
    // _mission points into the plan and owns nothing, so it is cleared together with it. Qt Test
    // calls this after each data row too.
    _mission = nullptr;
    _plan.reset();
    // A failed case may have left the vehicle in any state.
    if (QTest::currentTestFailed()) {
        QVERIFY(_vehicle.close());
    }
}

void MissionControllerVehicleFixture::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

void MissionControllerVehicleFixture::_startPlan(MAV_AUTOPILOT autopilot, bool flyView)
{
    // A second call within a case destroys the earlier plan, and with it whatever was taken from
    // its controller.
    _plan = PlanItemTestPlan::create(autopilot, MAV_TYPE_QUADROTOR);
    _plan->setFlyView(flyView);
    _plan->start();
    _mission = _plan->missionController();
}

bool MissionControllerVehicleFixture::_showVehicleMission(MAV_AUTOPILOT autopilot, int waypoints, bool flyView)
{
    // The simulator needs its items before the read starts, and the spy has to exist before
    // loadFromVehicle() so that the signal is not missed.
    _simulated()->setItems(MAV_MISSION_TYPE_MISSION, vehicleMission(autopilot, waypoints, MAV_CMD_NAV_WAYPOINT));
    _startPlan(autopilot, flyView);
    QSignalSpy newItemsSpy(_mission, &MissionController::newItemsFromVehicle);
    _mission->loadFromVehicle();
    // The extra item is the settings item at index 0. ArduPilot's home adds none, so two waypoints
    // make three visual items with either autopilot. A timeout returns false.
    return newItemsSpy.wait(transferWaitMsecs) && _mission->visualItems()->count() == waypoints + 1;
}

void MissionControllerVehicleFixture::_sendHeartbeatMode(uint32_t customMode, bool armed)
{
    // Changes a copy of the current state, so the other fields keep their values. The vehicle
    // hears the heartbeat later: a caller has to wait for the new mode.
    SimulatedVehicleState state = _connection.simulated()->state();
    state.customMode = customMode;
    state.armed = armed;
    _connection.simulated()->setState(state);
    _connection.simulated()->sendHeartbeat();
}

// A planned home and one waypoint, left dirty by the edit.
void MissionControllerVehicleFixture::_buildEditedPlan()
{
    _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(plannedHome);
    _mission->insertSimpleMissionItem(north(100), 1);
}

void MissionControllerVehicleFixture::_buildFullMission()
{
    _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(plannedHome);
    // The indexes build on each other: take-off 1, waypoint 2, speed change 3, waypoint 4, jump 5,
    // waypoint 6.
    _mission->insertTakeoffItem(plannedHome, 1);
    _mission->insertSimpleMissionItem(north(100), 2);
    auto* speed = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(150), 3));
    speed->setCommand(MAV_CMD_DO_CHANGE_SPEED);
    speed->missionItem().setParam2(7.5);
    _mission->insertSimpleMissionItem(north(200), 4);
    auto* jump = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(250), 5));
    jump->setCommand(MAV_CMD_DO_JUMP);
    // For a jump, parameter 1 is the target's sequence number and parameter 2 the repeat count. An
    // item added or removed earlier in the list shifts what the 3 refers to.
    jump->missionItem().setParam1(3);
    jump->missionItem().setParam2(2);
    _mission->insertSimpleMissionItem(north(300), 6);
}

void MissionControllerVehicleFixture::_buildCameraAndLanding()
{
    _mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(plannedHome);
    auto* waypoint = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(100), 1));
    auto* section = qobject_cast<CameraSection*>(waypoint->cameraSection());
    section->setSpecifyCameraMode(true);
    section->cameraMode()->setRawValue(2);
    section->setSpecifyGimbal(true);
    section->gimbalPitch()->setRawValue(-90);
    section->cameraAction()->setRawValue(CameraSection::TakePhotoIntervalDistance);
    section->cameraPhotoIntervalDistance()->setRawValue(25);

    // The index -1 appends the landing, which _verifyCameraAndLanding() then expects at index 2.
    auto* landing = qobject_cast<FixedWingLandingComplexItem*>(
        _mission->insertComplexMissionItem(QLatin1String(FixedWingLandingComplexItem::name), landingPoint, -1));
    landing->setWizardMode(false);
    landing->setLandingCoordinate(landingPoint);
    landing->setFinalApproachCoordinate(approachPoint);
}

void MissionControllerVehicleFixture::_verifyCameraAndLanding(bool cameraStops)
{
    // A failed check returns from this helper alone, so a caller that goes on has to ask
    // QTest::currentTestFailed().
    QmlObjectListModel* items = _mission->visualItems();
    QCOMPARE(items->count(), 3);
    auto* waypoint = items->value<SimpleMissionItem>(1);
    QVERIFY(waypoint);
    QCOMPARE(waypoint->command(), int(MAV_CMD_NAV_WAYPOINT));
    auto* section = qobject_cast<CameraSection*>(waypoint->cameraSection());
    QVERIFY(section->settingsSpecified());
    QVERIFY(section->specifyCameraMode());
    QCOMPARE(section->cameraMode()->rawValue().toInt(), 2);
    QVERIFY(section->specifyGimbal());
    QCOMPARE(section->gimbalPitch()->rawValue().toDouble(), -90.0);
    QCOMPARE(section->gimbalYaw()->rawValue().toDouble(), 0.0);
    QCOMPARE(section->cameraAction()->rawValue().toInt(), int(CameraSection::TakePhotoIntervalDistance));
    QCOMPARE(section->cameraPhotoIntervalDistance()->rawValue().toDouble(), 25.0);

    auto* landing = items->value<FixedWingLandingComplexItem>(2);
    QVERIFY(landing);
    // The camera section's commands take sequence numbers after the waypoint's own, so the landing
    // follows the last of them.
    QCOMPARE(landing->sequenceNumber(), waypoint->lastSequenceNumber() + 1);
    QVERIFY(landing->finalApproachCoordinate().distanceTo(approachPoint) < 0.05);
    QVERIFY(landing->landingCoordinate().distanceTo(landingPoint) < 0.05);
    // _buildCameraAndLanding() sets neither the loiter values nor the altitudes checked here: for
    // a plan built by it they are the landing item's defaults.
    QCOMPARE(landing->loiterRadius()->rawValue().toDouble(), 75.0);
    QVERIFY(landing->loiterClockwise()->rawValue().toBool());
    QVERIFY(landing->useLoiterToAlt()->rawValue().toBool());
    QCOMPARE(landing->finalApproachAltitude()->rawValue().toDouble(), 40.0);
    QCOMPARE(landing->landingAltitude()->rawValue().toDouble(), 0.0);
    QVERIFY(landing->altitudesAreRelative());
    QCOMPARE(landing->stopTakingPhotos()->rawValue().toBool(), cameraStops);
    QCOMPARE(landing->stopTakingVideo()->rawValue().toBool(), cameraStops);
    QVERIFY(!landing->dirty());
}

MissionManager* MissionControllerVehicleFixture::_manager() const
{
    return _connection.vehicle()->missionManager();
}

SimulatedMissionHandler* MissionControllerVehicleFixture::_simulated() const
{
    return _connection.simulated()->missionHandler();
}
