/*
 * Builds small mission plans in code, lets the real MissionController work on them and checks what
 * comes out: flight path segments, waypoint path, direction arrows, distance, time and battery
 * totals, and the travel bounding cube. A test calls _start for a firmware and vehicle type, adds
 * items, lets _settle run the event loop until the deferred pass has finished, and then compares.
 * The plan owns the controller and its items, so pointers to them end with it in cleanup. Speeds
 * and battery reserve are application settings shared by the tests, written before _start makes
 * the plan.
 */
#include "MissionController.h"

#include "AppSettings.h"
#include "CameraSection.h"
#include "FirmwarePlugin.h"
#include "FirmwarePluginFactory.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "SurveyComplexItem.h"
#include "TakeoffMissionItem.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The altitude is given as 0 because a two-argument coordinate has a NaN altitude. With 0, an item
// 50 m above home is a climb of 50 m, which the expected times below build on.
const QGeoCoordinate home(47.0, 8.0, 0);
constexpr double waypointAltitude = 50;
// The four speeds differ so that a time worked out with the wrong one shows up: 300 m takes 60 s
// in hover but 20 s in cruise, and 50 m takes 25 s up but 50 s down.
constexpr double hoverSpeed = 5;
constexpr double cruiseSpeed = 15;
constexpr double ascentSpeed = 2;
constexpr double descentSpeed = 1;

// A firmware family that reports battery data, so the battery needs are planned.
constexpr int batteryAutopilot = MAV_AUTOPILOT_SLUGS;
constexpr int batteryCapacityMAh = 1000;
constexpr double batteryHoverAmps = 60;

class BatteryFirmwarePlugin : public FirmwarePlugin
{
public:
    void batteryConsumptionData(Vehicle* /*vehicle*/, int& mAhBattery, double& hoverAmps,
                                double& cruiseAmps) const override
    {
        mAhBattery = batteryCapacityMAh;
        hoverAmps = batteryHoverAmps;
        // Cruise draws as much as hover, so a leg uses the same charge whichever mode it is
        // counted in.
        cruiseAmps = batteryHoverAmps;
    }
};

class BatteryFirmwareFactory : public FirmwarePluginFactory
{
public:
    FirmwarePlugin* firmwarePluginForAutopilot(int /*autopilotType*/, int /*vehicleType*/) override
    {
        // One plugin serves whatever types are asked for. It is a member of the factory, which has
        // static storage, so the pointer stays valid through the tests.
        return &_plugin;
    }
    // Lists one class, which no test but batteryNeeds starts a plan with; the others here start
    // with MAV_AUTOPILOT_PX4.
    QList<int> supportedFirmwareClasses() const override { return {batteryAutopilot}; }

private:
    BatteryFirmwarePlugin _plugin;
};

// Registered during static initialisation, as the real families are.
BatteryFirmwareFactory batteryFactory;

// Points made here lie on one meridian, so legs between them are plain differences: north(100) to
// north(400) is 300 m. north(0) is home's own position.
QGeoCoordinate north(double metres)
{
    return home.atDistanceAndAzimuth(metres, 0);
}

AppSettings* appSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

// One item of a plan a table builds: its command, where it stands (NaN: no
// coordinate) and its param 1.
struct PlanStep {
    int command;
    double metresNorth;
    double param1;
};
using PlanSteps = QList<PlanStep>;

// Distances come from the sphere the coordinates are placed on; they agree to well below this.
constexpr double metreTolerance = 1e-3;

// The tolerance is absolute, so it also works where 0 is expected, which the relative comparison
// behind QCOMPARE for doubles handles badly. A NaN on either side makes the result false, so an
// unknown total fails the check. Times go through it too, and then agree to a millisecond.
bool near(double actual, double expected)
{
    return std::fabs(actual - expected) < metreTolerance;
}

} // namespace

// Lets a test table carry the steps in a QVariant column. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PlanSteps)

// The segment pass and the statistics pass of the mission, with the travel
// bounding cube that follows them.
class MissionControllerFlightPathTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void productionUpdateTimeout();
    void emptyMissionDrawsNothing();
    void returnStopsTheWalk_data();
    void returnStopsTheWalk();
    void takeoffLinksThePathToHome_data();
    void takeoffLinksThePathToHome();
    void directionArrows_data();
    void directionArrows();
    void segmentsAreKeptByItemPair();
    void segmentTypes();
    void frameChangeRetypesTheSegment();
    void delayedSplitSegment();
    void returnLegAddsTheLandTime();
    void batteryNeeds_data();
    void batteryNeeds();
    void equalAltitudesGiveNoPercentages();
    void specifiedSpeedAndVehicleYaw();
    void legsByVehicleClassAndVTOLMode_data();
    void legsByVehicleClassAndVTOLMode();
    void gimbalIsHandedThroughThePass();
    void patternDistanceCountsInTheTotals();
    void insertionInheritsTheAltitudeBeforeTheIndex();
    void unknownHomeAltitudeAddsNoClimb();
    void travelBoundingCube_data();
    void travelBoundingCube();

