/*
 * Checks the transect-style base through a pattern that lays the transects it is handed. A typical
 * case builds an item on a fresh plan, sets its distance mode and settings, lays records of chosen
 * kinds, and compares the resulting mission items, altitudes, readiness or saved JSON. Ground
 * heights come from a local HTTP server with tiles of known shape; they arrive through the event
 * loop, so those cases wait for a state before reading the path. Other cases skip the server and
 * write the path or hand in the heights directly. The server is started once, while the plan is
 * renewed around the test functions.
 */
#include "TransectStyleComplexItem.h"

#include "ElevationTestService.h"
#include "KMLPlanDomDocument.h"
#include "LogCapture.h"
#include "MissionController.h"
#include "MissionItem.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TavrionQmlGlobal.h"
#include "TestHttpServer.h"
#include "TestTransectItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace ElevationTestTiles;

namespace {

// Stepped ground (steppedHeight), and a 300 m hill in the middle of the
// next tile.
constexpr int stepTileX = 18170;
constexpr int hillTileX = 18171;
constexpr int testTileY = 13720;
// Row 50 lies within the hill's rows 45 to 55, so a line along it from column 20 to column 80
// starts at 100 m, crosses 300 m in the middle and ends at 100 m. Moved off those rows, the
// collision and hill cases would see flat ground.
constexpr int testRow = 50;
constexpr double distanceToSurface = 50;

// Both bounds are inclusive, which makes 11 by 11 cells of hill: row 45, column 55 is 300 m high,
// row 44, column 50 is 100 m.
int hill(int row, int column)
{
    return row >= 45 && row <= 55 && column >= 45 && column <= 55 ? 300 : 100;
}

using Records = QList<TransectStyleComplexItem::CoordRecord>;

TransectStyleComplexItem::CoordRecord record(const QGeoCoordinate& coordinate, int kind)
{
    TransectStyleComplexItem::CoordRecord result;
    result.coordinate = coordinate;
    result.kind = kind;
    return result;
}

// Transects of the given kinds, each record 60 m east of the previous one,
// transects 100 m apart to the north.
QList<Records> transectsOfKinds(const QList<QList<int>>& kinds)
{
    // The origin has no altitude, so the records are bare positions and the heights flown come
    // from the item's distance setting or the terrain.
    const QGeoCoordinate origin(47.25, 1.65);
    QList<Records> transects;
    for (int t = 0; t < kinds.count(); ++t) {
        Records transect;
        for (int r = 0; r < kinds[t].count(); ++r) {
            // The step north comes first, then the step east from there: t = 1, r = 2 lies 100 m
            // north and 120 m east of the origin.
            transect.append(record(origin.atDistanceAndAzimuth(t * 100, 0).atDistanceAndAzimuth(r * 60, 90),
                                   kinds[t][r]));
        }
        transects.append(transect);
    }
    return transects;
}

// A flight path whose points lie 50 m apart along one line, with the given
// altitudes and kinds.
Records pathOf(const QList<double>& altitudes, const QList<int>& kinds)
{
    const QGeoCoordinate origin(47.25, 1.65);
    Records path;
    for (int i = 0; i < altitudes.count(); ++i) {
        QGeoCoordinate coordinate = origin.atDistanceAndAzimuth(i * 50, 90);
        coordinate.setAltitude(altitudes[i]);
        // An empty kinds list makes every point an interior one. Otherwise it is indexed along
        // with the altitudes and must be at least as long.
        path.append(record(coordinate, kinds.isEmpty() ? TransectStyleComplexItem::CoordKindInterior : kinds[i]));
    }
    return path;
}

QList<double> altitudesOf(const Records& path)
{
    QList<double> altitudes;
    for (const auto& point : path) {
        altitudes.append(point.coordinate.altitude());
    }
    return altitudes;
}

QList<int> kindsOf(const Records& path)
{
    QList<int> kinds;
    for (const auto& point : path) {
        kinds.append(point.kind);
    }
    return kinds;
}

// The items get owner as their parent and are deleted with it, so a caller keeps its QObject alive
// for as long as it reads the list.
QList<MissionItem*> missionItemsOf(TransectStyleComplexItem& item, QObject* owner)
{
    QList<MissionItem*> items;
    item.appendMissionItems(items, owner);
    return items;
}

} // namespace

// The transect-style base on a pattern that lays the transects it is given:
// mission items by kind and settings, terrain following against a local
// elevation service, and the plan-file block.
class TransectStyleComplexItemTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the first two once around the whole class, and init and cleanup around each test
    // function and each of its data rows, so one row's plan and settings don't reach the next.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // QTest pairs a slot with its data by name: the function runs once per row that the slot with
    // the _data suffix adds, so the two have to be renamed together.
    void missionItemsByKindAndSettings_data();
    void missionItemsByKindAndSettings();
    void framesFollowTheDistanceMode_data();
    void framesFollowTheDistanceMode();
    void turnaroundSettingFollowsTheVehicleClass();
    void areaReadinessAndCollisions();

    void climbAndDescentLimits_data();
    void climbAndDescentLimits();
    void rateLimitsGiveTheAltitudesOfRepeatedPasses_data();
    void rateLimitsGiveTheAltitudesOfRepeatedPasses();
    void thinningKeepsHillsAndPatternPoints();
    void terrainFollowingAlongAStep();
    void rebuildsWithinTheDelaySendOneQuery();
    void answerForOlderTransectsIsDropped();
    void thinnedPathIsCountedAgainstTheMission_data();
    void thinnedPathIsCountedAgainstTheMission();
    void cornerOnATileEdgeGetsItsHeight();
    void terrainFailureIsLeftToThePlan();
    void relativeModeAltitudesFollowHome();

    void blockRoundTripThroughAPlanFile();
    void blockOfUnknownVersionIsRefused();
    void loadedTerrainPatternIsReadyAtOnce();
    void oldBlockIsConverted();
    void loadedTerrainFramePatternGetsHeightsPerCoordinate();

private:
    std::unique_ptr<TestTransectItem> _newItem(int distanceMode = TavrionQmlGlobal::AltitudeModeRelative);
    static QList<Records> _stepTransects();

    // Declared before the plan, so that it is destroyed after it: members go in reverse order of
    // declaration.
    TestHttpServer _server;
    std::unique_ptr<PlanMasterController> _plan;
};

void TransectStyleComplexItemTest::initTestCase()
{
    // A failure here returns at once, and QTest then skips the test functions instead of letting
    // each of them wait for heights until its timeout.
    QVERIFY(ElevationTestService::start(_server));
    // These two tiles serve the whole class. Cases that need a tile of their own, or one that
    // fails, register other tile numbers themselves.
    ElevationTestService::serve(_server, stepTileX, testTileY, steppedHeight);
    ElevationTestService::serve(_server, hillTileX, testTileY, hill);
}

void TransectStyleComplexItemTest::cleanupTestCase()
{
    // The plan is released before the service is stopped. cleanup has normally emptied the pointer
    // already, and resetting an empty one does nothing.
    _plan.reset();
    ElevationTestService::stop();
}

void TransectStyleComplexItemTest::init()
{
    // Facts such as the turnaround distance are kept in the settings under this group. Without the
    // removal, the 45 m written for the fixed wing would be read back by a later test or run. It
    // has to happen before an item is created.
    QSettings().remove(QLatin1String(TestTransectItem::settingsGroup));
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
}

