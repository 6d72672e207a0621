/*
 * Tests the side view of a mission by putting the profile item in a real window, editing a plan
 * offline and reading the drawn vertices back from the scene graph. Before each test a fresh
 * window and profile are made; the test then plans a home, which ties the profile to that plan's
 * mission controller, and inserts waypoints. Terrain heights come from a local elevation server
 * and arrive later, so the checks on the drawing first poll until the expected state is there.
 * After each test the window goes before the plan, because the profile in it refers to the plan's
 * controller.
 */
#include "TerrainProfile.h"

#include "ElevationTestService.h"
#include "FlightPathSegment.h"
#include "MissionController.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "PlanMasterController.h"
#include "SimpleMissionItem.h"
#include "StructureScanComplexItem.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavrionQmlGlobal.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace ElevationTestTiles;

namespace {

constexpr int testTileY = 13720;
// A plain at 100 m with a 300 m hill across its middle columns.
constexpr int hillTileX = 18170;
// Served by nobody: every terrain query there fails.
constexpr int noTerrainTileX = 18171;
// The mission items all sit on this row, so a leg between two columns runs along it and crosses
// each column between them. Only one corner of the scan's polygon leaves it.
constexpr int testRow = 50;
constexpr int plainHeight = 100;
constexpr int hillHeight = 300;

// Both lengths are in pixels and fit inside the 800 by 300 window that init() makes. The expected
// coordinates below are worked out from them.
constexpr double visibleWidth = 600;
constexpr double profileHeight = 200;
constexpr int terrainWaitMs = TavTestWaits::arrivalMs;

// Height of one cell of the served tile. The row is ignored, so the hill is a ridge through the
// whole tile: column 42 gives 100, columns 43 to 47 give 300, column 48 gives 100 again.
int hill(int, int column)
{
    return column >= 43 && column <= 47 ? hillHeight : plainHeight;
}

QGeoCoordinate at(int column, int tileX = hillTileX)
{
    return cellCentre(tileX, testTileY, testRow, column);
}

// The profile with its drawing in reach: the root node it last returned.
class ObservedTerrainProfile : public TerrainProfile
{
public:
    using TerrainProfile::TerrainProfile;

    // Copies the points of one line out of its geometry node. The enumerators of Child serve as
    // indices into the root's children, and the cast relies on each of those children being a
    // geometry node. Before the first paint there is no root and the result is empty, which looks
    // the same as a line with nothing in it.
    QList<QPointF> vertices(Child child) const
    {
        QList<QPointF> points;
        if (!_root) {
            return points;
        }
        const QSGGeometry* geometry = static_cast<QSGGeometryNode*>(_root->childAtIndex(child))->geometry();
        const QSGGeometry::Point2D* data = geometry->vertexDataAsPoint2D();
        for (int index = 0; index < geometry->vertexCount(); ++index) {
            points.append(QPointF(data[index].x, data[index].y));
        }
        return points;
    }

    // The counts come in the order terrain, missing terrain, flight path, collision. The expected
    // lists in the tests depend on that order: {0, 4, 4, 0} means four vertices of missing terrain
    // and four of flight path.
    QList<int> vertexCounts() const
    {
        QList<int> counts;
        for (Child child : {TerrainChild, MissingTerrainChild, FlightPathChild, CollisionChild}) {
            counts.append(vertices(child).count());
        }
        return counts;
    }

    QSGNode* root() const { return _root; }

protected:
    // Keeps the node that the base class returns, on each update, since the base may return
    // another one than before. The scene graph owns the node; the pointer here is only for
    // looking. Reading it from a test is sound because the basic render loop runs this function on
    // the GUI thread, where the tests run too.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* updatePaintNodeData) override
    {
        _root = TerrainProfile::updatePaintNode(oldNode, updatePaintNodeData);
        return _root;
    }

private:
    QSGNode* _root = nullptr;
};

} // namespace

// The mission from the side, drawn in a real window: the vertices of each
// of its four lines read back from the scene graph, for plans edited
// offline over a local elevation service.
class TerrainProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void collidingLegIsDrawnTwice();
    void terrainFrameLegFollowsItsTerrain();
    void patternWithoutSegmentsAdvancesByItsDistance();
    // On the tile nobody serves, last: a tile that fails fails the terrain
    // queries still waiting with it.
    void withoutTerrainOnlyMissingTerrainAndFlightPath_data();
    void withoutTerrainOnlyMissingTerrainAndFlightPath();
    void missionOfNoLengthDrawsNothing();