private:
    std::unique_ptr<PlanMasterController> _plan;
    // Borrowed from _plan and valid only as long as that lives; cleanup sets it back to null.
    MissionController* _mission = nullptr;

    void _start(int firmwareType, int vehicleType, bool flyView = false);
    void _setHome();
    SimpleMissionItem* _waypoint(double metresNorth);
    // Waits for the statistics pass that follows the edits made so far.
    void _settle();
    // Index 0 is the settings item that holds home, so the first item a test appends is found at
    // 1.
    VisualMissionItem* _item(int index) const { return _mission->visualItems()->value<VisualMissionItem>(index); }
    QList<QGeoCoordinate> _waypointPath() const;
    // Visual item index at which a segment ends, or -1.
    int _endIndex(FlightPathSegment* segment) const;
};

// Qt Test runs this before every test function and table row, so the speeds are in place before a
// plan exists, whatever an earlier test wrote.
void MissionControllerFlightPathTest::init()
{
    appSettings()->offlineEditingHoverSpeed()->setRawValue(hoverSpeed);
    appSettings()->offlineEditingCruiseSpeed()->setRawValue(cruiseSpeed);
    appSettings()->offlineEditingAscentSpeed()->setRawValue(ascentSpeed);
    appSettings()->offlineEditingDescentSpeed()->setRawValue(descentSpeed);
}

// Runs after each row, also after a failed one. The plan goes first, so no controller is left to
// react to the setting. The battery reserve is put back because batteryNeeds changes it; the
// speeds need no reset, as init writes them again.
void MissionControllerFlightPathTest::cleanup()
{
    _plan.reset();
    _mission = nullptr;
    appSettings()->batteryPercentRemainingAnnounce()->setRawValue(
        appSettings()->batteryPercentRemainingAnnounce()->rawDefaultValue());
}

void MissionControllerFlightPathTest::_start(int firmwareType, int vehicleType, bool flyView)
{
    _plan = PlanItemTestPlan::create(firmwareType, vehicleType);
    // The view is chosen before start, so the first pass already runs for it.
    _plan->setFlyView(flyView);
    _plan->start();
    _mission = _plan->missionController();
    // Takes up the pass that starting causes. Otherwise the next _settle could be satisfied by
    // that one and return before the test's own edits are worked in.
    _settle();
}

void MissionControllerFlightPathTest::_setHome()
{
    // Home is held by the settings item, the first in the list. Tests that leave this call out run
    // without a home of their own making.
    _mission->visualItems()->value<MissionSettingsItem>(0)->setInitialHomePosition(home);
}

SimpleMissionItem* MissionControllerFlightPathTest::_waypoint(double metresNorth)
{
    // Index -1 appends. The item belongs to the mission, so the returned pointer must not outlive
    // the item's removal or the plan.
    auto* item = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(metresNorth), -1));
    // Written explicitly because a new item takes over the altitude of the one before it, which
    // would make the result depend on the order of insertion.
    item->altitude()->setRawValue(waypointAltitude);
    return item;
}

void MissionControllerFlightPathTest::_settle()
{
    // The spy is made after the edits, which works because the pass runs from the event loop and
    // not inside the edit: wait counts only signals that arrive once it has begun. Callers also
    // rely on the signal coming when the altitude stays the same, as when
    // segmentsAreKeptByItemPair moves a waypoint sideways. Do not let events run between an edit
    // and this call.
    QSignalSpy statusSpy(_mission, &MissionController::maxAMSLAltitudeChanged);
    QVERIFY(statusSpy.wait(TavTestWaits::arrivalMs));
    // Edits made by the pass itself run their own pass in the same turn.
    QCoreApplication::processEvents();
}

QList<QGeoCoordinate> MissionControllerFlightPathTest::_waypointPath() const
{
    QList<QGeoCoordinate> path;
    for (const QVariant& coordinate : _mission->waypointPath()) {
        // The controller hands the path out as a list of QVariant; unpacked to coordinates it can
        // be compared with a literal list.
        path.append(coordinate.value<QGeoCoordinate>());
    }
    return path;
}

int MissionControllerFlightPathTest::_endIndex(FlightPathSegment* segment) const
{
    for (int index = 0; index < _mission->visualItems()->count(); ++index) {
        // Items are matched by position and the first match wins, so this needs items at distinct
        // places. A segment that ends at home gives the settings item's index if that item has the
        // same coordinate.
        if (_item(index)->coordinate() == segment->coordinate2()) {
            return index;
        }
    }
    return -1;
}

void MissionControllerFlightPathTest::productionUpdateTimeout()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // Read straight after the start, before a test changes it; travelBoundingCube shortens this
    // delay to 10 for its own controller.
    QCOMPARE(_mission->updateTimeout(), 5000);
    QCOMPARE(FlightPathSegment::terrainQueryDelayMs, 200);
}

void MissionControllerFlightPathTest::emptyMissionDrawsNothing()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    _settle();

    QCOMPARE(_mission->simpleFlightPathSegments()->count(), 0);
    QCOMPARE(_mission->directionArrows()->count(), 0);
    // With nothing to fly, the path is not an empty list but two placeholder points at 0, 0, even
    // though home is set.
    QCOMPARE(_waypointPath(), QList<QGeoCoordinate>({QGeoCoordinate(0, 0), QGeoCoordinate(0, 0)}));
    QCOMPARE(_mission->missionDistance(), 0.0);
    QCOMPARE(_mission->missionTime(), 0.0);
    // -1 means there is no battery count, which differs from a count of zero.
    QCOMPARE(_mission->batteriesRequired(), -1);
}

