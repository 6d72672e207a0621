/*
 * Runs a mission controller inside an offline plan and checks what its item list, selection,
 * insert rules, route-change reports and terrain questions do after edits. Before each test or
 * data row a new plan is started and its controller is borrowed as a plain pointer, so a test that
 * swaps the plan must take the pointer anew. Edits go in through the controller's insert and
 * remove calls; results are read back from the items, properties and signals, and a shared helper
 * re-checks the list's standing rules. Application settings, the elevation server and the terrain
 * batch manager are shared by the whole run, so tests put settings back and terrain tests keep to
 * separate map tiles.
 */
#include "MissionController.h"

#include "AppSettings.h"
#include "CameraCalc.h"
#include "CorridorScanComplexItem.h"
#include "ElevationTestService.h"
#include "MissionItem.h"
#include "FixedWingLandingComplexItem.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "StructureScanComplexItem.h"
#include "SurveyComplexItem.h"
#include "TakeoffMissionItem.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TerrainAtCoordinateBatchManager.h"
#include "TerrainAtCoordinateQuery.h"
#include "TestHttpServer.h"
#include "VTOLLandingComplexItem.h"
#include "Vehicle.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Origin of the positions made by north(). The planned-home test also puts a waypoint exactly
// here, so that the offset of the home can be measured from a known point.
const QGeoCoordinate controllerHome(47.0, 8.0);

// Azimuth 0 keeps these points on one meridian, so a larger number lies farther along the route.
// The same argument gives the same coordinate again, which lets a test compare a property with a
// second call such as north(100).
QGeoCoordinate north(int metres)
{
    return controllerHome.atDistanceAndAzimuth(metres, 0);
}

// Takes a place in the list, not a sequence number. The two part as soon as a pattern takes
// several numbers or none: with an empty pattern at index 2, the items at indexes 2 and 3 both
// have number 2.
VisualMissionItem* itemAt(MissionController* mission, int index)
{
    return mission->visualItems()->value<VisualMissionItem>(index);
}

// These settings belong to the application, not to the plan, so a value set by one test outlives
// its plan until cleanup() puts it back.
PlanViewSettings* planViewSettings()
{
    return tavApp()->toolbox()->settingsManager()->planViewSettings();
}

AppSettings* controllerAppSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

// A waypoint whose altitude follows the terrain.
SimpleMissionItem* insertTerrainWaypoint(MissionController* mission, const QGeoCoordinate& coordinate)
{
    // The index -1 appends to the end of the list.
    auto* item = qobject_cast<SimpleMissionItem*>(mission->insertSimpleMissionItem(coordinate, -1));
    // The mode is set after the insert, when the waypoint already has its coordinate. A new
    // waypoint would otherwise keep the mode it was given by the insert, which need not follow the
    // terrain.
    item->setAltitudeMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    return item;
}