void TransectStyleComplexItemTest::cleanup()
{
    // The gate setting belongs to the application and outlives the plan. It is put back here and
    // not at the end of the test, because a failing QCOMPARE returns from the test function early.
    tavApp()->toolbox()->settingsManager()->planViewSettings()->useConditionGate()->setRawValue(false);
    // An empty string drops the debug rule that the query-count test installs.
    QLoggingCategory::setFilterRules(QString());
    _plan.reset();
}

std::unique_ptr<TestTransectItem> TransectStyleComplexItemTest::_newItem(int distanceMode)
{
    // The item is tied to the current plan, so it has to be gone before _plan is reset or
    // replaced.
    auto item = std::make_unique<TestTransectItem>(_plan.get());
    item->cameraCalc()->setDistanceMode(distanceMode);
    item->cameraCalc()->distanceToSurface()->setRawValue(distanceToSurface);
    // A number other than zero shows whether items count on from the pattern's own number: a
    // pattern of four items runs from 7 to 10.
    item->setSequenceNumber(7);
    return item;
}

// Two transects of two records make four points and three legs, the middle leg being the short hop
// between the rows at column 90. The terrain answer holds one entry per leg.
QList<Records> TransectStyleComplexItemTest::_stepTransects()
{
    // West to east across the step, then back a little further north.
    return {
        {record(cellCentre(stepTileX, testTileY, testRow, 10), TransectStyleComplexItem::CoordKindSurveyEntry),
         record(cellCentre(stepTileX, testTileY, testRow, 90), TransectStyleComplexItem::CoordKindSurveyExit)},
        {record(cellCentre(stepTileX, testTileY, testRow + 5, 90), TransectStyleComplexItem::CoordKindSurveyEntry),
         record(cellCentre(stepTileX, testTileY, testRow + 5, 10), TransectStyleComplexItem::CoordKindSurveyExit)},
    };
}

// The commands and param1 columns run in parallel, one entry per mission item. For a waypoint
// param1 is the hold time in seconds, for the trigger command it is the distance between images,
// with 0 to stop.
void TransectStyleComplexItemTest::missionItemsByKindAndSettings_data()
{
    QTest::addColumn<double>("turnaround");
    QTest::addColumn<bool>("imagesInTurnarounds");
    QTest::addColumn<bool>("hoverAndCapture");
    QTest::addColumn<double>("triggerDistance");
    QTest::addColumn<bool>("conditionGate");
    QTest::addColumn<QList<QList<int>>>("kinds");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QList<double>>("param1");

    const int entry = TransectStyleComplexItem::CoordKindSurveyEntry;
    const int exit = TransectStyleComplexItem::CoordKindSurveyExit;
    const int turn = TransectStyleComplexItem::CoordKindTurnaround;
    const int hover = TransectStyleComplexItem::CoordKindHoverAndCapture;
    const int waypoint = MAV_CMD_NAV_WAYPOINT;
    const int trigger = MAV_CMD_DO_SET_CAM_TRIGG_DIST;
    const int photo = MAV_CMD_IMAGE_START_CAPTURE;
    const int gate = MAV_CMD_CONDITION_GATE;
    const QList<QList<int>> twoWithTurnarounds{{turn, entry, exit, turn}, {turn, entry, exit, turn}};

    // The entry gives a waypoint and a trigger at 25 m, the exit a waypoint and a trigger at 0,
    // which ends the images.
    QTest::newRow("no turnarounds, images in turnarounds")
        << 0.0 << true << false << 25.0 << false << QList<QList<int>>{{entry, exit}}
        << QList<int>{waypoint, trigger, waypoint, trigger} << QList<double>{0, 25, 0, 0};
    // With images in the turnarounds, triggering starts at the very first turnaround point, is set
    // again at each survey entry and stops after the last point. There is no stop between the
    // transects: eight waypoints and four triggers make twelve items.
    QTest::newRow("turnarounds, images in turnarounds")
        << 10.0 << true << false << 25.0 << false << twoWithTurnarounds
        << QList<int>{waypoint, trigger, waypoint, trigger, waypoint, waypoint,
                      waypoint, waypoint, trigger, waypoint, waypoint, trigger}
        << QList<double>{0, 25, 0, 25, 0, 0, 0, 0, 25, 0, 0, 0};
    // Here each transect switches for itself, on after its entry and off after its exit, so the
    // turnaround points lie outside the imaged stretch. The total is again twelve items, but in
    // another order.
    QTest::newRow("turnarounds, no images in turnarounds")
        << 10.0 << false << false << 25.0 << false << twoWithTurnarounds
        << QList<int>{waypoint, waypoint, trigger, waypoint, trigger, waypoint,
                      waypoint, waypoint, trigger, waypoint, trigger, waypoint}
        << QList<double>{0, 0, 25, 0, 0, 0, 0, 0, 25, 0, 0, 0};
    // Entry, hover and exit points hold for 4 s and are followed by a single photo, while the
    // turnaround points hold for 0 s and take none. The 25 m trigger distance is set but must not
    // appear.
    QTest::newRow("hover and capture")
        << 10.0 << false << true << 25.0 << false << QList<QList<int>>{{turn, entry, hover, exit, turn}}
        << QList<int>{waypoint, waypoint, photo, waypoint, photo, waypoint, photo, waypoint}
        << QList<double>{0, 4, 0, 4, 0, 4, 0, 0};
    // A trigger distance of 0 leaves out the camera commands altogether, even with images in
    // turnarounds switched on, so eight records give eight waypoints.
    QTest::newRow("no triggering")
        << 10.0 << true << false << 0.0 << false << twoWithTurnarounds
        << QList<int>{waypoint, waypoint, waypoint, waypoint, waypoint, waypoint, waypoint, waypoint}
        << QList<double>{0, 0, 0, 0, 0, 0, 0, 0};
    // Gates take the place of the waypoints one for one; the trigger commands between them stay as
    // they are.
    QTest::newRow("condition gates")
        << 0.0 << false << false << 25.0 << true << QList<QList<int>>{{entry, exit}, {entry, exit}}
        << QList<int>{gate, trigger, gate, trigger, gate, trigger, gate, trigger}
        << QList<double>{0, 25, 0, 0, 0, 25, 0, 0};
    // The hold of 4 s travels in a waypoint's param1, so waypoints are expected here although the
    // gate setting is on.
    QTest::newRow("gates not used while hovering")
        << 0.0 << false << true << 25.0 << true << QList<QList<int>>{{entry, exit}}
        << QList<int>{waypoint, photo, waypoint, photo} << QList<double>{4, 0, 4, 0};
    // The vehicle gets single precision: the nearest float is what is written.
    QTest::newRow("trigger distance as float")
        << 0.0 << false << false << 12.34 << false << QList<QList<int>>{{entry, exit}}
        << QList<int>{waypoint, trigger, waypoint, trigger}
        << QList<double>{0, static_cast<double>(12.34f), 0, 0};
}

