/*
 * Checks the settings item at index 0 of a mission: its home position, its altitude fact, and what
 * it writes to files and to the command list. Cases that need a whole mission start a plan first,
 * because the item exists once the plan has started, and then reach it through settingsItem. A
 * terrain service on a local test server runs from initTestCase to cleanupTestCase, so home
 * altitudes can be looked up without a network. The cases share that server but each builds its
 * own plan, so no home or altitude carries over between them.
 */
#include "MissionSettingsItem.h"

#include "ElevationTestService.h"
#include "MissionItem.h"
#include "PlanItemTestPlan.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TerrainAtCoordinateBatchManager.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ElevationTestTiles;

namespace {

// Goes to both serve and cellCentre, together with 18420, so that the heights served and the home
// placed belong to the same tile.
constexpr int baseY = 13720;

MissionSettingsItem* settingsItem(PlanMasterController& plan)
{
    return plan.missionController()->visualItems()->value<MissionSettingsItem>(0);
}

} // namespace

// Item 0 of every mission: the planned home, its altitude from the terrain
// and the mission-wide sections on output.
class MissionSettingsItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void newMissionStartsWithoutHome();
    void movingTheHomeSignalsOnceAndKeepsTheAltitude();
    void altitudeFactMovesTheCoordinate();
    void homeWithoutAltitudeIsSavedWithTheItemsAltitude();
    void homeAltitudeFollowsTheTerrain();
    void missionSpeedAddsACommand();
    void abbreviationByView();

private:
    TestHttpServer _server;
};

void MissionSettingsItemTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    // Set on the shared instance, so the 50 ms hold for the cases that follow as well, not just
    // for one plan.
    TerrainAtCoordinateBatchManager::instance()->batchTimeoutMs = 50;
}

void MissionSettingsItemTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void MissionSettingsItemTest::newMissionStartsWithoutHome()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionSettingsItem* item = settingsItem(*plan);
    QVERIFY(item);
    QVERIFY(item->homePosition());
    QVERIFY(!item->coordinate().isValid());
    // The altitude fact reads 0 although the coordinate is invalid, so validity must be asked of
    // the coordinate and not of the altitude.
    QCOMPARE(item->plannedHomePositionAltitude()->rawValue().toDouble(), 0.0);
    QVERIFY(!item->dirty());
    QCOMPARE(item->sequenceNumber(), 0);
    QCOMPARE(item->lastSequenceNumber(), 0);
    QVERIFY(!item->isIncomplete());

    // Nothing but the planned home, which the mission block of a file holds.
    QJsonArray saved;
    item->save(saved);
    QVERIFY(saved.isEmpty());
}

void MissionSettingsItemTest::movingTheHomeSignalsOnceAndKeepsTheAltitude()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionSettingsItem* item = settingsItem(*plan);
    QSignalSpy coordinateSpy(item, &VisualMissionItem::coordinateChanged);
    QSignalSpy exitSpy(item, &VisualMissionItem::exitCoordinateChanged);

    const QGeoCoordinate home(47.0, 8.0, 12.0);
    item->setCoordinate(home);
    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(exitSpy.count(), 1);
    QCOMPARE(item->coordinate(), home);
    QCOMPARE(plan->missionController()->plannedHomePosition(), home);
    // The coordinate carries 12 m, yet the altitude fact stays at 0: placing the home does not
    // write its altitude into the fact.
    QCOMPARE(item->plannedHomePositionAltitude()->rawValue().toDouble(), 0.0);

    // Setting an equal coordinate again must be silent. The spies keep their earlier signal, so
    // the counts stay at 1 and do not go to 2.
    item->setCoordinate(home);
    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(exitSpy.count(), 1);
}

void MissionSettingsItemTest::altitudeFactMovesTheCoordinate()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionSettingsItem* item = settingsItem(*plan);
    item->setCoordinate(QGeoCoordinate(47.0, 8.0, 12.0));
    // Created after the home is placed, so the one signal counted below comes from the altitude
    // change alone.
    QSignalSpy coordinateSpy(item, &VisualMissionItem::coordinateChanged);

    // The opposite direction to setCoordinate: a new fact value replaces the coordinate's 12 m by
    // 100 m, and the entry and minimum altitudes follow.
    item->plannedHomePositionAltitude()->setRawValue(100);
    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(item->coordinate().altitude(), 100.0);
    QCOMPARE(item->amslEntryAlt(), 100.0);
    QCOMPARE(item->minAMSLAltitude(), 100.0);
}