void MissionControllerFlightPathTest::returnStopsTheWalk_data()
{
    QTest::addColumn<bool>("homeValid");

    QTest::newRow("with home: a leg back home") << true;
    QTest::newRow("without home: the path just ends") << false;
}

void MissionControllerFlightPathTest::returnStopsTheWalk()
{
    QFETCH(bool, homeValid);

    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    if (homeValid) {
        _setHome();
    }
    SimpleMissionItem* first = _waypoint(100);
    SimpleMissionItem* second = _waypoint(200);
    // The return becomes item 3 and has no coordinate. The waypoint added after it is item 4,
    // which the walk must not reach.
    _mission->insertLandItem(QGeoCoordinate(), -1);
    _waypoint(300);
    _settle();

    // Home is in neither version of the path: no take-off links it at the start, and the leg back
    // is drawn as a segment without adding a point.
    QCOMPARE(_waypointPath(), QList<QGeoCoordinate>({first->coordinate(), second->coordinate()}));
    // The leg between the two waypoints is there in both rows; the second one, from waypoint 200
    // back home, needs a home to end at.
    QCOMPARE(_mission->simpleFlightPathSegments()->count(), homeValid ? 2 : 1);
    QCOMPARE(first->simpleFlightPathSegment()->coordinate2(), second->coordinate());
    // An item holds the segment that leaves it, so the leg home is found at the last waypoint
    // before the return, and is null when there is no home.
    FlightPathSegment* homeLeg = second->simpleFlightPathSegment();
    QCOMPARE(homeLeg != nullptr, homeValid);
    if (homeValid) {
        QCOMPARE(homeLeg->coordinate2(), home);
        QCOMPARE(_mission->directionArrows()->value<FlightPathSegment>(_mission->directionArrows()->count() - 1),
                 homeLeg);
        // The waypoint after the return is never reached.
        QCOMPARE(_item(4)->distance(), 0.0);
    }
}

void MissionControllerFlightPathTest::takeoffLinksThePathToHome_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<bool>("climbsOnTheSpot");

    QTest::newRow("multi-rotor climbs in hover") << static_cast<int>(MAV_TYPE_QUADROTOR) << true;
    QTest::newRow("fixed wing has no climb time") << static_cast<int>(MAV_TYPE_FIXED_WING) << false;
}

void MissionControllerFlightPathTest::takeoffLinksThePathToHome()
{
    QFETCH(int, vehicleType);
    QFETCH(bool, climbsOnTheSpot);

    _start(MAV_AUTOPILOT_PX4, vehicleType);
    _setHome();
    TakeoffMissionItem* takeoff = _mission->insertTakeoffItem(QGeoCoordinate(), -1);
    _settle();

    QCOMPARE(_waypointPath().first(), home);
    QCOMPARE(_mission->simpleFlightPathSegments()->count(), 1);
    auto* segment = _mission->simpleFlightPathSegments()->value<FlightPathSegment>(0);
    QCOMPARE(segment->segmentType(), FlightPathSegment::SegmentTypeTakeoff);
    QCOMPARE(segment->coordinate1(), home);
    // The height comes from the item itself because this test sets no altitude on the take-off.
    const double climb = std::fabs(home.altitude() - takeoff->amslExitAlt());
    // Without a real climb the altitude and time checks below would hold for either kind of
    // vehicle and tell nothing.
    QVERIFY(climb > 0);
    if (climbsOnTheSpot) {
        // Straight up: the segment sits at the take-off's altitude at both ends.
        QCOMPARE(segment->coord1AMSLAlt(), takeoff->amslEntryAlt());
        QCOMPARE(_mission->missionHoverTime(), climb / ascentSpeed);
        // The climb is counted as time alone; going straight up covers no distance.
        QCOMPARE(_mission->missionHoverDistance(), 0.0);
    } else {
        // The fixed wing's segment slopes: it starts at home's altitude instead of the take-off's,
        // and the climb is not turned into hover time.
        QCOMPARE(segment->coord1AMSLAlt(), home.altitude());
        QCOMPARE(_mission->missionHoverTime(), 0.0);
    }
}

void MissionControllerFlightPathTest::directionArrows_data()
{
    QTest::addColumn<bool>("flyView");

    QTest::newRow("plan view: every flown pair has a segment") << false;
    QTest::newRow("fly view: only the arrows and the last leg") << true;
}

void MissionControllerFlightPathTest::directionArrows()
{
    QFETCH(bool, flyView);
    // Eighteen keeps the rules apart: arrows fall on the legs ending at 8 and 14, the next in the
    // series would be 20, so the arrow at 18 can only come from the rule for the last leg.
    constexpr int waypointCount = 18;

    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR, flyView);
    if (!flyView) {
        _setHome();
    }
    for (int index = 1; index <= waypointCount; ++index) {
        _waypoint(100 * index);
    }
    _settle();

    // Never on the leg to index 1, first on the one ending at 8, then every sixth, and the last leg.
    QList<int> arrowEnds;
    for (int index = 0; index < _mission->directionArrows()->count(); ++index) {
        arrowEnds.append(_endIndex(_mission->directionArrows()->value<FlightPathSegment>(index)));
    }
    QCOMPARE(arrowEnds, QList<int>({8, 14, waypointCount}));
    // Plan view has the 17 legs between 18 waypoints and none from home, as there is no take-off.
    // In fly view this list holds 2 segments, one fewer than there are arrows.
    QCOMPARE(_mission->simpleFlightPathSegments()->count(), flyView ? 2 : waypointCount - 1);
    // The path is complete in both views; leaving out segments must not leave out points.
    QCOMPARE(_mission->waypointPath().count(), waypointCount);
}