void TransectStyleComplexItemTest::missionItemsByKindAndSettings()
{
    QFETCH(double, turnaround);
    QFETCH(bool, imagesInTurnarounds);
    QFETCH(bool, hoverAndCapture);
    QFETCH(double, triggerDistance);
    QFETCH(bool, conditionGate);
    QFETCH(QList<QList<int>>, kinds);
    QFETCH(QList<int>, commands);
    QFETCH(QList<double>, param1);

    tavApp()->toolbox()->settingsManager()->planViewSettings()->useConditionGate()->setRawValue(conditionGate);
    auto item = _newItem();
    item->turnAroundDistance()->setRawValue(turnaround);
    item->hoverAndCapture()->setRawValue(hoverAndCapture);
    item->cameraTriggerInTurnAround()->setRawValue(imagesInTurnarounds);
    // The frontal footprint is the source of the trigger distance: 25 here is expected as param1
    // of the trigger command.
    item->cameraCalc()->adjustedFootprintFrontal()->setRawValue(triggerDistance);
    item->lay(transectsOfKinds(kinds));

    // Declared after the item, the owner goes first at the end of the test and takes the written
    // items with it.
    QObject owner;
    const QList<MissionItem*> items = missionItemsOf(*item, &owner);
    QList<int> writtenCommands;
    QList<double> writtenParam1;
    for (int i = 0; i < items.count(); ++i) {
        const MissionItem* written = items[i];
        writtenCommands.append(written->command());
        writtenParam1.append(written->param1());
        QCOMPARE(written->sequenceNumber(), item->sequenceNumber() + i);
        QCOMPARE(written->parent(), &owner);
        // Only commands with a position carry a frame and an altitude, which in relative mode is
        // the bare 50 m. Camera commands use the mission frame.
        if (written->command() == MAV_CMD_NAV_WAYPOINT || written->command() == MAV_CMD_CONDITION_GATE) {
            QCOMPARE(written->frame(), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
            QCOMPARE(written->param7(), distanceToSurface);
        } else {
            QCOMPARE(written->frame(), int(MAV_FRAME_MISSION));
        }
    }
    QCOMPARE(writtenCommands, commands);
    QCOMPARE(writtenParam1, param1);
    // The list can't be empty at this point: each row expects at least four commands, and the
    // comparison above has already returned on a mismatch.
    QCOMPARE(item->lastSequenceNumber(), items.last()->sequenceNumber());
}

// The mode that calculates heights above terrain has no row here, since it needs heights from the
// service first. terrainFollowingAlongAStep covers its frame.
void TransectStyleComplexItemTest::framesFollowTheDistanceMode_data()
{
    QTest::addColumn<int>("distanceMode");
    QTest::addColumn<int>("frame");

    QTest::newRow("relative") << int(TavrionQmlGlobal::AltitudeModeRelative) << int(MAV_FRAME_GLOBAL_RELATIVE_ALT);
    QTest::newRow("absolute") << int(TavrionQmlGlobal::AltitudeModeAbsolute) << int(MAV_FRAME_GLOBAL);
    QTest::newRow("terrain frame") << int(TavrionQmlGlobal::AltitudeModeTerrainFrame)
                                   << int(MAV_FRAME_GLOBAL_TERRAIN_ALT);
}

void TransectStyleComplexItemTest::framesFollowTheDistanceMode()
{
    QFETCH(int, distanceMode);
    QFETCH(int, frame);

    auto item = _newItem(distanceMode);
    item->lay(transectsOfKinds({{TransectStyleComplexItem::CoordKindSurveyEntry,
                                 TransectStyleComplexItem::CoordKindSurveyExit}}));
    QObject owner;
    const QList<MissionItem*> items = missionItemsOf(*item, &owner);
    // Guards the calls to first() below, which need an item in the list.
    QVERIFY(!items.isEmpty());
    QCOMPARE(items.first()->frame(), frame);
    // The altitude is the same 50 m in the three modes; the frame alone tells the vehicle what it
    // is measured from.
    QCOMPARE(items.first()->param7(), distanceToSurface);
}

void TransectStyleComplexItemTest::turnaroundSettingFollowsTheVehicleClass()
{
    {
        // The inner scope ends the item before its plan is replaced further down.
        auto multiRotor = _newItem();
        QCOMPARE(multiRotor->turnAroundDistance()->rawValue().toDouble(), 10.0);
        QVERIFY(multiRotor->hoverAndCaptureAllowed());
    }

    // Items go with their plan.
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    {
        auto fixedWing = _newItem();
        QCOMPARE(fixedWing->turnAroundDistance()->rawValue().toDouble(), 30.0);
        QVERIFY(!fixedWing->hoverAndCaptureAllowed());
        // Each class keeps its own setting.
        fixedWing->turnAroundDistance()->setRawValue(45.0);
        // A second item on the same plan reads 45 back, so the value came through the stored
        // setting and not from the first item.
        QCOMPARE(TestTransectItem(_plan.get()).turnAroundDistance()->rawValue().toDouble(), 45.0);
    }

    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // The multirotor still has its default of 10 m after the fixed wing's setting was changed to
    // 45 m.
    QCOMPARE(_newItem()->turnAroundDistance()->rawValue().toDouble(), 10.0);
}

void TransectStyleComplexItemTest::areaReadinessAndCollisions()
{
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeAbsolute);
    const QList<QGeoCoordinate> area{cellCentre(hillTileX, testTileY, 30, 30), cellCentre(hillTileX, testTileY, 70, 30),
                                     cellCentre(hillTileX, testTileY, 70, 70)};
    // Two vertices don't enclose an area, so the item lacks data until the third is added.
    // Transects play no part yet, as none have been laid.
    item->surveyAreaPolygon()->appendVertex(area[0]);
    item->surveyAreaPolygon()->appendVertex(area[1]);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
    item->surveyAreaPolygon()->appendVertex(area[2]);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::ReadyForSave);
    // Wizard mode alone withholds readiness, even with a complete area.
    item->setWizardMode(true);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
    item->setWizardMode(false);

    // Flown at 150 m AMSL across the 300 m hill, the path hits the terrain
    // and the area shows it.
    item->cameraCalc()->distanceToSurface()->setRawValue(150.0);
    // Columns 20 and 80 lie either side of the hill's columns 45 to 55. At 150 m the path clears
    // the 100 m ground by 50 m and runs 150 m below the hilltop.
    item->lay({{record(cellCentre(hillTileX, testTileY, testRow, 20), TransectStyleComplexItem::CoordKindSurveyEntry),
                record(cellCentre(hillTileX, testTileY, testRow, 80), TransectStyleComplexItem::CoordKindSurveyExit)}});
    // Two points give one segment. Its terrain heights come later, so the collision is waited for
    // separately.
    QTRY_COMPARE_WITH_TIMEOUT(item->flightPathSegments()->count(), 1, TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(item->terrainCollision(), TavTestWaits::arrivalMs);
    QVERIFY(item->surveyAreaPolygon()->showAltColor());
    // At 400 m the path passes 100 m above the hill. Changing the distance must clear the
    // collision without the transects being laid again.
    item->cameraCalc()->distanceToSurface()->setRawValue(400.0);
    QTRY_VERIFY_WITH_TIMEOUT(!item->terrainCollision(), TavTestWaits::arrivalMs);
    QVERIFY(!item->surveyAreaPolygon()->showAltColor());

    KMLPlanDomDocument kml(QStringLiteral("Plan"));
    item->addToKml(kml);
    // The last placemark is taken, because other placemarks may precede the survey area in the
    // document.
    const QDomElement placemark = kml.documentElement().firstChildElement(QStringLiteral("Document"))
                                      .lastChildElement(QStringLiteral("Placemark"));
    QCOMPARE(placemark.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Survey Area"));
    QCOMPARE(placemark.firstChildElement(QStringLiteral("styleUrl")).text(), QStringLiteral("#SurveyPolygonStyle"));
    QVERIFY(!placemark.firstChildElement(QStringLiteral("Polygon")).isNull());
}

// A limit of 0 switches that direction off. The other rows allow 2 m/s, which is 20 m per leg, and
// altitudes are raised, not lowered, so that the path doesn't come closer to the ground.
void TransectStyleComplexItemTest::climbAndDescentLimits_data()
{
    QTest::addColumn<double>("climbLimit");
    QTest::addColumn<double>("descentLimit");
    QTest::addColumn<QList<double>>("altitudes");
    QTest::addColumn<QList<double>>("limited");

    // Points lie 50 m apart, 10 s at 5 m/s.
    QTest::newRow("no limits") << 0.0 << 0.0 << QList<double>{100, 100, 130, 100}
                               << QList<double>{100, 100, 130, 100};
    // The leg from 100 to 130 m climbs at 3 m/s, so its start is raised to 130 - 20 = 110 m. The
    // leg before then climbs at 1 m/s and needs no change.
    QTest::newRow("climb raised before a step")
        << 2.0 << 0.0 << QList<double>{100, 100, 130, 130} << QList<double>{100, 110, 130, 130};
    // The correction travels backwards: 160 - 20 = 140, then 140 - 20 = 120, and the first leg
    // from 100 to 120 m is just within the limit.
    QTest::newRow("climb raised through earlier points")
        << 2.0 << 0.0 << QList<double>{100, 100, 100, 160} << QList<double>{100, 120, 140, 160};
    // A climb of 20.9 m in 10 s is 2.09 m/s. That exceeds the limit by less than the slack of 0.1
    // m/s, so nothing moves.
    QTest::newRow("climb just above the limit kept")
        << 2.0 << 0.0 << QList<double>{100, 100, 120.9, 120.9} << QList<double>{100, 100, 120.9, 120.9};
    // A descent is corrected at its end: 130 - 20 = 110 m, after which the last leg sinks by 10 m
    // only.
    QTest::newRow("descent raised after a step")
        << 0.0 << 2.0 << QList<double>{130, 130, 100, 100} << QList<double>{130, 130, 110, 100};
    QTest::newRow("descent just above the limit kept")
        << 0.0 << 2.0 << QList<double>{130, 109.1, 109.1} << QList<double>{130, 109.1, 109.1};
    // The peak stays at 160 m and both flanks rise to 140 and 120 m, including the two outer
    // points that were level with the ground before.
    QTest::newRow("both limits around a ridge")
        << 2.0 << 2.0 << QList<double>{100, 100, 160, 100, 100} << QList<double>{120, 140, 160, 140, 120};
}

void TransectStyleComplexItemTest::climbAndDescentLimits()
{
    QFETCH(double, climbLimit);
    QFETCH(double, descentLimit);
    QFETCH(QList<double>, altitudes);
    QFETCH(QList<double>, limited);

    auto item = _newItem();
    item->terrainAdjustMaxClimbRate()->setRawValue(climbLimit);
    item->terrainAdjustMaxDescentRate()->setRawValue(descentLimit);
    // The path is written straight into the item and nothing is laid, so the limits work on
    // exactly these altitudes with no thinning or query in between.
    item->_flightPathPoints = pathOf(altitudes, {});
    item->_adjustForMaxRates();
    const QList<double> result = altitudesOf(item->_flightPathPoints);
    // Checked first because the loop reads both lists at the same index.
    QCOMPARE(result.count(), limited.count());
    for (int i = 0; i < result.count(); ++i) {
        // The time per leg comes from the distance between coordinates, which is not exactly 50 m
        // after the round trip through latitude and longitude; hence the centimetre of slack.
        QVERIFY2(qAbs(result[i] - limited[i]) < 0.01,
                 qPrintable(QStringLiteral("point %1: %2, expected %3").arg(i).arg(result[i]).arg(limited[i])));
    }
}

void TransectStyleComplexItemTest::rateLimitsGiveTheAltitudesOfRepeatedPasses_data()
{
    QTest::addColumn<int>("stepEvery");
    QTest::addColumn<double>("stepHeight");

    // A 30 m step on one leg of 20 to 29 m is far above the limits, while the same 30 m over ten
    // legs, about 49 s, averages 0.6 m/s. Corrections reach back over several points and then die
    // out.
    QTest::newRow("steps steeper than the limits, gentle on average") << 10 << 30.0;
    // 30 m over two legs, about 10 s, is near 3 m/s, so corrections add up along the whole slope
    // instead of dying out.
    QTest::newRow("a rise and fall steeper than the limits throughout") << 2 << 30.0;
    // 11 m takes 4 s on the shortest leg and 5.8 s on the longest, giving about 2.75 and 1.9 m/s
    // before the small ripple. Some legs fall above the limit and some below.
    QTest::newRow("every leg near the limits") << 1 << 11.0;
    QTest::newRow("uneven ground") << 0 << 0.0;
}

// The limits as passes over the coordinates themselves, reading and writing
// every altitude and leg time anew until nothing changes.
void TransectStyleComplexItemTest::rateLimitsGiveTheAltitudesOfRepeatedPasses()
{
    QFETCH(int, stepEvery);
    QFETCH(double, stepHeight);

    // A staircase up and down again, or ground without order, on legs of
    // uneven length.
    const QGeoCoordinate origin(47.25, 1.65);
    Records path;
    double distance = 0;
    for (int i = 0; i < 400; ++i) {
        QGeoCoordinate coordinate = origin.atDistanceAndAzimuth(distance, 90);
        if (stepEvery > 0) {
            // Integer division makes the treads: with a step every 10 points, i = 25 gives 2
            // steps, and i = 385 on the way down gives 15 / 10 = 1. The ripple of up to 1.4 m
            // keeps the treads from being perfectly flat.
            const int steps = (i < 200 ? i : 400 - i) / stepEvery;
            coordinate.setAltitude(100 + steps * stepHeight + (i % 3) * 0.7);
        } else {
            // The remainders scatter the heights but repeat from run to run: points 0, 1 and 2 get
            // 100, 127.95 and 112.25 m. The products stay well within an int for 400 points.
            coordinate.setAltitude(100 + ((i * 7919) % 97) * 0.45 + ((i * 104729) % 13) * 0.05);
        }
        path.append(record(coordinate, TransectStyleComplexItem::CoordKindTerrainAdded));
        // Legs run from 20 to 29 m in seven lengths, so a result that assumed one leg time for the
        // whole path would differ.
        distance += 20 + (i % 7) * 1.5;
    }

    // Has to equal the item's terrain flight speed, which this test leaves at its default;
    // loadedTerrainPatternIsReadyAtOnce sees that default saved as 5.0.
    const double speed = 5;
    const double climbLimit = 2;
    const double descentLimit = 1.5;
    Records expected = path;
    // Climbs are settled completely before descents. Raising the end of a descent makes a climb
    // that follows it gentler, so the second phase doesn't undo the first.
    for (const auto& climb : {true, false}) {
        bool changed = true;
        while (changed) {
            changed = false;
            for (int i = 0; i + 1 < expected.count(); ++i) {
                QGeoCoordinate& a = expected[i].coordinate;
                QGeoCoordinate& b = expected[i + 1].coordinate;
                const double seconds = a.distanceTo(b) / speed;
                const double rate = (b.altitude() - a.altitude()) / seconds;
                // The slack of 0.1 also ends the loop: a corrected leg sits at the limit itself,
                // and without slack a rounding error could mark it as changed again and again.
                if (climb && rate > 0 && rate - climbLimit > 0.1) {
                    // This raises the start of a leg whose predecessor has already been visited,
                    // so a long climb needs one more pass for each point it reaches back.
                    a.setAltitude(b.altitude() - seconds * climbLimit);
                    changed = true;
                } else if (!climb && rate < 0 && rate + descentLimit < -0.1) {
                    // This raises the point that the next step of the same pass reads, so a long
                    // descent is carried forward within one pass.
                    b.setAltitude(a.altitude() - seconds * descentLimit);
                    changed = true;
                }
            }
        }
    }

    auto item = _newItem();
    item->terrainAdjustMaxClimbRate()->setRawValue(climbLimit);
    item->terrainAdjustMaxDescentRate()->setRawValue(descentLimit);
    item->_flightPathPoints = path;
    item->_adjustForMaxRates();
    const QList<double> result = altitudesOf(item->_flightPathPoints);
    const QList<double> reference = altitudesOf(expected);
    // Makes sure that the limits really moved something; otherwise the comparison below could hold
    // for two untouched paths.
    QVERIFY(result != altitudesOf(path));
    for (int i = 0; i < result.count(); ++i) {
        // Bit for bit.
        QVERIFY2(result[i] == reference[i],
                 qPrintable(QStringLiteral("point %1: %2, passes give %3").arg(i).arg(result[i], 0, 'g', 17)
                                .arg(reference[i], 0, 'g', 17)));
    }
}

void TransectStyleComplexItemTest::thinningKeepsHillsAndPatternPoints()
{
    const int added = TransectStyleComplexItem::CoordKindTerrainAdded;
    const int entry = TransectStyleComplexItem::CoordKindSurveyEntry;
    const int exit = TransectStyleComplexItem::CoordKindSurveyExit;
    const int turn = TransectStyleComplexItem::CoordKindTurnaround;
    const int hover = TransectStyleComplexItem::CoordKindHoverAndCapture;

    auto item = _newItem();
    item->terrainAdjustTolerance()->setRawValue(10.0);
    // Flat within the tolerance, a hill, flat again; the pattern's own
    // points on the flat stay.
    item->_flightPathPoints = pathOf({150, 150, 155, 160, 150, 175, 200, 190, 150, 151, 150, 150, 150},
                                     {turn, entry, added, added, hover, added, added, added, added, added, added,
                                      exit, turn});
    // An added point stays if it differs from the last kept point by more than 10 m. 155 and 160
    // go after 150, as does 190 after 200, a difference of exactly 10 being too small. 175, 200
    // and the drop to 150 stay, while 151 and 150 go again.
    item->_adjustForTolerance();
    QCOMPARE(altitudesOf(item->_flightPathPoints), (QList<double>{150, 150, 150, 175, 200, 150, 150, 150}));
    QCOMPARE(kindsOf(item->_flightPathPoints), (QList<int>{turn, entry, hover, added, added, added, exit, turn}));
}

void TransectStyleComplexItemTest::terrainFollowingAlongAStep()
{
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    // The item needs an area of three vertices to become ready. Without it the wait below would
    // run out however the terrain query went.
    item->surveyAreaPolygon()->appendVertices(
        QList<QGeoCoordinate>{cellCentre(stepTileX, testTileY, 40, 5), cellCentre(stepTileX, testTileY, 60, 5),
                              cellCentre(stepTileX, testTileY, 60, 95)});
    item->terrainAdjustTolerance()->setRawValue(10.0);
    QSignalSpy readySpy(item.get(), &VisualMissionItem::readyForSaveStateChanged);

    item->lay(_stepTransects());
    // No event loop has run since lay, so the heights can't be there yet, and the path has to be
    // empty rather than flown at a guess.
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveTerrain);
    QVERIFY(item->_flightPathPoints.isEmpty());
    // Before the heights are known, one item per transect record.
    QCOMPARE(item->lastSequenceNumber(), item->sequenceNumber() + 3);

    QTRY_COMPARE_WITH_TIMEOUT(item->readyForSaveState(), VisualMissionItem::ReadyForSave, TavTestWaits::arrivalMs);
    QVERIFY(readySpy.count() >= 2);
    const Records& path = item->_flightPathPoints;
    // Both ends lie on the low side of the step at column 10, the path going out and back, so each
    // is at 100 + 50 = 150 m.
    QCOMPARE(path.first().coordinate.altitude(), 100 + distanceToSurface);
    QCOMPARE(path.last().coordinate.altitude(), 100 + distanceToSurface);
    // The step survives the thinning on both transects, the flat does not.
    int stepPoints = 0;
    for (int i = 1; i < path.count(); ++i) {
        if (path[i].kind == TransectStyleComplexItem::CoordKindTerrainAdded) {
            // On the flat an added point would differ from its predecessor by nothing and be
            // thinned away, so one that is left has to mark a change above the 10 m tolerance.
            QVERIFY(qAbs(path[i].coordinate.altitude() - path[i - 1].coordinate.altitude()) > 10);
            ++stepPoints;
        }
    }
    // The path crosses the 30 m step once per transect, and a crossing may leave one point or two,
    // depending on how the sampled heights fall around the step.
    QVERIFY2(stepPoints >= 2 && stepPoints <= 4, qPrintable(QString::number(stepPoints)));
    QCOMPARE(item->minAMSLAltitude(), 100 + distanceToSurface);
    QCOMPARE(item->maxAMSLAltitude(), 130 + distanceToSurface);

    // The mission items fly the terrain in absolute altitudes.
    QObject owner;
    const QList<MissionItem*> items = missionItemsOf(*item, &owner);
    QCOMPARE(item->lastSequenceNumber(), items.last()->sequenceNumber());
    QCOMPARE(items.first()->frame(), int(MAV_FRAME_GLOBAL));
    QCOMPARE(items.first()->param7(), 100 + distanceToSurface);

    // A climb limit spreads the climb over the points before the step.
    item->terrainAdjustMaxClimbRate()->setRawValue(2.0);
    // The new limit makes the old path invalid at once. Readiness goes before the replacement
    // heights arrive, which is what makes the next wait meaningful.
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveTerrain);
    QTRY_COMPARE_WITH_TIMEOUT(item->readyForSaveState(), VisualMissionItem::ReadyForSave, TavTestWaits::arrivalMs);
    // A reference to the item's own list, taken once the new path is in place; it would follow a
    // further rebuild.
    const Records& limited = item->_flightPathPoints;
    for (int i = 1; i < limited.count(); ++i) {
        const QGeoCoordinate& from = limited[i - 1].coordinate;
        const QGeoCoordinate& to = limited[i].coordinate;
        const double climbRate = (to.altitude() - from.altitude()) / (from.distanceTo(to) / 5.0);
        // Legs up to 0.1 m/s above the limit of 2 are left alone, so 2.1 is the bound, with a
        // little room for rounding. The 5.0 above is the terrain flight speed.
        QVERIFY2(climbRate <= 2.1 + 1e-9, qPrintable(QStringLiteral("leg %1 climbs %2 m/s").arg(i).arg(climbRate)));
    }
    // The segments follow the path.
    QTRY_COMPARE_WITH_TIMEOUT(item->flightPathSegments()->count(), limited.count() - 1, TavTestWaits::arrivalMs);
}