// Whether an item of the plan still asks for terrain heights: until none
// does, a failure may still come.
bool askingForTerrain(MissionController* mission)
{
    for (int index = 0; index < mission->visualItems()->count(); ++index) {
        if (itemAt(mission, index)->askingForTerrain()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Qt Test stores column values by meta type, so each std::function signature used in addColumn and
// QFETCH has to be declared at global scope before its first use. The aliases further down, such
// as Change and PatternSetup, only rename these same types.
Q_DECLARE_METATYPE(std::function<void(MissionController*, SimpleMissionItem*)>)
Q_DECLARE_METATYPE(std::function<void(MissionController*)>)
Q_DECLARE_METATYPE(std::function<void(VisualMissionItem*)>)

// The mission's item list: inserts of every kind, removal, numbering, child
// items, the planned-home rule, and the current item with the insert rules.
class MissionControllerTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the first two once around the whole run, and init() and cleanup() around every
    // test and every data row. No row therefore sees items left by the row before it.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startHoldsOnlyTheSettingsItem();
    void invariantsHoldThroughAnEditingSession();
    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // for each row.
    void altitudeInheritance_data();
    void altitudeInheritance();
    void landItemByVehicleClass_data();
    void landItemByVehicleClass();
    void roiFallbacks_data();
    void roiFallbacks();
    void badInsertIndexesAreRefused_data();
    void badInsertIndexesAreRefused();
    void badRemoveIndexesAreRefused_data();
    void badRemoveIndexesAreRefused();
    void selectionAfterRemovals();
    void plannedHomeRuleByApplicationName();
    void patternNamesByVehicleClass_data();
    void patternNamesByVehicleClass();
    void unknownPatternIsRefused();
    void surveyTakesTheInheritedDistanceMode();
    void burstOfEditsRecalculatesOnce();
    void patternsPastTheMissionLimitStayEmpty_data();
    void patternsPastTheMissionLimitStayEmpty();
    void patternsStayIncompleteUntilTheirShapeIsDrawn_data();
    void patternsStayIncompleteUntilTheirShapeIsDrawn();

    void onlyTakeoffOnAnEmptyMission_data();
    void onlyTakeoffOnAnEmptyMission();
    void takeoffAfterTheCurrentItem();
    void returnToLaunchForbidsLanding();
    void roiStateAtTheCurrentItem();
    void insertRulesFollowAChangedWaypoint_data();
    void insertRulesFollowAChangedWaypoint();
    void routeChangesSinceAnEarlierCall_data();
    void routeChangesSinceAnEarlierCall();
    void routeChangesOfALongRoute_data();
    void routeChangesOfALongRoute();
    void onlyTheCurrentItemIsCurrent();
    void emptiedPatternIsSelectedAlone_data();
    void emptiedPatternIsSelectedAlone();
    void unknownSequenceNumberClearsTheCurrentItem();
    void settingsItemKeepsTakeoffInsertable();
    void clearedFlyViewForgetsTheCurrentItem();
    void terrainFailureIsToldOncePerPlan_data();
    void terrainFailureIsToldOncePerPlan();
    void reopenedPlanAsksOnlyForMissingHeights_data();
    void reopenedPlanAsksOnlyForMissingHeights();
    void planGoneWhileAskingForTerrain_data();
    void planGoneWhileAskingForTerrain();

private:
    // One server answers for all the terrain tests, and a tile once fetched stays in memory. That
    // is why those tests use different areas, and why the rows of one test move to a neighbouring
    // tile when they need a different answer.
    TestHttpServer _server;
    // Owns the plan, and with it the controller that _mission points to.
    std::unique_ptr<PlanMasterController> _plan;
    // Borrowed from _plan and valid only as long as that plan lives, so both are changed together:
    // by _start(), by cleanup() and by the tests that close or replace the plan.
    MissionController* _mission = nullptr;

    void _start(int firmwareType, int vehicleType);
    void _verifyInvariants();
};

void MissionControllerTest::initTestCase()
{
    // When this check fails Qt Test skips the tests altogether, which spares the terrain tests
    // from waiting for a server that is not there.
    QVERIFY(ElevationTestService::start(_server));
    // The batch manager is a single shared object, so this shorter wait before a batch of
    // questions goes out holds for the whole run.
    TerrainAtCoordinateBatchManager::instance()->batchTimeoutMs = 50;
}

void MissionControllerTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void MissionControllerTest::init()
{
    // Set before the plan is made, so that the insert rules start out with a take-off required.
    planViewSettings()->takeoffItemNotRequired()->setRawValue(false);
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
}

void MissionControllerTest::cleanup()
{
    // The plan goes first, so no live controller re-runs its insert rules when the setting is put
    // back below.
    _plan.reset();
    _mission = nullptr;
    planViewSettings()->takeoffItemNotRequired()->setRawValue(false);
}

// Replaces the current plan. A test calls it for another firmware or vehicle type, or to get an
// empty plan into which a saved file is opened.
void MissionControllerTest::_start(int firmwareType, int vehicleType)
{
    // The new plan is built before the assignment destroys the old one, so for a moment both
    // exist. From here until the next line _mission still points into the old plan.
    _plan = PlanItemTestPlan::started(firmwareType, vehicleType);
    _mission = _plan->missionController();
}

// Walks the list once and compares each item with the one before it, then tries the vehicle
// setting. A failed check is recorded by Qt Test but returns only from this helper, so the calling
// test runs on. The offline vehicle class is changed and put back on the way.
void MissionControllerTest::_verifyInvariants()
{
    QmlObjectListModel* items = _mission->visualItems();
    QVERIFY(items->count() >= 1);
    QVERIFY(items->value<MissionSettingsItem>(0));
    QCOMPARE(itemAt(_mission, 0)->sequenceNumber(), 0);
    // Until a waypoint is met, the settings item is the parent, so a command at the very start of
    // the list hangs under it.
    VisualMissionItem* coordinateParent = itemAt(_mission, 0);
    for (int index = 1; index < items->count(); ++index) {
        VisualMissionItem* previous = itemAt(_mission, index - 1);
        VisualMissionItem* item = itemAt(_mission, index);
        // Numbers follow on without a gap, whatever an item takes up. An item that writes nothing
        // ends one below its own number: at number 2 its last is 1, so the next item is again
        // expected at 2.
        QCOMPARE(item->sequenceNumber(), previous->lastSequenceNumber() + 1);
        // Items with a coordinate stand at the top level, and the simple items without one that
        // follow belong to the latest of them. A pattern that has no coordinate yet matches
        // neither branch: it is not checked and does not become a parent.
        if (item->specifiesCoordinate()) {
            QCOMPARE(item->parentItem(), nullptr);
            coordinateParent = item;
        } else if (item->isSimpleItem()) {
            QCOMPARE(item->parentItem(), coordinateParent);
            // The link has to hold from both ends, since a child could name a parent that no
            // longer lists it.
            QVERIFY(coordinateParent->childItems()->contains(item));
        }
    }
    QCOMPARE(_mission->containsItems(), items->count() > 1);

    // The controller vehicle follows the offline-editing settings only while the mission is empty.
    Vehicle* vehicle = _plan->controllerVehicle();
    const int vehicleType = vehicle->vehicleType();
    // Must differ from the present type, or the setting would not change and the comparison below
    // would prove nothing. A quadrotor is tried with submarine, a submarine with ground rover.
    const int otherType = vehicleType == MAV_TYPE_SUBMARINE ? MAV_TYPE_GROUND_ROVER : MAV_TYPE_SUBMARINE;
    controllerAppSettings()->offlineEditingVehicleClass()->setRawValue(otherType);
    // Compares two truths: the vehicle took the other type exactly when the mission is empty. With
    // one waypoint in the list both sides are false.
    QCOMPARE(vehicle->vehicleType() == otherType, !_mission->containsItems());
    // Put back at once, because the test that called goes on with the same vehicle.
    controllerAppSettings()->offlineEditingVehicleClass()->setRawValue(vehicleType);
    QCOMPARE(vehicle->vehicleType(), vehicleType);
}

void MissionControllerTest::startHoldsOnlyTheSettingsItem()
{
    QCOMPARE(_mission->visualItems()->count(), 1);
    QVERIFY(!_mission->containsItems());
    // Building the settings item and selecting it is part of starting, and must not count as an
    // edit the user has to save.
    QVERIFY(!_mission->dirty());
    QCOMPARE(_mission->currentPlanViewSeqNum(), 0);
    QCOMPARE(_mission->currentPlanViewVIIndex(), 0);
    QCOMPARE(_mission->currentPlanViewItem(), itemAt(_mission, 0));
    QVERIFY(itemAt(_mission, 0)->isCurrentItem());
    QCOMPARE(_mission->takeoffMissionItem(), nullptr);
    _verifyInvariants();
}

void MissionControllerTest::invariantsHoldThroughAnEditingSession()
{
    QSignalSpy dirtySpy(_mission, &PlanElementController::dirtyChanged);
    QSignalSpy containsSpy(_mission, &PlanElementController::containsItemsChanged);

    // The steps build on each other, so their indexes hold only in this order. After the seventh
    // the list is settings, take-off, waypoint 100, waypoint 200, region of interest, waypoint
    // 400, cancel, survey; the eighth then takes out the take-off at index 1.
    const std::vector<std::function<void()>> steps = {
        [&] { _mission->insertSimpleMissionItem(north(100), 1); },
        [&] { _mission->insertTakeoffItem(QGeoCoordinate(), 1, true); },
        [&] { _mission->insertROIMissionItem(north(300), -1); },
        [&] { _mission->insertSimpleMissionItem(north(400), _mission->visualItems()->count()); },
        [&] { _mission->insertCancelROIMissionItem(_mission->visualItems()->count(), true); },
        [&] { _mission->insertComplexMissionItem(_mission->surveyComplexItemName(), north(500), -1); },
        [&] { _mission->insertSimpleMissionItem(north(200), 3, true); },
        [&] { _mission->removeVisualItem(1); },
        [&] { _mission->insertLandItem(north(600), -1); },
        [&] { _mission->removeVisualItem(_mission->visualItems()->count() - 1); },
    };
    for (const auto& step : steps) {
        // Cleared before each step, so that the step has to set the flag itself. The clearing may
        // signal false, so the last signal seen afterwards must be the step's own true.
        _mission->setDirty(false);
        step();
        _verifyInvariants();
        QVERIFY(_mission->dirty());
        QVERIFY(dirtySpy.count() > 0 && dirtySpy.last().first().toBool());
    }
    QVERIFY(containsSpy.count() > 0);

    // Removing from the end keeps the loop clear of index 0: it stops at a count of 1, with only
    // the settings item left.
    while (_mission->visualItems()->count() > 1) {
        _mission->removeVisualItem(_mission->visualItems()->count() - 1);
        _verifyInvariants();
    }
    QVERIFY(!_mission->containsItems());
    QVERIFY(!containsSpy.last().first().toBool());
    QCOMPARE(_mission->currentPlanViewSeqNum(), 0);

    _mission->insertSimpleMissionItem(north(100), -1);
    // Clearing leaves a new start rather than an empty list: the settings item is there and
    // selected, but the plan counts as changed.
    _mission->removeAll();
    QCOMPARE(_mission->visualItems()->count(), 1);
    QVERIFY(_mission->dirty());
    QCOMPARE(_mission->currentPlanViewSeqNum(), 0);
    _verifyInvariants();

    // Clearing an empty mission follows the settings no more than once.
    _mission->removeAll();
    QSignalSpy typeSpy(_plan->controllerVehicle(), &Vehicle::vehicleTypeChanged);
    const int vehicleType = _plan->controllerVehicle()->vehicleType();
    controllerAppSettings()->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_SUBMARINE);
    controllerAppSettings()->offlineEditingVehicleClass()->setRawValue(vehicleType);
    // Two changes of the setting, each heard by the vehicle once, make two.
    QCOMPARE(typeSpy.count(), 2);
}

void MissionControllerTest::altitudeInheritance_data()
{
    // Inserting at the list's count and inserting with -1 put the item in the same place but do
    // not give it the same altitude. The first takes the altitude of an earlier item, the second
    // the default from the settings.
    QTest::addColumn<bool>("atCount");
    QTest::addColumn<TavrionQmlGlobal::AltMode>("globalMode");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<TavrionQmlGlobal::AltMode>("mode");

    // Read from the settings rather than written out, so the expectation follows the default.
    const double defaultAltitude = controllerAppSettings()->defaultMissionItemAltitude()->rawValue().toDouble();
    // With a mixed global mode there is no mode to impose, so the new waypoint takes both the 77
    // and the absolute mode from the earlier waypoint.
    QTest::newRow("appended at the count, mixed") << true << TavrionQmlGlobal::AltitudeModeMixed << 77.0
                                                  << TavrionQmlGlobal::AltitudeModeAbsolute;
    // A definite global mode wins over the earlier item's mode, while the altitude of 77 is still
    // taken over.
    QTest::newRow("appended at the count, relative") << true << TavrionQmlGlobal::AltitudeModeRelative << 77.0
                                                     << TavrionQmlGlobal::AltitudeModeRelative;
    // With -1 no earlier item is asked, and a mixed global mode falls back to relative.
    QTest::newRow("appended with -1, mixed") << false << TavrionQmlGlobal::AltitudeModeMixed << defaultAltitude
                                             << TavrionQmlGlobal::AltitudeModeRelative;
    QTest::newRow("appended with -1, absolute") << false << TavrionQmlGlobal::AltitudeModeAbsolute
                                                << defaultAltitude << TavrionQmlGlobal::AltitudeModeAbsolute;
}

void MissionControllerTest::altitudeInheritance()
{
    QFETCH(bool, atCount);
    QFETCH(TavrionQmlGlobal::AltMode, globalMode);
    QFETCH(double, altitude);
    QFETCH(TavrionQmlGlobal::AltMode, mode);

    auto* first = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(100), -1));
    // 77 is set by hand so that an inherited altitude can be told from the default.
    first->altitude()->setRawValue(77);
    first->setAltitudeMode(TavrionQmlGlobal::AltitudeModeAbsolute);
    // Items without an altitude are skipped.
    _mission->insertCancelROIMissionItem(-1);
    // Set after the first waypoint has been made absolute, and it leaves that waypoint as it is:
    // the take-off below still finds absolute there, even in the rows with a relative global mode.
    _mission->setGlobalAltitudeMode(globalMode);

    // The list holds settings, waypoint and cancel command, so the count is 3 and both ways of
    // appending put the item at index 3.
    auto* added = qobject_cast<SimpleMissionItem*>(
        _mission->insertSimpleMissionItem(north(200), atCount ? _mission->visualItems()->count() : -1));
    QCOMPARE(added->altitude()->rawValue().toDouble(), altitude);
    QCOMPARE(added->altitudeMode(), mode);

    // A take-off takes the altitude and always the mode.
    TakeoffMissionItem* takeoff = _mission->insertTakeoffItem(QGeoCoordinate(), 2);
    // Inserted at index 2, the take-off stands right behind the first waypoint and takes from it,
    // not from the waypoint added at the end. The result is the same in every row, whatever the
    // global mode.
    QCOMPARE(takeoff->altitude()->rawValue().toDouble(), 77.0);
    QCOMPARE(takeoff->altitudeMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
}

void MissionControllerTest::landItemByVehicleClass_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("command");

    // Vehicles that need no approach get a single command; the two winged classes get a pattern
    // with its own class.
    QTest::newRow("multi-rotor: return to launch") << int(MAV_TYPE_QUADROTOR) << "SimpleMissionItem"
                                                   << int(MAV_CMD_NAV_RETURN_TO_LAUNCH);
    QTest::newRow("rover: return to launch") << int(MAV_TYPE_GROUND_ROVER) << "SimpleMissionItem"
                                             << int(MAV_CMD_NAV_RETURN_TO_LAUNCH);
    QTest::newRow("fixed wing: landing pattern") << int(MAV_TYPE_FIXED_WING) << "FixedWingLandingComplexItem" << 0;
    QTest::newRow("VTOL: landing pattern") << int(MAV_TYPE_VTOL_TILTROTOR) << "VTOLLandingComplexItem" << 0;
}

void MissionControllerTest::landItemByVehicleClass()
{
    QFETCH(int, vehicleType);
    QFETCH(QString, className);
    QFETCH(int, command);

    _start(MAV_AUTOPILOT_PX4, vehicleType);
    _mission->insertSimpleMissionItem(north(100), -1);
    // The last argument makes the new item current, which is checked below.
    VisualMissionItem* land = _mission->insertLandItem(north(200), -1, true);
    QCOMPARE(QString::fromLatin1(land->metaObject()->className()), className);
    // Only a simple item has a command to compare. For the two landing patterns the 0 in the table
    // is never looked at.
    if (auto* simpleItem = qobject_cast<SimpleMissionItem*>(land)) {
        QCOMPARE(simpleItem->command(), command);
    }
    QCOMPARE(_mission->currentPlanViewItem(), land);
    // Only the fixed-wing pattern waits for the user to place it.
    QCOMPARE(land->wizardMode(), vehicleType == MAV_TYPE_FIXED_WING);
}

