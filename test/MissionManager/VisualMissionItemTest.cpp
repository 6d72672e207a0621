/*
 * Checks the behaviour plan items share, using SimpleMissionItem objects built through
 * PlanItemTestPlan. Terrain heights come from a local HTTP server that gives each tile its own
 * height, so a height read back tells which tile answered, and the request counts tell which
 * queries were made. initTestCase starts that service before the first test and cleanupTestCase
 * stops it after the last. Signal spies are attached once the item exists, so they count only what
 * follows.
 */
#include "VisualMissionItem.h"

#include "ElevationTestService.h"
#include "MissionFlightStatus.h"
#include "PlanItemTestPlan.h"
#include "SimpleMissionItem.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TerrainAtCoordinateBatchManager.h"
#include "TestHttpServer.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace ElevationTestTiles;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// The tests share this tile row and differ in x, and each test has x values of its own, so one
// test's requests never count towards another's.
constexpr int baseY = 13720;

// Every tile a height of its own: x − 18000 metres.
Heights tileHeight(int x)
{
    // Both arguments are ignored, so a tile is flat and the cell asked for does not matter: tile
    // 18103 is 103 m high throughout. The x is captured by value because the function outlives
    // this call.
    return [x](int, int) { return x - 18000; };
}

} // namespace

// The base every plan item shares: the terrain height under the item, the
// flight-status hand-over and the values the mission controller writes.
class VisualMissionItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void productionTerrainDelay();
    void burstOfMovesQueriesOnce();
    void moveToZeroZeroKeepsTheHeight();
    void boatsAndSubmarinesNeverQuery_data();
    void boatsAndSubmarinesNeverQuery();
    void flightStatusHandOver();
    void settersSignalOnlyChanges();
    void boundingCubeStartsEmpty();

private:
    QGeoCoordinate _serve(int x);

    TestHttpServer _server;
};

void VisualMissionItemTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    // This is set on the shared instance, so it holds for every test that follows in this class.
    TerrainAtCoordinateBatchManager::instance()->batchTimeoutMs = 50;
}

void VisualMissionItemTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

// The tile is put on the server before the coordinate is returned. A call such as
// setCoordinate(_serve(x)) therefore cannot ask for a tile that is not there yet.
QGeoCoordinate VisualMissionItemTest::_serve(int x)
{
    ElevationTestService::serve(_server, x, baseY, tileHeight(x));
    return cellCentre(x, baseY, 10, 10);
}

void VisualMissionItemTest::productionTerrainDelay()
{
    QCOMPARE(VisualMissionItem::terrainQueryDelayMs, 500);
}

void VisualMissionItemTest::burstOfMovesQueriesOnce()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, _serve(18100));
    // The first height, 18100 − 18000 = 100, has to be in before the spy is attached, or its
    // signal would be counted with those of the burst.
    QTRY_COMPARE_WITH_TIMEOUT(item->terrainAltitude(), 100.0, TavTestWaits::arrivalMs);

    QSignalSpy heightSpy(item, &VisualMissionItem::terrainAltitudeChanged);
    const QList<int> tiles = {18101, 18102, 18103};
    for (int x : tiles) {
        item->setCoordinate(_serve(x));
        // Each move forgets the height at once.
        QVERIFY(std::isnan(item->terrainAltitude()));
    }
    // The request counts are read only after this wait: zero requests for the two passed-over
    // tiles means something only once the last move has been answered.
    QTRY_COMPARE_WITH_TIMEOUT(item->terrainAltitude(), 103.0, TavTestWaits::arrivalMs);
    QCOMPARE(ElevationTestService::requestCount(_server, 18101, baseY), 0);
    QCOMPARE(ElevationTestService::requestCount(_server, 18102, baseY), 0);
    QCOMPARE(ElevationTestService::requestCount(_server, 18103, baseY), 1);
    // Three clears and one answer.
    QCOMPARE(heightSpy.count(), 4);
}

// A move to latitude 0, longitude 0 leaves the height alone. The checks need no wait, because an
// ordinary move clears the height within setCoordinate itself, as the burst test shows.
void VisualMissionItemTest::moveToZeroZeroKeepsTheHeight()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, _serve(18110));
    QTRY_COMPARE_WITH_TIMEOUT(item->terrainAltitude(), 110.0, TavTestWaits::arrivalMs);

    QSignalSpy heightSpy(item, &VisualMissionItem::terrainAltitudeChanged);
    item->setCoordinate(QGeoCoordinate(0, 0));
    QCOMPARE(item->terrainAltitude(), 110.0);
    QCOMPARE(heightSpy.count(), 0);
}

void VisualMissionItemTest::boatsAndSubmarinesNeverQuery_data()
{
    QTest::addColumn<int>("vehicleType");

    QTest::newRow("boat") << int(MAV_TYPE_SURFACE_BOAT);
    QTest::newRow("submarine") << int(MAV_TYPE_SUBMARINE);
}