void TransectStyleComplexItemTest::rebuildsWithinTheDelaySendOneQuery()
{
    // The test counts debug lines, which this category has to be told to write. The rule must be
    // in place before the item is laid.
    QLoggingCategory::setFilterRules(QStringLiteral("TransectStyleComplexItemLog.debug=true"));
    LogCapture log;
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    // Both calls run before control returns to the event loop, so the second finds the first one's
    // delayed query still waiting and has to replace it.
    item->lay(_stepTransects());
    item->lay(_stepTransects());
    // A path that is no longer empty shows that the answer was handled, so the counts below cover
    // the query and its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!item->_flightPathPoints.isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("_reallyQueryTransectsPathHeightInfo")).count(), 1);
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("_polyPathTerrainData")).count(), 1);
    // The count may be 0, since an earlier test can have fetched the same tile already; more than
    // one request would be wrong.
    QVERIFY(ElevationTestService::requestCount(_server, stepTileX, testTileY) <= 1);
    // The production delay lets a user's run of edits settle first.
    QCOMPARE(int(TransectStyleComplexItem::terrainQueryDelayMs), 1000);
}

void TransectStyleComplexItemTest::answerForOlderTransectsIsDropped()
{
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    item->surveyAreaPolygon()->appendVertices(
        QList<QGeoCoordinate>{cellCentre(stepTileX, testTileY, 40, 5), cellCentre(stepTileX, testTileY, 60, 5),
                              cellCentre(stepTileX, testTileY, 60, 95)});
    // Two records make one leg. The answers below are handed in by direct call and the event loop
    // doesn't run, so the item's own query can't interfere.
    item->lay(transectsOfKinds({{TransectStyleComplexItem::CoordKindSurveyEntry,
                                 TransectStyleComplexItem::CoordKindSurveyExit}}));

    // The answer for three legs, while the item has one.
    TerrainPathQuery::PathHeightInfo_t leg;
    leg.heights = {100, 110, 120};
    // Three entries can't belong to a pattern of one leg. The answer is dropped whole, and the
    // item goes on waiting for its terrain.
    item->_polyPathTerrainData(true, {leg, leg, leg});
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveTerrain);
    QVERIFY(item->_flightPathPoints.isEmpty());

    // Now the count fits. With 50 m added the heights become 150, 160 and 170 m; the middle one is
    // exactly 10 m from the first and is thinned away.
    item->_polyPathTerrainData(true, {leg});
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::ReadyForSave);
    QCOMPARE(altitudesOf(item->_flightPathPoints),
             (QList<double>{100 + distanceToSurface, 120 + distanceToSurface}));
}

