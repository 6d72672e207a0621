/*
 * Checks how a take-off item and the plan's launch point affect each other. Each test starts its
 * own plan for one vehicle type; all but one insert the item through the mission controller, and
 * the loading test builds it straight from JSON. The launch point is the coordinate of the
 * settings item in slot 0, so moves made through the take-off are checked there or through
 * launchCoordinate(). The order of calls decides the outcome: a launch point set before the insert
 * gives a finished item, while without one the item waits in wizard mode with no valid coordinate.
 */
#include "TakeoffMissionItem.h"

#include "MissionController.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "TavTestApplication.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Built from latitude and longitude alone, so it has no altitude and can be compared directly with
// what position() returns.
const QGeoCoordinate launch(47.0, 8.0);

MissionSettingsItem* settingsItem(PlanMasterController& plan)
{
    // The tests rely on the settings item being first in the list; its coordinate is the launch
    // point they set and compare.
    return plan.missionController()->visualItems()->value<MissionSettingsItem>(0);
}

// The planned home takes an altitude of its own when placed without one; these
// cases are about where the launch point stands.
QGeoCoordinate position(const QGeoCoordinate& coordinate)
{
    // QGeoCoordinate's == compares altitude as well, so the same spot with and without an altitude
    // is unequal until the altitude is dropped.
    return QGeoCoordinate(coordinate.latitude(), coordinate.longitude());
}

} // namespace

// The take-off and its launch point: shared or apart by vehicle class and
// position, and placed north of the launch point when apart.
class TakeoffMissionItemTest : public QObject
{
    Q_OBJECT

private slots:
    void multiRotorTakesOffAtTheLaunchPoint();
    void placedNorthOfTheLaunchPoint_data();
    void placedNorthOfTheLaunchPoint();
    void vtolTakeoffCommand();
    void loadedTakeoffAHairApartStandsApart();
    void sharingMovesTheLaunchPoint();
    void launchMoveKeepsAPlacedTakeoff();
};

// The insert passes no valid position, so the coordinate found on the item can only have come from
// the launch point set just before it. Because that point is already known, the item is out of
// wizard mode at once.
void TakeoffMissionItemTest::multiRotorTakesOffAtTheLaunchPoint()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    settingsItem(*plan)->setCoordinate(launch);
    TakeoffMissionItem* takeoff = plan->missionController()->insertTakeoffItem(QGeoCoordinate(), -1);
    QCOMPARE(takeoff->command(), int(MAV_CMD_NAV_TAKEOFF));
    QVERIFY(takeoff->launchTakeoffAtSameLocation());
    QVERIFY(!takeoff->wizardMode());
    // Compared without position(), so this also holds the take-off's coordinate to having no
    // altitude of its own.
    QCOMPARE(takeoff->coordinate(), launch);
    QCOMPARE(takeoff->altitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);

    const QGeoCoordinate moved(47.01, 8.01);
    // Created after the insert, so it counts only the signals of the move below: both points
    // travel together, yet the change is announced once.
    QSignalSpy launchSpy(takeoff, &TakeoffMissionItem::launchCoordinateChanged);
    takeoff->setCoordinate(moved);
    QCOMPARE(position(takeoff->launchCoordinate()), moved);
    QCOMPARE(launchSpy.count(), 1);
}

// The distances are in metres and depend on the altitude mode as well as the altitude: 50 m gives
// 86.6025 when relative but 75 when absolute. The VTOL row has the same mode and altitude as the
// first row and still expects 300.
void TakeoffMissionItemTest::placedNorthOfTheLaunchPoint_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<TavrionQmlGlobal::AltMode>("altitudeMode");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<double>("distance");

    QTest::newRow("fixed wing, relative 50 m") << int(MAV_TYPE_FIXED_WING) << TavrionQmlGlobal::AltitudeModeRelative
                                               << 50.0 << 86.6025;
    QTest::newRow("fixed wing, absolute 50 m") << int(MAV_TYPE_FIXED_WING) << TavrionQmlGlobal::AltitudeModeAbsolute
                                               << 50.0 << 75.0;
    QTest::newRow("fixed wing, relative 0 m: the transition distance")
        << int(MAV_TYPE_FIXED_WING) << TavrionQmlGlobal::AltitudeModeRelative << 0.0 << 300.0;
    QTest::newRow("VTOL: the transition distance")
        << int(MAV_TYPE_VTOL_TILTROTOR) << TavrionQmlGlobal::AltitudeModeRelative << 50.0 << 300.0;
}