void MissionControllerFlightPathTest::segmentsAreKeptByItemPair()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    for (int index = 1; index <= 4; ++index) {
        _waypoint(100 * index);
    }
    _settle();
    // QPointer turns null when its segment is deleted, so the list can later show which ones were
    // retired. The three entries are the legs 1 to 2, 2 to 3 and 3 to 4.
    QList<QPointer<FlightPathSegment>> before;
    for (int index = 0; index < _mission->simpleFlightPathSegments()->count(); ++index) {
        before.append(_mission->simpleFlightPathSegments()->value<FlightPathSegment>(index));
    }

    _item(2)->setCoordinate(north(250));
    _settle();
    // The moved item's legs follow it; no pair is new, so no segment is.
    QCOMPARE(_mission->simpleFlightPathSegments()->count(), before.count());
    for (int index = 0; index < before.count(); ++index) {
        // Compares addresses, not contents: the same objects must still be there, in the same
        // order.
        QCOMPARE(_mission->simpleFlightPathSegments()->value<FlightPathSegment>(index), before[index].data());
    }
    QCOMPARE(before[0]->coordinate2(), _item(2)->coordinate());
    QCOMPARE(before[1]->coordinate1(), _item(2)->coordinate());

    // Removing an item makes one new pair and retires the two old ones.
    _mission->removeVisualItem(2);
    _settle();
    // Deletion may come some turns of the event loop after the pass, so this waits for it instead
    // of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(!before[0] && !before[1], TavTestWaits::arrivalMs);
    QCOMPARE(_mission->simpleFlightPathSegments()->count(), 2);
    // With item 2 gone the legs are 1 to 3, which is new, and the former 3 to 4, which must be the
    // same object as before.
    QCOMPARE(_mission->simpleFlightPathSegments()->value<FlightPathSegment>(1), before[2].data());
}

void MissionControllerFlightPathTest::segmentTypes()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    _mission->insertTakeoffItem(QGeoCoordinate(), -1);
    SimpleMissionItem* terrainFrameItem = _waypoint(100);
    // The frame is set on the item the third leg starts from. The leg that arrives here stays
    // generic, and the one that leaves it gets the terrain type.
    terrainFrameItem->missionItem().setFrame(MAV_FRAME_GLOBAL_TERRAIN_ALT);
    _waypoint(200);
    auto* land = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(300), -1));
    land->setCommand(MAV_CMD_NAV_LAND);
    _settle();

    QList<int> types;
    for (int index = 0; index < _mission->simpleFlightPathSegments()->count(); ++index) {
        types.append(_mission->simpleFlightPathSegments()->value<FlightPathSegment>(index)->segmentType());
    }
    // In flight order: home to take-off, take-off to 100 m, 100 m to 200 m out of the
    // terrain-frame item, and 200 m to the landing at 300 m.
    QCOMPARE(types, QList<int>({FlightPathSegment::SegmentTypeTakeoff, FlightPathSegment::SegmentTypeGeneric,
                                FlightPathSegment::SegmentTypeTerrainFrame, FlightPathSegment::SegmentTypeLand}));
}

void MissionControllerFlightPathTest::frameChangeRetypesTheSegment()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    SimpleMissionItem* first = _waypoint(100);
    _waypoint(200);
    _waypoint(300);
    _settle();
    QPointer<FlightPathSegment> generic = first->simpleFlightPathSegment();
    // The leg from item 2 to item 3 touches no changed item; it serves as the control that a type
    // change replaces one segment and not the whole list.
    FlightPathSegment* unchanged = _item(2)->simpleFlightPathSegment();
    QCOMPARE(generic->segmentType(), FlightPathSegment::SegmentTypeGeneric);

    first->missionItem().setFrame(MAV_FRAME_GLOBAL_TERRAIN_ALT);
    // Asks for the segment pass directly, so the test does not depend on the frame change starting
    // one.
    emit _mission->_recalcFlightPathSegmentsSignal();
    _settle();

    QCOMPARE(first->simpleFlightPathSegment()->segmentType(), FlightPathSegment::SegmentTypeTerrainFrame);
    // A segment keeps its type for life, so a change of type has to show as a different object
    // and, below, as the end of the old one.
    QVERIFY(first->simpleFlightPathSegment() != generic.data());
    QCOMPARE(_item(2)->simpleFlightPathSegment(), unchanged);
    QTRY_VERIFY_WITH_TIMEOUT(!generic, TavTestWaits::arrivalMs);
}