void TransectStyleComplexItemTest::thinnedPathIsCountedAgainstTheMission_data()
{
    QTest::addColumn<double>("rise");
    QTest::addColumn<bool>("built");
    // 70 000 heights along one leg: flat ground thins them all away, ground
    // rising and falling by more than the tolerance keeps every one.
    QTest::newRow("flat ground") << 0.0 << true;
    QTest::newRow("rugged ground") << 40.0 << false;
}

// The items a terrain-following pattern sends are known once the path is
// thinned: a path the mission cannot hold is refused then, and the pattern
// is left empty, as one refused before it was laid out.
void TransectStyleComplexItemTest::thinnedPathIsCountedAgainstTheMission()
{
    QFETCH(double, rise);
    QFETCH(bool, built);
    constexpr int samples = 70000;
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    item->surveyAreaPolygon()->appendVertices(
        QList<QGeoCoordinate>{cellCentre(stepTileX, testTileY, 40, 5), cellCentre(stepTileX, testTileY, 60, 5),
                              cellCentre(stepTileX, testTileY, 60, 95)});
    item->terrainAdjustTolerance()->setRawValue(10.0);
    item->lay(transectsOfKinds({{TransectStyleComplexItem::CoordKindSurveyEntry,
                                 TransectStyleComplexItem::CoordKindSurveyExit}}));
    // The item's own query is called off so that the heights below are the ones used.
    item->_terrainQueryTimer.stop();
    TerrainPathQuery::PathHeightInfo_t leg;
    for (int i = 0; i < samples; ++i) {
        // A rise of 40 alternates 100 and 140 m, each 40 m from the one before and so beyond the
        // 10 m tolerance, which leaves 70 000 points. A rise of 0 leaves the two pattern points.
        leg.heights.append(100 + (i % 2) * rise);
    }

    item->_polyPathTerrainData(true, {leg});

    QObject owner;
    const QList<MissionItem*> items = missionItemsOf(*item, &owner);
    // An empty pattern ends one before its own number: 7 - 1 + 0 = 6. The item after it can then
    // take number 7.
    QCOMPARE(item->lastSequenceNumber(), item->sequenceNumber() - 1 + items.count());
    QCOMPARE(items.isEmpty(), !built);
    QCOMPARE(item->visualTransectPoints().isEmpty(), !built);
    // A refused path leaves no length to the mission's figures and no entry
    // for the legs from the items around it.
    QCOMPARE(item->complexDistance() > 0, built);
    QCOMPARE(item->coordinate().isValid(), built);
    QCOMPARE(item->exitCoordinate().isValid(), built);
    // A refused path reports missing data and not missing terrain, because the heights did arrive
    // and waiting longer wouldn't help.
    QCOMPARE(item->readyForSaveState(),
             built ? VisualMissionItem::ReadyForSave : VisualMissionItem::NotReadyForSaveData);
    QVERIFY(items.count() <= ComplexMissionItem::itemLimit);
}