void TakeoffMissionItemTest::placedNorthOfTheLaunchPoint()
{
    QFETCH(int, vehicleType);
    QFETCH(TavrionQmlGlobal::AltMode, altitudeMode);
    QFETCH(double, altitude);
    QFETCH(double, distance);

    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, vehicleType);
    TakeoffMissionItem* takeoff = plan->missionController()->insertTakeoffItem(QGeoCoordinate(), -1);
    QVERIFY(!takeoff->launchTakeoffAtSameLocation());
    QVERIFY(takeoff->wizardMode());
    QVERIFY(!takeoff->coordinate().isValid());

    // The mode and altitude decide the distance, and setting the launch point is what places the
    // take-off, so both are given first.
    takeoff->setAltitudeMode(altitudeMode);
    takeoff->altitude()->setRawValue(altitude);
    takeoff->setLaunchCoordinate(launch);
    QCOMPARE(position(settingsItem(*plan)->coordinate()), launch);
    // The expected distances are rounded, 86.6025 for instance, and the position is computed on a
    // sphere, so a centimetre of difference is allowed.
    QVERIFY(qAbs(launch.distanceTo(takeoff->coordinate()) - distance) < 0.01);
    // Azimuths are degrees clockwise from north, so 0 is due north.
    QVERIFY(qAbs(launch.azimuthTo(takeoff->coordinate())) < 1e-6);
}

// The launch point is known before the insert, so the item skips wizard mode as the quadrotor's
// does, but the two locations stay separate.
void TakeoffMissionItemTest::vtolTakeoffCommand()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_VTOL_TILTROTOR);
    settingsItem(*plan)->setCoordinate(launch);
    TakeoffMissionItem* takeoff = plan->missionController()->insertTakeoffItem(QGeoCoordinate(), -1);
    QCOMPARE(takeoff->command(), int(MAV_CMD_NAV_VTOL_TAKEOFF));
    QVERIFY(takeoff->specifiesCoordinate());
    QVERIFY(!takeoff->launchTakeoffAtSameLocation());
    QVERIFY(!takeoff->wizardMode());
}

void TakeoffMissionItemTest::loadedTakeoffAHairApartStandsApart()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionSettingsItem* settings = settingsItem(*plan);
    settings->setCoordinate(launch);
    QJsonObject json;
    // 1e-9 degrees of latitude is about 0.1 mm on the ground. The object goes to load() without
    // passing through text, so no digits are lost on the way.
    MissionItem(1, MAV_CMD_NAV_TAKEOFF, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0, launch.latitude() + 1e-9,
                launch.longitude(), 30, true, false, nullptr)
        .save(json);

    // Declared after the plan it points to, so it is destroyed before the plan is.
    TakeoffMissionItem loaded(plan.get(), false, settings, true /* forLoad */);
    QString errorString;
    QVERIFY(loaded.load(json, 1, errorString));
    QVERIFY(!loaded.launchTakeoffAtSameLocation());
    QVERIFY(!loaded.wizardMode());
}

// Sharing could move either point; here the launch point must go to the take-off. The dirty flag
// is cleared after the placing, so the flag found at the end comes from the sharing alone.
void TakeoffMissionItemTest::sharingMovesTheLaunchPoint()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    TakeoffMissionItem* takeoff = plan->missionController()->insertTakeoffItem(QGeoCoordinate(), -1);
    const QGeoCoordinate placed(47.1, 8.1);
    takeoff->setCoordinate(placed);
    takeoff->setDirty(false);

    QSignalSpy sameSpy(takeoff, &TakeoffMissionItem::launchTakeoffAtSameLocationChanged);
    takeoff->setLaunchTakeoffAtSameLocation(true);
    QCOMPARE(sameSpy.count(), 1);
    QCOMPARE(position(settingsItem(*plan)->coordinate()), placed);
    QVERIFY(takeoff->dirty());
}

// The counterpart of placedNorthOfTheLaunchPoint(): there the item has no position and receives
// one from the launch point, here it already has one and must keep it.
void TakeoffMissionItemTest::launchMoveKeepsAPlacedTakeoff()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    TakeoffMissionItem* takeoff = plan->missionController()->insertTakeoffItem(QGeoCoordinate(), -1);
    const QGeoCoordinate placed(47.1, 8.1);
    takeoff->setCoordinate(placed);

    takeoff->setLaunchCoordinate(launch);
    QCOMPARE(position(settingsItem(*plan)->coordinate()), launch);
    QCOMPARE(takeoff->coordinate(), placed);
    // An invalid launch point changes nothing.
    takeoff->setLaunchCoordinate(QGeoCoordinate());
    QCOMPARE(position(takeoff->launchCoordinate()), launch);
}

// The .moc file is included below because the Q_OBJECT class is defined in this .cpp, and the
// generated code needs that definition ahead of it.
TAV_REGISTER_APP_TEST(TakeoffMissionItemTest)
#include "TakeoffMissionItemTest.moc"