void MissionControllerTest::roiFallbacks_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("roiCommand");
    QTest::addColumn<int>("roiParam1");
    QTest::addColumn<int>("cancelCommand");
    QTest::addColumn<int>("cancelParam1");

    QTest::newRow("PX4 flies both") << int(MAV_AUTOPILOT_PX4) << int(MAV_CMD_DO_SET_ROI_LOCATION) << 0
                                    << int(MAV_CMD_DO_SET_ROI_NONE) << 0;
    QTest::newRow("ArduPilot flies both") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_CMD_DO_SET_ROI_LOCATION) << 0
                                          << int(MAV_CMD_DO_SET_ROI_NONE) << 0;
    // Without the two newer commands the same old command serves for both the beginning and the
    // end, and only its first parameter tells them apart. The rules therefore have to read that
    // parameter, not the command alone.
    QTest::newRow("generic: DO_SET_ROI with a mode")
        << int(MAV_AUTOPILOT_GENERIC) << int(MAV_CMD_DO_SET_ROI) << int(MAV_ROI_LOCATION) << int(MAV_CMD_DO_SET_ROI)
        << int(MAV_ROI_NONE);
}

void MissionControllerTest::roiFallbacks()
{
    QFETCH(int, firmwareType);
    QFETCH(int, roiCommand);
    QFETCH(int, roiParam1);
    QFETCH(int, cancelCommand);
    QFETCH(int, cancelParam1);

    // The firmware is fixed when the plan is made, so a new plan replaces the one from init().
    _start(firmwareType, MAV_TYPE_QUADROTOR);
    auto* roi = qobject_cast<SimpleMissionItem*>(_mission->insertROIMissionItem(north(100), -1));
    auto* cancel = qobject_cast<SimpleMissionItem*>(_mission->insertCancelROIMissionItem(-1));
    QCOMPARE(roi->command(), roiCommand);
    QCOMPARE(int(roi->missionItem().param1()), roiParam1);
    QCOMPARE(cancel->command(), cancelCommand);
    QCOMPARE(int(cancel->missionItem().param1()), cancelParam1);

    // Either form begins and ends the region of interest.
    _mission->setCurrentPlanViewSeqNum(roi->sequenceNumber(), true);
    // The current item is the region's own start here, so both properties hold; on the cancel item
    // the region has already ended.
    QVERIFY(_mission->property("isROIActive").toBool());
    QVERIFY(_mission->property("isROIBeginCurrentItem").toBool());
    _mission->setCurrentPlanViewSeqNum(cancel->sequenceNumber(), true);
    QVERIFY(!_mission->property("isROIActive").toBool());
}

void MissionControllerTest::badInsertIndexesAreRefused_data()
{
    QTest::addColumn<int>("index");

    // The list has two items when the inserts are tried, so -1, 1 and 2 would be accepted. 0 would
    // push the settings item off its place, and 3 is the first index past the end.
    QTest::newRow("below -1") << -2;
    QTest::newRow("the settings item's place") << 0;
    QTest::newRow("past the end") << 3;
}

void MissionControllerTest::badInsertIndexesAreRefused()
{
    QFETCH(int, index);

    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->setDirty(false);
    const QRegularExpression warning(QStringLiteral("^MissionController insert called with bad index"));
    // One expected warning for each of the five insert calls below. Qt Test fails the test if an
    // expected message never comes, so a refusal without a warning is found as well.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTest::ignoreMessage(QtWarningMsg, warning);
    }
    // A refused insert returns null, so a caller has to check the result before using it.
    QCOMPARE(_mission->insertSimpleMissionItem(north(200), index), nullptr);
    QCOMPARE(_mission->insertTakeoffItem(QGeoCoordinate(), index), nullptr);
    QCOMPARE(_mission->insertROIMissionItem(north(200), index), nullptr);
    QCOMPARE(_mission->insertComplexMissionItem(_mission->surveyComplexItemName(), north(200), index), nullptr);
    QCOMPARE(_mission->insertComplexMissionItemFromKMLOrSHP(_mission->surveyComplexItemName(), QString(), index),
             nullptr);
    QCOMPARE(_mission->visualItems()->count(), 2);
    QVERIFY(!_mission->dirty());
    // Nothing made and left behind.
    QCOMPARE(_plan->findChildren<VisualMissionItem*>().count(), 2);
    _verifyInvariants();
}

void MissionControllerTest::badRemoveIndexesAreRefused_data()
{
    QTest::addColumn<int>("index");

    // With a count of 2 only index 1 can be removed. Unlike in an insert, -1 has no meaning here
    // and is refused like the others.
    QTest::newRow("the settings item") << 0;
    QTest::newRow("the count") << 2;
    QTest::newRow("negative") << -1;
}

void MissionControllerTest::badRemoveIndexesAreRefused()
{
    QFETCH(int, index);

    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->setDirty(false);
    const QRegularExpression warning(
        QStringLiteral("^MissionController::removeVisualItem called with bad index - count:index"));
    QTest::ignoreMessage(QtWarningMsg, warning);
    _mission->removeVisualItem(index);
    QCOMPARE(_mission->visualItems()->count(), 2);
    QVERIFY(!_mission->dirty());
}

// The selection stays at its place in the list where it can. From settings and three waypoints
// with index 3 selected, removing 3 selects 2, removing 1 selects the waypoint that moved down to
// 1, and removing that one falls back to the settings item.
void MissionControllerTest::selectionAfterRemovals()
{
    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->insertSimpleMissionItem(north(200), -1);
    VisualMissionItem* last = _mission->insertSimpleMissionItem(north(300), -1, true);
    QCOMPARE(_mission->currentPlanViewItem(), last);

    _mission->removeVisualItem(3);
    QCOMPARE(_mission->currentPlanViewVIIndex(), 2);
    QCOMPARE(_mission->currentPlanViewSeqNum(), 2);
    QVERIFY(itemAt(_mission, 2)->isCurrentItem());

    // Removing from the middle selects what moved into the place.
    _mission->removeVisualItem(1);
    QCOMPARE(_mission->currentPlanViewVIIndex(), 1);
    QCOMPARE(_mission->currentPlanViewSeqNum(), 1);

    // No waypoint is left to move up, so the selection goes to the settings item rather than to
    // nothing.
    _mission->removeVisualItem(1);
    QCOMPARE(_mission->currentPlanViewSeqNum(), 0);
    QCOMPARE(_mission->currentPlanViewItem(), itemAt(_mission, 0));
}

void MissionControllerTest::plannedHomeRuleByApplicationName()
{
    const QString applicationName = QCoreApplication::applicationName();
    QCOMPARE(applicationName, QStringLiteral("Orvane"));
    _mission->insertSimpleMissionItem(north(100), -1);
    // Under the application's own name a first waypoint leaves the planned home unset; under
    // another name, tried below, it places one.
    QVERIFY(!_mission->plannedHomePosition().isValid());

    // The rule is tried on the first waypoint of a mission, so the second half needs an empty
    // plan.
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QCoreApplication::setApplicationName(QStringLiteral("OtherStation"));
    QSignalSpy homeSpy(_mission, &MissionController::plannedHomePositionChanged);
    _mission->insertSimpleMissionItem(controllerHome, -1);
    _mission->insertSimpleMissionItem(north(500), -1);
    // Put back before the checks, because a failed check leaves the function at once and would
    // hand the changed name on to later tests.
    QCoreApplication::setApplicationName(applicationName);

    const QGeoCoordinate plannedHome = _mission->plannedHomePosition();
    // The home is put 30 m due north of the first waypoint at altitude 0. Distance and azimuth are
    // compared within small margins, as both come out of floating-point geometry.
    QVERIFY(qAbs(controllerHome.distanceTo(plannedHome) - 30) < 0.01);
    QVERIFY(qAbs(controllerHome.azimuthTo(plannedHome)) < 1e-6);
    QCOMPARE(plannedHome.altitude(), 0.0);
    // The waypoint at 500 m comes second and no longer moves the home, so only the first insert
    // signals.
    QCOMPARE(homeSpy.count(), 1);
}

void MissionControllerTest::patternNamesByVehicleClass_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QStringList>("names");

    // The names are compared as a list, so their order counts as well. The structure scan is
    // offered to multi-rotors and VTOLs, not to fixed wings or rovers.
    const QStringList transects = {"Survey", "Corridor Scan"};
    QTest::newRow("multi-rotor") << int(MAV_TYPE_QUADROTOR) << transects + QStringList{"Structure Scan"};
    QTest::newRow("VTOL") << int(MAV_TYPE_VTOL_TILTROTOR) << transects + QStringList{"Structure Scan"};
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << transects;
    QTest::newRow("rover") << int(MAV_TYPE_GROUND_ROVER) << transects;
}

void MissionControllerTest::patternNamesByVehicleClass()
{
    QFETCH(int, vehicleType);
    QFETCH(QStringList, names);

    _start(MAV_AUTOPILOT_PX4, vehicleType);
    QCOMPARE(_mission->complexMissionItemNames(), names);
    // The landings are missing from the offered names, yet each vehicle class can insert them by
    // name.
    const QStringList landings{"Fixed Wing Landing", "VTOL Landing"};
    for (const QString& name : names + landings) {
        auto* item = qobject_cast<ComplexMissionItem*>(_mission->insertComplexMissionItem(name, north(100), -1));
        QVERIFY(item);
        QCOMPARE(item->patternName(), name);
        // A landing waits for its landing point, not for a shape.
        QCOMPARE(item->isIncomplete(), !landings.contains(name));
    }
    _verifyInvariants();
}

