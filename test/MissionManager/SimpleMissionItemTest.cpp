/*
 * Checks the simple mission item inside a real plan controller. A case creates a plan for one
 * firmware and vehicle type, makes an item by hand or as a waypoint of the plan, changes it, and
 * compares the MAVLink fields, the signals and the editor's lists with what it expects. A method
 * ending in _data fills the rows for the method it is named after, which Qt Test runs once per
 * row. The cases share one local elevation server, started before the first and stopped after the
 * last; what a case needs from it is registered before the item asks for a height.
 */
#include "SimpleMissionItem.h"

#include "AppSettings.h"
#include "CameraSection.h"
#include "ElevationTestService.h"
#include "MissionFlightStatus.h"
#include "PlanItemTestPlan.h"
#include "SettingsManager.h"
#include "SpeedSection.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TerrainAtCoordinateBatchManager.h"
#include "TestHttpServer.h"
#include "Vehicle.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <limits>

using AltMode = TavrionQmlGlobal::AltMode;

namespace {

// NaN compares unequal even to itself, so results that may be NaN are checked with std::isnan or
// Tav::fuzzyCompare.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Has no altitude. QGeoCoordinate compares altitudes too, so an item's coordinate equal to this
// one carries none either.
const QGeoCoordinate here(47.1005, 8.5005);

// Keeps the model's order, so a comparison of the names also fails when the editor would show the
// fields in another order.
QStringList factNames(QmlObjectListModel* facts)
{
    QStringList names;
    for (int index = 0; index < facts->count(); ++index) {
        names.append(facts->value<Fact>(index)->name());
    }
    return names;
}

// A copy of the seven values, to be taken before an operation and compared with a second copy
// after it.
QList<double> paramValues(const MissionItem& item)
{
    return {item.param1(), item.param2(), item.param3(), item.param4(),
            item.param5(), item.param6(), item.param7()};
}

} // namespace

// The waypoint and command item: command defaults, altitude modes, the
// editor's fact lists, sections and files, on PX4 and ArduPilot plans.
class SimpleMissionItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void newWaypointTakesDefaultAltitude();
    void newItemsTakeThePlanAltitudeMode();
    void itemFromMissionItem();
    void commandChangeSetsDefaults_data();
    void commandChangeSetsDefaults();
    void commandWithoutCoordinateAndBackTakesMapCentreHint();
    void altitudeModes_data();
    void altitudeModes();
    void calcAboveTerrainWaitsForTheHeight();
    void failedTerrainHeightIsLeftToThePlan();
    void factLists_data();
    void factLists();
    void frameOrAutoContinueForceRawEditing_data();
    void frameOrAutoContinueForceRawEditing();
    void rawEditOnAndOffLeavesValues();
    void sharedMetaDataNamesCommandsAndFrames();
    void saveWritesSpeedItemAfterWaypoint();
    void speedSwitchedOffLeavesTheItemWithNoSpeed();
    void saveLoadRoundTrip_data();
    void saveLoadRoundTrip();
    void terrainFrameLoadsAsTerrainFrame();
    void loadRefusesPartialAltitudeKeys();
    void loadRefusesModesAnItemCannotFly_data();
    void loadRefusesModesAnItemCannotFly();
    void dirtyHandling();
    void routeStampFollowsEveryRouteField_data();
    void routeStampFollowsEveryRouteField();
    void loiterRadius_data();
    void loiterRadius();
    void flightStatusSeedsTheSpeedSection_data();
    void flightStatusSeedsTheSpeedSection();
    void positionThatIsNoPositionIsNotReadyForSave_data();
    void positionThatIsNoPositionIsNotReadyForSave();

private:
    // One server for the whole class. The two cases that need a land tile register its answer or
    // its failure here before they switch the altitude mode, as the switch starts the question.
    TestHttpServer _server;
};

void SimpleMissionItemTest::positionThatIsNoPositionIsNotReadyForSave_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("ready");
    QTest::newRow("ordinary") << 47.3 << 8.7 << true;
    // The edge of the longitude range still counts as a position, while a ten-thousandth of a
    // degree beyond the other edge, 180.0001, does not.
    QTest::newRow("exactly -180") << 47.3 << -180.0 << true;
    QTest::newRow("latitude 90.0001") << 90.0001 << 8.7 << false;
    QTest::newRow("longitude 180.0001") << 47.3 << 180.0001 << false;
    QTest::newRow("minus infinite latitude") << -std::numeric_limits<double>::infinity() << 8.7 << false;
    QTest::newRow("infinite longitude") << 47.3 << std::numeric_limits<double>::infinity() << false;
    // A waypoint's position is never "not given", as a text file's nan would make it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("no latitude") << nan << 8.7 << false;
    QTest::newRow("no position") << nan << nan << false;
}

void SimpleMissionItemTest::positionThatIsNoPositionIsNotReadyForSave()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, ready);
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // Starts at a good position, 47.3 and 8.7, so the item is ready at first and a refused row has
    // to change the state, not merely keep it.
    const MissionItem stored(1, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0, 47.3, 8.7, 50, true,
                             false, nullptr);
    SimpleMissionItem item(plan.get(), false, stored);
    QCOMPARE(item.readyForSaveState(), VisualMissionItem::ReadyForSave);
    QSignalSpy readySpy(&item, &VisualMissionItem::readyForSaveStateChanged);

    // As the raw editor or a script sets them.
    item.missionItem().setParam5(latitude);
    // Latitude and longitude go in one after the other, past setCoordinate. A row with both values
    // bad may therefore signal on the first or the second, which is why the check below asks for a
    // signal but not for a number of them.
    item.missionItem().setParam6(longitude);

    QCOMPARE(item.readyForSaveState(),
             ready ? VisualMissionItem::ReadyForSave : VisualMissionItem::NotReadyForSaveData);
    // A row that stays ready may signal or keep quiet; a turn to not ready has to be told, or a
    // view bound to the state would go on offering to save.
    QVERIFY(ready || !readySpy.isEmpty());
}

void SimpleMissionItemTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    // Set on the shared instance, so it holds for the cases that follow as well.
    TerrainAtCoordinateBatchManager::instance()->batchTimeoutMs = 50;
}

void SimpleMissionItemTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void SimpleMissionItemTest::newWaypointTakesDefaultAltitude()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // With false as the last argument the item has its command, altitude and frame straight after
    // construction, as the checks below need. The cases that read an item from a file pass true
    // and call load afterwards.
    SimpleMissionItem item(plan.get(), false, false);
    QCOMPARE(item.command(), int(MAV_CMD_NAV_WAYPOINT));
    QCOMPARE(item.altitude()->rawValue().toDouble(), 50.0);
    // The altitude lives in two places, the fact the editor shows and param 7 that goes to the
    // vehicle. In relative mode both hold the same number.
    QCOMPARE(item.missionItem().param7(), 50.0);
    QCOMPARE(item.missionItem().frame(), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
    QCOMPARE(item.altitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);
    // No map centre hint: no position yet.
    QVERIFY(!item.coordinate().isValid());
    // Filling in defaults is not an edit: a fresh item must not make the plan look changed.
    QVERIFY(!item.dirty());
    QCOMPARE(item.property("editorQml").toString(), QStringLiteral("qrc:/qml/SimpleItemEditor.qml"));
    QCOMPARE(item.mapVisualQML(), QStringLiteral("SimpleItemMapVisual.qml"));
}

