/*
 * Checks the structure scan item by building it on a real plan, editing its facts and outline, and
 * reading back the numbers, mission items and flight-path segments that result. Every case gets a
 * new multi-rotor plan with a home position, while the tile server and the booted application are
 * shared by the whole run. Cases make an item with _newItem, give it a manual camera with known
 * footprints through _setCamera, and append an outline in metres around a fixed centre, so
 * expected values can be worked out by hand. Layers, items and sequence numbers are read straight
 * after an edit, but segments and terrain need the event loop and are waited for.
 */
#include "StructureScanComplexItem.h"

#include "MissionController.h"
#include "MissionFlightStatus.h"
#include "MissionItem.h"
#include "ElevationTestService.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "../ShapeTestFiles.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The settings item is placed here with the home altitude, and the outlines of square() and
// circleOutline() are laid around it.
const QGeoCoordinate outlineCentre(47.397, 8.545);
// Altitudes given to the item are relative to home, so an AMSL expectation adds this: an entrance
// at 30 m is 430 m AMSL.
constexpr double homeAltitude = 400;

// Elevation tile of a plain at 100 m with a ridge of 300 m running north to south through its middle.
constexpr int ridgeTileX = 18180;
// Together with ridgeTileX this picks the one tile that is served. The terrain case derives its
// outline from the same pair, so outline and heights move together.
constexpr int ridgeTileY = 13720;
constexpr int plainHeight = 100;

// Height of one cell of the tile. The row is ignored, so the ridge runs through the whole tile;
// columns 43 to 47, five cells, are 300 m and the others 100 m.
int ridge(int, int column)
{
    return column >= 43 && column <= 47 ? 300 : plainHeight;
}

// A regular outline of the given vertex count and radius.
QList<QGeoCoordinate> circleOutline(int vertexCount, double radius)
{
    // The vertices go clockwise from north in equal steps: 100 vertices are 3.6 degrees apart. The
    // outline is left open, with no repeat of the first vertex.
    QList<QGeoCoordinate> vertices;
    for (int vertex = 0; vertex < vertexCount; ++vertex) {
        vertices.append(outlineCentre.atDistanceAndAzimuth(radius, 360.0 * vertex / vertexCount));
    }
    return vertices;
}

// A square of the given side around the centre, clockwise from north-west.
QList<QGeoCoordinate> square(double side)
{
    // Corners are reached along the diagonal, so the side has to be converted: a side of 40 m puts
    // them 28.3 m from the centre.
    const double halfDiagonal = side / std::sqrt(2.0);
    QList<QGeoCoordinate> vertices;
    for (double azimuth : {315.0, 45.0, 135.0, 225.0}) {
        vertices.append(outlineCentre.atDistanceAndAzimuth(halfDiagonal, azimuth));
    }
    return vertices;
}

// Keeps written mission items together with the QObject handed over as their parent. The list
// holds plain pointers, so it must not be used once this struct is gone.
struct MissionItems {
    QObject parent;
    QList<MissionItem*> items;
};

// Returns a pointer because a QObject can be neither copied nor moved, so the struct can't be
// passed out by value. Callers must hold the result for as long as they read the items; a
// temporary does only within one expression, such as a count.
std::unique_ptr<MissionItems> missionItemsOf(StructureScanComplexItem& item)
{
    auto written = std::make_unique<MissionItems>();
    item.appendMissionItems(written->items, &written->parent);
    return written;
}

} // namespace

// The structure scan: its layers, the mission items it writes, its shots
// and distance, its flight-path segments, its plan-file block and its
// guided set-up, on a plan edited for a PX4 multi-rotor.
class StructureScanComplexItemTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared here and runs a slot ending in _data before its
    // namesake to supply the rows, so moving a declaration changes the order of the cases.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // First: the other cases ask for terrain nobody serves, and a tile that
    // fails fails the terrain queries still waiting with it.
    void loopsThroughTheTerrainColourTheOutline();
    void layers_data();
    void layers();
    void squareOutlineWritesItsLoops();
    void rotatingTheEntryCyclesTheVertices();
    void fewerThanThreeVerticesGiveNothing();
    void shotsAndTimeNeedAFootprintAndASpeed();
    void segmentsFollowTheLoopsOnceTheEditsSettle();
    void savedItemReloads();
    void loadRefuses_data();
    void loadRefuses();
    void planFileKeepsTheScan();
    void gimbalPitchResetsWhenACameraIsChosen();
    void wizardEndsWithAnOutlineNoLongerTraced();
    void outlineFromKml();
    void layersPastTheMissionLimitAreRefused_data();
    void layersPastTheMissionLimitAreRefused();