void MissionControllerTest::unknownPatternIsRefused()
{
    QTest::ignoreMessage(QtWarningMsg, "Internal error: Unknown complex item: \"Orbit\"");
    QCOMPARE(_mission->insertComplexMissionItem(QStringLiteral("Orbit"), north(100), -1), nullptr);
    // A landing can be inserted by name, as the test above does, but it cannot be built from a
    // shape file, so here its name is unknown.
    QTest::ignoreMessage(QtWarningMsg, "Internal error: Unknown complex item: \"VTOL Landing\"");
    QCOMPARE(_mission->insertComplexMissionItemFromKMLOrSHP(QStringLiteral("VTOL Landing"), QString(), -1), nullptr);
    QCOMPARE(_mission->visualItems()->count(), 1);
}

void MissionControllerTest::surveyTakesTheInheritedDistanceMode()
{
    auto* first = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(100), -1));
    first->setAltitudeMode(TavrionQmlGlobal::AltitudeModeAbsolute);

    // The waypoint before it is absolute, yet the survey comes out relative: the plan's global
    // mode decides as long as it is not mixed.
    auto* relative = qobject_cast<SurveyComplexItem*>(
        _mission->insertComplexMissionItem(_mission->surveyComplexItemName(), north(200), 2));
    QCOMPARE(relative->cameraCalc()->distanceMode(), TavrionQmlGlobal::AltitudeModeRelative);
    QVERIFY(relative->wizardMode());
    // Its coordinate is its first transect point, which waits for the area to be drawn.
    QVERIFY(!relative->coordinate().isValid());

    _mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    // Inserted at index 2 again, which pushes the first survey to 3. The item before the new
    // survey is still the absolute waypoint, and with a mixed global mode that is where its mode
    // comes from.
    auto* mixed = qobject_cast<SurveyComplexItem*>(
        _mission->insertComplexMissionItem(_mission->surveyComplexItemName(), north(300), 2));
    QCOMPARE(mixed->cameraCalc()->distanceMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
}

namespace {

QList<QGeoCoordinate> squareFrom(const QGeoCoordinate& corner, double metres)
{
    const QGeoCoordinate top = corner.atDistanceAndAzimuth(metres, 0);
    // The corners run clockwise from the south-west one. The first is not repeated at the end; the
    // polygon closes itself, while the corridor test uses the first two as a plain line.
    return {corner, top, top.atDistanceAndAzimuth(metres, 90), corner.atDistanceAndAzimuth(metres, 90)};
}

using PatternSetup = std::function<void(VisualMissionItem*)>;

// Makes a step that sets up a survey with far too many points. Side 20 and frontal 0.5 on a square
// of 2000 m, for example, give 2000 / 20 = 100 transects with 2000 / 0.5 = 4000 stops each, some
// 400 000 in all.
PatternSetup oversizedSurvey(double side, double frontal, bool hover, int distanceMode, double areaSide = 2000)
{
    // Captures by value, since the step is stored in the data table and runs long after these
    // parameters are gone.
    return [=](VisualMissionItem* item) {
        auto* survey = qobject_cast<SurveyComplexItem*>(item);
        survey->cameraCalc()->setDistanceMode(distanceMode);
        survey->hoverAndCapture()->setRawValue(hover);
        survey->cameraCalc()->adjustedFootprintSide()->setRawValue(side);
        survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(frontal);
        // The area comes last, so the first layout of a whole shape already sees the extreme
        // spacing. Drawn earlier, it would first be laid out with ordinary values.
        survey->surveyAreaPolygon()->appendVertices(squareFrom(north(500), areaSide));
    };
}

// Makes the same kind of step for a corridor. The line spacing is fixed at 40 m, so a width of
// 4000 m gives 4000 / 40 = 100 parallel lines, each following the whole polyline.
PatternSetup oversizedCorridor(const QList<QGeoCoordinate>& polyline, double width, int distanceMode)
{
    return [=](VisualMissionItem* item) {
        auto* corridor = qobject_cast<CorridorScanComplexItem*>(item);
        corridor->cameraCalc()->setDistanceMode(distanceMode);
        corridor->cameraCalc()->adjustedFootprintSide()->setRawValue(40);
        corridor->corridorWidth()->setRawValue(width);
        corridor->corridorPolyline()->appendVertices(polyline);
    };
}

} // namespace

void MissionControllerTest::patternsPastTheMissionLimitStayEmpty_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<PatternSetup>("setup");

    const int relative = TavrionQmlGlobal::AltitudeModeRelative;
    const int terrain = TavrionQmlGlobal::AltitudeModeCalcAboveTerrain;
    const QString surveyName = QLatin1String(SurveyComplexItem::name);
    const QString corridorName = QLatin1String(CorridorScanComplexItem::name);
    // 100 transects of 2 km with a hover stop every 0.5 m.
    QTest::newRow("hover survey") << surveyName << oversizedSurvey(20, 0.5, true, relative);
    // 6000 transects of 3 km: some 48 000 items at most, but a terrain
    // sample every 30 m makes some 600 000 points before thinning.
    QTest::newRow("terrain-following survey") << surveyName << oversizedSurvey(0.5, 25, false, terrain, 3000);
    // 100 transects of 1000 vertices each.
    QList<QGeoCoordinate> zigzag{north(500)};
    // The count is read before the append, so with one point the next leg goes 30 degrees east of
    // north, with two 30 degrees west, and so on. The line climbs about 87 m per leg and never
    // crosses itself.
    while (zigzag.count() < 1000) {
        zigzag.append(zigzag.last().atDistanceAndAzimuth(100, zigzag.count() % 2 ? 30 : 330));
    }
    QTest::newRow("corridor 4 km wide") << corridorName << oversizedCorridor(zigzag, 4000, relative);
    // 100 lines of 100 km: 400 records, but some 333 000 terrain samples.
    const QList<QGeoCoordinate> longLine{north(500), north(500).atDistanceAndAzimuth(100000, 0)};
    QTest::newRow("terrain-following corridor") << corridorName << oversizedCorridor(longLine, 4000, terrain);
    // 10 000 layers of seven items.
    const PatternSetup manyLayers = [](VisualMissionItem* item) {
        auto* scan = qobject_cast<StructureScanComplexItem*>(item);
        scan->structurePolygon()->appendVertices(squareFrom(north(500), 50));
        // 10 000 layers of seven items make 70 000. Here the shape is drawn first and the layers
        // come after, so it is the change of a setting, not of the shape, that has to trigger the
        // refusal.
        scan->layers()->setRawValue(10000);
    };
    QTest::newRow("structure scan of many layers") << QString::fromLatin1(StructureScanComplexItem::name) << manyLayers;
}

// A pattern that would make more items than a mission holds is refused on
// its count before its points are laid out: it writes nothing, takes no
// sequence number and is not ready to upload.
void MissionControllerTest::patternsPastTheMissionLimitStayEmpty()
{
    QFETCH(QString, pattern);
    QFETCH(PatternSetup, setup);
    _mission->insertSimpleMissionItem(north(100), -1);
    auto* item = qobject_cast<ComplexMissionItem*>(_mission->insertComplexMissionItem(pattern, north(200), -1));
    QVERIFY(item);
    // Taken out of the wizard, so that a pattern which is not ready below cannot owe that to the
    // wizard.
    item->setWizardMode(false);
    auto* after = _mission->insertSimpleMissionItem(north(300), -1);
    // Watches from before the setup, because the turn to not ready has to be signalled and not
    // only be readable afterwards.
    QSignalSpy readySpy(item, &VisualMissionItem::readyForSaveStateChanged);

    setup(item);

    QObject parent;
    QList<MissionItem*> written;
    item->appendMissionItems(written, &parent);
    QVERIFY(written.isEmpty());
    // This is how an item that takes no number shows itself. The waypoint before has 1 and the
    // pattern has 2, so its last number is 1 and the waypoint after it also has 2.
    QCOMPARE(item->lastSequenceNumber(), item->sequenceNumber() - 1);
    QCOMPARE(after->sequenceNumber(), item->sequenceNumber());
    QVERIFY(item->readyForSaveState() != VisualMissionItem::ReadyForSave);
    QVERIFY(!readySpy.isEmpty());
    // Survey and corridor share a base class that holds their transect points; the structure scan
    // has a flight polygon instead. Whichever it is has to be empty, not merely left out of the
    // written items.
    if (auto* transects = qobject_cast<TransectStyleComplexItem*>(item)) {
        QVERIFY(transects->visualTransectPoints().isEmpty());
    } else {
        QCOMPARE(qobject_cast<StructureScanComplexItem*>(item)->flightPolygon()->count(), 0);
    }
    _verifyInvariants();
}

void MissionControllerTest::patternsStayIncompleteUntilTheirShapeIsDrawn_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<int>("vertices");

    // The last column is the least number of vertices that makes a whole shape: three for an area,
    // two for a line.
    QTest::newRow("survey") << QString::fromLatin1(SurveyComplexItem::name) << QByteArray("surveyAreaPolygon") << 3;
    QTest::newRow("corridor") << QString::fromLatin1(CorridorScanComplexItem::name) << QByteArray("corridorPolyline")
                              << 2;
    QTest::newRow("structure scan") << QString::fromLatin1(StructureScanComplexItem::name)
                                    << QByteArray("structurePolygon") << 3;
}