void SimpleMissionItemTest::newItemsTakeThePlanAltitudeMode()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    // Set before the item is made, since the constructor takes the plan's mode as its starting
    // point.
    plan->missionController()->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeAbsolute);
    SimpleMissionItem item(plan.get(), false, false);
    QCOMPARE(item.altitudeMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
    QCOMPARE(item.property("altitudeMode").toInt(), int(TavrionQmlGlobal::AltitudeModeAbsolute));
    QCOMPARE(item.missionItem().frame(), int(MAV_FRAME_GLOBAL));
    QCOMPARE(item.missionItem().param7(), 50.0);
    // An absolute altitude is above sea level already, so the entry altitude is known without a
    // planned home or a terrain height.
    QCOMPARE(item.amslEntryAlt(), 50.0);

    // Only the take-off item is held to relative altitudes; a simple item follows the plan.
    item.setCommand(MAV_CMD_NAV_TAKEOFF);
    QCOMPARE(item.altitudeMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
    // Mixed says that items differ and is no mode an item can fly. The command change below sets
    // the defaults again and settles on relative, which takes the frame from global back to
    // relative as well.
    plan->missionController()->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    item.setCommand(MAV_CMD_NAV_WAYPOINT);
    QCOMPARE(item.altitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);
    QCOMPARE(item.missionItem().frame(), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
}

void SimpleMissionItemTest::itemFromMissionItem()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // After the frame come params 1 to 7: hold 2 s, two unused zeros, yaw 45, latitude, longitude
    // and altitude 120. The checks below find these numbers again under the item's own names.
    const MissionItem stored(6, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL, 2, 0, 0, 45, 47.3, 8.7, 120,
                             true /* autoContinue */, true /* isCurrentItem */, nullptr);
    SimpleMissionItem item(plan.get(), false, stored);
    QCOMPARE(item.sequenceNumber(), 6);
    QVERIFY(item.isCurrentItem());
    QCOMPARE(item.altitudeMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
    QCOMPARE(item.altitude()->rawValue().toDouble(), 120.0);
    QCOMPARE(item.coordinate(), QGeoCoordinate(47.3, 8.7));
    // The global frame counts from sea level, so the entry altitude equals param 7.
    QCOMPARE(item.amslEntryAlt(), 120.0);
    QCOMPARE(item.specifiedVehicleYaw(), 45.0);
    QCOMPARE(item.additionalTimeDelay(), 2.0);
    QCOMPARE(item.commandName(), QStringLiteral("Waypoint"));
    QVERIFY(!item.dirty());
    QCOMPARE(factNames(item.textFieldFacts()), QStringList{"Hold"});

    // Other frames keep the relative mode; a command without altitude has none.
    const MissionItem speed(7, MAV_CMD_DO_CHANGE_SPEED, MAV_FRAME_MISSION, 1, 5, -1, 0, 0, 0, 0, true, false,
                            nullptr);
    SimpleMissionItem speedItem(plan.get(), false, speed);
    QCOMPARE(speedItem.altitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);
    // NaN rather than 0: a zero would read as an altitude somebody had chosen.
    QVERIFY(std::isnan(speedItem.altitude()->rawValue().toDouble()));
    QVERIFY(!speedItem.specifiesAltitude());
    QCOMPARE(speedItem.specifiedFlightSpeed(), 5.0);
}

// The rows are the state after a change from a waypoint that the test has set to 80 m. An expected
// 50 is thus the default put back, and an expected 0 is a command that takes no default altitude.
void SimpleMissionItemTest::commandChangeSetsDefaults_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("keepsCoordinate");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<int>("frame");

    const int px4 = MAV_AUTOPILOT_PX4;
    const int apm = MAV_AUTOPILOT_ARDUPILOTMEGA;
    QTest::newRow("PX4 take-off") << px4 << int(MAV_CMD_NAV_TAKEOFF) << true << 50.0
                                  << int(MAV_FRAME_GLOBAL_RELATIVE_ALT);
    // On ArduPilot the position of a take-off is not used, so the coordinate falls to 0, 0 while
    // the altitude stays meaningful. PX4 keeps the coordinate for the same command.
    QTest::newRow("ArduPilot take-off: altitude only")
        << apm << int(MAV_CMD_NAV_TAKEOFF) << false << 50.0 << int(MAV_FRAME_GLOBAL_RELATIVE_ALT);
    QTest::newRow("land") << px4 << int(MAV_CMD_NAV_LAND) << true << 0.0 << int(MAV_FRAME_GLOBAL_RELATIVE_ALT);
    QTest::newRow("ROI location") << apm << int(MAV_CMD_DO_SET_ROI_LOCATION) << true << 0.0
                                  << int(MAV_FRAME_GLOBAL_RELATIVE_ALT);
    // Neither position nor altitude: the frame becomes MAV_FRAME_MISSION and the params that held
    // them are zero.
    QTest::newRow("speed change") << px4 << int(MAV_CMD_DO_CHANGE_SPEED) << false << 0.0 << int(MAV_FRAME_MISSION);
}

// Fills the waypoint with values that no default would give, changes the command and checks that
// they are gone. What a new command keeps is the coordinate, and this only if the command has one.
void SimpleMissionItemTest::commandChangeSetsDefaults()
{
    QFETCH(int, firmwareType);
    QFETCH(int, command);
    QFETCH(bool, keepsCoordinate);
    QFETCH(double, altitude);
    QFETCH(int, frame);

    auto plan = PlanItemTestPlan::create(firmwareType, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    // Params 1 and 3 mean something else under another command, so a 7 or 9 left over would be
    // sent with a meaning nobody chose.
    item->missionItem().setParam1(7);
    item->missionItem().setParam3(9);
    item->altitude()->setRawValue(80);
    item->setRawEdit(true);
    // QPointer turns null when its object is destroyed, which lets the end of the test see that
    // the old sections are really gone.
    QPointer<QObject> oldSpeedSection = item->speedSection();
    QPointer<QObject> oldCameraSection = item->cameraSection();
    // Switched on for the last sequence number check: a speed that outlived the change would still
    // add an item after this one.
    qobject_cast<SpeedSection*>(item->speedSection())->setSpecifyFlightSpeed(true);
    QSignalSpy commandSpy(item, &SimpleMissionItem::commandChanged);
    QSignalSpy speedSectionSpy(item, &SimpleMissionItem::speedSectionChanged);

    item->setCommand(command);

    // One signal for the whole change, although params, frame, altitude and sections are replaced
    // along with the command.
    QCOMPARE(commandSpy.count(), 1);
    QCOMPARE(commandSpy.first().first().toInt(), command);
    const MissionItem& missionItem = item->missionItem();
    QCOMPARE(missionItem.param1(), 0.0);
    QCOMPARE(missionItem.param3(), 0.0);
    // The comparison includes the altitude: the coordinate of the item has none, its height being
    // told by the altitude fact.
    QCOMPARE(item->coordinate(), keepsCoordinate ? here : QGeoCoordinate(0, 0));
    QCOMPARE(item->altitude()->rawValue().toDouble(), altitude);
    QCOMPARE(missionItem.param7(), altitude);
    QCOMPARE(missionItem.frame(), frame);
    QVERIFY(missionItem.autoContinue());
    // The raw editing asked for is dropped; only a command without friendly editing stays raw.
    QCOMPARE(item->rawEdit(), !item->friendlyEditAllowed());
    QVERIFY(item->dirty());

    // New sections, available only for waypoints: the specified speed is gone.
    QCOMPARE(speedSectionSpy.count(), 1);
    QVERIFY(item->speedSection() != oldSpeedSection);
    QVERIFY(item->cameraSection() != oldCameraSection);
    QVERIFY(!qobject_cast<SpeedSection*>(item->speedSection())->available());
    QVERIFY(!qobject_cast<CameraSection*>(item->cameraSection())->available());
    // The item takes up one sequence number again; the speed specified before would have made it
    // two.
    QCOMPARE(item->lastSequenceNumber(), item->sequenceNumber());
    // The old sections need not be gone when setCommand returns. The event loop has to run before
    // both pointers can be relied on to be null, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(oldSpeedSection.isNull() && oldCameraSection.isNull(), TavTestWaits::arrivalMs);
}

void SimpleMissionItemTest::commandWithoutCoordinateAndBackTakesMapCentreHint()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    item->setCommand(MAV_CMD_DO_CHANGE_SPEED);
    QCOMPARE(item->missionItem().frame(), int(MAV_FRAME_MISSION));
    QCOMPARE(item->missionItem().param5(), 0.0);
    QCOMPARE(item->missionItem().param6(), 0.0);
    QVERIFY(!item->specifiesCoordinate());

    const QGeoCoordinate mapCentre(46.5, 7.25);
    // Has to come before the command change, which reads it when the new command needs a position
    // and the item has lost its own. Without it the waypoint would have no sensible place to go.
    item->setMapCenterHintForCommandChange(mapCentre);
    QSignalSpy coordinateSpy(item, &VisualMissionItem::coordinateChanged);
    item->setCommand(MAV_CMD_NAV_WAYPOINT);
    QCOMPARE(item->coordinate(), mapCentre);
    QVERIFY(coordinateSpy.count() > 0);
    QCOMPARE(item->missionItem().frame(), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
    // The sections follow the command in both directions: a waypoint has them to offer again after
    // the speed command had not.
    QVERIFY(qobject_cast<SpeedSection*>(item->speedSection())->available());
    QVERIFY(qobject_cast<CameraSection*>(item->cameraSection())->available());
}

// In the first three modes the frame tells the vehicle what the altitude is measured from, so
// param 7 stays 30. The calculated mode sends an absolute altitude, terrain height plus 30, and
// with no terrain height the sum is NaN.
void SimpleMissionItemTest::altitudeModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("param7");

    QTest::newRow("relative") << int(TavrionQmlGlobal::AltitudeModeRelative) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT)
                              << 30.0;
    QTest::newRow("absolute") << int(TavrionQmlGlobal::AltitudeModeAbsolute) << int(MAV_FRAME_GLOBAL) << 30.0;
    QTest::newRow("terrain frame") << int(TavrionQmlGlobal::AltitudeModeTerrainFrame)
                                   << int(MAV_FRAME_GLOBAL_TERRAIN_ALT) << 30.0;
    QTest::newRow("calculated above terrain")
        << int(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) << int(MAV_FRAME_GLOBAL) << notANumber;
}