void MissionControllerFlightPathTest::delayedSplitSegment()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    _waypoint(100);
    _settle();

    // The new item's leg does not exist yet when it becomes current: the next pass supplies it.
    QSignalSpy splitSpy(_mission, &MissionController::splitSegmentChanged);
    VisualMissionItem* current = _mission->insertSimpleMissionItem(north(200), -1, true /* makeCurrentItem */);
    _settle();

    QVERIFY(splitSpy.count() > 0);
    // Read by property name through the meta-object system, the way QML reads it. A property of
    // another type would come out as a null pointer, which the next check catches.
    auto* splitSegment = _mission->property("splitSegment").value<FlightPathSegment*>();
    QVERIFY(splitSegment);
    // The segment offered for splitting is the one that arrives at the current item, here the leg
    // from 100 m to 200 m.
    QCOMPARE(splitSegment->coordinate2(), current->coordinate());
}

void MissionControllerFlightPathTest::returnLegAddsTheLandTime()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    SimpleMissionItem* waypoint = _waypoint(300);
    _mission->insertLandItem(QGeoCoordinate(), -1);
    _settle();

    const double legDistance = waypoint->coordinate().distanceTo(home);
    // The descent onto home is flown after the leg, at the descent speed. For about 300 m back and
    // 50 m down this makes 300 / 5 + 50 / 1 = 110 s in all.
    const double landTime = std::fabs(waypoint->amslEntryAlt() - home.altitude()) / descentSpeed;
    QCOMPARE(_mission->missionDistance(), legDistance);
    // A multi-rotor has no cruise share, so the hover distance is the whole distance. The descent
    // adds none.
    QCOMPARE(_mission->missionHoverDistance(), legDistance);
    QCOMPARE(_mission->missionTime(), legDistance / hoverSpeed + landTime);
    QCOMPARE(_mission->missionMaxTelemetry(), 0.0);
}

void MissionControllerFlightPathTest::batteryNeeds_data()
{
    QTest::addColumn<double>("reservePercent");
    QTest::addColumn<int>("waypointCount");
    QTest::addColumn<int>("batteriesRequired");
    QTest::addColumn<int>("batteryChangePoint");

    // 60 A·min per battery at 60 A hover: 60 s, and each 90 m leg takes 18 s.
    QTest::newRow("one battery: change point 0") << 0.0 << 3 << 1 << 0;
    // Five legs take 90 s, more than one battery's 60 s. Waypoint 4 is reached after 54 s and
    // waypoint 5 would be after 72 s, so the change is due at 4, the last one the first battery
    // reaches.
    QTest::newRow("second battery before the fifth waypoint") << 0.0 << 6 << 2 << 4;
    // A reserve of 100 percent leaves a usable charge of 0. The number of batteries cannot be
    // worked out by dividing by that, so the result is -1 and the change point stays 0.
    QTest::newRow("no usable charge: no battery count") << 100.0 << 3 << -1 << 0;
}

void MissionControllerFlightPathTest::batteryNeeds()
{
    QFETCH(double, reservePercent);
    QFETCH(int, waypointCount);
    QFETCH(int, batteriesRequired);
    QFETCH(int, batteryChangePoint);

    // Set before the start, so the plan never works with another reserve; cleanup restores the
    // default.
    appSettings()->batteryPercentRemainingAnnounce()->setRawValue(reservePercent);
    // This autopilot class selects the battery plugin at the top, without which there would be no
    // consumption data to plan with.
    _start(batteryAutopilot, MAV_TYPE_QUADROTOR);
    _setHome();
    for (int index = 1; index <= waypointCount; ++index) {
        _waypoint(90 * index);
    }
    _settle();

    QCOMPARE(_mission->batteriesRequired(), batteriesRequired);
    QCOMPARE(_mission->batteryChangePoint(), batteryChangePoint);
    // The mission time must stay a real number also in the row where no charge is usable.
    QVERIFY(std::isfinite(_mission->missionTime()));
}

void MissionControllerFlightPathTest::equalAltitudesGiveNoPercentages()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    for (int index = 1; index <= 3; ++index) {
        _waypoint(100 * index);
    }
    _settle();

    // Home is at 0 and the waypoints are at 50, so the two are equal only if home stays out of the
    // range. The range is then 0, and a percentage of it would be a division by zero.
    QCOMPARE(_mission->minAMSLAltitude(), _mission->maxAMSLAltitude());
    for (int index = 1; index <= 3; ++index) {
        QCOMPARE(_item(index)->altPercent(), 0.0);
        // NaN says that no terrain height is known, as opposed to ground at 0 percent; with
        // nothing known there can be no collision either.
        QVERIFY(std::isnan(_item(index)->terrainPercent()));
        QVERIFY(!_item(index)->terrainCollision());
    }
}

void MissionControllerFlightPathTest::specifiedSpeedAndVehicleYaw()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    _waypoint(100);
    // A speed change has no place on the map, hence the invalid coordinate. It must come between
    // the two waypoints to act on the leg that joins them.
    auto* speed = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(QGeoCoordinate(), -1));
    speed->setCommand(MAV_CMD_DO_CHANGE_SPEED);
    speed->missionItem().setParam2(10);
    // The second waypoint is 200 m east of the first. At the new speed of 10 that is 20 s; at the
    // hover speed of 5 from the settings it would be 40 s.
    SimpleMissionItem* east = qobject_cast<SimpleMissionItem*>(
        _mission->insertSimpleMissionItem(north(100).atDistanceAndAzimuth(200, 90), -1));
    east->altitude()->setRawValue(waypointAltitude);
    _settle();

    // The leg after the speed change flies at the new speed, heading east.
    QCOMPARE(east->distance(), north(100).distanceTo(east->coordinate()));
    QCOMPARE(_mission->missionHoverTime(), east->distance() / 10);
    QVERIFY(std::fabs(east->missionVehicleYaw() - 90) < 0.1);
    // Distance from the start begins at the first waypoint here, so the way there from home is not
    // included.
    QCOMPARE(east->distanceFromStart(), east->distance());
}