private:
    // A plan with its planned home, shown in the profile's window.
    MissionController* _plan(const QGeoCoordinate& home);
    SimpleMissionItem* _waypoint(const QGeoCoordinate& coordinate, double altitude);
    QList<FlightPathSegment*> _simpleSegments() const;
    // For failure messages: each leg's altitudes and terrain.
    QString _describeSegments() const;

    TestHttpServer _server;
    // Declared before the window so that it is destroyed after it, the same order as in cleanup().
    std::unique_ptr<PlanMasterController> _planMaster;
    std::unique_ptr<QQuickWindow> _window;
    // Owned by the window's content item. It dangles from cleanup() until the next init() sets it
    // again.
    ObservedTerrainProfile* _profile = nullptr;
};

void TerrainProfileTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    ElevationTestService::serve(_server, hillTileX, testTileY, hill);
}

void TerrainProfileTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void TerrainProfileTest::init()
{
    _window = std::make_unique<QQuickWindow>();
    _window->resize(800, 300);
    // The content item as parent both shows the profile and owns it. The width is not set here: it
    // follows from the visible width, as the tests check.
    _profile = new ObservedTerrainProfile(_window->contentItem());
    _profile->setHeight(profileHeight);
    _profile->setVisibleWidth(visibleWidth);
    _window->show();
    // An item is only painted in an exposed window, so without this wait a test could begin before
    // there is any drawing.
    QVERIFY(QTest::qWaitForWindowExposed(_window.get(), terrainWaitMs));
}

void TerrainProfileTest::cleanup()
{
    // This deletes the profile along with the window, while the mission controller it was given
    // still exists.
    _window.reset();
    _planMaster.reset();
}

// Replaces any earlier plan. Visual item 0 is the settings item that holds the home, so waypoints
// start at index 1. It has to run before _waypoint() and _simpleSegments(), which both use the
// plan made here.
MissionController* TerrainProfileTest::_plan(const QGeoCoordinate& home)
{
    _planMaster = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionController* missionController = _planMaster->missionController();
    missionController->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(home);
    _profile->setMissionController(missionController);
    return missionController;
}

// Puts a waypoint after the items already in the plan. The altitude is relative to the home: 150
// over a home at 100 m flies at 250 m above sea level. A test that wants another altitude mode
// changes it on the returned item, which belongs to the plan.
SimpleMissionItem* TerrainProfileTest::_waypoint(const QGeoCoordinate& coordinate, double altitude)
{
    MissionController* missionController = _planMaster->missionController();
    auto* item = qobject_cast<SimpleMissionItem*>(missionController->insertSimpleMissionItem(coordinate, -1, false));
    item->setAltitudeMode(TavrionQmlGlobal::AltitudeModeRelative);
    item->altitude()->setRawValue(altitude);
    return item;
}

QList<FlightPathSegment*> TerrainProfileTest::_simpleSegments() const
{
    QList<FlightPathSegment*> segments;
    QmlObjectListModel* items = _planMaster->missionController()->visualItems();
    for (int index = 0; index < items->count(); ++index) {
        // Not every item has a segment, so the list can be shorter than the item list, and its
        // indices count legs rather than items.
        if (FlightPathSegment* segment = items->value<VisualMissionItem>(index)->simpleFlightPathSegment()) {
            segments.append(segment);
        }
    }
    return segments;
}

QString TerrainProfileTest::_describeSegments() const
{
    QStringList legs;
    for (const FlightPathSegment* segment : _simpleSegments()) {
        legs.append(QStringLiteral("%1 m to %2 m over %3 heights")
                        .arg(segment->coord1AMSLAlt())
                        .arg(segment->coord2AMSLAlt())
                        .arg(segment->amslTerrainHeights().count()));
    }
    return legs.join(QStringLiteral("; "));
}

