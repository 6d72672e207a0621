#include "FlightPathSegment.h"

#include "ElevationTestService.h"
#include "TavTestApplication.h"
#include "TestHttpServer.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace ElevationTestTiles;

namespace {

constexpr int testTileX = 18150;
constexpr int testTileY = 13720;
constexpr int terrainHeight = 100;

QGeoCoordinate start()
{
    return cellCentre(testTileX, testTileY, 10, 10);
}

QGeoCoordinate end()
{
    return cellCentre(testTileX, testTileY, 10, 80);
}

} // namespace

// One leg of the planned path: its ends, the terrain heights asked for once
// the ends settle, and whether the leg flies into the terrain.
class FlightPathSegmentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void terrainCollision_data();
    void terrainCollision();
    void burstOfMovesQueriesOnce();
    void noQueryWithoutTheFlag();
    void endsAndAltitudesSignalOnlyChanges();

private:
    TestHttpServer _server;
};

void FlightPathSegmentTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    ElevationTestService::serve(_server, testTileX, testTileY, [](int, int) { return terrainHeight; });
}

void FlightPathSegmentTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void FlightPathSegmentTest::terrainCollision_data()
{
    QTest::addColumn<int>("segmentType");
    QTest::addColumn<double>("alt1");
    QTest::addColumn<double>("alt2");
    QTest::addColumn<bool>("collision");

    const int generic = FlightPathSegment::SegmentTypeGeneric;
    QTest::newRow("above the terrain") << generic << 150.0 << 150.0 << false;
    QTest::newRow("below the terrain") << generic << 50.0 << 50.0 << true;
    QTest::newRow("descending into it") << generic << 150.0 << 50.0 << true;
    QTest::newRow("a take-off meets the ground") << static_cast<int>(FlightPathSegment::SegmentTypeTakeoff) << 50.0
                                                 << 150.0 << false;
    QTest::newRow("a landing meets the ground") << static_cast<int>(FlightPathSegment::SegmentTypeLand) << 150.0
                                                << 50.0 << false;
}

void FlightPathSegmentTest::terrainCollision()
{
    QFETCH(int, segmentType);
    QFETCH(double, alt1);
    QFETCH(double, alt2);
    QFETCH(bool, collision);

    FlightPathSegment segment(static_cast<FlightPathSegment::SegmentType>(segmentType), start(), alt1, end(), alt2,
                              true /* queryTerrainData */, nullptr);
    QSignalSpy heightsSpy(&segment, &FlightPathSegment::amslTerrainHeightsChanged);
    QVERIFY(heightsSpy.wait());
    QVERIFY(!segment.amslTerrainHeights().isEmpty());
    for (const QVariant& height : segment.amslTerrainHeights()) {
        QCOMPARE(height.toDouble(), static_cast<double>(terrainHeight));
    }
    QCOMPARE(segment.terrainCollision(), collision);

    // Raising the leg clears a collision without a new query.
    QSignalSpy collisionSpy(&segment, &FlightPathSegment::terrainCollisionChanged);
    segment.setCoord1AMSLAlt(200);
    segment.setCoord2AMSLAlt(200);
    QVERIFY(!segment.terrainCollision());
    QCOMPARE(collisionSpy.count(), collision ? 1 : 0);
    QVERIFY(!segment.terrainQueryScheduled());
}

void FlightPathSegmentTest::burstOfMovesQueriesOnce()
{
    FlightPathSegment segment(FlightPathSegment::SegmentTypeGeneric, start(), 150, end(), 150, true, nullptr);
    segment.setTerrainQueryDelay(20);
    QSignalSpy heightsSpy(&segment, &FlightPathSegment::amslTerrainHeightsChanged);
    QVERIFY(heightsSpy.wait());
    heightsSpy.clear();

    QSignalSpy distanceSpy(&segment, &FlightPathSegment::totalDistanceChanged);
    for (int column = 50; column <= 70; column += 10) {
        segment.setCoordinate2(cellCentre(testTileX, testTileY, 10, column));
    }
    QCOMPARE(distanceSpy.count(), 3);
    QCOMPARE(segment.totalDistance(), start().distanceTo(cellCentre(testTileX, testTileY, 10, 70)));
    QVERIFY(segment.terrainQueryScheduled());
    // The old heights go at once; one answer follows for the settled ends.
    QTRY_COMPARE(heightsSpy.count(), 2);
    QVERIFY(!segment.amslTerrainHeights().isEmpty());
    QVERIFY(!segment.terrainQueryScheduled());
}

void FlightPathSegmentTest::noQueryWithoutTheFlag()
{
    FlightPathSegment segment(FlightPathSegment::SegmentTypeGeneric, start(), 150, end(), 150, false, nullptr);
    QVERIFY(!segment.terrainQueryScheduled());
    segment.setCoordinate1(cellCentre(testTileX, testTileY, 20, 10));
    QVERIFY(!segment.terrainQueryScheduled());
    QVERIFY(segment.amslTerrainHeights().isEmpty());
}

void FlightPathSegmentTest::endsAndAltitudesSignalOnlyChanges()
{
    FlightPathSegment segment(FlightPathSegment::SegmentTypeGeneric, start(), 150, end(), 150, false, nullptr);
    QSignalSpy coordinateSpy(&segment, &FlightPathSegment::coordinate1Changed);
    QSignalSpy altitudeSpy(&segment, &FlightPathSegment::coord2AMSLAltChanged);
    QSignalSpy visualSpy(&segment, &FlightPathSegment::specialVisualChanged);

    segment.setCoordinate1(start());
    segment.setCoord2AMSLAlt(150);
    segment.setSpecialVisual(false);
    QCOMPARE(coordinateSpy.count() + altitudeSpy.count() + visualSpy.count(), 0);

    segment.setCoord2AMSLAlt(std::numeric_limits<double>::quiet_NaN());
    segment.setCoord2AMSLAlt(std::numeric_limits<double>::quiet_NaN());
    segment.setSpecialVisual(true);
    QCOMPARE(altitudeSpy.count(), 1);
    QCOMPARE(visualSpy.count(), 1);
    QVERIFY(!segment.terrainCollision());
}

TAV_REGISTER_APP_TEST(FlightPathSegmentTest)
#include "FlightPathSegmentTest.moc"