void MissionControllerFlightPathTest::legsByVehicleClassAndVTOLMode_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<PlanSteps>("steps");
    QTest::addColumn<double>("hoverDistance");
    QTest::addColumn<double>("hoverTime");
    QTest::addColumn<double>("cruiseDistance");
    QTest::addColumn<double>("cruiseTime");

    // Marks a step that has no place, and in the last row a param 1 that is no number.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const PlanSteps twoWaypoints = {{MAV_CMD_NAV_WAYPOINT, 100, 0}, {MAV_CMD_NAV_WAYPOINT, 400, 0}};
    // Without a take-off the first waypoint is reached from nowhere: one 300 m leg.
    QTest::newRow("fixed wing cruises") << int(MAV_TYPE_FIXED_WING) << twoWaypoints << 0.0 << 0.0 << 300.0
                                        << 300 / cruiseSpeed;
    QTest::newRow("multi-rotor hovers") << int(MAV_TYPE_QUADROTOR) << twoWaypoints << 300.0 << 300 / hoverSpeed << 0.0
                                        << 0.0;
    // 84 climbs 50 m and leaves home in hover (100 m), then flies forward (200 m); 3000 to
    // multi-rotor hovers (300 m), to fixed wing flies forward (400 m); 85 is reached forward (100 m).
    QTest::newRow("VTOL take-off, transitions and landing")
        << int(MAV_TYPE_VTOL_TILTROTOR)
        << PlanSteps{{MAV_CMD_NAV_VTOL_TAKEOFF, 100, 0},      {MAV_CMD_NAV_WAYPOINT, 300, 0},
                     {MAV_CMD_DO_VTOL_TRANSITION, none, MAV_VTOL_STATE_MC}, {MAV_CMD_NAV_WAYPOINT, 600, 0},
                     {MAV_CMD_DO_VTOL_TRANSITION, none, MAV_VTOL_STATE_FW}, {MAV_CMD_NAV_WAYPOINT, 1000, 0},
                     {MAV_CMD_NAV_VTOL_LAND, 1100, 0}}
        << 400.0 << 400 / hoverSpeed + waypointAltitude / ascentSpeed << 700.0 << 700 / cruiseSpeed;
    // NaN names neither the multi-rotor nor the fixed wing state, so the vehicle stays in forward
    // flight, where it is without a take-off: 300 m at 15 is 20 s of cruise and nothing in hover.
    QTest::newRow("VTOL transition that is no number keeps the mode")
        << int(MAV_TYPE_VTOL_TILTROTOR)
        << PlanSteps{{MAV_CMD_NAV_WAYPOINT, 100, 0}, {MAV_CMD_DO_VTOL_TRANSITION, none, none},
                     {MAV_CMD_NAV_WAYPOINT, 400, 0}}
        << 0.0 << 0.0 << 300.0 << 300 / cruiseSpeed;
}

void MissionControllerFlightPathTest::legsByVehicleClassAndVTOLMode()
{
    QFETCH(int, vehicleType);
    QFETCH(PlanSteps, steps);
    QFETCH(double, hoverDistance);
    QFETCH(double, hoverTime);
    QFETCH(double, cruiseDistance);
    QFETCH(double, cruiseTime);

    _start(MAV_AUTOPILOT_PX4, vehicleType);
    _setHome();
    for (const PlanStep& step : steps) {
        // Stands in for a step without a place. Home's position is passed just to have a valid
        // coordinate for the insertion.
        const QGeoCoordinate coordinate = std::isnan(step.metresNorth) ? north(0) : north(step.metresNorth);
        auto* item = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(coordinate, -1));
        // The command comes first because the questions asked below, whether the item has a
        // coordinate and whether it lands, are answered by it.
        item->setCommand(step.command);
        item->missionItem().setParam1(step.param1);
        // A landing keeps the altitude it has, so its height is not raised to that of the
        // waypoints.
        if (item->specifiesCoordinate() && !item->isLandCommand()) {
            item->altitude()->setRawValue(waypointAltitude);
        }
    }
    _settle();

    // near gives only true or false, so the actual value is passed along as the failure message.
    // In the VTOL take-off row the hover time is 400 / 5 + 50 / 2 = 105 s and the cruise time 700
    // / 15, about 46.7 s.
    QVERIFY2(near(_mission->missionHoverDistance(), hoverDistance), qPrintable(QString::number(_mission->missionHoverDistance())));
    QVERIFY2(near(_mission->missionCruiseDistance(), cruiseDistance), qPrintable(QString::number(_mission->missionCruiseDistance())));
    QVERIFY2(near(_mission->missionHoverTime(), hoverTime), qPrintable(QString::number(_mission->missionHoverTime())));
    QVERIFY2(near(_mission->missionCruiseTime(), cruiseTime), qPrintable(QString::number(_mission->missionCruiseTime())));
    // Hover and cruise must add up to the total; a leg counted in both or in neither would show
    // here.
    QVERIFY(near(_mission->missionTime(), hoverTime + cruiseTime));
    QVERIFY(near(_mission->missionDistance(), hoverDistance + cruiseDistance));
}