void SimpleMissionItemTest::altitudeModes()
{
    QFETCH(int, mode);
    QFETCH(int, frame);
    QFETCH(double, param7);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    // No terrain under the sea: heights stay unknown.
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(0.5, 0.5));
    item->altitude()->setRawValue(30);
    // The waypoint starts out relative, and setting the mode it has would give no signal. The
    // relative row therefore steps away to absolute first, before the spies are in place.
    if (mode == TavrionQmlGlobal::AltitudeModeRelative) {
        item->setAltitudeMode(TavrionQmlGlobal::AltitudeModeAbsolute);
    }
    // The altitude edit and the detour above have made the item dirty; cleared here, the later
    // check shows that the mode change does so by itself.
    item->setDirty(false);
    QSignalSpy modeSpy(item, &SimpleMissionItem::altitudeModeChanged);
    QSignalSpy amslSpy(item, &VisualMissionItem::amslEntryAltChanged);

    item->setAltitudeMode(static_cast<AltMode>(mode));
    QCOMPARE(modeSpy.count(), 1);
    QVERIFY(amslSpy.count() > 0);
    QCOMPARE(item->missionItem().frame(), frame);
    // Takes two NaNs as equal, which the calculated row needs.
    QVERIFY(Tav::fuzzyCompare(item->missionItem().param7(), param7));
    QVERIFY(item->dirty());

    switch (mode) {
    case TavrionQmlGlobal::AltitudeModeAbsolute:
        QCOMPARE(item->amslEntryAlt(), 30.0);
        break;
    default:
        // Relative: no planned home yet; the terrain modes: no height.
        QVERIFY(std::isnan(item->amslEntryAlt()));
        break;
    }
    // Saving is held back by a missing param 7 alone. The terrain frame is ready without a height,
    // since the vehicle adds the terrain itself, while the calculated mode has to wait.
    QCOMPARE(item->readyForSaveState(), std::isnan(param7) ? VisualMissionItem::NotReadyForSaveTerrain
                                                             : VisualMissionItem::ReadyForSave);
    // Unknown in all four rows, the absolute one included: it is a height found from terrain, and
    // there is none here.
    QVERIFY(std::isnan(item->amslAltAboveTerrain()->rawValue().toDouble()));
}

// The item tells of its failed question and goes on waiting; whether the
// user hears of it is the plan's decision (MissionControllerTest).
void SimpleMissionItemTest::failedTerrainHeightIsLeftToThePlan()
{
    // Well away from the position of the case that gets its height, so that the two do not ask for
    // the same point.
    const QGeoCoordinate position(47.405, 8.805);
    const int x = ElevationTestTiles::tileX(position);
    const int y = ElevationTestTiles::tileY(position);
    // Before the mode is switched, as that is what sends the question.
    ElevationTestService::fail(_server, x, y);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, position);
    QSignalSpy failedSpy(item, &VisualMissionItem::terrainQueryFailed);
    item->setAltitudeMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    // A spy's wait sees only signals that come after it is called, so a failure told during
    // setAltitudeMode is looked for first.
    QVERIFY(failedSpy.count() || failedSpy.wait(TavTestWaits::arrivalMs));
    // One question gives one failure. More would mean that the item asks again by itself or passes
    // the same answer on twice.
    QCOMPARE(failedSpy.count(), 1);
    // The failure does not make up an altitude: the item stays out of saving, as it does while it
    // waits.
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveTerrain);
}