// The first transect runs along the south edge of its elevation tile, from
// the tile's corner: the tile's own bounds read a hair north of 47.3.
void TransectStyleComplexItemTest::cornerOnATileEdgeGetsItsHeight()
{
    const int tileX = 18850;
    const int tileY = 13730;
    // The tile is flat at 200 m, a height no other tile in this class is given explicitly, so 250
    // m in the path points to this tile.
    ElevationTestService::serve(_server, tileX, tileY, [](int, int) { return 200; });
    const QGeoCoordinate corner(47.3, 8.5);
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    item->surveyAreaPolygon()->appendVertices(
        QList<QGeoCoordinate>{corner, QGeoCoordinate(47.3, 8.505), QGeoCoordinate(47.305, 8.505)});
    item->lay({{record(corner, TransectStyleComplexItem::CoordKindSurveyEntry),
                record(QGeoCoordinate(47.3, 8.505), TransectStyleComplexItem::CoordKindSurveyExit)},
               {record(QGeoCoordinate(47.305, 8.505), TransectStyleComplexItem::CoordKindSurveyEntry),
                record(QGeoCoordinate(47.305, 8.5), TransectStyleComplexItem::CoordKindSurveyExit)}});
    QTRY_COMPARE_WITH_TIMEOUT(item->readyForSaveState(), VisualMissionItem::ReadyForSave, TavTestWaits::arrivalMs);
    const QGeoCoordinate first = item->_flightPathPoints.first().coordinate;
    // The path point carries an altitude and the corner doesn't. Coordinates compare with their
    // altitudes, so the position is taken out first.
    QCOMPARE(QGeoCoordinate(first.latitude(), first.longitude()), corner);
    QCOMPARE(first.altitude(), 200 + distanceToSurface);
    // Equal extremes show that no point along either transect picked up another height.
    QCOMPARE(item->minAMSLAltitude(), 200 + distanceToSurface);
    QCOMPARE(item->maxAMSLAltitude(), 200 + distanceToSurface);
}

