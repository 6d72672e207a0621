/*
 * Checks one leg of a planned path: how its terrain heights are fetched, how they are compared
 * with the straight line between its two altitudes, and which changes it signals. A local server
 * supplies three map tiles, one with a hill and two flat, registered once before the first test. A
 * test builds a leg between columns of one tile row, waits for the heights where a query is due,
 * and then changes ends or altitudes. A moved end leads to a delayed new query, while a changed
 * altitude is tested at once against the heights already held. The flat tiles are used by one test
 * each, so their request counts can be attributed to it.
 */
#include "FlightPathSegment.h"

#include "ElevationTestService.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace ElevationTestTiles;

namespace {

// The three tiles share this row and lie side by side, so moving a leg to another tile changes
// only its longitudes.
constexpr int segmentTileY = 13720;
// A flat plain with one hill across the middle of the test row.
constexpr int segmentHillTileX = 18150;
// Plain only, each asked for by one test.
constexpr int movedToTileX = 18151;
// Used by a single test, which therefore knows that the requests counted for this tile come from
// its own segments.
constexpr int unqueriedTileX = 18152;

// Inside the hill's rows 5 to 15, so a leg along this row crosses the hill at its full width in
// columns 43 to 47.
constexpr int segmentTestRow = 10;
constexpr int plainHeight = 100;
constexpr int hillHeight = 300;

// Columns 43 to 47, some 38 m: wider than the 30 m between terrain samples,
// so every leg across it samples the hill, and narrow enough that a leg
// starting or ending on its top samples it only at that end.
int segmentHill(int row, int column)
{
    return row >= 5 && row <= 15 && column >= 43 && column <= 47 ? hillHeight : plainHeight;
}

// Ignores the cell, but keeps the signature of segmentHill(), as both are handed to the same
// serve() call.
int plain(int, int)
{
    return plainHeight;
}

// Both ends of a leg come from here with the same row, so the leg runs along the row and the
// columns alone tell whether it meets the hill.
QGeoCoordinate segmentPoint(int column, int tileX = segmentHillTileX)
{
    return cellCentre(tileX, segmentTileY, segmentTestRow, column);
}

constexpr double segmentNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// One leg of the planned path: its ends, the terrain heights asked for once
// the ends settle, and whether the straight climb or descent passes below
// the terrain.
class FlightPathSegmentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void terrainCollision_data();
    void terrainCollision();
    void raisingAnEndClearsTheCollisionWithoutAQuery();
    void runOfMovesQueriesOnceAfterTheLast();
    void noQueryWithoutTheFlagOrAValidEnd();
    void qmlWritesOnlyStoreAndSignal();
    void settersSignalOnlyChanges();

private:
    void _waitForHeights(FlightPathSegment& segment);

    TestHttpServer _server;
};

void FlightPathSegmentTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    // Tiles are registered before the first segment exists, because a segment may ask for its
    // heights soon after construction.
    ElevationTestService::serve(_server, segmentHillTileX, segmentTileY, segmentHill);
    ElevationTestService::serve(_server, movedToTileX, segmentTileY, plain);
    ElevationTestService::serve(_server, unqueriedTileX, segmentTileY, plain);
}

void FlightPathSegmentTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void FlightPathSegmentTest::_waitForHeights(FlightPathSegment& segment)
{
    // The heights arrive through the event loop, which this polling keeps running. An empty list
    // means that the answer is still outstanding.
    QTRY_VERIFY_WITH_TIMEOUT(!segment.amslTerrainHeights().isEmpty(), TavTestWaits::arrivalMs);
}