private:
    StructureScanComplexItem* _newItem();
    // Manual camera: the footprints and distance are the values given.
    void _setCamera(StructureScanComplexItem& item, double distance, double frontal, double side);

    // One server for the whole run: it is filled in initTestCase, and the elevation service is
    // directed to it until cleanupTestCase.
    TestHttpServer _server;
    // Replaced before every case and before every data row, since init runs for each of them.
    // Items made by _newItem are built on this plan.
    std::unique_ptr<PlanMasterController> _plan;
};

// The service is started on the server first, then the one tile is registered. If booting or
// starting fails, QVERIFY returns here and Qt Test skips the cases.
void StructureScanComplexItemTest::initTestCase()
{
    // The user's messages are read back from the main window.
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(ElevationTestService::start(_server));
    ElevationTestService::serve(_server, ridgeTileX, ridgeTileY, ridge);
}

void StructureScanComplexItemTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void StructureScanComplexItemTest::init()
{
    // A multi-rotor on PX4, the set-up the written commands are checked against. Visual item 0 of
    // the new plan is its settings item, which holds the home position.
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    auto* settingsItem = _plan->missionController()->visualItems()->value<MissionSettingsItem>(0);
    settingsItem->setCoordinate(QGeoCoordinate(outlineCentre.latitude(), outlineCentre.longitude(), homeAltitude));
}

void StructureScanComplexItemTest::cleanup()
{
    _plan.reset();
}

// Builds an item on the plan without inserting it in the plan's list. Nothing numbers it then, so
// it gets sequence number 1 by hand, the place after the settings item.
StructureScanComplexItem* StructureScanComplexItemTest::_newItem()
{
    auto* item = new StructureScanComplexItem(_plan.get(), false /* flyView */, QString());
    item->setSequenceNumber(1);
    return item;
}

// Gives the item a manual camera and three lengths in metres: distance to the surface, frontal
// footprint and side footprint. In this scan the frontal footprint is the height of a layer and
// the side footprint the distance between shots. A failed QVERIFY in here returns from this helper
// only; the case goes on but is marked as failed.
void StructureScanComplexItemTest::_setCamera(StructureScanComplexItem& item, double distance, double frontal,
                                              double side)
{
    CameraCalc* camera = item.cameraCalc();
    // The brand comes before the numbers: with the manual camera chosen the footprints are inputs,
    // so the values set below stand.
    camera->setCameraBrand(camera->xlatManualCameraName());
    QVERIFY(camera->isManualCamera());
    camera->distanceToSurface()->setRawValue(distance);
    camera->adjustedFootprintFrontal()->setRawValue(frontal);
    camera->adjustedFootprintSide()->setRawValue(side);
}

void StructureScanComplexItemTest::layers_data()
{
    QTest::addColumn<double>("structureHeight");
    QTest::addColumn<double>("scanBottom");
    QTest::addColumn<bool>("fromTop");
    QTest::addColumn<QList<double>>("layerAltitudes");

    // With a 20 m footprint, the 50 m from bottom to top are 2.5 footprints and take three layers.
    // Layers fly at the middle of their strip, half a footprint in from where the scan starts: 100
    // - 10 = 90, then 70 and 50 from the top.
    QTest::newRow("from the top") << 100.0 << 50.0 << true << QList<double>({90, 70, 50});
    // The same three layers counted upwards: 50 + 10 = 60, then 80 and 100. The spare half
    // footprint now lies above the structure rather than below the scan bottom.
    QTest::newRow("from the bottom") << 100.0 << 50.0 << false << QList<double>({60, 80, 100});
    // Nothing is left between bottom and top, yet one layer remains, half a footprint below the
    // height: 40 - 10 = 30.
    QTest::newRow("bottom above the height") << 40.0 << 50.0 << true << QList<double>({30});
}