// Follows one item through the three stages of the calculated mode: no height yet, height arrived,
// and then a switch to the terrain frame that uses the height already known.
void SimpleMissionItemTest::calcAboveTerrainWaitsForTheHeight()
{
    const QGeoCoordinate position(47.205, 8.605);
    const int x = ElevationTestTiles::tileX(position);
    const int y = ElevationTestTiles::tileY(position);
    // The same height at all samples, so the result does not depend on where in the tile the
    // position lies or how its neighbours are weighted.
    ElevationTestService::serve(_server, x, y, [](int, int) { return 120; });

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, position);
    item->altitude()->setRawValue(30);
    QSignalSpy readySpy(item, &VisualMissionItem::readyForSaveStateChanged);
    item->setAltitudeMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    // Looked at before the event loop gets to run, so the answer of the server cannot have been
    // taken in yet. A stale or zero altitude here could be saved and flown.
    QVERIFY(std::isnan(item->missionItem().param7()));
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveTerrain);

    QTRY_COMPARE_WITH_TIMEOUT(item->terrainAltitude(), 120.0, TavTestWaits::arrivalMs);
    // Terrain 120 plus the altitude of 30. This absolute number is what the vehicle gets, with the
    // global frame.
    QCOMPARE(item->missionItem().param7(), 150.0);
    QCOMPARE(item->amslAltAboveTerrain()->rawValue().toDouble(), 150.0);
    QCOMPARE(item->amslEntryAlt(), 150.0);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::ReadyForSave);
    QVERIFY(readySpy.count() > 0);

    // In the terrain frame the altitude stays the altitude; the AMSL entry adds the terrain.
    item->setAltitudeMode(TavrionQmlGlobal::AltitudeModeTerrainFrame);
    QCOMPARE(item->missionItem().frame(), int(MAV_FRAME_GLOBAL_TERRAIN_ALT));
    QCOMPARE(item->missionItem().param7(), 30.0);
    // Again 120 plus 30, and checked without waiting: the item keeps the terrain height through
    // the change of mode and does not have to ask for it anew.
    QCOMPARE(item->amslEntryAlt(), 150.0);
    QCOMPARE(item->amslAltAboveTerrain()->rawValue().toDouble(), 150.0);
}

// A param lands in one of three lists: plain number fields, fields that may be left unset as NaN,
// and choices from an enumeration. The same waypoint differs by firmware: PX4 offers a yaw that
// can be left open, ArduPilot none.
void SimpleMissionItemTest::factLists_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("textFields");
    QTest::addColumn<QStringList>("nanFields");
    QTest::addColumn<QStringList>("comboBoxes");

    const int px4 = MAV_AUTOPILOT_PX4;
    const int apm = MAV_AUTOPILOT_ARDUPILOTMEGA;
    QTest::newRow("PX4 waypoint") << px4 << int(MAV_CMD_NAV_WAYPOINT) << QStringList{"Hold"} << QStringList{"Yaw"}
                                  << QStringList{};
    QTest::newRow("ArduPilot waypoint") << apm << int(MAV_CMD_NAV_WAYPOINT) << QStringList{"Hold"} << QStringList{}
                                        << QStringList{};
    QTest::newRow("PX4 land") << px4 << int(MAV_CMD_NAV_LAND) << QStringList{} << QStringList{"Yaw"}
                              << QStringList{"Precision Land"};
}

void SimpleMissionItemTest::factLists()
{
    QFETCH(int, firmwareType);
    QFETCH(int, command);
    QFETCH(QStringList, textFields);
    QFETCH(QStringList, nanFields);
    QFETCH(QStringList, comboBoxes);

    auto plan = PlanItemTestPlan::create(firmwareType, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    // In the waypoint rows this sets the command the item already has; the lists have to be right
    // either way.
    item->setCommand(command);
    QVERIFY(item->friendlyEditAllowed());
    QVERIFY(!item->rawEdit());
    QCOMPARE(factNames(item->textFieldFacts()), textFields);
    QCOMPARE(factNames(item->nanFacts()), nanFields);
    QCOMPARE(factNames(item->comboboxFacts()), comboBoxes);
    // The combo boxes carry their enumeration.
    for (int index = 0; index < item->comboboxFacts()->count(); ++index) {
        QVERIFY(!item->comboboxFacts()->value<Fact>(index)->enumStrings().isEmpty());
    }
}

void SimpleMissionItemTest::frameOrAutoContinueForceRawEditing_data()
{
    QTest::addColumn<bool>("clearAutoContinue");

    QTest::newRow("local frame") << false;
    QTest::newRow("auto-continue cleared") << true;
}

// The friendly editor shows neither the frame nor auto-continue. An item with an unusual value in
// one of them has to be edited raw, or the user could not see what will be flown.
void SimpleMissionItemTest::frameOrAutoContinueForceRawEditing()
{
    QFETCH(bool, clearAutoContinue);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    QSignalSpy friendlySpy(item, &SimpleMissionItem::friendlyEditAllowedChanged);
    // One of the two is changed per row, so that each is shown to be enough by itself.
    if (clearAutoContinue) {
        item->missionItem().setAutoContinue(false);
    } else {
        item->missionItem().setFrame(MAV_FRAME_LOCAL_NED);
    }
    QVERIFY(!item->friendlyEditAllowed());
    QVERIFY(friendlySpy.count() > 0);
    // The signal carries the new value, and the last one counts should several come.
    QVERIFY(!friendlySpy.last().first().toBool());
    QVERIFY(item->rawEdit());

    // Already raw: asking for it changes nothing.
    QSignalSpy rawSpy(item, &SimpleMissionItem::rawEditChanged);
    item->setRawEdit(true);
    QCOMPARE(rawSpy.count(), 0);
    // The lists are not rebuilt by the switch that was forced: the friendly field is still there
    // although the item is raw by now.
    QCOMPARE(factNames(item->textFieldFacts()), QStringList{"Hold"});

    // The next rebuild shows the raw lists.
    item->setPreviousVTOLMode(TavMAVLink::VehicleClassMultiRotor);
    QCOMPARE(factNames(item->textFieldFacts()),
             (QStringList{"Param1", "Param2", "Param3", "Param4", "Lat/X", "Lon/Y", "Alt/Z"}));
    QCOMPARE(item->comboboxFacts()->count(), 2);
    // Compared as pointers: the editor must get the mission item's own facts, command first and
    // frame second, as an edit of a copy would be lost.
    QCOMPARE(item->comboboxFacts()->get(0), item->missionItem().commandFact());
    QCOMPARE(item->comboboxFacts()->get(1), item->missionItem().frameFact());
    QCOMPARE(item->nanFacts()->count(), 0);
}

void SimpleMissionItemTest::rawEditOnAndOffLeavesValues()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    // Of these three the friendly editor shows only param 1, as the hold time. Params 3 and 4
    // would reveal a switch of view that clears what it does not display.
    item->missionItem().setParam1(4);
    item->missionItem().setParam3(12);
    item->missionItem().setParam4(90);
    const QList<double> values = paramValues(item->missionItem());
    const QStringList textFields = factNames(item->textFieldFacts());
    const QStringList nanFields = factNames(item->nanFacts());
    // The params set above have made the item dirty; the last check of the test needs a clean
    // start.
    item->setDirty(false);
    QSignalSpy rawSpy(item, &SimpleMissionItem::rawEditChanged);

    item->setRawEdit(true);
    QCOMPARE(rawSpy.count(), 1);
    QVERIFY(rawSpy.first().first().toBool());
    // One text field per param in the order of their numbers, so index 4 is param 5, the latitude,
    // and index 6 is param 7, the altitude.
    QCOMPARE(item->textFieldFacts()->count(), 7);
    QCOMPARE(item->textFieldFacts()->get(0), item->missionItem().param1Fact());
    QCOMPARE(item->textFieldFacts()->get(4), item->missionItem().param5Fact());
    QCOMPARE(item->textFieldFacts()->get(6), item->missionItem().param7Fact());
    QCOMPARE(item->comboboxFacts()->get(1), item->missionItem().frameFact());
    QCOMPARE(paramValues(item->missionItem()), values);

    item->setRawEdit(false);
    QCOMPARE(rawSpy.count(), 2);
    QVERIFY(!rawSpy.last().first().toBool());
    // The lists are built anew for the friendly view and must come out as they were before, names
    // and order.
    QCOMPARE(factNames(item->textFieldFacts()), textFields);
    QCOMPARE(factNames(item->nanFacts()), nanFields);
    QCOMPARE(item->comboboxFacts()->count(), 0);
    QCOMPARE(paramValues(item->missionItem()), values);
    // Only the view changed: nothing to save or upload.
    QVERIFY(!item->dirty());
}