void FlightPathSegmentTest::terrainCollision_data()
{
    QTest::addColumn<int>("segmentType");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<double>("alt1");
    QTest::addColumn<double>("alt2");
    QTest::addColumn<bool>("collision");

    const int generic = FlightPathSegment::SegmentTypeGeneric;
    const int takeoff = FlightPathSegment::SegmentTypeTakeoff;
    const int land = FlightPathSegment::SegmentTypeLand;
    const int terrainFrame = FlightPathSegment::SegmentTypeTerrainFrame;
    QTest::newRow("into the hill") << generic << 10 << 80 << 200.0 << 200.0 << true;
    QTest::newRow("above the hill") << generic << 10 << 80 << 350.0 << 350.0 << false;
    // Touching is not a collision: 300 m over a 300 m hill passes, so the altitude has to be
    // strictly below the terrain.
    QTest::newRow("exactly on the hill top") << generic << 10 << 80 << 300.0 << 300.0 << false;
    // The line is below the 100 m plain at its far end, and already too low at the hill: at column
    // 43 it has come down to about 350 - 300 * 33 / 70 = 209 m, against 300 m of terrain.
    QTest::newRow("descending into the plain") << generic << 10 << 80 << 350.0 << 50.0 << true;
    // The same numbers as the first row, which collides. In the terrain frame the altitudes are
    // not compared with heights above sea level.
    QTest::newRow("terrain frame") << terrainFrame << 10 << 80 << 200.0 << 200.0 << false;
    // An unknown altitude gives no line to test and so no collision, although the other end at 200
    // m is below the hill.
    QTest::newRow("start altitude not set") << generic << 10 << 80 << segmentNaN << 200.0 << false;
    // Both ends are 200 m under the hill top, yet a leg without length reports no collision.
    QTest::newRow("leg of no length") << generic << 45 << 45 << 100.0 << 100.0 << false;
    QTest::newRow("generic leg from the hill top") << generic << 45 << 95 << 100.0 << 400.0 << true;
    // A take-off starts on the ground, so its first height is left out; the generic leg above,
    // with equal ends and altitudes, fails at just that height.
    QTest::newRow("take-off from the hill top") << takeoff << 45 << 95 << 100.0 << 400.0 << false;
    // Leaving out the start does not excuse the rest: at column 43 the climb has reached about 100
    // + 100 * 33 / 70 = 147 m, well under the hill.
    QTest::newRow("take-off across the hill") << takeoff << 10 << 80 << 100.0 << 200.0 << true;
    QTest::newRow("generic leg onto the hill top") << generic << 95 << 45 << 400.0 << 100.0 << true;
    // The counterpart of the take-off: a landing may end on the ground, so the last height is left
    // out.
    QTest::newRow("landing on the hill top") << land << 95 << 45 << 400.0 << 100.0 << false;
    QTest::newRow("landing across the hill") << land << 80 << 10 << 200.0 << 100.0 << true;
}

void FlightPathSegmentTest::terrainCollision()
{
    QFETCH(int, segmentType);
    QFETCH(int, fromColumn);
    QFETCH(int, toColumn);
    QFETCH(double, alt1);
    QFETCH(double, alt2);
    QFETCH(bool, collision);

    FlightPathSegment segment(static_cast<FlightPathSegment::SegmentType>(segmentType), segmentPoint(fromColumn), alt1,
                              segmentPoint(toColumn), alt2, true /* queryTerrainData */, nullptr);
    _waitForHeights(segment);
    QCOMPARE(segment.terrainCollision(), collision);
    // The heights run from the first end to the second, at most 30 m apart.
    const QVariantList heights = segment.amslTerrainHeights();
    QCOMPARE(heights.first().toDouble(), static_cast<double>(segmentHill(segmentTestRow, fromColumn)));
    QCOMPARE(heights.last().toDouble(), static_cast<double>(segmentHill(segmentTestRow, toColumn)));
    QVERIFY(segment.distanceBetween() <= 30);
    // With n heights there are n - 1 gaps, of which the last may be shorter. Five heights 30 m
    // apart with a last gap of 10 m would cover 3 * 30 + 10 = 100 m, hence count - 2.
    QVERIFY(qAbs(segment.distanceBetween() * (heights.count() - 2) + segment.finalDistanceBetween() -
                 segment.totalDistance()) < 0.01);
}