// Compares the derived altitudes of a row with the item's facts first and then with the waypoints
// it writes, so a wrong layer is caught in either place.
void StructureScanComplexItemTest::layers()
{
    QFETCH(double, structureHeight);
    QFETCH(double, scanBottom);
    QFETCH(bool, fromTop);
    QFETCH(QList<double>, layerAltitudes);

    StructureScanComplexItem* item = _newItem();
    item->structurePolygon()->appendVertices(square(40));
    _setCamera(*item, 10, 20, 25);
    item->startFromTop()->setRawValue(fromTop);
    item->scanBottomAlt()->setRawValue(scanBottom);
    item->structureHeight()->setRawValue(structureHeight);
    item->entranceAlt()->setRawValue(30);

    QCOMPARE(item->layers()->rawValue().toInt(), layerAltitudes.count());
    // Taken from the expected list by value, not by position, because the list is in flying order
    // and runs down in one row and up in another.
    const double lowest = *std::min_element(layerAltitudes.cbegin(), layerAltitudes.cend());
    const double highest = *std::max_element(layerAltitudes.cbegin(), layerAltitudes.cend());
    QCOMPARE(item->bottomFlightAlt(), lowest);
    QCOMPARE(item->topFlightAlt(), highest);
    // The entrance counts towards the range as well as the layers. From the top, the lowest layer
    // is 50 m but the entrance at 30 m sets the minimum, 430 m AMSL; the maximum is 90 + 400 =
    // 490.
    QCOMPARE(item->minAMSLAltitude(), qMin(30.0, lowest) + homeAltitude);
    QCOMPARE(item->maxAMSLAltitude(), qMax(30.0, highest) + homeAltitude);
    QCOMPARE(item->amslEntryAlt(), 30 + homeAltitude);

    // Each layer's loop flies at its altitude, in the order flown.
    const auto written = missionItemsOf(*item);
    QList<double> flown;
    // Leaves out two items at each end: the entrance waypoint and the camera pointing in front,
    // the end of the pointing and the exit waypoint behind. Their 30 m would otherwise be listed
    // as a layer.
    for (int index = 2; index < written->items.count() - 2; ++index) {
        const MissionItem* missionItem = written->items[index];
        // A loop has several waypoints at one altitude, so an altitude is noted at its first
        // appearance only. That keeps the order flown and gives one entry for each layer.
        if (missionItem->command() == MAV_CMD_NAV_WAYPOINT && !flown.contains(missionItem->param7())) {
            flown.append(missionItem->param7());
        }
    }
    QCOMPARE(flown, layerAltitudes);
}

// Traces a two-layer scan of a square item by item. From 100 m down to 60 m at 20 m a layer, the
// loops fly at 90 and 70 m, and 1 + 1 + 7 + 7 + 1 + 1 items make 18.
void StructureScanComplexItemTest::squareOutlineWritesItsLoops()
{
    StructureScanComplexItem* item = _newItem();
    item->setSequenceNumber(5);
    _setCamera(*item, 10, 20, 25);
    item->startFromTop()->setRawValue(true);
    item->scanBottomAlt()->setRawValue(60);
    item->structureHeight()->setRawValue(100);
    item->gimbalPitch()->setRawValue(-20);
    item->entranceAlt()->setRawValue(30);
    // Set up before the outline is appended, since it is the outline that gives the item its
    // mission items and moves the last number.
    QSignalSpy lastSequenceSpy(item, &VisualMissionItem::lastSequenceNumberChanged);
    item->structurePolygon()->appendVertices(square(40));
    QCOMPARE(item->layers()->rawValue().toInt(), 2);
    QCOMPARE(item->flightPolygon()->count(), 4);
    QVERIFY(lastSequenceSpy.count() > 0);
    // Numbering starts at 5, so 18 items end at 5 + 18 - 1 = 22. The signal has to carry that
    // number too, not just the getter.
    QCOMPARE(lastSequenceSpy.last().at(0).toInt(), 22);
    QCOMPARE(item->lastSequenceNumber(), 22);

    const auto written = missionItemsOf(*item);
    const QList<MissionItem*>& items = written->items;
    QCOMPARE(items.count(), 18);
    // Seven items for a four-vertex outline: the entry vertex, trigger on, the three other
    // vertices, the entry vertex again, trigger off. In general a loop takes the vertex count plus
    // three.
    const QList<int> loop = {MAV_CMD_NAV_WAYPOINT, MAV_CMD_DO_SET_CAM_TRIGG_DIST, MAV_CMD_NAV_WAYPOINT,
                             MAV_CMD_NAV_WAYPOINT, MAV_CMD_NAV_WAYPOINT, MAV_CMD_NAV_WAYPOINT,
                             MAV_CMD_DO_SET_CAM_TRIGG_DIST};
    const QList<int> expectedCommands = QList<int>({MAV_CMD_NAV_WAYPOINT, MAV_CMD_DO_SET_ROI_WPNEXT_OFFSET}) + loop +
                                         loop + QList<int>({MAV_CMD_DO_SET_ROI_NONE, MAV_CMD_NAV_WAYPOINT});
    const QGeoCoordinate entry = item->flightPolygon()->vertexCoordinate(0);
    QCOMPARE(item->coordinate(), entry);
    for (int index = 0; index < items.count(); ++index) {
        const MissionItem* missionItem = items[index];
        QCOMPARE(missionItem->sequenceNumber(), 5 + index);
        QCOMPARE(missionItem->command(), expectedCommands[index]);
        QVERIFY(missionItem->autoContinue());
        // Waypoints carry a position with an altitude relative to home. The camera commands carry
        // no position, so they go in the mission frame.
        const int frame = missionItem->command() == MAV_CMD_NAV_WAYPOINT ? MAV_FRAME_GLOBAL_RELATIVE_ALT
                                                                         : MAV_FRAME_MISSION;
        QCOMPARE(missionItem->frame(), frame);
    }

    // Entrance and exit at the entry vertex, at the entrance altitude.
    for (int index : {0, 17}) {
        // Latitude and longitude are compared on their own, because the whole coordinate would
        // bring the altitude in, and that is checked through param7.
        QCOMPARE(items[index]->coordinate().latitude(), entry.latitude());
        QCOMPARE(items[index]->coordinate().longitude(), entry.longitude());
        QCOMPARE(items[index]->param7(), 30.0);
    }
    // The camera looks sideways at the structure at the gimbal's pitch.
    QCOMPARE(items[1]->param5(), -20.0);
    QCOMPARE(items[1]->param7(), 90.0);
    // Each loop starts and ends at the entry vertex and triggers every S metres after its first waypoint.
    for (int first : {2, 9}) {
        QCOMPARE(items[first]->coordinate().latitude(), entry.latitude());
        QCOMPARE(items[first + 5]->coordinate().latitude(), entry.latitude());
        QCOMPARE(items[first + 1]->param1(), 25.0);
        // In the trigger command, param3 of 1 asks for a photo at once, so the entry vertex is
        // photographed before the first 25 m are flown. A distance of 0 in param1 ends the
        // triggering.
        QCOMPARE(items[first + 1]->param3(), 1.0);
        QCOMPARE(items[first + 6]->param1(), 0.0);
        QCOMPARE(items[first + 6]->param3(), 0.0);
    }
    QCOMPARE(items[2]->param7(), 90.0);
    QCOMPARE(items[9]->param7(), 70.0);

    // The outline pushed out by 10 m on every side: some 60 m a side.
    double perimeter = 0;
    const QList<QGeoCoordinate> flown = item->flightPolygon()->coordinateList();
    for (int index = 0; index < flown.count(); ++index) {
        // The modulo adds the closing leg from the last vertex back to the first, which the vertex
        // list doesn't hold.
        perimeter += flown[index].distanceTo(flown[(index + 1) % flown.count()]);
    }
    QVERIFY(qAbs(perimeter - 240) < 1);
    // The shots are rounded down for each layer before they are added up: 240 / 25 is 9.6, so 9 a
    // loop and 18 in all. Rounding the total of 480 m would give 19.
    QCOMPARE(item->cameraShots(), 2 * static_cast<int>(perimeter / 25));
    QCOMPARE(item->complexDistance(), perimeter * 2 + 40);
}