void TerrainProfileTest::withoutTerrainOnlyMissingTerrainAndFlightPath_data()
{
    QTest::addColumn<double>("homeAltitude");
    QTest::addColumn<double>("minAltitude");
    QTest::addColumn<double>("maxAltitude");

    // Waypoints from the home's altitude up to 100 m above it: 10 m of that range above and below.
    QTest::newRow("floor above sea level") << 100.0 << 90.0 << 210.0;
    // Home at 5 m gives waypoints from 5 m to 105 m. A tenth of that range below would be -5 m, so
    // the lower end stops at 0, while the upper end gets its full 10 m and becomes 115 m.
    QTest::newRow("headroom stops at sea level") << 5.0 << 0.0 << 115.0;
    // Here the lowest waypoint is already under sea level, so no room is added below it: the range
    // starts at -20 m itself and ends at 80 + 10 = 90 m.
    QTest::newRow("floor below sea level") << -20.0 << -20.0 << 90.0;
}

void TerrainProfileTest::withoutTerrainOnlyMissingTerrainAndFlightPath()
{
    QFETCH(double, homeAltitude);
    QFETCH(double, minAltitude);
    QFETCH(double, maxAltitude);

    QGeoCoordinate home = at(5, noTerrainTileX);
    home.setAltitude(homeAltitude);
    MissionController* missionController = _plan(home);
    // Altitude 0 puts the first waypoint level with the home. The three waypoints make two legs;
    // the way from the home to the first waypoint is not drawn as one.
    _waypoint(at(10, noTerrainTileX), 0);
    _waypoint(at(50, noTerrainTileX), 100);
    _waypoint(at(90, noTerrainTileX), 100);

    // Two legs without terrain along the bottom, and their flight lines.
    QTRY_COMPARE_WITH_TIMEOUT(_profile->vertexCounts(), QList<int>({0, 4, 4, 0}), terrainWaitMs);
    QCOMPARE(_profile->minAMSLAlt(), minAltitude);
    QCOMPARE(_profile->maxAMSLAlt(), maxAltitude);
    QCOMPARE(_profile->pixelsPerMeter(), visibleWidth / missionController->missionDistance());
    QCOMPARE(_profile->width(), visibleWidth);

    const QList<QPointF> bottom = _profile->vertices(TerrainProfile::MissingTerrainChild);
    const QList<QPointF> flight = _profile->vertices(TerrainProfile::FlightPathChild);
    // Altitudes at the ends of the two legs, two vertices for each: the first leg climbs by 100 m,
    // the second stays level.
    const QList<double> flown = {homeAltitude, homeAltitude + 100, homeAltitude + 100, homeAltitude + 100};
    for (int index = 0; index < bottom.count(); ++index) {
        QCOMPARE(bottom[index].y(), profileHeight);
        QCOMPARE(flight[index].x(), bottom[index].x());
        // The y axis points down, so the lowest altitude lies at 200 and the highest at 0. In the
        // first row 100 m gives 200 - 10 / 120 * 200, about 183.3, and 200 m gives about 16.7.
        const double flownY =
            profileHeight - (flown[index] - minAltitude) / (maxAltitude - minAltitude) * profileHeight;
        QVERIFY(qAbs(flight[index].y() - flownY) < 0.01);
    }
    QCOMPARE(bottom.first().x(), 0.0);
    QVERIFY(qAbs(bottom.last().x() - visibleWidth) < 0.01);
    // The second leg starts where the first one ends, without a gap or an overlap.
    QVERIFY(qAbs(bottom[2].x() - bottom[1].x()) < 0.01);
}