// A gimbal the mission points reaches the camera sections of the waypoints
// after it, as their starting values; a region of interest lets it go.
void MissionControllerFlightPathTest::gimbalIsHandedThroughThePass()
{
    constexpr double yaw = 45;
    constexpr double pitch = -30;
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    auto* mount = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(50), -1));
    mount->setCommand(MAV_CMD_DO_MOUNT_CONTROL);
    // The MAVLink command carries pitch in param 1, yaw in param 3 and the mount mode in param 7.
    // The mode set below is the one in which the angles come from the command.
    mount->missionItem().setParam1(pitch);
    mount->missionItem().setParam3(yaw);
    mount->missionItem().setParam7(MAV_MOUNT_MODE_MAVLINK_TARGETING);
    SimpleMissionItem* pointed = _waypoint(100);
    auto* roi = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(150), -1));
    roi->setCommand(MAV_CMD_DO_SET_ROI_LOCATION);
    SimpleMissionItem* released = _waypoint(200);
    auto* releasedCamera = qobject_cast<CameraSection*>(released->cameraSection());
    // Noted before the pass runs, so the later comparison is with the section's own starting
    // value, whatever that is, and not with a number assumed here.
    const QVariant releasedYaw = releasedCamera->gimbalYaw()->rawValue();
    _settle();

    auto* pointedCamera = qobject_cast<CameraSection*>(pointed->cameraSection());
    QCOMPARE(pointedCamera->gimbalYaw()->rawValue().toDouble(), yaw);
    QCOMPARE(pointedCamera->gimbalPitch()->rawValue().toDouble(), pitch);
    // Had the region of interest not let the gimbal go, the 45 degrees would have been carried on
    // to this waypoint.
    QCOMPARE(releasedCamera->gimbalYaw()->rawValue(), releasedYaw);
}

void MissionControllerFlightPathTest::patternDistanceCountsInTheTotals()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    SimpleMissionItem* waypoint = _waypoint(100);
    const QGeoCoordinate surveyCentre = north(500);
    auto* survey = qobject_cast<SurveyComplexItem*>(
        _mission->insertComplexMissionItem(_mission->surveyComplexItemName(), surveyCentre, -1));
    // A square given clockwise from its north-west corner; corners 70 m from the centre make sides
    // of about 99 m.
    survey->surveyAreaPolygon()->appendVertices(QList<QGeoCoordinate>{
        surveyCentre.atDistanceAndAzimuth(70, 315), surveyCentre.atDistanceAndAzimuth(70, 45),
        surveyCentre.atDistanceAndAzimuth(70, 135), surveyCentre.atDistanceAndAzimuth(70, 225)});
    _settle();

    // The survey may lay out its transects after the pass _settle waited for, so its length is
    // polled until there is one.
    QTRY_VERIFY_WITH_TIMEOUT(survey->complexDistance() > 0, TavTestWaits::arrivalMs);
    // The leg to the pattern's entry, then the pattern's own path.
    const double expected = waypoint->coordinate().distanceTo(survey->coordinate()) + survey->complexDistance();
    // The totals take the pattern's length in with a later pass, so they are polled as well.
    // Reading them once could catch the total from before the layout.
    QTRY_VERIFY_WITH_TIMEOUT(near(_mission->missionDistance(), expected), TavTestWaits::arrivalMs);
    QVERIFY(near(_mission->missionHoverTime(), expected / hoverSpeed));
    // For a pattern the distance from the start ends at its entry; its own path is not part of
    // this figure.
    QCOMPARE(survey->distanceFromStart(), waypoint->coordinate().distanceTo(survey->coordinate()));
}

// An item inserted inside the list flies at the altitude of the item before
// its index, not at the last item's.
void MissionControllerFlightPathTest::insertionInheritsTheAltitudeBeforeTheIndex()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _setHome();
    SimpleMissionItem* first = _waypoint(100);
    // 80 and 30 differ from each other and from the 50 that _waypoint writes, so the inherited
    // value shows which item it came from.
    first->altitude()->setRawValue(80);
    SimpleMissionItem* last = _waypoint(300);
    last->altitude()->setRawValue(30);
    _settle();

    // Index 2 is where the last waypoint stands; that one moves on to 3 and the new item goes
    // between the two.
    auto* inserted = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(200), 2));
    _settle();

    QCOMPARE(_item(2), inserted);
    QCOMPARE(inserted->altitude()->rawValue().toDouble(), 80.0);
    QCOMPARE(inserted->altDifference(), 0.0);
    // Measured against the item now before it: 30 - 80 = -50.
    QCOMPARE(last->altDifference(), -50.0);
    QVERIFY(near(inserted->distance(), 100));
    QVERIFY(near(last->distance(), 100));
    QVERIFY(near(last->distanceFromStart(), 200));
    // The new point lies on the straight line between the others, so the total stays 200 m, now as
    // two legs of 100 m.
    QVERIFY(near(_mission->missionDistance(), 200));
}