void StructureScanComplexItemTest::rotatingTheEntryCyclesTheVertices()
{
    StructureScanComplexItem* item = _newItem();
    item->structurePolygon()->appendVertices(square(40));
    QSignalSpy coordinateSpy(item, &VisualMissionItem::coordinateChanged);
    QSignalSpy exitSpy(item, &VisualMissionItem::exitCoordinateChanged);
    // Four steps go once around the square and end at vertex 0, where the scan began. The exit has
    // to move with the entry, as the flight ends where it started.
    for (int vertex : {1, 2, 3, 0}) {
        item->rotateEntryPoint();
        QCOMPARE(item->coordinate(), item->flightPolygon()->vertexCoordinate(vertex));
        QCOMPARE(item->exitCoordinate(), item->coordinate());
    }
    QCOMPARE(coordinateSpy.count(), 4);
    QCOMPARE(exitSpy.count(), 4);

    // The loops start at the new entry.
    item->rotateEntryPoint();
    const auto written = missionItemsOf(*item);
    QCOMPARE(written->items[2]->coordinate().latitude(), item->flightPolygon()->vertexCoordinate(1).latitude());
    QCOMPARE(written->items[4]->coordinate().latitude(), item->flightPolygon()->vertexCoordinate(2).latitude());
}

void StructureScanComplexItemTest::fewerThanThreeVerticesGiveNothing()
{
    StructureScanComplexItem* item = _newItem();
    _setCamera(*item, 10, 20, 25);
    QVERIFY(item->isIncomplete());
    // Two of the square's corners: a line without an area, one vertex short of an outline.
    item->structurePolygon()->appendVertices(square(40).mid(0, 2));
    QCOMPARE(item->cameraShots(), 0);
    QCOMPARE(item->complexDistance(), 0.0);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);

    // The segments are empty before the rebuild too, so their count proves something only after
    // the model has been reset. The wait makes sure the late rebuild has run and still added
    // nothing.
    QSignalSpy rebuildSpy(item->flightPathSegments(), &QAbstractItemModel::modelReset);
    QVERIFY(rebuildSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(item->flightPathSegments()->count(), 0);
}