// The names of commands and frames are long lists that are the same for all items. The test
// compares meta data by address, which shows that items share one object instead of holding a copy
// apiece.
void SimpleMissionItemTest::sharedMetaDataNamesCommandsAndFrames()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* first = PlanItemTestPlan::waypoint(*plan, here);
    SimpleMissionItem* second = PlanItemTestPlan::waypoint(*plan, here);
    Fact* command = first->missionItem().commandFact();
    QCOMPARE(command->metaData(), second->missionItem().commandFact()->metaData());
    // Two facts of two different items: both are altitudes and use the same description.
    QCOMPARE(first->altitude()->metaData(), second->amslAltAboveTerrain()->metaData());

    MissionCommandTree* tree = tavApp()->toolbox()->missionCommandTree();
    QCOMPARE(command->enumValues().count(), tree->allCommandIds().count());
    // enumValues and enumStrings run in parallel, so the position found in one gives the name in
    // the other. A command's number is no index, since the numbers have gaps.
    const int waypointIndex = command->enumValues().indexOf(QVariant(int(MAV_CMD_NAV_WAYPOINT)));
    QVERIFY(waypointIndex >= 0);
    QCOMPARE(command->enumStrings().at(waypointIndex), QStringLiteral("MAV_CMD_NAV_WAYPOINT"));

    const QStringList frames = first->missionItem().frameFact()->enumStrings();
    QCOMPARE(frames.count(), 12);
    QCOMPARE(frames.first(), QStringLiteral("MAV_FRAME_GLOBAL"));
    // Frames, unlike commands, are numbered without gaps from 0: the terrain frame is 10 and
    // stands at index 10, and the last of the twelve is 11. A name added or left out in between
    // would shift those after it.
    QCOMPARE(frames.at(MAV_FRAME_GLOBAL_TERRAIN_ALT), QStringLiteral("MAV_FRAME_GLOBAL_TERRAIN_ALT"));
    QCOMPARE(frames.last(), QStringLiteral("MAV_FRAME_GLOBAL_TERRAIN_ALT_INT"));
}

// What shows a waypoint's speed (the task details) follows the item's
// specified speed: switched off, the item has none, and says so.
void SimpleMissionItemTest::speedSwitchedOffLeavesTheItemWithNoSpeed()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    auto* speedSection = qobject_cast<SpeedSection*>(item->speedSection());
    // The value goes in first, so switching the speed on makes 5 the specified speed at once.
    speedSection->flightSpeed()->setRawValue(5);
    speedSection->setSpecifyFlightSpeed(true);
    QCOMPARE(item->specifiedFlightSpeed(), 5.0);

    // Placed after the speed is on, so that it counts the switching off alone.
    QSignalSpy speedSpy(item, &VisualMissionItem::specifiedFlightSpeedChanged);
    speedSection->setSpecifyFlightSpeed(false);
    QCOMPARE(speedSpy.count(), 1);
    QVERIFY(std::isnan(item->specifiedFlightSpeed()));
    QJsonArray saved;
    item->save(saved);
    // The waypoint by itself. With the speed still on there would be a second entry, the speed
    // command.
    QCOMPARE(saved.count(), 1);
}

// One visual item can stand for several mission items. This follows a waypoint with a speed
// through saving, where it becomes two entries, and back, where the two become one again.
void SimpleMissionItemTest::saveWritesSpeedItemAfterWaypoint()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    item->setSequenceNumber(4);
    auto* speedSection = qobject_cast<SpeedSection*>(item->speedSection());
    speedSection->flightSpeed()->setRawValue(5);
    speedSection->setSpecifyFlightSpeed(true);
    // The waypoint has number 4 and its speed command takes 5, so the next item of the plan has to
    // start at 6.
    QCOMPARE(item->lastSequenceNumber(), 5);
    QCOMPARE(item->specifiedFlightSpeed(), 5.0);

    QJsonArray saved;
    item->save(saved);
    QCOMPARE(saved.count(), 2);
    const QJsonObject waypoint = saved.at(0).toObject();
    QCOMPARE(waypoint["doJumpId"].toInt(), 4);
    QCOMPARE(waypoint["AltitudeMode"].toInt(), int(TavrionQmlGlobal::AltitudeModeRelative));
    QCOMPARE(waypoint["Altitude"].toDouble(), 50.0);
    // JSON has no NaN, so an unknown height is written as null. The key is still there, and
    // loading asks for it.
    QVERIFY(waypoint["AMSLAltAboveTerrain"].isNull());
    const QJsonObject speed = saved.at(1).toObject();
    QCOMPARE(speed["command"].toInt(), int(MAV_CMD_DO_CHANGE_SPEED));
    QCOMPARE(speed["doJumpId"].toInt(), 5);
    // The altitude keys belong to the waypoint entry. The speed command is written as a bare
    // mission item.
    QVERIFY(!speed.contains("AltitudeMode"));

    // Read back, the speed item is absorbed by the waypoint's section.
    auto* loaded = new SimpleMissionItem(plan.get(), false, true);
    QString errorString;
    QVERIFY2(loaded->load(waypoint, 4, errorString), qPrintable(errorString));
    // Loaded as an item of its own first, since a file does not say that the command belongs to
    // the waypoint before it.
    auto* loadedSpeed = new SimpleMissionItem(plan.get(), false, true);
    QVERIFY2(loadedSpeed->load(speed, 5, errorString), qPrintable(errorString));
    QmlObjectListModel visualItems;
    visualItems.append(loaded);
    visualItems.append(loadedSpeed);
    // The scan starts at index 1, right behind the waypoint at 0, and returns true when it has
    // taken something over.
    QVERIFY(qobject_cast<SpeedSection*>(loaded->speedSection())->scanForSection(&visualItems, 1));
    QCOMPARE(loaded->specifiedFlightSpeed(), 5.0);
    // As before saving, 4 for the waypoint and 5 for the speed, so the numbers of later items do
    // not move on a reload.
    QCOMPARE(loaded->lastSequenceNumber(), 5);
}