// The shape is drawn a vertex at a time, and its camera may change
// meanwhile: until the shape is whole the pattern has nothing to fly, so the
// route passes over it rather than towards a point it does not have.
void MissionControllerTest::patternsStayIncompleteUntilTheirShapeIsDrawn()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, shape);
    QFETCH(int, vertices);
    auto* item = qobject_cast<ComplexMissionItem*>(_mission->insertComplexMissionItem(pattern, north(200), -1));
    QVERIFY(item);
    // Polygon and polyline are different classes, so the shape is fetched through its property and
    // its method is called by name. The same test body then serves all three patterns.
    QObject* drawn = item->property(shape.constData()).value<QObject*>();
    QVERIFY(drawn);
    const QList<QGeoCoordinate> corners = squareFrom(north(500), 200);

    // Stops one vertex short of a whole shape: two corners for an area, one point for a corridor.
    for (int i = 0; i < vertices - 1; ++i) {
        QVERIFY(QMetaObject::invokeMethod(drawn, "appendVertex", Q_ARG(QGeoCoordinate, corners.at(i))));
    }
    // Changing the camera distance makes the pattern work its layout out again with the unfinished
    // shape, which must not make it count as complete.
    item->property("cameraCalc").value<CameraCalc*>()->distanceToSurface()->setRawValue(80);

    QVERIFY(item->isIncomplete());
    // Begun only now, so that exactly the change brought by the last vertex is counted.
    QSignalSpy completed(item, &ComplexMissionItem::isIncompleteChanged);
    QVERIFY(QMetaObject::invokeMethod(drawn, "appendVertex", Q_ARG(QGeoCoordinate, corners.at(vertices - 1))));
    QVERIFY(!item->isIncomplete());
    QCOMPARE(completed.count(), 1);
    _verifyInvariants();
}

void MissionControllerTest::burstOfEditsRecalculatesOnce()
{
    // Let the start's own recalculation run first.
    QSignalSpy waypointPathSpy(_mission, &MissionController::waypointPathChanged);
    QVERIFY(waypointPathSpy.wait(TavTestWaits::arrivalMs));

    // Counts how often each of the two signals is delivered. The connections are queued, so
    // nothing is counted during the edits below, only once the event loop runs again.
    int segmentRuns = 0;
    int statusRuns = 0;
    connect(
        _mission, &MissionController::_recalcFlightPathSegmentsSignal, this, [&segmentRuns] { ++segmentRuns; },
        Qt::QueuedConnection);
    connect(
        _mission, &MissionController::_recalcMissionFlightStatusSignal, this, [&statusRuns] { ++statusRuns; },
        Qt::QueuedConnection);
    // Twelve edits follow, ten inserts, a move and a removal, and this function does not return to
    // the event loop between them. Each edit asks for a recalculation, and together they must lead
    // to a single one.
    for (int metres = 100; metres <= 1000; metres += 100) {
        _mission->insertSimpleMissionItem(north(metres), -1);
    }
    itemAt(_mission, 1)->setCoordinate(north(50));
    _mission->removeVisualItem(2);

    // The segment pass and the statistics pass after it each ran once.
    QTRY_COMPARE_WITH_TIMEOUT(statusRuns, 1, TavTestWaits::arrivalMs);
    QCOMPARE(segmentRuns, 1);
    // Nothing else is still queued.
    QCoreApplication::processEvents();
    // A pass that was still waiting in the queue would have been delivered by the call above and
    // would show as a second run.
    QCOMPARE(statusRuns, 1);
    QCOMPARE(segmentRuns, 1);
}

void MissionControllerTest::onlyTakeoffOnAnEmptyMission_data()
{
    QTest::addColumn<bool>("takeoffNotRequired");

    QTest::newRow("take-off required") << false;
    QTest::newRow("take-off not required") << true;
}

void MissionControllerTest::onlyTakeoffOnAnEmptyMission()
{
    QFETCH(bool, takeoffNotRequired);

    QSignalSpy onlySpy(_mission, &MissionController::onlyInsertTakeoffValidChanged);
    // init() has already set the value to false, so the first row changes nothing and signals
    // nothing, while the second makes one change.
    planViewSettings()->takeoffItemNotRequired()->setRawValue(takeoffNotRequired);
    // The setting's change already ran the rules.
    QCOMPARE(onlySpy.count(), takeoffNotRequired ? 1 : 0);
    QCOMPARE(_mission->property("onlyInsertTakeoffValid").toBool(), !takeoffNotRequired);
    QCOMPARE(_mission->property("isInsertLandValid").toBool(), takeoffNotRequired);
    QCOMPARE(_mission->property("flyThroughCommandsAllowed").toBool(), takeoffNotRequired);
    // A take-off may be inserted into an empty mission whether or not one is required.
    QVERIFY(_mission->property("isInsertTakeoffValid").toBool());

    // Flipping it back re-runs them.
    planViewSettings()->takeoffItemNotRequired()->setRawValue(!takeoffNotRequired);
    QCOMPARE(_mission->property("onlyInsertTakeoffValid").toBool(), takeoffNotRequired);
}

void MissionControllerTest::takeoffAfterTheCurrentItem()
{
    // Runs another test's body as a first step. It ends by removing its own waypoint, so the
    // mission is empty again for the inserts below.
    settingsItemKeepsTakeoffInsertable();
    _mission->insertTakeoffItem(QGeoCoordinate(), 1);
    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->setCurrentPlanViewSeqNum(0, true);
    // The settings item is current and the take-off comes after it, so anything inserted here
    // would stand before the take-off. A second take-off is refused because there already is one.
    QVERIFY(!_mission->property("isInsertLandValid").toBool());
    QVERIFY(!_mission->property("flyThroughCommandsAllowed").toBool());
    QVERIFY(!_mission->property("isInsertTakeoffValid").toBool());

    // After the take-off and the last flown item both are allowed again.
    _mission->setCurrentPlanViewSeqNum(2, true);
    QVERIFY(_mission->property("isInsertLandValid").toBool());
    QVERIFY(_mission->property("flyThroughCommandsAllowed").toBool());
    QCOMPARE(_mission->property("previousCoordinate").value<QGeoCoordinate>(), _mission->plannedHomePosition());
}

void MissionControllerTest::returnToLaunchForbidsLanding()
{
    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->insertSimpleMissionItem(north(200), -1);
    // On this quadrotor the land item is a return to launch, which needs no coordinate. The list
    // then has waypoints at 1 and 2, the return at 3 and the cancel command at 4.
    _mission->insertLandItem(QGeoCoordinate(), -1);
    _mission->insertCancelROIMissionItem(-1);

    // The return forbids a landing from every one of these places, even before it in the list.
    // Fly-through commands are refused only from the return onwards, hence true for 1 and 2 and
    // false for 3 and 4.
    const QList<QPair<int, bool>> flyThroughBySequenceNumber = {{1, true}, {2, true}, {3, false}, {4, false}};
    for (const auto& [sequenceNumber, flyThrough] : flyThroughBySequenceNumber) {
        _mission->setCurrentPlanViewSeqNum(sequenceNumber, true);
        QVERIFY(!_mission->property("isInsertLandValid").toBool());
        QCOMPARE(_mission->property("flyThroughCommandsAllowed").toBool(), flyThrough);
    }
    _mission->setCurrentPlanViewSeqNum(2, true);
    QCOMPARE(_mission->property("previousCoordinate").value<QGeoCoordinate>(), north(100));
}

// The waypoints stand at 1, 3 and 5, the region begins at 2 and is cancelled at 4. It must read as
// active at 2 and 3 but not at 1 or 5, and as beginning only at 2.
void MissionControllerTest::roiStateAtTheCurrentItem()
{
    _mission->insertSimpleMissionItem(north(100), -1);
    VisualMissionItem* roi = _mission->insertROIMissionItem(north(150), -1);
    VisualMissionItem* inside = _mission->insertSimpleMissionItem(north(200), -1);
    _mission->insertCancelROIMissionItem(-1);
    VisualMissionItem* after = _mission->insertSimpleMissionItem(north(300), -1);

    _mission->setCurrentPlanViewSeqNum(1, true);
    QVERIFY(!_mission->property("isROIActive").toBool());
    _mission->setCurrentPlanViewSeqNum(roi->sequenceNumber(), true);
    QVERIFY(_mission->property("isROIActive").toBool());
    QVERIFY(_mission->property("isROIBeginCurrentItem").toBool());
    _mission->setCurrentPlanViewSeqNum(inside->sequenceNumber(), true);
    QVERIFY(_mission->property("isROIActive").toBool());
    QVERIFY(!_mission->property("isROIBeginCurrentItem").toBool());
    _mission->setCurrentPlanViewSeqNum(after->sequenceNumber(), true);
    QVERIFY(!_mission->property("isROIActive").toBool());

    // The segments do not exist yet: the split segment waits for them.
    QCOMPARE(_mission->property("splitSegment").value<FlightPathSegment*>(), nullptr);
}

// The rule pass keeps what it read of each waypoint until the waypoint
// changes: a change to the middle one of three after a pass reaches the
// rules at the last one.
void MissionControllerTest::insertRulesFollowAChangedWaypoint_data()
{
    using Change = std::function<void(MissionController*, SimpleMissionItem*)>;
    // prepare runs before the first rule pass and change after it, so prepare decides what the
    // pass has remembered and change what it has to notice.
    QTest::addColumn<Change>("prepare");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("landValid");
    QTest::addColumn<bool>("flyThrough");
    QTest::addColumn<bool>("roiActive");

    const Change nothing = [](MissionController*, SimpleMissionItem*) {};
    // Makes a step that gives the waypoint a command and then its first parameter, in that order,
    // so that the value given here is the one that stands. Both are copied into the step, as it
    // runs after this function has ended.
    const auto toCommand = [](int command, double param1) {
        return Change([command, param1](MissionController*, SimpleMissionItem* item) {
            item->setCommand(command);
            item->missionItem().setParam1(param1);
        });
    };
    QTest::newRow("unchanged") << nothing << nothing << true << true << false;
    QTest::newRow("becomes a return to launch")
        << nothing << toCommand(MAV_CMD_NAV_RETURN_TO_LAUNCH, 0) << false << false << false;
    QTest::newRow("becomes a region of interest")
        << nothing << toCommand(MAV_CMD_DO_SET_ROI_LOCATION, 0) << true << true << true;
    // The command is the same before and after; only its first parameter changes. A pass that
    // watched for changed commands alone would miss it.
    QTest::newRow("region of interest mode switched on")
        << toCommand(MAV_CMD_DO_SET_ROI, MAV_ROI_NONE) << toCommand(MAV_CMD_DO_SET_ROI, MAV_ROI_LOCATION) << true
        << true << true;
    QTest::newRow("region of interest ends at it")
        << toCommand(MAV_CMD_DO_SET_ROI_LOCATION, 0) << toCommand(MAV_CMD_DO_SET_ROI_NONE, 0) << true << true << false;
    // The waypoint passed in is removed here, so the step must not use that pointer. Another item
    // takes over index 2 and number 2, and what was remembered for that place must not be taken
    // for it.
    QTest::newRow("replaced by a landing at its index")
        << nothing << Change([](MissionController* mission, SimpleMissionItem*) {
               mission->removeVisualItem(2);
               mission->insertLandItem(QGeoCoordinate(), 2);
           })
        << false << false << false;
}