void StructureScanComplexItemTest::shotsAndTimeNeedAFootprintAndASpeed()
{
    StructureScanComplexItem* item = _newItem();
    _setCamera(*item, 10, 20, 25);
    item->structurePolygon()->appendVertices(square(40));
    QVERIFY(item->cameraShots() > 0);
    // No speed has been given yet, and the interval is reported as 0 instead of dividing by it.
    QCOMPARE(item->timeBetweenShots(), 0.0);

    QSignalSpy timeSpy(item, &StructureScanComplexItem::timeBetweenShotsChanged);
    MissionFlightStatus status;
    status.vehicleSpeed = 5;
    item->setMissionFlightStatus(status);
    QCOMPARE(timeSpy.count(), 1);
    // 25 m between shots at 5 m/s is one shot every 5 s.
    QCOMPARE(item->timeBetweenShots(), 5.0);

    QSignalSpy shotsSpy(item, &StructureScanComplexItem::cameraShotsChanged);
    // A footprint of 0 would be a division by zero in both the shot count and the interval; both
    // have to come out as 0, with a single change signal for the shots.
    item->cameraCalc()->adjustedFootprintSide()->setRawValue(0);
    QCOMPARE(item->cameraShots(), 0);
    QCOMPARE(shotsSpy.count(), 1);
    QCOMPARE(item->timeBetweenShots(), 0.0);
}

void StructureScanComplexItemTest::segmentsFollowTheLoopsOnceTheEditsSettle()
{
    StructureScanComplexItem* item = _newItem();
    _setCamera(*item, 10, 20, 25);
    item->startFromTop()->setRawValue(true);
    item->scanBottomAlt()->setRawValue(60);
    item->structureHeight()->setRawValue(100);
    item->entranceAlt()->setRawValue(30);
    // Watches from before the outline exists, so the one step from incomplete to complete is
    // counted.
    QSignalSpy incompleteSpy(item, &ComplexMissionItem::isIncompleteChanged);
    item->structurePolygon()->appendVertices(square(40));
    QVERIFY(!item->isIncomplete());
    QCOMPARE(incompleteSpy.count(), 1);
    QVERIFY(item->boundingCube()->isValid());
    // Nothing is built before the event loop turns.
    QCOMPARE(item->flightPathSegments()->count(), 0);

    QSignalSpy profileSpy(_plan->missionController(), &MissionController::recalcTerrainProfile);
    // Up to the first layer, 4 legs around it, down to the second, 4 around it, back to the entrance.
    QmlObjectListModel* segments = item->flightPathSegments();
    // Polls while the event loop runs. The count is 1 + 4 + 1 + 4 + 1 = 11: index 0 climbs, 1 to 4
    // are the first loop, 5 changes layer, 6 to 9 are the second loop and 10 returns.
    QTRY_COMPARE_WITH_TIMEOUT(segments->count(), 11, TavTestWaits::arrivalMs);
    // The rebuilt path asks for a new terrain profile.
    QVERIFY(profileSpy.count() > 0);
    const auto segmentAt = [segments](int index) { return segments->value<FlightPathSegment>(index); };
    const QGeoCoordinate entry = item->coordinate();
    QCOMPARE(segmentAt(0)->coordinate1(), entry);
    QCOMPARE(segmentAt(0)->coord1AMSLAlt(), 30 + homeAltitude);
    QCOMPARE(segmentAt(0)->coord2AMSLAlt(), 90 + homeAltitude);
    QCOMPARE(segmentAt(1)->coord1AMSLAlt(), 90 + homeAltitude);
    // The fourth leg must end at vertex 0: the loop is closed before the path changes altitude.
    QCOMPARE(segmentAt(4)->coordinate2(), item->flightPolygon()->vertexCoordinate(0));
    QCOMPARE(segmentAt(5)->coord1AMSLAlt(), 90 + homeAltitude);
    QCOMPARE(segmentAt(5)->coord2AMSLAlt(), 70 + homeAltitude);
    QCOMPARE(segmentAt(10)->coord1AMSLAlt(), 70 + homeAltitude);
    QCOMPARE(segmentAt(10)->coord2AMSLAlt(), 30 + homeAltitude);
    for (int index = 0; index < segments->count(); ++index) {
        QCOMPARE(segmentAt(index)->segmentType(), FlightPathSegment::SegmentTypeGeneric);
    }
}