void SimpleMissionItemTest::saveLoadRoundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("frame");

    QTest::newRow("relative") << int(TavrionQmlGlobal::AltitudeModeRelative) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT);
    // Absolute and calculated share the global frame, so the frame cannot tell them apart on
    // reading. The mode has to come back from its own key in the file.
    QTest::newRow("absolute") << int(TavrionQmlGlobal::AltitudeModeAbsolute) << int(MAV_FRAME_GLOBAL);
    QTest::newRow("terrain frame") << int(TavrionQmlGlobal::AltitudeModeTerrainFrame)
                                   << int(MAV_FRAME_GLOBAL_TERRAIN_ALT);
    QTest::newRow("calculated above terrain")
        << int(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain) << int(MAV_FRAME_GLOBAL);
}

void SimpleMissionItemTest::saveLoadRoundTrip()
{
    QFETCH(int, mode);
    QFETCH(int, frame);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    // Under the sea: no terrain height arrives while the test runs.
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(0.25, 0.75));
    item->setSequenceNumber(2);
    // The altitude before the mode: it is the user's number and stays 35 in all modes, whatever
    // param 7 becomes.
    item->altitude()->setRawValue(35);
    item->setAltitudeMode(static_cast<AltMode>(mode));
    item->missionItem().setParam1(3);
    QJsonArray saved;
    item->save(saved);
    QCOMPARE(saved.count(), 1);

    SimpleMissionItem loaded(plan.get(), false, true);
    QString errorString;
    QVERIFY2(loaded.load(saved.first().toObject(), 2, errorString), qPrintable(errorString));
    QCOMPARE(loaded.altitudeMode(), static_cast<AltMode>(mode));
    QCOMPARE(loaded.altitude()->rawValue().toDouble(), 35.0);
    QCOMPARE(loaded.missionItem().frame(), frame);
    // In the calculated row both are NaN, as no height was known when the item was saved. An
    // unknown altitude has to stay unknown through a file.
    QVERIFY(Tav::fuzzyCompare(loaded.missionItem().param7(), item->missionItem().param7()));
    QCOMPARE(loaded.missionItem().param1(), 3.0);
    QCOMPARE(loaded.coordinate(), item->coordinate());
    QCOMPARE(loaded.sequenceNumber(), 2);
    // What was just read equals the file, so there is nothing to save.
    QVERIFY(!loaded.dirty());
    QVERIFY(loaded.speedSection() && loaded.cameraSection());
}

// Brings the same waypoint in by three ways, from a mission item, from JSON and from a line of
// text. None of them names an altitude mode, so the item has to work it out from the frame.
void SimpleMissionItemTest::terrainFrameLoadsAsTerrainFrame()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    const MissionItem stored(3, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_TERRAIN_ALT, 0, 0, 0, 0, 0.25, 0.75, 40,
                             true /* autoContinue */, false /* isCurrentItem */, nullptr);

    SimpleMissionItem fromMissionItem(plan.get(), false, stored);
    QCOMPARE(fromMissionItem.altitudeMode(), TavrionQmlGlobal::AltitudeModeTerrainFrame);
    QCOMPARE(fromMissionItem.altitude()->rawValue().toDouble(), 40.0);

    QJsonObject json;
    // Saves the bare mission item, not the visual one, and so gives an entry without the altitude
    // keys, as a plan from elsewhere may have.
    stored.save(json);
    QVERIFY(!json.contains("AltitudeMode"));
    SimpleMissionItem fromJson(plan.get(), false, true);
    QString errorString;
    QVERIFY2(fromJson.load(json, 3, errorString), qPrintable(errorString));
    QCOMPARE(fromJson.altitudeMode(), TavrionQmlGlobal::AltitudeModeTerrainFrame);
    QCOMPARE(fromJson.missionItem().frame(), int(MAV_FRAME_GLOBAL_TERRAIN_ALT));
    // Without an Altitude key the altitude comes from param 7.
    QCOMPARE(fromJson.altitude()->rawValue().toDouble(), 40.0);

    // The fields between tabs are sequence number, current flag, frame 10, command 16 for a
    // waypoint, params 1 to 4, latitude, longitude, altitude and auto-continue.
    QString line = QStringLiteral("3\t0\t10\t16\t0\t0\t0\t0\t0.25\t0.75\t40\t1");
    QTextStream stream(&line);
    SimpleMissionItem fromText(plan.get(), false, true);
    QVERIFY(fromText.load(stream));
    QCOMPARE(fromText.altitudeMode(), TavrionQmlGlobal::AltitudeModeTerrainFrame);
    QCOMPARE(fromText.altitude()->rawValue().toDouble(), 40.0);
    QVERIFY(!fromText.dirty());

    // The other frames keep their meaning.
    QString relativeLine = QStringLiteral("3\t0\t3\t16\t0\t0\t0\t0\t0.25\t0.75\t40\t1");
    QTextStream relativeStream(&relativeLine);
    // The same line with frame 3, relative to home; the line below has frame 0, above sea level.
    // The third field alone decides the mode.
    SimpleMissionItem relative(plan.get(), false, true);
    QVERIFY(relative.load(relativeStream));
    QCOMPARE(relative.altitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);
    QString absoluteLine = QStringLiteral("3\t0\t0\t16\t0\t0\t0\t0\t0.25\t0.75\t40\t1");
    QTextStream absoluteStream(&absoluteLine);
    SimpleMissionItem absolute(plan.get(), false, true);
    QVERIFY(absolute.load(absoluteStream));
    QCOMPARE(absolute.altitudeMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
}

// An entry with none of the altitude keys is read by its frame. One that has some of them is
// damaged and refused, with a message naming those that are absent.
void SimpleMissionItemTest::loadRefusesPartialAltitudeKeys()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    QJsonArray saved;
    item->save(saved);
    QJsonObject json = saved.first().toObject();
    // AltitudeMode stays in, which marks the entry as one that must have the other two keys as
    // well.
    json.remove("Altitude");
    json.remove("AMSLAltAboveTerrain");

    SimpleMissionItem loaded(plan.get(), false, true);
    QString errorString;
    QVERIFY(!loaded.load(json, 1, errorString));
    QCOMPARE(errorString, QStringLiteral("The following required keys are missing: Altitude, AMSLAltAboveTerrain"));

    // Back to the complete entry, so the wrong type is the one thing left to complain about.
    json = saved.first().toObject();
    json["AltitudeMode"] = QStringLiteral("relative");
    SimpleMissionItem wrongType(plan.get(), false, true);
    QVERIFY(!wrongType.load(json, 1, errorString));
    // Only the start is compared, as the rest of the message goes on to list the types.
    QVERIFY(errorString.startsWith(QStringLiteral("Incorrect value type - key:type:expected AltitudeMode")));
}