void MissionControllerTest::insertRulesFollowAChangedWaypoint()
{
    using Change = std::function<void(MissionController*, SimpleMissionItem*)>;
    QFETCH(Change, prepare);
    QFETCH(Change, change);
    QFETCH(bool, landValid);
    QFETCH(bool, flyThrough);
    QFETCH(bool, roiActive);

    _mission->insertSimpleMissionItem(north(100), -1);
    auto* middle = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(200), -1));
    VisualMissionItem* last = _mission->insertSimpleMissionItem(north(300), -1);
    prepare(_mission, middle);
    // The first pass, which reads every waypoint as prepare left it.
    _mission->setCurrentPlanViewSeqNum(last->sequenceNumber(), true);

    change(_mission, middle);
    // The same number is set again, and the rules read below have to show the change. In every row
    // the last waypoint still has number 3, even where the one before it was replaced.
    _mission->setCurrentPlanViewSeqNum(last->sequenceNumber(), true);
    QCOMPARE(_mission->currentPlanViewItem(), last);
    QCOMPARE(_mission->property("isInsertLandValid").toBool(), landValid);
    QCOMPARE(_mission->property("flyThroughCommandsAllowed").toBool(), flyThrough);
    QCOMPARE(_mission->property("isROIActive").toBool(), roiActive);
}

// Four waypoints, reported once; after a change, the positions the next
// call hears of.
void MissionControllerTest::routeChangesSinceAnEarlierCall_data()
{
    using Change = std::function<void(MissionController*)>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("sinceTheLastCall");
    // Positions count waypoints from 0, so a position is the list index less one, as the settings
    // item stands at index 0.
    QTest::addColumn<QVector<double>>("positions");

    const Change nothing = [](MissionController*) {};
    // Takes a list index. The helper of the same name in the long-route table takes a position and
    // adds one.
    const auto waypoint = [](MissionController* mission, int index) {
        return mission->visualItems()->value<SimpleMissionItem>(index);
    };
    QTest::newRow("nothing changed") << nothing << true << QVector<double>{};
    QTest::newRow("a call that is not the last lists every position")
        << nothing << false << QVector<double>{0, 1, 2, 3};
    // Index 2 is position 1, and moving it touches no other waypoint.
    QTest::newRow("a moved waypoint")
        << Change([waypoint](MissionController* mission) { waypoint(mission, 2)->setCoordinate(north(250)); })
        << true << QVector<double>{1};
    QTest::newRow("an altitude")
        << Change([waypoint](MissionController* mission) { waypoint(mission, 3)->altitude()->setRawValue(77); })
        << true << QVector<double>{2};
    QTest::newRow("a parameter")
        << Change([waypoint](MissionController* mission) { waypoint(mission, 4)->missionItem().setParam1(3); })
        << true << QVector<double>{3};
    // Every later waypoint takes a new sequence number.
    QTest::newRow("an insert") << Change([](MissionController* mission) {
        mission->insertSimpleMissionItem(north(150), 2);
    }) << true << QVector<double>{1, 2, 3, 4};
    // Nothing that remains has changed, so no position is listed. The caller learns of the removal
    // only from the count, which falls from 4 to 3.
    QTest::newRow("the last one removed")
        << Change([](MissionController* mission) { mission->removeVisualItem(4); }) << true << QVector<double>{};
    // The three that remain each move down by one number, so all of them are listed.
    QTest::newRow("the first one removed")
        << Change([](MissionController* mission) { mission->removeVisualItem(1); }) << true
        << QVector<double>{0, 1, 2};
    // A waypoint's stamp holds its sequence number: one that takes another's
    // fields is still a change.
    QTest::newRow("two swapped") << Change([waypoint](MissionController* mission) {
        const QGeoCoordinate first = waypoint(mission, 1)->coordinate();
        waypoint(mission, 1)->setCoordinate(waypoint(mission, 2)->coordinate());
        waypoint(mission, 2)->setCoordinate(first);
    }) << true << QVector<double>{0, 1};
}

void MissionControllerTest::routeChangesSinceAnEarlierCall()
{
    using Change = std::function<void(MissionController*)>;
    QFETCH(Change, change);
    QFETCH(bool, sinceTheLastCall);
    QFETCH(QVector<double>, positions);

    for (int metres = 100; metres <= 400; metres += 100) {
        _mission->insertSimpleMissionItem(north(metres), -1);
    }
    // The answer holds a stamp for this call, then the number of waypoints, then the positions
    // that changed. For a stamp of 0 it lists every position, so after the stamp come 4 and 0 to
    // 3.
    const QVector<double> first = _mission->routeChangesSince(0);
    QCOMPARE(first.mid(1), (QVector<double>{4, 0, 1, 2, 3}));

    change(_mission);
    // Only the stamp of the last call lets the answer be limited to changes. One less stands for
    // an older call, and the whole route is listed again.
    const QVector<double> next = _mission->routeChangesSince(sinceTheLastCall ? first[0] : first[0] - 1);
    // The stamp grows even when nothing has changed, so each call can be told from the one before.
    QVERIFY(next[0] > first[0]);
    QCOMPARE(next[1], double(_mission->visualItems()->count() - 1));
    QCOMPARE(next.mid(2), positions);
    // Each call is the base of the next.
    QCOMPARE(_mission->routeChangesSince(next[0]).mid(2), QVector<double>{});
}

// Forty waypoints, reported once: the changes heard of whether the changed
// waypoints are few enough to be looked up one by one or not, and whether
// the list changed beside them or not.
void MissionControllerTest::routeChangesOfALongRoute_data()
{
    using Change = std::function<void(MissionController*)>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<QVector<double>>("positions");

    const auto waypoint = [](MissionController* mission, int position) {
        return mission->visualItems()->value<SimpleMissionItem>(position + 1);
    };
    // The twenty even positions from 0 to 38.
    QVector<double> everyOther;
    for (int position = 0; position < 40; position += 2) {
        everyOther.append(position);
    }
    QTest::newRow("more changed than are looked up one by one")
        << Change([waypoint, everyOther](MissionController* mission) {
               for (const double position : everyOther) {
                   waypoint(mission, int(position))->altitude()->setRawValue(77);
               }
           })
        << everyOther;
    // The altitude ends where it began. What counts is whether the waypoint differs from what was
    // last reported, not whether it was touched in between.
    QTest::newRow("changed and changed back") << Change([waypoint](MissionController* mission) {
        Fact* altitude = waypoint(mission, 20)->altitude();
        const QVariant was = altitude->rawValue();
        altitude->setRawValue(77);
        altitude->setRawValue(was);
    }) << QVector<double>{};
    // The waypoints after it are renumbered twice, back to where they were.
    QTest::newRow("one near the end replaced by an insert") << Change([](MissionController* mission) {
        // Index 38 is position 37. The two waypoints after it drop to 38 and 39 and then return to
        // 39 and 40, so only the replaced one differs in the end.
        mission->removeVisualItem(38);
        mission->insertSimpleMissionItem(north(5000), 38);
    }) << QVector<double>{37};
    QTest::newRow("one near the start replaced by an insert") << Change([](MissionController* mission) {
        // The same replacement near the start, where 38 later waypoints are renumbered and come
        // back instead of two. The answer must still name only position 1.
        mission->removeVisualItem(2);
        mission->insertSimpleMissionItem(north(5000), 2);
    }) << QVector<double>{1};
}

void MissionControllerTest::routeChangesOfALongRoute()
{
    using Change = std::function<void(MissionController*)>;
    QFETCH(Change, change);
    QFETCH(QVector<double>, positions);

    for (int metres = 100; metres <= 4000; metres += 100) {
        _mission->insertSimpleMissionItem(north(metres), -1);
    }
    const QVector<double> first = _mission->routeChangesSince(0);
    QCOMPARE(first[1], 40.0);

    change(_mission);
    const QVector<double> next = _mission->routeChangesSince(first[0]);
    QCOMPARE(next[1], 40.0);
    QCOMPARE(next.mid(2), positions);
    QCOMPARE(_mission->routeChangesSince(next[0]).mid(2), QVector<double>{});
}

// The rule pass marks the items at the current sequence number and no other,
// wherever edits took the item it marked before, and whether it read the
// items again or not.
void MissionControllerTest::onlyTheCurrentItemIsCurrent()
{
    for (int metres = 100; metres <= 600; metres += 100) {
        _mission->insertSimpleMissionItem(north(metres), -1);
    }
    // Each pair is an edit and the number to select after it, and every step works on what the
    // ones before left. Removing 5 of six makes the former 6 the new 5; the insert at 1 then moves
    // that marked item to 6, away from the number selected next.
    const std::vector<std::pair<std::function<void()>, int>> steps = {
        {[] {}, 2},
        {[] {}, 5},
        // The current item removed.
        {[this] { _mission->removeVisualItem(5); }, 5},
        // Every later waypoint renumbered.
        {[this] { _mission->insertSimpleMissionItem(north(50), 1); }, 3},
        {[this] { qobject_cast<SimpleMissionItem*>(itemAt(_mission, 3))->setCommand(MAV_CMD_DO_SET_ROI_LOCATION); },
         3},
        {[] {}, 99},
        {[] {}, 1},
    };
    for (const auto& [step, sequenceNumber] : steps) {
        step();
        _mission->setCurrentPlanViewSeqNum(sequenceNumber, true);
        for (int index = 0; index < _mission->visualItems()->count(); ++index) {
            VisualMissionItem* item = itemAt(_mission, index);
            // The settings item is checked too. For 99 no number matches, so no item may be
            // marked.
            QVERIFY2(item->isCurrentItem() == (item->sequenceNumber() == sequenceNumber),
                     qPrintable(QStringLiteral("item %1 with %2 current").arg(index).arg(sequenceNumber)));
        }
    }
}