void FlightPathSegmentTest::raisingAnEndClearsTheCollisionWithoutAQuery()
{
    FlightPathSegment segment(FlightPathSegment::SegmentTypeGeneric, segmentPoint(10), 200, segmentPoint(80), 200, true, nullptr);
    _waitForHeights(segment);
    QVERIFY(segment.terrainCollision());

    QSignalSpy collisionSpy(&segment, &FlightPathSegment::terrainCollisionChanged);
    QSignalSpy heightsSpy(&segment, &FlightPathSegment::amslTerrainHeightsChanged);
    // Lifting the far end to 1000 m puts the line at about 577 m where the hill begins, clear of
    // its 300 m.
    segment.setCoord2AMSLAlt(1000);
    QCOMPARE(collisionSpy.count(), 1);
    QCOMPARE(collisionSpy.first().first().toBool(), false);
    QVERIFY(!segment.terrainCollision());
    // The known heights are tested again; no query clears or replaces them.
    QCOMPARE(heightsSpy.count(), 0);
    QVERIFY(!segment.terrainQueryScheduled());

    // Going back must bring the collision back at once, without waiting, since the heights are
    // still held.
    segment.setCoord2AMSLAlt(200);
    QVERIFY(segment.terrainCollision());
}

void FlightPathSegmentTest::runOfMovesQueriesOnceAfterTheLast()
{
    // Pins the delay, so a change to it is noticed here: it decides how long a dragged point must
    // rest before the server is asked.
    QCOMPARE(FlightPathSegment::terrainQueryDelayMs, 200);

    FlightPathSegment segment(FlightPathSegment::SegmentTypeGeneric, segmentPoint(10), 350, segmentPoint(80), 350, true, nullptr);
    _waitForHeights(segment);
    const QVariantList hillHeights = segment.amslTerrainHeights();

    QSignalSpy distanceSpy(&segment, &FlightPathSegment::totalDistanceChanged);
    // Three rounds with two moved ends each make the six distance signals checked below. No round
    // returns to the event loop, so the delay cannot run out in between.
    for (int column = 20; column <= 60; column += 20) {
        segment.setCoordinate1(segmentPoint(column - 10, movedToTileX));
        segment.setCoordinate2(segmentPoint(column + 30, movedToTileX));
        // Every move counts at once; the query waits for the last one.
        QVERIFY(segment.terrainQueryScheduled());
        QCOMPARE(segment.totalDistance(), segmentPoint(column - 10, movedToTileX).distanceTo(segmentPoint(column + 30, movedToTileX)));
    }
    QCOMPARE(distanceSpy.count(), 6);
    // Until the query goes out the old heights stay.
    QCOMPARE(segment.amslTerrainHeights(), hillHeights);
    QCOMPARE(ElevationTestService::requestCount(_server, movedToTileX, segmentTileY), 0);

    // The list may be empty for a while once the query goes out, so both conditions are needed:
    // being different from the old heights alone would also be true of an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(!segment.amslTerrainHeights().isEmpty() && segment.amslTerrainHeights() != hillHeights,
                             TavTestWaits::arrivalMs);
    QCOMPARE(ElevationTestService::requestCount(_server, movedToTileX, segmentTileY), 1);
    for (const QVariant& height : segment.amslTerrainHeights()) {
        QCOMPARE(height.toDouble(), static_cast<double>(plainHeight));
    }
}

void FlightPathSegmentTest::noQueryWithoutTheFlagOrAValidEnd()
{
    FlightPathSegment unflagged(FlightPathSegment::SegmentTypeGeneric, segmentPoint(10, unqueriedTileX), 50,
                                segmentPoint(80, unqueriedTileX), 50, false, nullptr);
    // A delay of 0 makes a wrongly scheduled query go out as early as possible, so it would show
    // within this test.
    unflagged.setTerrainQueryDelay(0);
    unflagged.setCoordinate1(segmentPoint(20, unqueriedTileX));
    // Altitudes of 50 m lie under the 100 m plain. If heights did reach one of these two segments,
    // it would report a collision as well.
    FlightPathSegment openEnded(FlightPathSegment::SegmentTypeGeneric, segmentPoint(10, unqueriedTileX), 50, QGeoCoordinate(),
                                50, true, nullptr);
    QCOMPARE(openEnded.totalDistance(), 0.0);

    // A segment that does ask is answered; the server saw only its request.
    FlightPathSegment flagged(FlightPathSegment::SegmentTypeGeneric, segmentPoint(10, unqueriedTileX), 150,
                              segmentPoint(80, unqueriedTileX), 150, true, nullptr);
    _waitForHeights(flagged);
    QTRY_VERIFY_WITH_TIMEOUT(!unflagged.terrainQueryScheduled(), TavTestWaits::arrivalMs);
    QCOMPARE(ElevationTestService::requestCount(_server, unqueriedTileX, segmentTileY), 1);
    QVERIFY(unflagged.amslTerrainHeights().isEmpty());
    QVERIFY(openEnded.amslTerrainHeights().isEmpty());
    QVERIFY(!unflagged.terrainCollision());
    QVERIFY(!openEnded.terrainCollision());
}