void SimpleMissionItemTest::loadRefusesModesAnItemCannotFly_data()
{
    // A double, since JSON numbers are doubles and a file can hold a fraction where a mode is
    // expected.
    QTest::addColumn<double>("mode");
    QTest::addColumn<QString>("error");

    QTest::newRow("no such mode") << 77.0 << "AltitudeMode has the invalid value 77";
    QTest::newRow("mixed is the plan's, not an item's") << 0.0 << "AltitudeMode has the invalid value 0";
    QTest::newRow("none is the plan's, not an item's") << 5.0 << "AltitudeMode has the invalid value 5";
    QTest::newRow("negative") << -1.0 << "AltitudeMode has the invalid value -1";
    // A plain cast to the enum would cut 1.5 to 1 and load the item with a mode the file never
    // named. The message repeats the number as it was read.
    QTest::newRow("between two modes") << 1.5 << "AltitudeMode has the invalid value 1.5";
}

// A mode outside the ones that turn into a frame would give NaN altitudes
// and, as an enum value, is undefined.
void SimpleMissionItemTest::loadRefusesModesAnItemCannotFly()
{
    QFETCH(double, mode);
    QFETCH(QString, error);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    QJsonArray saved;
    item->save(saved);
    QJsonObject json = saved.first().toObject();
    // Overwrites the mode in an otherwise complete entry, so a refusal can come from nothing else.
    json["AltitudeMode"] = mode;

    SimpleMissionItem loaded(plan.get(), false, true);
    QString errorString;
    QVERIFY(!loaded.load(json, 1, errorString));
    QCOMPARE(errorString, error);
}

void SimpleMissionItemTest::dirtyHandling()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    QSignalSpy dirtySpy(item, &VisualMissionItem::dirtyChanged);
    QSignalSpy coordinateSpy(item, &VisualMissionItem::coordinateChanged);

    // The same place with an altitude added. The item takes its height from the altitude fact, so
    // this is no move: no signal, and the plan stays clean.
    item->setCoordinate(QGeoCoordinate(here.latitude(), here.longitude(), 500));
    QCOMPARE(coordinateSpy.count(), 0);
    QVERIFY(!item->dirty());

    // Told even when clean.
    item->setDirty(false);
    // The signal comes although the value did not change, so a listener must be ready to hear the
    // same state twice.
    QCOMPARE(dirtySpy.count(), 1);
    QVERIFY(!dirtySpy.first().first().toBool());

    item->missionItem().setParam1(2);
    QVERIFY(item->dirty());

    // A section's change makes the item dirty; cleaning the item cleans the section.
    item->setDirty(false);
    auto* speedSection = qobject_cast<SpeedSection*>(item->speedSection());
    // Done through the section, without a call on the item: the item has to listen to its
    // sections, or their edits would be lost on closing the plan.
    speedSection->setSpecifyFlightSpeed(true);
    QVERIFY(item->dirty());
    item->setDirty(false);
    QVERIFY(!speedSection->dirty());

    QSignalSpy sequenceSpy(item, &VisualMissionItem::sequenceNumberChanged);
    item->setSequenceNumber(7);
    QVERIFY(sequenceSpy.count() > 0);
    QCOMPARE(sequenceSpy.last().first().toInt(), 7);
    // The number is part of what is saved, so renumbering counts as a change.
    QVERIFY(item->dirty());
}

// The edits of a route field, by name: a table column holds no function.
enum class RouteEdit {
    Coordinate,
    Command,
    Altitude,
    AltitudeMode,
    Frame,
    Param1,
    Param4,
    SequenceNumber,
    SpeedSpecified,
    // This edit and the next need a speed that is already on; the test switches it on before it
    // takes the first stamp.
    SpeedWhileSpecified,
    SpeedSwitchedOff,
    CameraSettings,
};
// Lets the enum travel in a QVariant, which is how Qt Test stores a column and QFETCH gets it
// back.
Q_DECLARE_METATYPE(RouteEdit)

void SimpleMissionItemTest::routeStampFollowsEveryRouteField_data()
{
    QTest::addColumn<RouteEdit>("edit");

    QTest::newRow("coordinate") << RouteEdit::Coordinate;
    QTest::newRow("command") << RouteEdit::Command;
    QTest::newRow("altitude") << RouteEdit::Altitude;
    QTest::newRow("altitude mode") << RouteEdit::AltitudeMode;
    QTest::newRow("frame") << RouteEdit::Frame;
    QTest::newRow("param 1") << RouteEdit::Param1;
    QTest::newRow("param 4") << RouteEdit::Param4;
    QTest::newRow("sequence number") << RouteEdit::SequenceNumber;
    QTest::newRow("speed specified") << RouteEdit::SpeedSpecified;
    QTest::newRow("speed changed while specified") << RouteEdit::SpeedWhileSpecified;
    QTest::newRow("speed switched off") << RouteEdit::SpeedSwitchedOff;
    QTest::newRow("camera settings") << RouteEdit::CameraSettings;
}