void VisualMissionItemTest::boatsAndSubmarinesNeverQuery()
{
    QFETCH(int, vehicleType);

    // Tiles follow from the vehicle type, so the two rows never share one: a boat, type 11, uses
    // 18131 with 18141 for the plane, and a submarine, type 12, uses 18132 and 18142.
    const int boatTile = 18120 + vehicleType;
    auto boatPlan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType);
    SimpleMissionItem* boatItem = PlanItemTestPlan::waypoint(*boatPlan, _serve(boatTile));
    // An aircraft item moved at the same moment gets its answer; the boat's
    // query would have been made by then.
    auto planePlan = PlanItemTestPlan::create(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    SimpleMissionItem* planeItem = PlanItemTestPlan::waypoint(*planePlan, _serve(18130 + vehicleType));
    // This is another cell of the same tile, so the single count of zero below covers both the
    // item's creation and its move.
    boatItem->setCoordinate(cellCentre(boatTile, baseY, 20, 20));

    QTRY_VERIFY_WITH_TIMEOUT(!std::isnan(planeItem->terrainAltitude()), TavTestWaits::arrivalMs);
    QVERIFY(std::isnan(boatItem->terrainAltitude()));
    QCOMPARE(ElevationTestService::requestCount(_server, boatTile, baseY), 0);
}

void VisualMissionItemTest::flightStatusHandOver()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_VTOL_TILTROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(0.5, 0.5));
    QSignalSpy gimbalSpy(item, &VisualMissionItem::missionGimbalYawChanged);
    QSignalSpy vtolSpy(item, &VisualMissionItem::previousVTOLModeChanged);

    // A status with its default values brings the item nothing new, so neither signal may come.
    MissionFlightStatus status;
    item->setMissionFlightStatus(status);
    QCOMPARE(gimbalSpy.count(), 0);
    QCOMPARE(vtolSpy.count(), 0);

    status.gimbalYaw = 90;
    status.vtolMode = TavMAVLink::VehicleClassMultiRotor;
    item->setMissionFlightStatus(status);
    QCOMPARE(gimbalSpy.count(), 1);
    // The new yaw travels as the signal's argument, so a listener need not read it back.
    QCOMPARE(gimbalSpy.first().first().toDouble(), 90.0);
    QCOMPARE(vtolSpy.count(), 1);
    QCOMPARE(item->previousVTOLMode(), int(TavMAVLink::VehicleClassMultiRotor));

    // The same status again must stay silent: both counts remain at 1.
    item->setMissionFlightStatus(status);
    QCOMPARE(gimbalSpy.count(), 1);
    QCOMPARE(vtolSpy.count(), 1);
}

void VisualMissionItemTest::settersSignalOnlyChanges()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(0.5, 0.5));
    SimpleMissionItem* parent = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(0.5, 0.6));
    // The spies come after both waypoints, so whatever adding the second one does to the first is
    // not counted.
    QSignalSpy parentSpy(item, &VisualMissionItem::parentItemChanged);
    QSignalSpy percentSpy(item, &VisualMissionItem::terrainPercentChanged);
    QSignalSpy distanceSpy(item, &VisualMissionItem::distanceChanged);
    QSignalSpy wizardSpy(item, &VisualMissionItem::wizardModeChanged);
    QSignalSpy readySpy(item, &VisualMissionItem::readyForSaveStateChanged);

    item->setParentItem(parent);
    item->setParentItem(parent);
    QCOMPARE(parentSpy.count(), 1);

    // NaN equals NaN.
    item->setTerrainPercent(notANumber);
    // The percentage starts as NaN, so this call changes nothing. A plain != would see a change
    // here, since NaN differs from itself.
    QCOMPARE(percentSpy.count(), 0);
    item->setTerrainPercent(0.25);
    QCOMPARE(percentSpy.count(), 1);

    item->setDistance(120);
    item->setDistance(120);
    QCOMPARE(distanceSpy.count(), 1);

    item->setWizardMode(true);
    item->setWizardMode(true);
    QCOMPARE(wizardSpy.count(), 1);
    // Wizard mode also decides whether the item can be saved, so one change gives one signal of
    // each kind, and the repeated call adds neither.
    QCOMPARE(readySpy.count(), 1);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
}

void VisualMissionItemTest::boundingCubeStartsEmpty()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SimpleMissionItem* item = PlanItemTestPlan::waypoint(*plan, QGeoCoordinate(0.5, 0.5));
    QVERIFY(!item->boundingCube()->isValid());
    // The empty cube has its corners the wrong way round, with the north edge at −90 and the south
    // edge at 90. Any real latitude lies beyond both, so 47.2 would replace −90 as the larger and
    // 90 as the smaller value.
    QCOMPARE(item->boundingCube()->pointNW, QGeoCoordinate(-90, 180, 1000000));
    QCOMPARE(item->boundingCube()->pointSE, QGeoCoordinate(90, -180, -1000000));

    QSignalSpy cubeSpy(item, &VisualMissionItem::boundingCubeChanged);
    const TavGeoBoundingCube extent(QGeoCoordinate(47.2, 8.4, 100), QGeoCoordinate(47.1, 8.5, 20));
    item->setBoundingCube(extent);
    // The second call passes an equal cube and must not signal.
    item->setBoundingCube(extent);
    QCOMPARE(cubeSpy.count(), 1);
    QVERIFY(item->boundingCube()->isValid());
    QCOMPARE(item->boundingCube()->pointSE, extent.pointSE);
}

// The class is declared in a source file, so the .moc include has to follow it here; without that
// the code behind Q_OBJECT would be missing at link time.
TAV_REGISTER_APP_TEST(VisualMissionItemTest)
#include "VisualMissionItemTest.moc"