void TerrainProfileTest::collidingLegIsDrawnTwice()
{
    _plan(at(5));
    _waypoint(at(10), 150);
    SimpleMissionItem* beyondTheHill = _waypoint(at(80), 150);

    // The plain and the hill: home at 100 m, the leg at 250 m through the 300 m hill.
    QTRY_VERIFY2_WITH_TIMEOUT(!_simpleSegments().isEmpty() && _simpleSegments().first()->terrainCollision(),
                              qPrintable(_describeSegments()), terrainWaitMs);
    const int heights = _simpleSegments().first()->amslTerrainHeights().count();
    // One terrain vertex for each height, and one leg of two vertices that is drawn both as flight
    // path and as collision.
    QTRY_COMPARE_WITH_TIMEOUT(_profile->vertexCounts(), QList<int>({heights, 0, 2, 2}), terrainWaitMs);
    QCOMPARE(_profile->vertices(TerrainProfile::CollisionChild), _profile->vertices(TerrainProfile::FlightPathChild));
    // The drawn range covers the terrain as well as the flight: 100 m on the plain to 300 m on the
    // hill, with a tenth of those 200 m added at each end.
    QCOMPARE(_profile->minAMSLAlt(), 80.0);
    QCOMPARE(_profile->maxAMSLAlt(), 320.0);
    const QList<QPointF> terrain = _profile->vertices(TerrainProfile::TerrainChild);
    // The hill's top on the screen: 200 - 220 / 240 * 200, about 16.7 pixels from the upper edge.
    const double hillY = profileHeight - (hillHeight - 80.0) / 240 * profileHeight;
    QVERIFY(std::any_of(terrain.cbegin(), terrain.cend(), [hillY](const QPointF& point) {
        return qAbs(point.y() - hillY) < 0.01;
    }));

    // Above the hill the red line goes.
    beyondTheHill->altitude()->setRawValue(250);
    _planMaster->missionController()->visualItems()->value<SimpleMissionItem>(1)->altitude()->setRawValue(250);
    QTRY_COMPARE_WITH_TIMEOUT(_profile->vertexCounts(), QList<int>({heights, 0, 2, 0}), terrainWaitMs);
}

void TerrainProfileTest::terrainFrameLegFollowsItsTerrain()
{
    _plan(at(5));
    SimpleMissionItem* aboveTerrain = _waypoint(at(10), 50);
    aboveTerrain->setAltitudeMode(TavrionQmlGlobal::AltitudeModeTerrainFrame);
    _waypoint(at(80), 250);

    // The heights being there is not enough: the leg's starting altitude may still be NaN, and a
    // flight line cannot be placed from that.
    QTRY_VERIFY_WITH_TIMEOUT(!_simpleSegments().isEmpty() &&
                                 !_simpleSegments().first()->amslTerrainHeights().isEmpty() &&
                                 !std::isnan(_simpleSegments().first()->coord1AMSLAlt()),
                             terrainWaitMs);
    FlightPathSegment* leg = _simpleSegments().first();
    QCOMPARE(leg->segmentType(), FlightPathSegment::SegmentTypeTerrainFrame);
    const int heights = leg->amslTerrainHeights().count();
    // The flight path is made of separate lines between neighbouring terrain points, each with its
    // own two vertices. Five heights would give four lines and eight vertices.
    QTRY_COMPARE_WITH_TIMEOUT(_profile->vertexCounts(), QList<int>({heights, 0, 2 * (heights - 1), 0}),
                              terrainWaitMs);

    // Each line joins two terrain points, lifted by the same height.
    const QList<QPointF> terrain = _profile->vertices(TerrainProfile::TerrainChild);
    const QList<QPointF> flight = _profile->vertices(TerrainProfile::FlightPathChild);
    const double lift = flight.first().y() - terrain.first().y();
    // A smaller y is higher on the screen, so a negative lift means the path lies above the
    // ground.
    QVERIFY(lift < 0);
    for (int line = 0; line < heights - 1; ++line) {
        for (int end : {0, 1}) {
            const QPointF& flown = flight[2 * line + end];
            const QPointF& ground = terrain[line + end];
            QCOMPARE(flown.x(), ground.x());
            QVERIFY(qAbs(flown.y() - ground.y() - lift) < 0.01);
        }
    }
}