void StructureScanComplexItemTest::savedItemReloads()
{
    StructureScanComplexItem* saved = _newItem();
    // Values unlike those of the other cases, so that a fact left unread on load shows up. From 35
    // m to 80 m at 18 m a layer is 2.5 footprints, which gives three layers.
    _setCamera(*saved, 12, 18, 22);
    saved->structurePolygon()->appendVertices(square(40));
    saved->startFromTop()->setRawValue(false);
    saved->scanBottomAlt()->setRawValue(35);
    saved->structureHeight()->setRawValue(80);
    saved->gimbalPitch()->setRawValue(-15);
    saved->entranceAlt()->setRawValue(45);
    QJsonArray items;
    saved->save(items);
    QCOMPARE(items.count(), 1);
    const QJsonObject block = items.first().toObject();
    QCOMPARE(block[QStringLiteral("version")].toInt(), 3);
    QCOMPARE(block[QStringLiteral("type")].toString(), QStringLiteral("ComplexItem"));
    QCOMPARE(block[QStringLiteral("complexItemType")].toString(), QStringLiteral("StructureScan"));

    // The next item starts from the same settings: move them away first.
    StructureScanComplexItem* loaded = _newItem();
    _setCamera(*loaded, 30, 5, 5);
    loaded->startFromTop()->setRawValue(true);
    loaded->scanBottomAlt()->setRawValue(10);
    loaded->structureHeight()->setRawValue(20);
    loaded->gimbalPitch()->setRawValue(0);
    loaded->entranceAlt()->setRawValue(70);
    QString errorString;
    QVERIFY2(loaded->load(block, 9, errorString), qPrintable(errorString));
    QCOMPARE(loaded->sequenceNumber(), 9);
    QCOMPARE(loaded->structurePolygon()->coordinateList(), saved->structurePolygon()->coordinateList());
    QCOMPARE(loaded->flightPolygon()->coordinateList(), saved->flightPolygon()->coordinateList());
    // The facts are looked up by property name, so these strings must match the item's Q_PROPERTY
    // names; a misspelled one yields a null Fact pointer that is then dereferenced.
    for (const char* fact : {"entranceAlt", "scanBottomAlt", "structureHeight", "layers", "gimbalPitch",
                             "startFromTop"}) {
        QCOMPARE(loaded->property(fact).value<Fact*>()->rawValue(), saved->property(fact).value<Fact*>()->rawValue());
    }
    // Compares with the number itself as well, so two items that agree on a wrong value don't
    // pass.
    QCOMPARE(loaded->entranceAlt()->rawValue().toDouble(), 45.0);
    for (const char* fact : {"distanceToSurface", "adjustedFootprintFrontal", "adjustedFootprintSide"}) {
        QCOMPARE(loaded->cameraCalc()->property(fact).value<Fact*>()->rawValue(),
                 saved->cameraCalc()->property(fact).value<Fact*>()->rawValue());
    }
    QVERIFY(loaded->cameraCalc()->isManualCamera());
    // The saved item starts at 1 and the loaded one at 9. With equal item counts, the last numbers
    // differ by the same 8.
    QCOMPARE(loaded->lastSequenceNumber(), saved->lastSequenceNumber() + 8);
}

// Each row spoils one key of a block that would otherwise load, and gives the whole error text
// expected for it.
void StructureScanComplexItemTest::loadRefuses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");

    QTest::newRow("version 2") << "version" << QJsonValue(2) << "StructureScan version 2 not supported";
    QTest::newRow("another pattern") << "complexItemType" << QJsonValue("survey")
                                     << QStringLiteral("%1 does not support loading this complex mission item "
                                                       "type: ComplexItem:survey")
                                            .arg(QCoreApplication::applicationName());
    QTest::newRow("layers as text") << "Layers" << QJsonValue("2")
                                    << "Incorrect value type - key:type:expected Layers:String:Double";
    // More layers than a mission holds would overflow the item count.
    QTest::newRow("layers beyond a mission") << "Layers" << QJsonValue(1e12)
                                             << "Layers is 1e+12, it must be a whole number from 1 to 10921.";
    QTest::newRow("no layer") << "Layers" << QJsonValue(0) << "Layers is 0, it must be a whole number from 1 to 10921.";
    QTest::newRow("half a layer") << "Layers" << QJsonValue(2.5)
                                  << "Layers is 2.5, it must be a whole number from 1 to 10921.";
}

void StructureScanComplexItemTest::loadRefuses()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);

    StructureScanComplexItem* saved = _newItem();
    saved->structurePolygon()->appendVertices(square(40));
    QJsonArray items;
    saved->save(items);
    QJsonObject block = items.first().toObject();
    block[key] = value;

    StructureScanComplexItem* loaded = _newItem();
    // The item has an outline of its own before loading, so the count of 0 at the end shows that a
    // refused load leaves neither the old outline nor the new one.
    loaded->structurePolygon()->appendVertices(square(30));
    QString errorString;
    QVERIFY(!loaded->load(block, 2, errorString));
    QCOMPARE(errorString, error);
    QCOMPARE(loaded->structurePolygon()->count(), 0);
}