// The pattern tells of its failed question; whether the user hears of it
// is the plan's decision (MissionControllerTest).
void TransectStyleComplexItemTest::terrainFailureIsLeftToThePlan()
{
    // The pattern starts on a tile the service has, so the height under its
    // coordinate arrives, and runs on into one the service fails.
    const int tileX = 18860;
    const int tileY = 13730;
    // These tile numbers are used by no other test in this class, so no heights from an earlier
    // case stand in for the failing answer.
    ElevationTestService::serve(_server, tileX, tileY);
    ElevationTestService::fail(_server, tileX + 1, tileY);
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    QSignalSpy failedSpy(item.get(), &VisualMissionItem::terrainQueryFailed);
    item->surveyAreaPolygon()->appendVertices(QList<QGeoCoordinate>{
        cellCentre(tileX, tileY, 5, 5), cellCentre(tileX, tileY, 15, 5), cellCentre(tileX + 1, tileY, 15, 95)});
    item->lay({{record(cellCentre(tileX, tileY, 10, 10), TransectStyleComplexItem::CoordKindSurveyEntry),
                record(cellCentre(tileX + 1, tileY, 10, 90), TransectStyleComplexItem::CoordKindSurveyExit)}});
    QTRY_VERIFY_WITH_TIMEOUT(!std::isnan(item->terrainAltitude()), TavTestWaits::arrivalMs);
    // The signal may have come during the wait before. Calling wait alone would then look for a
    // second one and time out, so the count is read first.
    QVERIFY(failedSpy.count() || failedSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(failedSpy.count(), 1);
    // Without heights the pattern still cannot be saved or flown.
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveTerrain);
    QVERIFY(item->_flightPathPoints.isEmpty());
}

void TransectStyleComplexItemTest::relativeModeAltitudesFollowHome()
{
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeRelative);
    item->lay(transectsOfKinds({{TransectStyleComplexItem::CoordKindSurveyEntry,
                                 TransectStyleComplexItem::CoordKindSurveyExit}}));
    // The settings item is the first of the plan's visual items, and its coordinate is the home
    // position that relative altitudes are measured from.
    auto* settingsItem = _plan->missionController()->visualItems()->value<MissionSettingsItem>(0);
    QSignalSpy entrySpy(item.get(), &VisualMissionItem::amslEntryAltChanged);
    settingsItem->setCoordinate(QGeoCoordinate(47.25, 1.65, 230));
    // Checked without a wait: the change of home has to reach the item within the call that sets
    // it.
    QVERIFY(entrySpy.count() > 0);

    QCOMPARE(item->amslEntryAlt(), 230 + distanceToSurface);
    QCOMPARE(item->amslExitAlt(), 230 + distanceToSurface);
    QCOMPARE(item->minAMSLAltitude(), 230 + distanceToSurface);
    QCOMPARE(item->maxAMSLAltitude(), 230 + distanceToSurface);

    // In absolute mode home no longer counts. The same 50 m is now the altitude above sea level,
    // and no new lay is needed.
    item->cameraCalc()->setDistanceMode(TavrionQmlGlobal::AltitudeModeAbsolute);
    QCOMPARE(item->amslEntryAlt(), distanceToSurface);
    QCOMPARE(item->maxAMSLAltitude(), distanceToSurface);
}