// A snapshot takes over what it read of an item while the item's stamp
// comes back: a field that changes under the same stamp is a stale route.
void SimpleMissionItemTest::routeStampFollowsEveryRouteField()
{
    QFETCH(RouteEdit, edit);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    auto* speedSection = qobject_cast<SpeedSection*>(item->speedSection());
    // Before the first reading, so the stamp taken there already covers the speed being on and the
    // edit below is the one change in between.
    if (edit == RouteEdit::SpeedWhileSpecified || edit == RouteEdit::SpeedSwitchedOff) {
        speedSection->setSpecifyFlightSpeed(true);
    }
    // Reads the fields into a fresh list, as appendRouteFields adds to whatever list it is given.
    const auto fields = [item] {
        QVector<double> values;
        item->appendRouteFields(values);
        return values;
    };
    const QVector<double> fieldsBefore = fields();
    const double before = item->routeStamp();
    // Reading the stamp must not change it. Otherwise a snapshot would find all items altered and
    // read them again at each turn.
    QCOMPARE(item->routeStamp(), before);

    switch (edit) {
    case RouteEdit::Coordinate:
        item->setCoordinate(QGeoCoordinate(here.latitude() + 0.001, here.longitude()));
        break;
    case RouteEdit::Command:
        item->setCommand(MAV_CMD_NAV_LOITER_UNLIM);
        break;
    case RouteEdit::Altitude:
        item->altitude()->setRawValue(item->altitude()->rawValue().toDouble() + 10);
        break;
    case RouteEdit::AltitudeMode:
        item->setAltitudeMode(TavrionQmlGlobal::AltitudeModeAbsolute);
        break;
    case RouteEdit::Frame:
        item->missionItem().setFrame(MAV_FRAME_GLOBAL);
        break;
    case RouteEdit::Param1:
        item->missionItem().setParam1(3);
        break;
    case RouteEdit::Param4:
        item->missionItem().setParam4(90);
        break;
    case RouteEdit::SequenceNumber:
        // Added to the present number, so the edit is a real change whatever number the plan has
        // given the item. The altitude and the speed are raised in the same way.
        item->setSequenceNumber(item->sequenceNumber() + 5);
        break;
    case RouteEdit::SpeedSpecified:
        speedSection->setSpecifyFlightSpeed(true);
        break;
    case RouteEdit::SpeedWhileSpecified:
        speedSection->flightSpeed()->setRawValue(speedSection->flightSpeed()->rawValue().toDouble() + 2);
        break;
    case RouteEdit::SpeedSwitchedOff:
        speedSection->setSpecifyFlightSpeed(false);
        break;
    case RouteEdit::CameraSettings:
        // The gimbal stands for the camera settings: specifying it adds a command behind the
        // waypoint and an angle to the route.
        qobject_cast<CameraSection*>(item->cameraSection())->setSpecifyGimbal(true);
        break;
    }

    // Shows first that the edit reached the fields a snapshot reads. Without this a row could pass
    // with a stamp that moved for some other reason.
    QVERIFY(fields() != fieldsBefore);
    const double after = item->routeStamp();
    QVERIFY(after != before);
    // Settled again after the edit: one change gives one new stamp, which then holds.
    QCOMPARE(item->routeStamp(), after);
}

// MAVLink puts the radius in param 2 for a loiter to an altitude and in param 3 for the other
// loiters; a 0 in this column stands for a command without a radius.
void SimpleMissionItemTest::loiterRadius_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("radiusParam");
    QTest::addColumn<bool>("showRadius");

    QTest::newRow("fixed wing loiter to altitude") << int(MAV_TYPE_FIXED_WING) << int(MAV_CMD_NAV_LOITER_TO_ALT) << 2
                                                   << true;
    QTest::newRow("fixed wing loiter") << int(MAV_TYPE_FIXED_WING) << int(MAV_CMD_NAV_LOITER_UNLIM) << 3 << true;
    // A multi-rotor holds its place instead of circling. The command is still a loiter and keeps
    // its radius param, but no circle is to be shown.
    QTest::newRow("multi-rotor loiter") << int(MAV_TYPE_QUADROTOR) << int(MAV_CMD_NAV_LOITER_TIME) << 3 << false;
    QTest::newRow("waypoint") << int(MAV_TYPE_FIXED_WING) << int(MAV_CMD_NAV_WAYPOINT) << 0 << false;
}

void SimpleMissionItemTest::loiterRadius()
{
    QFETCH(int, vehicleType);
    QFETCH(int, command);
    QFETCH(int, radiusParam);
    QFETCH(bool, showRadius);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    item->setCommand(command);
    QCOMPARE(item->isLoiterItem(), radiusParam != 0);
    QCOMPARE(item->showLoiterRadius(), showRadius);

    // Called in all rows, the waypoint included, where it must leave both candidate params alone:
    // they have other meanings there.
    item->setLoiterRadius(80);
    const MissionItem& missionItem = item->missionItem();
    if (radiusParam == 0) {
        QVERIFY(std::isnan(item->loiterRadius()));
        QCOMPARE(missionItem.param2(), 0.0);
        QCOMPARE(missionItem.param3(), 0.0);
        return;
    }
    QCOMPARE(item->loiterRadius(), 80.0);
    // The radius has to arrive in the param of this command. In the multi-rotor row it is stored
    // as well, though not shown.
    QCOMPARE(radiusParam == 2 ? missionItem.param2() : missionItem.param3(), 80.0);
    QCOMPARE(item->abbreviation(), QStringLiteral("Loiter"));
}

// The sections may be in use when the flight status arrives, or be asked for afterwards. The
// result must be the same, so the item has to pass on a status that came earlier.
void SimpleMissionItemTest::flightStatusSeedsTheSpeedSection_data()
{
    QTest::addColumn<bool>("sectionsInUseBeforeThePasses");

    QTest::newRow("sections in use before the passes") << true;
    QTest::newRow("sections first asked for after the passes") << false;
}

void SimpleMissionItemTest::flightStatusSeedsTheSpeedSection()
{
    QFETCH(bool, sectionsInUseBeforeThePasses);

    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, here);
    if (sectionsInUseBeforeThePasses) {
        // The call is what matters here: it puts the sections to use before the first status is
        // handed over.
        QVERIFY(item->speedSection() && item->cameraSection());
    }
    // What the plan's calculation has found for this point of the flight: the speed and the gimbal
    // angles in force when the vehicle gets there.
    MissionFlightStatus status;
    status.vehicleSpeed = 21;
    status.gimbalYaw = 45;
    status.gimbalPitch = -30;
    item->setMissionFlightStatus(status);
    QCOMPARE(item->missionGimbalYaw(), 45.0);
    // A later pass that knows no gimbal setting leaves the one shown.
    status.gimbalYaw = std::numeric_limits<double>::quiet_NaN();
    // Both angles unknown, the speed still 21. Below, the gimbal shows 45 and -30 from the first
    // pass, not NaN.
    status.gimbalPitch = std::numeric_limits<double>::quiet_NaN();
    item->setMissionFlightStatus(status);

    auto* speedSection = qobject_cast<SpeedSection*>(item->speedSection());
    auto* cameraSection = qobject_cast<CameraSection*>(item->cameraSection());
    QCOMPARE(speedSection->flightSpeed()->rawValue().toDouble(), 21.0);
    QCOMPARE(cameraSection->gimbalYaw()->rawValue().toDouble(), 45.0);
    QCOMPARE(cameraSection->gimbalPitch()->rawValue().toDouble(), -30.0);
    // The values are shown as a suggestion. Specifying them would add speed and gimbal commands to
    // the mission that the user never asked for, and the sequence number check below would fail.
    QVERIFY(!speedSection->specifyFlightSpeed());
    QVERIFY(!cameraSection->specifyGimbal());
    QCOMPARE(item->lastSequenceNumber(), item->sequenceNumber());
    // Seeding is not editing.
    QVERIFY(!item->dirty());

    // The user's own speed stays.
    speedSection->setSpecifyFlightSpeed(true);
    // With the speed specified, 12 belongs to the user. The next pass brings 30 and must not write
    // over it.
    speedSection->flightSpeed()->setRawValue(12);
    status.vehicleSpeed = 30;
    item->setMissionFlightStatus(status);
    QCOMPARE(speedSection->flightSpeed()->rawValue().toDouble(), 12.0);
}

TAV_REGISTER_APP_TEST(SimpleMissionItemTest)
#include "SimpleMissionItemTest.moc"