void TerrainProfileTest::patternWithoutSegmentsAdvancesByItsDistance()
{
    MissionController* missionController = _plan(at(5));
    // Once the home stands on the terrain, nothing moves the pattern's altitudes any more.
    QTRY_COMPARE_WITH_TIMEOUT(missionController->plannedHomePosition().altitude(), double(plainHeight),
                              terrainWaitMs);
    _waypoint(at(10), 150);
    auto* scan = qobject_cast<StructureScanComplexItem*>(
        missionController->insertComplexMissionItem(missionController->structureScanComplexItemName(), at(40), -1,
                                                    false));
    scan->cameraCalc()->setCameraBrand(scan->cameraCalc()->xlatManualCameraName());
    scan->cameraCalc()->distanceToSurface()->setRawValue(5);
    scan->cameraCalc()->adjustedFootprintFrontal()->setRawValue(40);
    scan->scanBottomAlt()->setRawValue(100);
    scan->structureHeight()->setRawValue(200);
    // The third corner is three rows off the line, which gives the polygon an area. Its columns,
    // 30 to 40, keep clear of the hill.
    const QGeoCoordinate northOfTheLine = cellCentre(hillTileX, testTileY, testRow + 3, 35);
    scan->structurePolygon()->appendVertices(QList<QGeoCoordinate>({at(30), at(40), northOfTheLine}));
    _waypoint(at(90), 150);
    // Two simple legs are expected, one into the pattern and one out of it. The pattern's own
    // segments must exist before they are deleted below.
    QTRY_VERIFY_WITH_TIMEOUT(scan->flightPathSegments()->count() > 0 && _simpleSegments().count() == 2,
                             terrainWaitMs);

    // The pattern's segments leave out its climbs; its distance counts them.
    scan->flightPathSegments()->deleteAllAndClear();
    // The signal makes the profile draw again from the emptied list; then only the two simple legs
    // remain, with four vertices.
    emit missionController->recalcTerrainProfile();
    QTRY_COMPARE_WITH_TIMEOUT(_profile->vertices(TerrainProfile::FlightPathChild).count(), 4, TavTestWaits::arrivalMs);

    const QList<FlightPathSegment*> legs = _simpleSegments();
    const double afterPattern = legs[0]->totalDistance() + scan->complexDistance();
    const QList<QPointF> flight = _profile->vertices(TerrainProfile::FlightPathChild);
    // Vertex 2 starts the leg out of the pattern. It has to lie beyond the first leg by the whole
    // distance of the pattern, although nothing is drawn for that stretch.
    QVERIFY(qAbs(flight[2].x() - afterPattern * _profile->pixelsPerMeter()) < 0.01);
}

void TerrainProfileTest::missionOfNoLengthDrawsNothing()
{
    QGeoCoordinate home = at(5, noTerrainTileX);
    home.setAltitude(10);
    MissionController* missionController = _plan(home);
    // A climb on the spot: a range of altitudes, but no length.
    _waypoint(at(10, noTerrainTileX), 100);
    _waypoint(at(10, noTerrainTileX), 200);
    // A new width gives the test something to wait for, since the drawing itself stays empty.
    _profile->setVisibleWidth(visibleWidth / 2);
    QTRY_COMPARE_WITH_TIMEOUT(_profile->width(), visibleWidth / 2, TavTestWaits::arrivalMs);
    // The waypoints are at 110 m and 210 m, so the upper end is 210 plus a tenth of 100. The home
    // at 10 m does not count, or the result would be 230.
    QTRY_COMPARE_WITH_TIMEOUT(_profile->maxAMSLAlt(), 220.0, TavTestWaits::arrivalMs);
    QCOMPARE(missionController->missionDistance(), 0.0);
    // A scale of visible width over distance would divide by zero here; zero is expected instead.
    QCOMPARE(_profile->pixelsPerMeter(), 0.0);
    // Without a root the counts below would be zero as well, so this shows that the profile was
    // painted and its lines really are empty.
    QVERIFY(_profile->root());
    QCOMPARE(_profile->vertexCounts(), QList<int>({0, 0, 0, 0}));
}

namespace {

// As the program does: the scene graph synchronises on the GUI thread. Set
// before the application object starts its threads, as getenv on another
// thread is not safe against a write to the environment.
QCoreApplication* createRenderingOnGuiThread(int& argc, char** argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    return TavTestApplication::create(argc, argv);
}

// Registered by a direct call so that the test can bring its own function for creating the
// application, paired with the usual one for destroying it. The initialiser of this constant makes
// the call during static initialisation.
const bool terrainProfileTestRegistered = TavTestRegistry::registerTestClass(
    "TerrainProfileTest", [] { return new TerrainProfileTest; },
    {createRenderingOnGuiThread, TavTestApplication::destroy});

} // namespace
#include "TerrainProfileTest.moc"