// The route of the rows below: a waypoint, a survey whose area was drawn
// and then cleared, so that it writes nothing and shares its sequence number
// with the waypoint after it, and that waypoint.
using SelectionStep = std::function<VisualMissionItem*(MissionController*)>;
// This signature returns an item, so the declarations at the top do not cover it, and the alias
// has to exist before it can be used here.
Q_DECLARE_METATYPE(SelectionStep)

void MissionControllerTest::emptiedPatternIsSelectedAlone_data()
{
    QTest::addColumn<SelectionStep>("select");

    // The survey at index 2 and the waypoint at index 3 both have number 2. A selection by number
    // has to pick the waypoint, which really takes that number, and not the empty survey.
    QTest::newRow("the waypoint after it, by number") << SelectionStep([](MissionController* mission) {
        mission->setCurrentPlanViewSeqNum(itemAt(mission, 3)->sequenceNumber(), true);
        return itemAt(mission, 3);
    });
    // With the first waypoint gone, the survey is at index 1 and shares number 1 with the waypoint
    // after it. Here the place in the list decides, so the survey is selected.
    QTest::newRow("the pattern, as a removal lands on it") << SelectionStep([](MissionController* mission) {
        mission->removeVisualItem(1);
        return itemAt(mission, 1);
    });
    // The new survey has no area yet, so it too takes no number and shares 2 with the waypoint it
    // pushes to index 4. The selection has to stay on the new item.
    QTest::newRow("a new pattern inserted before the waypoint") << SelectionStep([](MissionController* mission) {
        return mission->insertComplexMissionItem(QLatin1String(SurveyComplexItem::name), north(300), 3, true);
    });
    QTest::newRow("the pattern, again on a change of the take-off setting")
        << SelectionStep([](MissionController* mission) {
               mission->removeVisualItem(1);
               // The change re-runs the insert rules for the current item. Looked up again by its
               // number alone, the selection would jump from the survey to the waypoint after it.
               planViewSettings()->takeoffItemNotRequired()->setRawValue(true);
               return itemAt(mission, 1);
           });
}

void MissionControllerTest::emptiedPatternIsSelectedAlone()
{
    QFETCH(SelectionStep, select);
    _mission->insertSimpleMissionItem(north(100), -1);
    auto* survey = qobject_cast<SurveyComplexItem*>(
        _mission->insertComplexMissionItem(QLatin1String(SurveyComplexItem::name), north(200), -1));
    survey->surveyAreaPolygon()->appendVertices(squareFrom(north(200), 100));
    // Shows that the survey really took numbers while its area was drawn, so that the state
    // checked below comes from the clearing.
    QVERIFY(survey->lastSequenceNumber() > survey->sequenceNumber());
    survey->surveyAreaPolygon()->clear();
    _mission->insertSimpleMissionItem(north(400), -1);
    QCOMPARE(survey->lastSequenceNumber(), survey->sequenceNumber() - 1);
    QCOMPARE(itemAt(_mission, 3)->sequenceNumber(), survey->sequenceNumber());

    VisualMissionItem* selected = select(_mission);
    QCOMPARE(_mission->currentPlanViewItem(), selected);
    QCOMPARE(_mission->currentPlanViewVIIndex(), _mission->visualItems()->indexOf(selected));
    QCOMPARE(_mission->currentPlanViewSeqNum(), selected->sequenceNumber());
    for (int index = 0; index < _mission->visualItems()->count(); ++index) {
        // Compares the item itself and not its number, since two items share one number here and
        // only the selected one may be marked.
        QVERIFY2(itemAt(_mission, index)->isCurrentItem() == (itemAt(_mission, index) == selected),
                 qPrintable(QStringLiteral("item %1").arg(index)));
    }
}

void MissionControllerTest::unknownSequenceNumberClearsTheCurrentItem()
{
    _mission->insertSimpleMissionItem(north(100), -1, true);
    QSignalSpy itemSpy(_mission, &MissionController::currentPlanViewItemChanged);
    _mission->setCurrentPlanViewSeqNum(99, false);
    QCOMPARE(itemSpy.count(), 1);
    // An unknown number does not keep the old selection: the item becomes null and both the number
    // and the index become -1, with a single signal.
    QCOMPARE(_mission->currentPlanViewItem(), nullptr);
    QCOMPARE(_mission->currentPlanViewSeqNum(), -1);
    QCOMPARE(_mission->currentPlanViewVIIndex(), -1);
    QVERIFY(!itemAt(_mission, 0)->isCurrentItem());
    QVERIFY(!itemAt(_mission, 1)->isCurrentItem());
}

// A take-off may go in from the settings item, where it would come before the waypoint, but not
// from the waypoint, where it would follow it.
void MissionControllerTest::settingsItemKeepsTakeoffInsertable()
{
    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->setCurrentPlanViewSeqNum(0, true);
    QVERIFY(_mission->property("isInsertTakeoffValid").toBool());
    _mission->setCurrentPlanViewSeqNum(1, true);
    QVERIFY(!_mission->property("isInsertTakeoffValid").toBool());
    // Leaves the mission empty, which takeoffAfterTheCurrentItem() relies on when it calls this as
    // its first step.
    _mission->removeVisualItem(1);
}

void MissionControllerTest::clearedFlyViewForgetsTheCurrentItem()
{
    // Builds and starts the plan in two steps instead of through _start(), which gives a fly view.
    // Unlike the plan from init(), it begins with no current item at all.
    _plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _plan->start();
    _mission = _plan->missionController();
    QCOMPARE(_mission->currentPlanViewItem(), nullptr);

    _mission->insertSimpleMissionItem(north(100), -1, true);
    QVERIFY(_mission->currentPlanViewItem());
    // A fly view chooses no new current item: the old one must not dangle.
    _mission->removeAll();
    QTRY_COMPARE_WITH_TIMEOUT(_mission->currentPlanViewItem(), nullptr, TavTestWaits::arrivalMs);
}

void MissionControllerTest::terrainFailureIsToldOncePerPlan_data()
{
    // Besides the number of waypoints, the columns say whether a survey asks as well, whether the
    // plan is saved and opened again first, and whether one question is to be answered after the
    // failures.
    QTest::addColumn<int>("waypointCount");
    QTest::addColumn<bool>("survey");
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<bool>("answeredLast");
    QTest::newRow("waypoints set to follow the terrain") << 20 << false << false << false;
    QTest::newRow("plan reopened") << 20 << false << true << false;
    QTest::newRow("waypoints asked in several batches") << 120 << false << false << false;
    QTest::newRow("waypoints and a survey") << 20 << true << false << false;
    QTest::newRow("a question answered after the failures") << 120 << false << false << true;
}