void FlightPathSegmentTest::qmlWritesOnlyStoreAndSignal()
{
    FlightPathSegment segment(FlightPathSegment::SegmentTypeGeneric, segmentPoint(10), 200, segmentPoint(80), 200, true, nullptr);
    _waitForHeights(segment);
    QVERIFY(segment.terrainCollision());
    const double totalDistance = segment.totalDistance();

    QSignalSpy altitudeSpy(&segment, &FlightPathSegment::coord2AMSLAltChanged);
    QSignalSpy coordinateSpy(&segment, &FlightPathSegment::coordinate1Changed);
    // Writing through the property differs from calling setCoord2AMSLAlt(): the same 1000 m clears
    // the collision there, but here the value is stored and signalled while the old collision
    // result stays.
    QVERIFY(segment.setProperty("coord2AMSLAlt", 1000.0));
    QVERIFY(segment.setProperty("coordinate1", QVariant::fromValue(segmentPoint(20))));
    // The second write carries the same point and must not signal again, which the count of 1
    // below confirms.
    QVERIFY(segment.setProperty("coordinate1", QVariant::fromValue(segmentPoint(20))));
    QCOMPARE(altitudeSpy.count(), 1);
    QCOMPARE(coordinateSpy.count(), 1);
    QCOMPARE(coordinateSpy.first().first().value<QGeoCoordinate>(), segmentPoint(20));
    QCOMPARE(segment.coord2AMSLAlt(), 1000.0);
    QVERIFY(segment.terrainCollision());
    QCOMPARE(segment.totalDistance(), totalDistance);
    QVERIFY(!segment.terrainQueryScheduled());

    QSignalSpy collisionSpy(&segment, &FlightPathSegment::terrainCollisionChanged);
    QVERIFY(segment.setProperty("terrainCollision", false));
    QCOMPARE(collisionSpy.count(), 1);
    // setProperty() returns false for a property that cannot be written: the type is fixed when
    // the segment is constructed.
    QVERIFY(!segment.setProperty("segmentType", FlightPathSegment::SegmentTypeLand));
}

void FlightPathSegmentTest::settersSignalOnlyChanges()
{
    FlightPathSegment segment(FlightPathSegment::SegmentTypeGeneric, segmentPoint(10), 150, segmentPoint(80), 150, false, nullptr);
    QSignalSpy coordinateSpy(&segment, &FlightPathSegment::coordinate1Changed);
    QSignalSpy altitudeSpy(&segment, &FlightPathSegment::coord2AMSLAltChanged);
    QSignalSpy visualSpy(&segment, &FlightPathSegment::specialVisualChanged);

    segment.setCoordinate1(segmentPoint(10));
    // Near 150 neighbouring doubles are about 3e-14 apart, so this really is another number; the
    // setter has to treat such a rounding difference as no change.
    segment.setCoord2AMSLAlt(150 + 1e-13);
    segment.setSpecialVisual(false);
    QCOMPARE(coordinateSpy.count() + altitudeSpy.count() + visualSpy.count(), 0);

    segment.setCoord2AMSLAlt(segmentNaN);
    // NaN is unequal to itself, so a plain comparison would signal on each call. The setter must
    // recognise that the altitude was already unset, which gives one signal for the two calls.
    segment.setCoord2AMSLAlt(segmentNaN);
    segment.setSpecialVisual(true);
    QCOMPARE(altitudeSpy.count(), 1);
    QCOMPARE(visualSpy.count(), 1);
    QVERIFY(!segment.terrainCollision());
}

TAV_REGISTER_APP_TEST(FlightPathSegmentTest)
#include "FlightPathSegmentTest.moc"