void StructureScanComplexItemTest::planFileKeepsTheScan()
{
    MissionController* missionController = _plan->missionController();
    // Index -1 appends. The plan then holds the settings item, the scan and the waypoint, which
    // are indices 0, 1 and 2 after reloading.
    auto* scan = qobject_cast<StructureScanComplexItem*>(missionController->insertComplexMissionItem(
        missionController->structureScanComplexItemName(), outlineCentre, -1, false));
    scan->structurePolygon()->appendVertices(square(40));
    missionController->insertSimpleMissionItem(outlineCentre.atDistanceAndAzimuth(300, 90), -1, false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.plan"));
    _plan->saveToFile(path);

    // Loads into a second plan, so nothing can be left over from the first, which is still needed
    // for the comparison.
    auto loaded = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    loaded->loadFromFile(path);
    QmlObjectListModel* items = loaded->missionController()->visualItems();
    QCOMPARE(items->count(), 3);
    auto* loadedScan = items->value<StructureScanComplexItem>(1);
    QVERIFY(loadedScan);
    QCOMPARE(loadedScan->structurePolygon()->coordinateList(), scan->structurePolygon()->coordinateList());
    QCOMPARE(loadedScan->sequenceNumber(), scan->sequenceNumber());
    // The waypoint after the scan follows the scan's last mission item.
    QCOMPARE(items->value<VisualMissionItem>(2)->sequenceNumber(), loadedScan->lastSequenceNumber() + 1);
}

// A pitch of -30 set under the manual camera must not carry over when another brand is picked; it
// goes back to 0.
void StructureScanComplexItemTest::gimbalPitchResetsWhenACameraIsChosen()
{
    StructureScanComplexItem* item = _newItem();
    _setCamera(*item, 10, 20, 25);
    item->gimbalPitch()->setRawValue(-30);
    item->cameraCalc()->setCameraBrand(item->cameraCalc()->xlatCustomCameraName());
    QVERIFY(!item->cameraCalc()->isManualCamera());
    QCOMPARE(item->gimbalPitch()->rawValue().toDouble(), 0.0);
}

void StructureScanComplexItemTest::wizardEndsWithAnOutlineNoLongerTraced()
{
    StructureScanComplexItem* item = _newItem();
    QSignalSpy readySpy(item, &VisualMissionItem::readyForSaveStateChanged);
    item->setWizardMode(true);
    QCOMPARE(readySpy.count(), 1);
    TavMapPolygon* outline = item->structurePolygon();
    outline->setTraceMode(true);
    // Vertices added while tracing don't finish the wizard, even though four of them already form
    // an outline. Only the end of tracing does.
    outline->appendVertices(square(40));
    QVERIFY(item->wizardMode());
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);

    QSignalSpy wizardSpy(item, &VisualMissionItem::wizardModeChanged);
    outline->setTraceMode(false);
    QCOMPARE(wizardSpy.count(), 1);
    QCOMPARE(wizardSpy.first().at(0).toBool(), false);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::ReadyForSave);
}

void StructureScanComplexItemTest::outlineFromKml()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("outline.kml"));
    // The ring closes on its first vertex.
    const QList<QGeoCoordinate> ring = square(40) + square(40).mid(0, 1);
    QVERIFY(ShapeTestFiles::writeKml(path, ShapeTestFiles::kmlPolygon(ShapeTestFiles::kmlTuples(ring))));

    // The path given to the constructor makes it import the outline. Such an item starts clean:
    // the import alone must not mark the outline or the item as edited.
    auto* item = new StructureScanComplexItem(_plan.get(), false /* flyView */, path);
    QCOMPARE(item->structurePolygon()->count(), 4);
    QCOMPARE(item->flightPolygon()->count(), 4);
    QVERIFY(!item->structurePolygon()->dirty());
    QVERIFY(!item->dirty());
    QCOMPARE(item->entranceAlt()->rawValue().toDouble(), 50.0);
}