// A failing elevation service fails every item of the plan that follows the
// terrain, batch after batch: the controller tells of it once, when the
// plan's last question has ended, failed or answered, however long the
// batches take, and names how many items wait. A plan saved while the
// heights were missing asks for them again when it is opened, and hears the
// same. A new question after the message is a new failure, told once again.
void MissionControllerTest::terrainFailureIsToldOncePerPlan()
{
    QFETCH(int, waypointCount);
    QFETCH(bool, survey);
    QFETCH(bool, reopen);
    QFETCH(bool, answeredLast);
    const QGeoCoordinate area(46.705, 7.305);
    const int tileX = ElevationTestTiles::tileX(area);
    const int tileY = ElevationTestTiles::tileY(area);
    // Set up before the first waypoint follows the terrain, since questions leave within moments
    // of being asked.
    ElevationTestService::fail(_server, tileX, tileY);
    if (answeredLast) {
        // Its tile is in memory: a failed download fails every question that
        // waits for a tile, and the legs into the failing tile keep asking.
        // Fetched before any question of the failing tile, which would fail
        // it on a machine slow enough to let the two downloads meet.
        ElevationTestService::serve(_server, tileX + 1, tileY);
        TerrainAtCoordinateQuery servedTile(false);
        QSignalSpy servedSpy(&servedTile, &TerrainAtCoordinateQuery::terrainDataReceived);
        servedTile.requestData({ElevationTestTiles::cellCentre(tileX + 1, tileY, 0, 0)});
        QVERIFY(servedSpy.wait(TavTestWaits::arrivalMs));
        QVERIFY(servedSpy.first().first().toBool());
    }
    for (int index = 0; index < waypointCount; ++index) {
        // Spreads the waypoints over separate cells of the tile, thirty to a row. Index 0 is at
        // (5, 10), index 30 starts the next row at (5, 30), and index 119 is at (92, 70).
        insertTerrainWaypoint(_mission, ElevationTestTiles::cellCentre(tileX, tileY, 5 + 3 * (index % 30),
                                                                       10 + 20 * (index / 30)));
    }
    if (survey) {
        const QGeoCoordinate corner = ElevationTestTiles::cellCentre(tileX, tileY, 40, 80);
        auto* pattern = qobject_cast<SurveyComplexItem*>(
            _mission->insertComplexMissionItem(_mission->surveyComplexItemName(), corner, -1));
        // The mode comes before the area, so that the points laid out for the area ask for terrain
        // from the start.
        pattern->cameraCalc()->setDistanceMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
        pattern->surveyAreaPolygon()->appendVertices(squareFrom(corner, 100));
    }
    if (answeredLast) {
        SimpleMissionItem* answered =
            insertTerrainWaypoint(_mission, ElevationTestTiles::cellCentre(tileX + 1, tileY, 10, 10));
        // Moved by the user as the first failure comes: its new question is
        // still to be answered when the failed batches are through.
        connect(itemAt(_mission, 1), &VisualMissionItem::terrainQueryFailed, answered,
                [answered, tileX, tileY, moved = false]() mutable {
                    // The first waypoint fails again when it is edited near the end of the test.
                    // The flag keeps that second failure from moving this waypoint once more.
                    if (!moved) {
                        answered->setCoordinate(ElevationTestTiles::cellCentre(tileX + 1, tileY, 20, 10));
                        moved = true;
                    }
                });
    }
    // The survey counts as one item however many points it asks for. The answered waypoint is left
    // out, as it gets its height.
    const int waitingCount = waypointCount + (survey ? 1 : 0);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("terrain.plan"));
    if (reopen) {
        // Saved at once, before any height could arrive.
        _plan->saveToFile(path);
        _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    }
    // Connected only after a possible restart, because _start() has replaced the controller.
    QSignalSpy failedSpy(_mission, &MissionController::terrainHeightsFailed);
    if (reopen) {
        QSignalSpy openedSpy(_plan.get(), &PlanMasterController::fileOpened);
        QVERIFY(_plan->openFile(path));
        // The signal may already have come during the call, and a wait would then run into its
        // timeout. The count is therefore looked at first, and the same is done for the failure
        // message below.
        QVERIFY(openedSpy.count() || openedSpy.wait(TavTestWaits::arrivalMs));
        QVERIFY(openedSpy.first().first().toBool());
        QCOMPARE(_mission->visualItems()->count(), waypointCount + 1);
    }

    QVERIFY(failedSpy.count() || failedSpy.wait(TavTestWaits::arrivalMs));
    // Waiting until no item asks any more gives a second message the chance to come before the
    // count is checked.
    QTRY_VERIFY_WITH_TIMEOUT(!askingForTerrain(_mission), TavTestWaits::arrivalMs);
    QCOMPARE(failedSpy.count(), 1);
    const QString told = failedSpy.first().first().toString();
    QVERIFY2(told.contains(QStringLiteral("%1 item").arg(waitingCount)), qPrintable(told));
    for (int index = 1; index < _mission->visualItems()->count(); ++index) {
        // The items that failed were inserted first, so they take the indexes 1 to waitingCount.
        // In the last row index 121 is the answered waypoint, which must not be left waiting.
        QCOMPARE(itemAt(_mission, index)->readyForSaveState() == VisualMissionItem::NotReadyForSaveTerrain,
                 index <= waitingCount);
    }
    // Asking changed nothing of what was opened.
    QCOMPARE(_plan->dirty(), !reopen);

    VisualMissionItem* edited = itemAt(_mission, 1);
    // A move of 10 m stays inside the failing tile, so this one waypoint asks again and fails
    // again.
    edited->setCoordinate(edited->coordinate().atDistanceAndAzimuth(10, 90));
    QVERIFY(failedSpy.wait(TavTestWaits::arrivalMs));
    QTRY_VERIFY_WITH_TIMEOUT(!askingForTerrain(_mission), TavTestWaits::arrivalMs);
    QCOMPARE(failedSpy.count(), 2);
    // Only one question was asked this time, but the message is the same as before: it names all
    // the items that wait for heights, not those that failed last.
    QCOMPARE(failedSpy.last().first().toString(), told);
}

void MissionControllerTest::reopenedPlanAsksOnlyForMissingHeights_data()
{
    QTest::addColumn<bool>("savedWithHeights");
    QTest::newRow("saved without heights, service back") << false;
    QTest::newRow("saved with heights, service failing") << true;
}

// Opening a plan asks for the heights its terrain-following waypoints lack,
// and only for those: heights that come fill them without a word, and
// stored altitudes are kept, whatever the service does.
void MissionControllerTest::reopenedPlanAsksOnlyForMissingHeights()
{
    QFETCH(bool, savedWithHeights);
    constexpr int waypointCount = 5;
    const QGeoCoordinate area(46.715, 7.335);
    // The second row uses the neighbouring tile, because the first row ends with its own tile
    // served, and a tile in memory would be answered without the service.
    const int tileX = ElevationTestTiles::tileX(area) + (savedWithHeights ? 1 : 0);
    const int tileY = ElevationTestTiles::tileY(area);
    if (savedWithHeights) {
        ElevationTestService::serve(_server, tileX, tileY);
    } else {
        ElevationTestService::fail(_server, tileX, tileY);
    }
    for (int index = 0; index < waypointCount; ++index) {
        insertTerrainWaypoint(_mission, ElevationTestTiles::cellCentre(tileX, tileY, 10 + 10 * index, 50));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!askingForTerrain(_mission), TavTestWaits::arrivalMs);
    QList<double> savedAltitudes;
    for (int index = 1; index <= waypointCount; ++index) {
        // param7 is the altitude that MAVLink sends for a waypoint. With terrain following it is
        // worked out from the height of the ground, so it is not a number as long as that height
        // is missing.
        savedAltitudes << qobject_cast<SimpleMissionItem*>(itemAt(_mission, index))->missionItem().param7();
    }
    QCOMPARE(std::isnan(savedAltitudes.first()), !savedWithHeights);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("terrain.plan"));
    _plan->saveToFile(path);
    // The service turns round between saving and opening. A plan that asks for too much would then
    // hear failures, and one that asks for too little would never fill its gaps.
    if (savedWithHeights) {
        ElevationTestService::fail(_server, tileX, tileY);
    } else {
        ElevationTestService::serve(_server, tileX, tileY);
    }

    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QSignalSpy failedSpy(_mission, &MissionController::terrainHeightsFailed);
    QSignalSpy openedSpy(_plan.get(), &PlanMasterController::fileOpened);
    QVERIFY(_plan->openFile(path));
    QVERIFY(openedSpy.count() || openedSpy.wait(TavTestWaits::arrivalMs));
    QVERIFY(openedSpy.first().first().toBool());
    // Checked straight after opening: the plan without heights must already be asking, and the one
    // with heights must not ask at all.
    QCOMPARE(askingForTerrain(_mission), !savedWithHeights);

    QTRY_VERIFY_WITH_TIMEOUT(!askingForTerrain(_mission), TavTestWaits::arrivalMs);
    for (int index = 1; index <= waypointCount; ++index) {
        auto* item = qobject_cast<SimpleMissionItem*>(itemAt(_mission, index));
        QCOMPARE(item->readyForSaveState(), VisualMissionItem::ReadyForSave);
        if (savedWithHeights) {
            // The stored altitude has to come back from the file exactly, not be worked out again.
            QCOMPARE(item->missionItem().param7(), savedAltitudes.at(index - 1));
        } else {
            // The altitude to fly is the ground height plus the waypoint's own height above it:
            // 500 m of ground and 50 m above make 550.
            QCOMPARE(item->missionItem().param7(), item->terrainAltitude() + item->altitude()->rawValue().toDouble());
        }
    }
    QCOMPARE(failedSpy.count(), 0);
}

void MissionControllerTest::planGoneWhileAskingForTerrain_data()
{
    QTest::addColumn<bool>("cleared");
    QTest::newRow("plan cleared") << true;
    QTest::newRow("plan closed") << false;
}

// Questions in flight outlive the plan that asked them: their failures reach
// nothing that is gone, and a cleared plan tells only of what it holds.
void MissionControllerTest::planGoneWhileAskingForTerrain()
{
    QFETCH(bool, cleared);
    const QGeoCoordinate area(46.725, 7.365);
    const int tileX = ElevationTestTiles::tileX(area);
    const int tileY = ElevationTestTiles::tileY(area);
    ElevationTestService::fail(_server, tileX, tileY);
    for (int index = 0; index < 60; ++index) {
        // Sixty waypoints in cells of their own, at (5, 50) to (64, 50).
        insertTerrainWaypoint(_mission, ElevationTestTiles::cellCentre(tileX, tileY, 5 + index, 50));
    }
    QSignalSpy failedSpy(_mission, &MissionController::terrainHeightsFailed);
    QSignalSpy requestSpy(&_server, &TestHttpServer::requestReceived);
    // The service has heard of the tile, and its failure is yet to come.
    QVERIFY(requestSpy.wait(TavTestWaits::arrivalMs));
    QVERIFY(askingForTerrain(_mission));
    if (cleared) {
        _mission->removeAll();
    } else {
        // failedSpy outlives the controller it watches. Qt drops the connection when the sender is
        // destroyed, and the count can still be read below.
        _plan.reset();
        _mission = nullptr;
    }

    // Batches go out one after another: a question asked now is answered
    // after all of the plan's.
    TerrainAtCoordinateQuery last(false);
    QSignalSpy lastSpy(&last, &TerrainAtCoordinateQuery::terrainDataReceived);
    last.requestData({ElevationTestTiles::cellCentre(tileX, tileY, 90, 90)});
    QVERIFY(lastSpy.wait(TavTestWaits::arrivalMs));
    // The failures of the sixty waypoints have come by now, and neither a cleared plan nor a
    // closed one may have told of them.
    QCOMPARE(failedSpy.count(), 0);
    if (!cleared) {
        return;
    }
    // The cleared plan tells of its own items only.
    insertTerrainWaypoint(_mission, ElevationTestTiles::cellCentre(tileX, tileY, 80, 80));
    QVERIFY(failedSpy.wait(TavTestWaits::arrivalMs));
    // Only the new waypoint may be counted. Had the cleared ones still been held, the message
    // would name 61.
    QVERIFY2(failedSpy.first().first().toString().contains(QStringLiteral("1 item")),
             qPrintable(failedSpy.first().first().toString()));
}

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included here, after the class, rather than built from a header.
TAV_REGISTER_APP_TEST(MissionControllerTest)
#include "MissionControllerTest.moc"