// A home placed on the map carries no altitude; a saved plan must still
// write one, not null, or it could not be read again.
void MissionSettingsItemTest::homeWithoutAltitudeIsSavedWithTheItemsAltitude()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionSettingsItem* item = settingsItem(*plan);
    // The altitude is set while there is still no position. The coordinate given next has none of
    // its own, so it must pick up these 35.5 m.
    item->plannedHomePositionAltitude()->setRawValue(35.5);
    item->setCoordinate(QGeoCoordinate(47.0, 8.0));
    QCOMPARE(item->coordinate().altitude(), 35.5);

    QJsonObject mission;
    plan->missionController()->save(mission);
    const QJsonArray home = mission.value(QStringLiteral("plannedHomePosition")).toArray();
    QCOMPARE(home.size(), 3);
    QVERIFY(home.at(2).isDouble());
    QCOMPARE(home.at(2).toDouble(), 35.5);
}

void MissionSettingsItemTest::homeAltitudeFollowsTheTerrain()
{
    // The tile has to be on the server before the home is placed, since placing it is what leads
    // to the terrain lookup.
    ElevationTestService::serve(_server, 18420, baseY, [](int, int) { return 420; });
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionSettingsItem* item = settingsItem(*plan);

    const QGeoCoordinate launch = cellCentre(18420, baseY, 10, 10);
    item->setCoordinate(launch);
    // The height arrives asynchronously, so the fact is polled until it reads the 420 served for
    // every cell.
    QTRY_COMPARE_WITH_TIMEOUT(item->plannedHomePositionAltitude()->rawValue().toDouble(), 420.0,
                              TavTestWaits::arrivalMs);
    QCOMPARE(item->coordinate().altitude(), 420.0);

    QList<MissionItem*> items;
    // The items get the test object as parent, which frees them if a comparison returns early;
    // otherwise qDeleteAll does so at the end.
    item->appendMissionItems(items, this);
    QCOMPARE(items.count(), 1);
    const MissionItem* home = items.first();
    QCOMPARE(home->sequenceNumber(), 0);
    QCOMPARE(home->command(), int(MAV_CMD_NAV_WAYPOINT));
    QCOMPARE(home->frame(), int(MAV_FRAME_GLOBAL));
    QCOMPARE(home->param5(), launch.latitude());
    QCOMPARE(home->param6(), launch.longitude());
    QCOMPARE(home->param7(), 420.0);
    qDeleteAll(items);
}

void MissionSettingsItemTest::missionSpeedAddsACommand()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionSettingsItem* item = settingsItem(*plan);
    // Starts from a clean item, so that the dirty check below can only be met by the speed
    // setting.
    item->setDirty(false);
    QSignalSpy lastSpy(item, &VisualMissionItem::lastSequenceNumberChanged);

    item->speedSectionObject()->setSpecifyFlightSpeed(true);
    // Home keeps number 0 and the speed command takes 1, so the item now spans two sequence
    // numbers.
    QCOMPARE(item->lastSequenceNumber(), 1);
    QVERIFY(lastSpy.count() >= 1);
    QVERIFY(item->dirty());

    QList<MissionItem*> items;
    item->appendMissionItems(items, this);
    QCOMPARE(items.count(), 2);
    QCOMPARE(items[1]->sequenceNumber(), 1);
    QCOMPARE(items[1]->command(), int(MAV_CMD_DO_CHANGE_SPEED));
    qDeleteAll(items);

    QJsonArray saved;
    item->save(saved);
    // Two mission items go to the vehicle but one is saved here: the speed command. The home is
    // left out, as in the case without a speed.
    QCOMPARE(saved.count(), 1);
}

void MissionSettingsItemTest::abbreviationByView()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // Built directly, to choose the fly view flag for each. Being declared after the plan, both
    // are destroyed before the plan they point to.
    MissionSettingsItem planItem(plan.get(), false);
    MissionSettingsItem flyItem(plan.get(), true);
    QCOMPARE(planItem.abbreviation(), QStringLiteral("Launch"));
    QCOMPARE(flyItem.abbreviation(), QStringLiteral("L"));
    QCOMPARE(planItem.commandName(), QStringLiteral("Mission Start"));
}

TAV_REGISTER_APP_TEST(MissionSettingsItemTest)
#include "MissionSettingsItemTest.moc"
