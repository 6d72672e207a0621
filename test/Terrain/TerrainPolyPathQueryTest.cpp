/*
 * Sends polylines to a query that resolves them segment by segment, and checks that the caller
 * gets one answer for the whole line: a record for each segment on success, an empty list on
 * failure. The tiles come from a local server shared by the tests, whose request log shows the
 * order and number of downloads. Tests keep to tile columns of their own, since a tile loaded once
 * is answered from memory afterwards.
 */
#include "TerrainPolyPathQuery.h"

#include "ElevationTestService.h"
#include "TavMapEngine.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ElevationTestService;
using namespace ElevationTestTiles;

namespace {

// Row y starts at latitude y / 100 - 90, so 13730 / 100 - 90 = 47.30.
constexpr int polyPathQueryBaseY = 13730; // 47.30 N

using PathHeights = QList<TerrainPathQuery::PathHeightInfo_t>;

} // namespace

// Heights along a polyline, segment after segment, from an elevation
// service on 127.0.0.1.
class TerrainPolyPathQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void segmentsAreAskedOneAfterAnother();
    void failedSecondSegmentFailsThePolyline();
    void longPolylineFromMemoryCompletes();
    void tooFewVerticesFail_data();
    void tooFewVerticesFail();

private:
    TestHttpServer _server;
};

void TerrainPolyPathQueryTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
}

void TerrainPolyPathQueryTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

// Each segment lies in a tile of its own; the second tile is asked for only
// once the first segment has its heights.
void TerrainPolyPathQueryTest::segmentsAreAskedOneAfterAnother()
{
    const int west = 18960;
    serve(_server, west, polyPathQueryBaseY);
    serve(_server, west + 1, polyPathQueryBaseY);
    const QGeoCoordinate first = cellCentre(west, polyPathQueryBaseY, 30, 10);
    const QGeoCoordinate second = cellCentre(west, polyPathQueryBaseY, 30, 90);
    // The second segment starts in the tile already loaded and ends in its eastern neighbour, so
    // it needs just one new tile.
    const QGeoCoordinate third = cellCentre(west + 1, polyPathQueryBaseY, 30, 50);
    QPointer<TerrainPolyPathQuery> query = new TerrainPolyPathQuery(true);
    QSignalSpy answers(query.data(), &TerrainPolyPathQuery::terrainDataReceived);
    query->requestData({first, second, third});
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().at(0).toBool(), true);
    const auto segments = answers.first().at(1).value<PathHeights>();
    // Three vertices make two segments, and so two records.
    QCOMPARE(segments.count(), 2);
    QCOMPARE(segments[0].heights.first(), double(numberedHeight(30, 10)));
    QCOMPARE(segments[0].heights.last(), double(numberedHeight(30, 90)));
    // The inner vertex ends one record and starts the next.
    QCOMPARE(segments[1].heights.first(), segments[0].heights.last());
    QCOMPARE(segments[1].heights.last(), double(numberedHeight(30, 50)));
    QVERIFY(segments[0].distanceBetween > 0 && segments[0].distanceBetween <= 30.0);

    const QList<TestHttpServer::Request> requests = _server.requests();
    // The whole request log is compared, not just this test's share. The test therefore has to
    // stay ahead of the others that download; QtTest runs the slots in the order they are
    // declared.
    QCOMPARE(requests.count(), 2);
    QCOMPARE(requests[0].target, target(west, polyPathQueryBaseY));
    QCOMPARE(requests[1].target, target(west + 1, polyPathQueryBaseY));
    QTRY_VERIFY_WITH_TIMEOUT(!query, TavTestWaits::arrivalMs);
}

void TerrainPolyPathQueryTest::failedSecondSegmentFailsThePolyline()
{
    const int west = 18970;
    serve(_server, west, polyPathQueryBaseY);
    TestHttpServer::Response failure;
    failure.status = 500;
    _server.setResponse(target(west + 1, polyPathQueryBaseY), failure);
    QPointer<TerrainPolyPathQuery> query = new TerrainPolyPathQuery(true);
    QSignalSpy answers(query.data(), &TerrainPolyPathQuery::terrainDataReceived);
    // Four vertices make three segments. The second one ends in the failing tile; the third leads
    // back into the served one and must not bring a further answer.
    query->requestData({cellCentre(west, polyPathQueryBaseY, 0, 0), cellCentre(west, polyPathQueryBaseY, 0, 50),
                        cellCentre(west + 1, polyPathQueryBaseY, 0, 50), cellCentre(west, polyPathQueryBaseY, 0, 0)});
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().at(0).toBool(), false);
    // The first segment's tile is served, but its heights are not handed out with a failed answer.
    QCOMPARE(answers.first().at(1).value<PathHeights>().count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!query, TavTestWaits::arrivalMs);
    // Counted again after the query has gone, to catch a second answer sent between the failure
    // and the deletion.
    QCOMPARE(answers.count(), 1);
}

// A serpentine of thousands of short segments in one tile: every segment
// after the first is answered from memory, and each answer asks for the next
// segment. Answered inside the asking call, this nested once per segment and
// overflowed the stack.
void TerrainPolyPathQueryTest::longPolylineFromMemoryCompletes()
{
    const int x = 18980;
    serve(_server, x, polyPathQueryBaseY);
    constexpr int vertexCount = 10000;
    QList<QGeoCoordinate> vertices;
    for (int i = 0; i < vertexCount; ++i) {
        // Vertices come in pairs, one pair to a row: i = 0 and 1 give row 0 at columns 40 and 60,
        // i = 2 and 3 give row 1. At i = 200 the row wraps back to 0, so the line stays inside the
        // tile.
        vertices.append(cellCentre(x, polyPathQueryBaseY, (i / 2) % 100, i % 2 ? 60 : 40));
    }
    TerrainPolyPathQuery query(false);
    QSignalSpy answers(&query, &TerrainPolyPathQuery::terrainDataReceived);
    query.requestData(vertices);
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.first().at(0).toBool(), true);
    const auto segments = answers.first().at(1).value<PathHeights>();
    QCOMPARE(segments.count(), vertexCount - 1);
    // The last index is 9999: 9999 / 2 = 4999, and 4999 % 100 = 99, so the line ends in row 99.
    // The index is odd, which puts it in column 60.
    QCOMPARE(segments.last().heights.last(), double(numberedHeight(((vertexCount - 1) / 2) % 100, 60)));
    QCOMPARE(requestCount(_server, x, polyPathQueryBaseY), 1);
}

void TerrainPolyPathQueryTest::tooFewVerticesFail_data()
{
    QTest::addColumn<int>("vertexCount");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
}

void TerrainPolyPathQueryTest::tooFewVerticesFail()
{
    QFETCH(int, vertexCount);
    // mid(0, 0) leaves an empty list and mid(0, 1) the single vertex.
    const QList<QGeoCoordinate> vertices = QList<QGeoCoordinate>{QGeoCoordinate(47.3, 8.5)}.mid(0, vertexCount);
    TerrainPolyPathQuery query(false);
    QSignalSpy answers(&query, &TerrainPolyPathQuery::terrainDataReceived);
    query.requestData(vertices);
    // Even a question that cannot be worked on is answered from the event loop, not inside
    // requestData.
    QCOMPARE(answers.count(), 0);
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().at(0).toBool(), false);
    QCOMPARE(answers.first().at(1).value<PathHeights>().count(), 0);
}

TAV_REGISTER_TEST(TerrainPolyPathQueryTest)

#include "TerrainPolyPathQueryTest.moc"