// A home without altitude (the item holds none either, and no terrain data
// gives it one) leaves the climb after take-off and the descent home unknown:
// they add no time, and the mission time stays the time of its legs.
void MissionControllerFlightPathTest::unknownHomeAltitudeAddsNoClimb()
{
    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    auto* settings = _mission->visualItems()->value<MissionSettingsItem>(0);
    // Cleared before home is set, so the settings item has no altitude of its own to supply for
    // the missing one.
    settings->plannedHomePositionAltitude()->setRawValue(std::numeric_limits<double>::quiet_NaN());
    settings->setInitialHomePosition(QGeoCoordinate(home.latitude(), home.longitude()));
    // Checks the precondition: if home had gained an altitude, the rest would pass without testing
    // the unknown case.
    QVERIFY(std::isnan(_mission->plannedHomePosition().altitude()));
    _mission->insertTakeoffItem(QGeoCoordinate(), -1);
    _waypoint(300);
    _mission->insertLandItem(QGeoCoordinate(), -1);
    _settle();

    // Keeps the comparison of times below from being satisfied by 0 equal to 0.
    QVERIFY(_mission->missionDistance() > 0);
    // One NaN added to the sum would make the whole mission time NaN, so climb and descent have to
    // be left out and not added as unknown.
    QVERIFY(std::isfinite(_mission->missionTime()));
    QVERIFY(near(_mission->missionTime(), _mission->missionDistance() / hoverSpeed));
}

void MissionControllerFlightPathTest::travelBoundingCube_data()
{
    QTest::addColumn<bool>("waypointBeyond");

    QTest::newRow("a survey alone") << false;
    QTest::newRow("a waypoint widens the survey's cube") << true;
}

void MissionControllerFlightPathTest::travelBoundingCube()
{
    QFETCH(bool, waypointBeyond);

    _start(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // The default delay of 5000 would hold the bounding cube back; a short one lets it arrive
    // within the wait.
    _mission->setUpdateTimeout(10);
    _setHome();
    const QGeoCoordinate surveyCentre = north(500);
    auto* survey = qobject_cast<SurveyComplexItem*>(
        _mission->insertComplexMissionItem(_mission->surveyComplexItemName(), surveyCentre, -1));
    survey->surveyAreaPolygon()->appendVertices(QList<QGeoCoordinate>{
        surveyCentre.atDistanceAndAzimuth(50, 315), surveyCentre.atDistanceAndAzimuth(50, 45),
        surveyCentre.atDistanceAndAzimuth(50, 135), surveyCentre.atDistanceAndAzimuth(50, 225)});
    // The corners lie 0.001 degrees from the centre, about 111 m in latitude, and so outside the
    // survey polygon. A cube made from the polygon would not match them.
    const QGeoCoordinate northWest(surveyCentre.latitude() + 0.001, surveyCentre.longitude() - 0.001, 40);
    const QGeoCoordinate southEast(surveyCentre.latitude() - 0.001, surveyCentre.longitude() + 0.001, 60);
    // Connected before the cube is set and the waypoint added, so no change caused by them is
    // missed.
    QSignalSpy cubeSpy(_mission, &MissionController::missionBoundingCubeChanged);
    survey->setBoundingCube(TavGeoBoundingCube(northWest, southEast));
    QGeoCoordinate beyond;
    if (waypointBeyond) {
        // 1000 m to the north-east is about 707 m north and as much east, well past the survey's
        // corners. It therefore moves the cube's northern and eastern edges and leaves the western
        // and southern ones to the survey.
        beyond = surveyCentre.atDistanceAndAzimuth(1000, 45);
        _mission->insertSimpleMissionItem(beyond, -1);
    }
    QVERIFY(cubeSpy.wait(TavTestWaits::arrivalMs));
    // The corners are computed, equal to the planned ones as QCOMPARE takes
    // doubles but not bit for bit: a wait for the exact value would run to
    // its end.
    QTRY_VERIFY_WITH_TIMEOUT(qFuzzyCompare(_mission->travelBoundingCube()->pointNW.longitude(), northWest.longitude()),
                             TavTestWaits::arrivalMs);
    QCOMPARE(_mission->travelBoundingCube()->pointNW.longitude(), northWest.longitude());

    // The cube belongs to the mission, so the pointer is used here while the plan is alive and is
    // not kept.
    const TavGeoBoundingCube* cube = _mission->travelBoundingCube();
    QCOMPARE(cube->pointSE.latitude(), southEast.latitude());
    // The two corners share the widening: the northern edge is the latitude of the north-west
    // corner, the eastern edge the longitude of the south-east one.
    QCOMPARE(cube->pointNW.latitude(), waypointBeyond ? beyond.latitude() : northWest.latitude());
    QCOMPARE(cube->pointSE.longitude(), waypointBeyond ? beyond.longitude() : southEast.longitude());
    // Without a take-off the mission starts at its first coordinate: the survey's first transect point.
    QVERIFY(survey->coordinate().isValid());
    QCOMPARE(_mission->takeoffCoordinate(), survey->coordinate());
}

TAV_REGISTER_APP_TEST(MissionControllerFlightPathTest)
#include "MissionControllerFlightPathTest.moc"