void TransectStyleComplexItemTest::blockRoundTripThroughAPlanFile()
{
    auto item = _newItem();
    item->turnAroundDistance()->setRawValue(15.0);
    item->cameraTriggerInTurnAround()->setRawValue(false);
    item->cameraCalc()->adjustedFootprintFrontal()->setRawValue(20.0);
    const int turn = TransectStyleComplexItem::CoordKindTurnaround;
    item->lay(transectsOfKinds({{turn, TransectStyleComplexItem::CoordKindSurveyEntry,
                                 TransectStyleComplexItem::CoordKindSurveyExit, turn}}));

    QJsonArray planItems;
    item->save(planItems);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transects.plan"));
    {
        // The inner scope closes the file, which writes out its buffer before it is opened again
        // for reading.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"mission", QJsonObject{{"items", planItems}}}}).toJson());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject pattern =
        QJsonDocument::fromJson(file.readAll()).object()["mission"].toObject()["items"].toArray()[0].toObject();
    const QJsonObject block = pattern[QLatin1String(TransectStyleComplexItem::jsonBlockKey)].toObject();
    QCOMPARE(block["version"].toInt(), 2);
    QCOMPARE(block["TurnAroundDistance"].toDouble(), 15.0);
    QCOMPARE(block["CameraTriggerInTurnAround"].toBool(), false);
    // Terrain settings are left out of the block in relative mode.
    // loadedTerrainPatternIsReadyAtOnce finds them in the mode that uses them.
    QVERIFY(!block.contains("TerrainAdjustTolerance"));
    QCOMPARE(block["VisualTransectPoints"].toArray().count(), 4);
    // A visual point is stored as a pair without altitude; the heights are in the saved mission
    // items.
    QCOMPARE(block["VisualTransectPoints"].toArray()[0].toArray().count(), 2);

    auto loaded = std::make_unique<TestTransectItem>(_plan.get());
    QString errorString;
    QVERIFY2(loaded->load(pattern, item->sequenceNumber(), errorString), qPrintable(errorString));
    QVERIFY(!loaded->isIncomplete());
    QCOMPARE(loaded->turnAroundDistance()->rawValue().toDouble(), 15.0);
    QCOMPARE(loaded->cameraTriggerInTurnAround()->rawValue().toBool(), false);
    QCOMPARE(loaded->coordinate(), item->coordinate());
    QCOMPARE(loaded->exitCoordinate(), item->exitCoordinate());
    QCOMPARE(loaded->visualTransectPoints().count(), 4);

    // The loaded items are written back as they were.
    QJsonArray savedAgain;
    loaded->save(savedAgain);
    // The block was loaded under the original sequence number, so the saved items match including
    // their numbers. This has to come before the renumbering below.
    QCOMPARE(savedAgain[0].toObject()[QLatin1String(TransectStyleComplexItem::jsonBlockKey)].toObject()["Items"],
             block["Items"]);

    // Elsewhere in the mission they are renumbered.
    loaded->setSequenceNumber(20);
    QObject owner;
    const QList<MissionItem*> original = missionItemsOf(*item, &owner);
    const QList<MissionItem*> written = missionItemsOf(*loaded, &owner);
    // The loop reads both lists at one index, so their lengths are compared first. The items
    // differ in their numbers, while commands, first parameters and positions stay as they were.
    QCOMPARE(written.count(), original.count());
    QCOMPARE(loaded->lastSequenceNumber(), 20 + original.count() - 1);
    for (int i = 0; i < written.count(); ++i) {
        QCOMPARE(written[i]->sequenceNumber(), 20 + i);
        QCOMPARE(written[i]->command(), original[i]->command());
        QCOMPARE(written[i]->param1(), original[i]->param1());
        QCOMPARE(written[i]->param5(), original[i]->param5());
        QCOMPARE(written[i]->param6(), original[i]->param6());
        QCOMPARE(written[i]->param7(), original[i]->param7());
    }

    // The first rebuild replaces them.
    loaded->lay(transectsOfKinds({{TransectStyleComplexItem::CoordKindSurveyEntry,
                                   TransectStyleComplexItem::CoordKindSurveyExit}}));
    // Two records now yield four items, a position and a camera command for each, so nothing of
    // the longer loaded list is left.
    QCOMPARE(missionItemsOf(*loaded, &owner).count(), 4);
}

void TransectStyleComplexItemTest::blockOfUnknownVersionIsRefused()
{
    auto item = _newItem();
    item->lay(transectsOfKinds({{TransectStyleComplexItem::CoordKindSurveyEntry,
                                 TransectStyleComplexItem::CoordKindSurveyExit}}));
    QJsonArray planItems;
    item->save(planItems);
    QJsonObject pattern = planItems[0].toObject();
    QJsonObject block = pattern[QLatin1String(TransectStyleComplexItem::jsonBlockKey)].toObject();
    block["version"] = 3;
    // JSON objects are values: block is a copy, and the changed version reaches the pattern only
    // by being put back.
    pattern[QLatin1String(TransectStyleComplexItem::jsonBlockKey)] = block;

    TestTransectItem loaded(_plan.get());
    QString errorString;
    QVERIFY(!loaded.load(pattern, 1, errorString));
    QCOMPARE(errorString, QStringLiteral("TransectStyleComplexItem version 3 not supported"));

    pattern.remove(QLatin1String(TransectStyleComplexItem::jsonBlockKey));
    // The same item is used again after a refused load, which also shows that the first failure
    // doesn't get in the way of the second.
    QVERIFY(!loaded.load(pattern, 1, errorString));
    QVERIFY(errorString.contains(QLatin1String(TransectStyleComplexItem::jsonBlockKey)));
}

void TransectStyleComplexItemTest::loadedTerrainPatternIsReadyAtOnce()
{
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    const QList<QGeoCoordinate> area{cellCentre(hillTileX, testTileY, 30, 30), cellCentre(hillTileX, testTileY, 70, 30),
                                     cellCentre(hillTileX, testTileY, 70, 70)};
    item->surveyAreaPolygon()->appendVertices(area);
    item->lay({{record(cellCentre(hillTileX, testTileY, testRow, 20), TransectStyleComplexItem::CoordKindSurveyEntry),
                record(cellCentre(hillTileX, testTileY, testRow, 80), TransectStyleComplexItem::CoordKindSurveyExit)}});
    // Saving before the heights arrive would write a block without the terrain path that the rest
    // of the test depends on.
    QTRY_COMPARE_WITH_TIMEOUT(item->readyForSaveState(), VisualMissionItem::ReadyForSave, TavTestWaits::arrivalMs);
    QCOMPARE(item->maxAMSLAltitude(), 300 + distanceToSurface);
    QJsonArray planItems;
    item->save(planItems);
    const QJsonObject block = planItems[0].toObject()[QLatin1String(TransectStyleComplexItem::jsonBlockKey)].toObject();
    QCOMPARE(block["TerrainAdjustTolerance"].toDouble(), 10.0);
    QCOMPARE(block["TerrainFlightSpeed"].toDouble(), 5.0);

    TestTransectItem loaded(_plan.get());
    // This pattern's save writes no area of its own, so the loaded item is given one; with fewer
    // than three vertices it wouldn't be ready.
    loaded.surveyAreaPolygon()->appendVertices(area);
    QString errorString;
    QVERIFY2(loaded.load(planItems[0].toObject(), 1, errorString), qPrintable(errorString));
    QCOMPARE(loaded.cameraCalc()->distanceMode(), int(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain));
    // There is no wait between load and this check: the altitudes are taken from the saved mission
    // items, not from a new terrain query.
    QCOMPARE(loaded.readyForSaveState(), VisualMissionItem::ReadyForSave);
    QCOMPARE(loaded.minAMSLAltitude(), 100 + distanceToSurface);
    QCOMPARE(loaded.maxAMSLAltitude(), 300 + distanceToSurface);
    // Entry and exit lie at columns 20 and 80, off the hill, hence 150 m at both ends under a
    // maximum of 350 m.
    QCOMPARE(loaded.amslEntryAlt(), 100 + distanceToSurface);
    QCOMPARE(loaded.amslExitAlt(), 100 + distanceToSurface);
    // Its segments run between the loaded waypoints.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.flightPathSegments()->count() > 0, TavTestWaits::arrivalMs);
}

void TransectStyleComplexItemTest::oldBlockIsConverted()
{
    auto item = _newItem();
    item->lay(transectsOfKinds({{TransectStyleComplexItem::CoordKindSurveyEntry,
                                 TransectStyleComplexItem::CoordKindSurveyExit}}));
    QJsonArray planItems;
    item->save(planItems);
    QJsonObject pattern = planItems[0].toObject();
    QJsonObject block = pattern[QLatin1String(TransectStyleComplexItem::jsonBlockKey)].toObject();
    // An older block is made from a current one by lowering the version, removing a key and adding
    // FollowTerrain.
    block["version"] = 1;
    block.remove("CameraShots");
    block["FollowTerrain"] = false;
    pattern[QLatin1String(TransectStyleComplexItem::jsonBlockKey)] = block;

    TestTransectItem loaded(_plan.get());
    QString errorString;
    QVERIFY2(loaded.load(pattern, 1, errorString), qPrintable(errorString));
    // The missing shot count is accepted and read as 0 instead of failing the load.
    QCOMPARE(loaded.cameraShots(), 0);

    // The version itself is still required.
    block.remove("version");
    pattern[QLatin1String(TransectStyleComplexItem::jsonBlockKey)] = block;
    QVERIFY(!loaded.load(pattern, 1, errorString));
    QCOMPARE(errorString, QStringLiteral("The following required keys are missing: version"));
}

void TransectStyleComplexItemTest::loadedTerrainFramePatternGetsHeightsPerCoordinate()
{
    auto item = _newItem(TavrionQmlGlobal::AltitudeModeTerrainFrame);
    item->turnAroundDistance()->setRawValue(0.0);
    // The middle record stands on the hill at column 50, so the ground under the three points is
    // 100, 300 and 100 m.
    item->lay({{record(cellCentre(hillTileX, testTileY, testRow, 20), TransectStyleComplexItem::CoordKindSurveyEntry),
                record(cellCentre(hillTileX, testTileY, testRow, 50), TransectStyleComplexItem::CoordKindInterior),
                record(cellCentre(hillTileX, testTileY, testRow, 80), TransectStyleComplexItem::CoordKindSurveyExit)}});
    QJsonArray planItems;
    item->save(planItems);

    TestTransectItem loaded(_plan.get());
    QString errorString;
    QVERIFY2(loaded.load(planItems[0].toObject(), 1, errorString), qPrintable(errorString));
    // Every fly-through coordinate, the last one too, with the terrain under it.
    QTRY_COMPARE_WITH_TIMEOUT(loaded._flightPathPoints.count(), 3, TavTestWaits::arrivalMs);
    // The saved items hold 50 m above ground, so the path of 150, 350 and 150 m shows that the
    // ground heights were fetched after loading.
    QCOMPARE(altitudesOf(loaded._flightPathPoints),
             (QList<double>{100 + distanceToSurface, 300 + distanceToSurface, 100 + distanceToSurface}));
    // In the terrain frame the minimum stays the 50 m distance itself, although the path above has
    // ground heights added.
    QCOMPARE(loaded.minAMSLAltitude(), distanceToSurface);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.flightPathSegments()->count(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(loaded.flightPathSegments()->value<FlightPathSegment>(0)->segmentType(),
             FlightPathSegment::SegmentTypeTerrainFrame);
}

// The class has its Q_OBJECT in a source file, so the generated moc code is included below, after
// the class definition it needs.
TAV_REGISTER_APP_TEST(TransectStyleComplexItemTest)
#include "TransectStyleComplexItemTest.moc"
