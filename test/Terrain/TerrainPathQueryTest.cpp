/*
 * Runs path queries against a local elevation server and checks the record they deliver: heights,
 * spacing and the success flag. The server is started once and shared by the tests, so each test
 * and data row takes a tile column of its own. The expected spacing is worked out by
 * TerrainTileManager::pathQueryToCoords from the same end points.
 */
#include "TerrainPathQuery.h"

#include "ElevationTestService.h"
#include "TavMapEngine.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TerrainTileManager.h"
#include "TestHttpServer.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ElevationTestService;
using namespace ElevationTestTiles;

namespace {

constexpr int pathQueryBaseY = 13720; // 47.20 N

} // namespace

// Heights along a straight path, packed with their spacing, from an
// elevation service on 127.0.0.1.
class TerrainPathQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void answerCarriesHeightsAndSpacing_data();
    void answerCarriesHeightsAndSpacing();
    void recordTravelsThroughQueuedSignals();

private:
    TestHttpServer _server;
};

void TerrainPathQueryTest::initTestCase()
{
    // When this check fails, QtTest runs none of the test functions, so no test meets a missing
    // server.
    QVERIFY(ElevationTestService::start(_server));
}

void TerrainPathQueryTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

// Success and failure alike carry the spacing of the sampled path, and an
// auto-deleting query goes after either answer.
void TerrainPathQueryTest::answerCarriesHeightsAndSpacing_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("served");
    // The rows use different columns because a tile loaded by the first row stays in memory and
    // would let the second one succeed.
    QTest::newRow("success") << 18950 << true;
    QTest::newRow("failure") << 18951 << false;
}

void TerrainPathQueryTest::answerCarriesHeightsAndSpacing()
{
    QFETCH(int, x);
    QFETCH(bool, served);
    TestHttpServer::Response failure;
    failure.status = 500;
    if (served) {
        serve(_server, x, pathQueryBaseY);
    } else {
        _server.setResponse(target(x, pathQueryBaseY), failure);
    }
    // Cells 0 and 99 lie at opposite ends of the tile, roughly 750 m apart, so the 30 m limit
    // forces many samples between them.
    const QGeoCoordinate from = cellCentre(x, pathQueryBaseY, 20, 0);
    const QGeoCoordinate to = cellCentre(x, pathQueryBaseY, 20, 99);
    // The QPointer turns null once the query has deleted itself, which the last check waits for.
    QPointer<TerrainPathQuery> query = new TerrainPathQuery(true);
    QSignalSpy answers(query.data(), &TerrainPathQuery::terrainDataReceived);
    query->requestData(from, to);
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));

    double distanceBetween = 0;
    double finalDistanceBetween = 0;
    const int pointCount = TerrainTileManager::pathQueryToCoords(from, to, distanceBetween, finalDistanceBetween).count();
    const auto info = answers.first().at(1).value<TerrainPathQuery::PathHeightInfo_t>();
    QCOMPARE(answers.first().at(0).toBool(), served);
    QCOMPARE(info.distanceBetween, distanceBetween);
    QCOMPARE(info.finalDistanceBetween, finalDistanceBetween);
    if (served) {
        QCOMPARE(info.heights.count(), pointCount);
        QCOMPARE(info.heights.first(), double(numberedHeight(20, 0)));
        QCOMPARE(info.heights.last(), double(numberedHeight(20, 99)));
    } else {
        QCOMPARE(info.heights, QList<double>());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!query, TavTestWaits::arrivalMs);
}

void TerrainPathQueryTest::recordTravelsThroughQueuedSignals()
{
    const int x = 18952;
    serve(_server, x, pathQueryBaseY);
    TerrainPathQuery query(false);
    // A name that is not registered gives type id 0, which would not match. The queued connection
    // below needs the type's registration to copy the record.
    QCOMPARE(QMetaType::type("TerrainPathQuery::PathHeightInfo_t"), qMetaTypeId<TerrainPathQuery::PathHeightInfo_t>());
    TerrainPathQuery::PathHeightInfo_t received;
    connect(
        &query, &TerrainPathQuery::terrainDataReceived, this,
        [&received](bool, const TerrainPathQuery::PathHeightInfo_t& info) { received = info; }, Qt::QueuedConnection);
    QSignalSpy answers(&query, &TerrainPathQuery::terrainDataReceived);
    // Start and end coincide, yet a path of length zero still has two points, hence two heights.
    query.requestData(cellCentre(x, pathQueryBaseY, 0, 0), cellCentre(x, pathQueryBaseY, 0, 0));
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    // The spy may see the signal before the queued lambda has run, so this check keeps the event
    // loop going until the copy arrives.
    QTRY_COMPARE_WITH_TIMEOUT(received.heights, (QList<double>{0, 0}), TavTestWaits::arrivalMs);
    QCOMPARE(received.distanceBetween, 0.0);
}

TAV_REGISTER_TEST(TerrainPathQueryTest)

#include "TerrainPathQueryTest.moc"