void StructureScanComplexItemTest::loopsThroughTheTerrainColourTheOutline()
{
    // Column 45 is the middle of the ridge's columns 43 to 47, so the outline reaches out to both
    // sides of it.
    const QGeoCoordinate ridgeCentre = ElevationTestTiles::cellCentre(ridgeTileX, ridgeTileY, 50, 45);
    auto* settingsItem = _plan->missionController()->visualItems()->value<MissionSettingsItem>(0);
    // Home is moved west of the ridge and given the height of the plain. Layers at 90 and 70 m
    // then fly at 190 and 170 m AMSL, below the 300 m crest.
    settingsItem->setCoordinate(QGeoCoordinate(ridgeCentre.latitude(), ridgeCentre.longitude() - 0.003, plainHeight));
    StructureScanComplexItem* item = _newItem();
    _setCamera(*item, 10, 20, 25);
    item->startFromTop()->setRawValue(true);
    item->scanBottomAlt()->setRawValue(60);
    item->structureHeight()->setRawValue(100);
    item->entranceAlt()->setRawValue(30);
    // Some 110 m a side around the ridge: its northern and southern legs cross it at 190 m and 170 m.
    QList<QGeoCoordinate> outline;
    for (double azimuth : {315.0, 45.0, 135.0, 225.0}) {
        // Corners 64 m from the centre give sides of 90.5 m, and the scan distance adds 10 m at
        // both ends: 110.5 m a leg.
        outline.append(ridgeCentre.atDistanceAndAzimuth(64, azimuth));
    }
    item->structurePolygon()->appendVertices(outline);
    QTRY_VERIFY_WITH_TIMEOUT(item->terrainCollision(), TavTestWaits::arrivalMs);
    QVERIFY(item->structurePolygon()->showAltColor());

    // Above the ridge, nothing collides once the path is rebuilt.
    item->entranceAlt()->setRawValue(250);
    item->scanBottomAlt()->setRawValue(250);
    item->structureHeight()->setRawValue(300);
    QTRY_VERIFY_WITH_TIMEOUT(!item->terrainCollision() && !item->structurePolygon()->showAltColor(), TavTestWaits::arrivalMs);
    // A path without terrain heights can't show a collision. Waiting for the heights of a loop leg
    // makes the last check rest on real terrain, not on an answer still to come.
    QTRY_VERIFY_WITH_TIMEOUT(!item->flightPathSegments()->value<FlightPathSegment>(1)->amslTerrainHeights().isEmpty(),
                             20000);
    QVERIFY(!item->terrainCollision());
}

// Both rows reach 4950 layers around 100 vertices, once worked out from the height and once read
// from a file. That comes to 4950 * 103 + 4 = 509854 mission items.
void StructureScanComplexItemTest::layersPastTheMissionLimitAreRefused_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("told");
    // 5000 m at 1 m a layer around 100 vertices: 4950 layers of 103 items.
    QTest::newRow("derived from the height") << false << "mission items";
    // A plan file's count fits a three-vertex outline, not this one.
    QTest::newRow("given by a plan file") << true << "mission items";
}

void StructureScanComplexItemTest::layersPastTheMissionLimitAreRefused()
{
    QFETCH(bool, fromFile);
    QFETCH(QString, told);
    // Replaces the last message shown, so one left by an earlier row can't satisfy the check at
    // the end.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    StructureScanComplexItem* item = _newItem();
    _setCamera(*item, 10, 1, 25);
    item->scanBottomAlt()->setRawValue(50);
    if (fromFile) {
        QJsonArray items;
        item->save(items);
        QJsonObject block = items.first().toObject();
        // Within the range accepted on load: around three vertices, 4950 layers would be 29704
        // items. Only together with the 100 vertices below does the scan get too large.
        block[QStringLiteral("Layers")] = 4950;
        QJsonArray polygon;
        for (const QGeoCoordinate& vertex : circleOutline(100, 200)) {
            polygon.append(QJsonArray{vertex.latitude(), vertex.longitude()});
        }
        block[QStringLiteral("polygon")] = polygon;
        QString errorString;
        // Loading succeeds and the layer count is kept as written; it is the scan built from it
        // that is refused.
        QVERIFY2(item->load(block, 1, errorString), qPrintable(errorString));
        QCOMPARE(item->layers()->rawValue().toInt(), 4950);
        QCOMPARE(item->flightPolygon()->count(), 0);
    } else {
        item->structurePolygon()->appendVertices(circleOutline(100, 200));
        item->structureHeight()->setRawValue(5000);
        QCOMPARE(item->layers()->rawValue().toInt(), 4950);
    }

    // Refused, the scan is empty: no loops, no items, no number of its own.
    QCOMPARE(item->flightPolygon()->count(), 0);
    QCOMPARE(missionItemsOf(*item)->items.count(), 0);
    // With no items the last number lies one before the item's own, so whatever follows takes the
    // number the scan would have had.
    QCOMPARE(item->lastSequenceNumber(), item->sequenceNumber() - 1);
    QCOMPARE(item->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
    QVERIFY2(TavTestApplication::shownMessage().contains(told), qPrintable(TavTestApplication::shownMessage()));
}

// The moc include below is needed because the Q_OBJECT class is defined in this source and not in
// a header.
TAV_REGISTER_APP_TEST(StructureScanComplexItemTest)
#include "StructureScanComplexItemTest.moc"
