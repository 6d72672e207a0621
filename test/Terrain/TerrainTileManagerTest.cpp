/*
 * Drives the tile manager, mostly through offline queries, and checks the answers, their order and
 * the number of downloads. A test usually prepares a tile on the local server or in the tile
 * database, asks for cells in it, lets the event loop run until a signal spy has the answer, and
 * compares that with the numbered heights. The manager and the map engine are shared instances, so
 * loaded tiles, the internet state and the time-out outlast a test. That is why tests use separate
 * tile columns and why cleanup() resets the two settings.
 */
#include "TerrainTileManager.h"

#include "ElevationTestService.h"
#include "TavMapEngine.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TerrainTile.h"
#include "TerrainOfflineAirMapQuery.h"
#include "TestHttpServer.h"
#include "UrlFactory.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace ElevationTestService;
using namespace ElevationTestTiles;

namespace {

// Each test asks in tiles of its own: tiles stay in memory for the whole run.
// Tile column x lies at longitude x / 100 - 180, row y at latitude y / 100 - 90.
constexpr int tileManagerBaseY = 13700; // 47.00 N

// Passed through the test data as an int and cast back in the test, so the enum needs no meta type
// of its own.
enum class QueryKind { Coordinates, Path, Carpet };

// Builds the expected answer for a list of (row, column) cells. The order of the cells is kept,
// because answers are compared element by element with the coordinates as they were asked.
QList<double> numberedHeights(const QList<QPair<int, int>>& cells)
{
    QList<double> heights;
    for (const auto& cell : cells) {
        heights.append(numberedHeight(cell.first, cell.second));
    }
    return heights;
}

} // namespace

// The keeper of elevation tiles against an elevation service on 127.0.0.1
// and a real tile database.
class TerrainTileManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void productionTimeOut();
    void tileHash_data();
    void tileHash();
    void pathQueryToCoords_data();
    void pathQueryToCoords();
    void emptyListGetsNoAnswer();
    void tileComesFromTheNetworkThenFromMemory();
    void tileComesFromTheDatabaseFirst();
    void missingTilesAreFetchedOneAfterAnother();
    void pathAcrossThreeTiles();
    void failedTileFailsEveryQueuedRequest_data();
    void failedTileFailsEveryQueuedRequest();
    void unusableStoredTileFailsOnlyItsRequests();
    void heightOutsideStoredTileFailsTheRequest();
    void destroyedQueryIsNeverAnswered();
    void directLookupStartsOneDownloadAtATime();
    void answerFromMemoryComesAfterTheCall_data();
    void answerFromMemoryComesAfterTheCall();
    void askingAgainFromTheAnswerDoesNotNest();
    void answersKeepTheOrderOfTheQuestions();
    void unusableTileKeepsTheOrderOfTheQuestions();
    void coordinateOnATileEdgeHasAHeight_data();
    void coordinateOnATileEdgeHasAHeight();

private:
    // Its request log grows over the whole class. Tests therefore count the requests for their own
    // tile, or compare with a count taken before they ask.
    TestHttpServer _server;
};

void TerrainTileManagerTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
}

void TerrainTileManagerTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

// QtTest calls this after every test function and data row, also when a check has ended the test
// early. A shortened time-out or a lost internet connection therefore cannot leak into the next
// test.
void TerrainTileManagerTest::cleanup()
{
    TavMapEngine::instance()->_internetStatus(true);
    TerrainTileManager::instance()->tileTimeoutMs = QGeoTiledMapReplyTav::defaultNetworkTimeoutMs;
}

void TerrainTileManagerTest::productionTimeOut()
{
    // As the first test slot, this reads the time-out before cleanup() of this class has written
    // to it, so it sees the value the manager starts with.
    QCOMPARE(TerrainTileManager::instance()->tileTimeoutMs, 10000);
    QCOMPARE(TerrainTileManager::maxPathSampleSpacingMetres, 30.0);
}

void TerrainTileManagerTest::tileHash_data()
{
    QTest::addColumn<QGeoCoordinate>("coordinate");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // Shifting by 180 and 90 degrees keeps the numbers positive in the west and south: (-70.6553 +
    // 180) / 0.01 = 10934.47 gives column 10934, and (-33.8615 + 90) / 0.01 = 5613.85 gives row
    // 5613. The fraction is cut off, not rounded.
    QTest::newRow("south west") << QGeoCoordinate(-33.8615, -70.6553) << 10934 << 5613;
    QTest::newRow("north east") << QGeoCoordinate(47.3977, 8.5456) << 18854 << 13739;
}

void TerrainTileManagerTest::tileHash()
{
    QFETCH(QGeoCoordinate, coordinate);
    QFETCH(int, x);
    QFETCH(int, y);
    const QString hash = TerrainTileManager::_getTileHash(coordinate);
    // The key has a fixed layout padded with zeros: ten digits for the map id, eight for the
    // column, eight for the row and three for the closing 1. Tests that store tiles themselves
    // depend on the manager looking them up under the same key.
    QCOMPARE(hash, QString::asprintf("%010d%08d%08d%03d", UrlFactory::mapIdFromType(QStringLiteral("Copernicus Elevation")),
                                     x, y, 1));
}

void TerrainTileManagerTest::pathQueryToCoords_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<double>("spacing");
    // A path is cut into the fewest equal pieces of at most 30 m, and has one point more than
    // pieces. 31 m needs two pieces of 15.5 m and so three points; 100 m needs four pieces of 25 m
    // and so five points. A path without length keeps both its end points.
    QTest::newRow("0 m") << 0.0 << 2 << 0.0;
    QTest::newRow("29 m") << 29.0 << 2 << 29.0;
    QTest::newRow("31 m") << 31.0 << 3 << 15.5;
    QTest::newRow("100 m") << 100.0 << 5 << 25.0;
}

void TerrainTileManagerTest::pathQueryToCoords()
{
    QFETCH(double, length);
    QFETCH(int, pointCount);
    QFETCH(double, spacing);
    const QGeoCoordinate from(47.3977, 8.5456);
    const QGeoCoordinate to = from.atDistanceAndAzimuth(length, 45.0);
    // -1 is no possible spacing, so a call that left these untouched would fail even in the row
    // that expects 0.
    double distanceBetween = -1;
    double finalDistanceBetween = -1;
    const QList<QGeoCoordinate> points =
        TerrainTileManager::pathQueryToCoords(from, to, distanceBetween, finalDistanceBetween);
    QCOMPARE(points.count(), pointCount);
    QCOMPARE(points.first(), from);
    QCOMPARE(points.last(), to);
    // The end point is computed from a distance and then measured back, which costs some rounding;
    // a centimetre of tolerance absorbs it.
    QVERIFY2(std::fabs(distanceBetween - spacing) < 0.01, qPrintable(QString::number(distanceBetween)));
    QVERIFY2(std::fabs(finalDistanceBetween - spacing) < 0.01, qPrintable(QString::number(finalDistanceBetween)));
    for (int i = 1; i < points.count(); ++i) {
        QVERIFY(points[i - 1].distanceTo(points[i]) <= TerrainTileManager::maxPathSampleSpacingMetres);
    }
}

void TerrainTileManagerTest::emptyListGetsNoAnswer()
{
    TerrainOfflineAirMapQuery query;
    QSignalSpy answers(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    // Earlier tests may have left requests in the log, so only the increase counts.
    const int requestsBefore = _server.requests().count();
    // The empty list is tried by both ways in: through the query object and directly at the
    // manager.
    query.requestCoordinateHeights({});
    TerrainTileManager::instance()->addCoordinateQuery(&query, {});
    // A later question is answered: the empty ones left nothing behind.
    const int x = 18800;
    serve(_server, x, tileManagerBaseY);
    query.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 0, 0)});
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    // An answer to one of the empty lists would have raised this count above one.
    QCOMPARE(answers.count(), 1);
    QCOMPARE(_server.requests().count(), requestsBefore + 1);
}

void TerrainTileManagerTest::tileComesFromTheNetworkThenFromMemory()
{
    const int x = 18801;
    serve(_server, x, tileManagerBaseY);
    TerrainOfflineAirMapQuery query;
    QSignalSpy answers(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    // Two cells of one tile cost a single download, and their heights come back in the order
    // asked.
    query.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 3, 4), cellCentre(x, tileManagerBaseY, 99, 0)});
    // Nothing has arrived yet: the answer needs the event loop, which first runs in the wait
    // below.
    QCOMPARE(answers.count(), 0);
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.first().at(0).toBool(), true);
    QCOMPARE(answers.first().at(1).value<QList<double>>(), numberedHeights({{3, 4}, {99, 0}}));

    // From memory: without a request.
    query.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 50, 51)});
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.count(), 2);
    QCOMPARE(answers.last().at(1).value<QList<double>>(), numberedHeights({{50, 51}}));
    // Still the one request from the first question, so the second was served without the network.
    QCOMPARE(requestCount(_server, x, tileManagerBaseY), 1);
}

void TerrainTileManagerTest::tileComesFromTheDatabaseFirst()
{
    const int x = 18802;
    // The stored tile follows a formula of its own, so cell (7, 8) holds 1000 + 7 + 8 = 1015. The
    // server is given no tile for this column, and the request count at the end shows that it was
    // not asked.
    store(x, tileManagerBaseY, [](int row, int column) { return 1000 + row + column; });
    TerrainOfflineAirMapQuery query;
    QSignalSpy answers(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    query.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 7, 8)});
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.first().at(0).toBool(), true);
    QCOMPARE(answers.first().at(1).value<QList<double>>(), (QList<double>{1015}));
    QCOMPARE(requestCount(_server, x, tileManagerBaseY), 0);
}

// The retry goes newest first: the second request starts the second
// download before the first request is answered from the first tile.
void TerrainTileManagerTest::missingTilesAreFetchedOneAfterAnother()
{
    const int first = 18803;
    const int second = 18804;
    serve(_server, first, tileManagerBaseY);
    serve(_server, second, tileManagerBaseY);
    TerrainOfflineAirMapQuery firstQuery;
    TerrainOfflineAirMapQuery secondQuery;
    QSignalSpy firstAnswers(&firstQuery, &TerrainQueryInterface::coordinateHeightsReceived);
    QSignalSpy secondAnswers(&secondQuery, &TerrainQueryInterface::coordinateHeightsReceived);
    // -1 stands for no answer so far, so the later comparison with 0 cannot pass unless the
    // handler has run.
    int secondTileRequestsAtFirstAnswer = -1;
    // The count is taken inside the handler, at the moment of the first answer; after the wait
    // returns, further events may already have changed it.
    connect(&firstQuery, &TerrainQueryInterface::coordinateHeightsReceived, this,
            [&] { secondTileRequestsAtFirstAnswer = requestCount(_server, second, tileManagerBaseY); });

    firstQuery.requestCoordinateHeights({cellCentre(first, tileManagerBaseY, 1, 1)});
    secondQuery.requestCoordinateHeights({cellCentre(second, tileManagerBaseY, 2, 2)});
    QVERIFY(firstAnswers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(secondAnswers.count(), 0);
    QCOMPARE(secondTileRequestsAtFirstAnswer, 0);
    QCOMPARE(firstAnswers.first().at(1).value<QList<double>>(), numberedHeights({{1, 1}}));
    QVERIFY(secondAnswers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(secondAnswers.first().at(1).value<QList<double>>(), numberedHeights({{2, 2}}));
    QCOMPARE(requestCount(_server, first, tileManagerBaseY), 1);
    QCOMPARE(requestCount(_server, second, tileManagerBaseY), 1);
}

void TerrainTileManagerTest::pathAcrossThreeTiles()
{
    const int west = 18805;
    for (int x = west; x < west + 3; ++x) {
        serve(_server, x, tileManagerBaseY);
    }
    // The path runs from the first cell of the western tile to the last cell of the third, a good
    // 2 km, so its samples fall in all three tiles.
    const QGeoCoordinate from = cellCentre(west, tileManagerBaseY, 10, 0);
    const QGeoCoordinate to = cellCentre(west + 2, tileManagerBaseY, 10, 99);
    TerrainOfflineAirMapQuery query;
    QSignalSpy answers(&query, &TerrainQueryInterface::pathHeightsReceived);
    const int requestsBefore = _server.requests().count();
    query.requestPathHeights(from, to);
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    // The path is answered once as a whole, not once for each tile that arrives.
    QCOMPARE(answers.count(), 1);

    double distanceBetween = 0;
    double finalDistanceBetween = 0;
    const int pointCount = TerrainTileManager::pathQueryToCoords(from, to, distanceBetween, finalDistanceBetween).count();
    const QList<QVariant> answer = answers.first();
    QCOMPARE(answer.at(0).toBool(), true);
    QCOMPARE(answer.at(1).toDouble(), distanceBetween);
    QCOMPARE(answer.at(2).toDouble(), finalDistanceBetween);
    const QList<double> heights = answer.at(3).value<QList<double>>();
    QCOMPARE(heights.count(), pointCount);
    QCOMPARE(heights.first(), double(numberedHeight(10, 0)));
    QCOMPARE(heights.last(), double(numberedHeight(10, 99)));

    // One tile after the other, west to east.
    const QList<TestHttpServer::Request> requests = _server.requests().mid(requestsBefore);
    // The log is cut at the count taken before the question, so requests of earlier tests do not
    // disturb the indices.
    QCOMPARE(requests.count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(requests[i].target, target(west + i, tileManagerBaseY));
    }
}

void TerrainTileManagerTest::failedTileFailsEveryQueuedRequest_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("internet");
    // Columns go up in steps of two because each row also uses x + 1 for the path request. The
    // rows cover different places of failure: an HTTP error status, a reply that arrives but holds
    // no tile, a server that stays silent, and a missing connection.
    QTest::newRow("server error") << 18810 << 500 << QByteArray("boom") << true << true;
    QTest::newRow("not found") << 18812 << 404 << QByteArray() << true << true;
    QTest::newRow("unusable reply") << 18814 << 200 << QByteArray("{\"status\":\"error\"}") << true << true;
    QTest::newRow("time-out") << 18816 << 200 << QByteArray() << false << true;
    QTest::newRow("no internet") << 18818 << 200 << QByteArray() << true << false;
}

void TerrainTileManagerTest::failedTileFailsEveryQueuedRequest()
{
    QFETCH(int, x);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, answer);
    QFETCH(bool, internet);
    TestHttpServer::Response response;
    response.status = status;
    response.body = body;
    response.answer = answer;
    _server.setResponse(target(x, tileManagerBaseY), response);
    TavMapEngine::instance()->_internetStatus(internet);
    // Lets the row with the silent server fail after 200 ms instead of the usual 10 seconds;
    // cleanup() puts the default back.
    TerrainTileManager::instance()->tileTimeoutMs = 200;

    // The path waits behind the download of the coordinate request's tile,
    // for a tile of its own.
    TerrainOfflineAirMapQuery coordinateQuery;
    TerrainOfflineAirMapQuery pathQuery;
    QSignalSpy coordinateAnswers(&coordinateQuery, &TerrainQueryInterface::coordinateHeightsReceived);
    QSignalSpy pathAnswers(&pathQuery, &TerrainQueryInterface::pathHeightsReceived);
    const QGeoCoordinate from = cellCentre(x + 1, tileManagerBaseY, 0, 0);
    const QGeoCoordinate to = cellCentre(x + 1, tileManagerBaseY, 0, 10);
    // The order matters: the coordinate request starts the download, and the path request has to
    // find it running in order to queue behind it.
    coordinateQuery.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 0, 0)});
    pathQuery.requestPathHeights(from, to);
    QVERIFY(coordinateAnswers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(coordinateAnswers.count(), 1);
    QCOMPARE(coordinateAnswers.first().at(0).toBool(), false);
    QCOMPARE(coordinateAnswers.first().at(1).value<QList<double>>(), QList<double>());
    // No separate wait for the path: the failed download answers the whole queue, including
    // requests for other tiles, so this answer is already there.
    QCOMPARE(pathAnswers.count(), 1);
    double distanceBetween = 0;
    double finalDistanceBetween = 0;
    TerrainTileManager::pathQueryToCoords(from, to, distanceBetween, finalDistanceBetween);
    // A failed path answer has no heights but still carries the spacing, which depends on the end
    // points alone.
    QCOMPARE(pathAnswers.first().at(0).toBool(), false);
    QCOMPARE(pathAnswers.first().at(1).toDouble(), distanceBetween);
    QCOMPARE(pathAnswers.first().at(2).toDouble(), finalDistanceBetween);
    QCOMPARE(pathAnswers.first().at(3).value<QList<double>>(), QList<double>());

    // Nothing stays stuck: the next request downloads again.
    TavMapEngine::instance()->_internetStatus(true);
    // Replaces the failing response for the same target, so the retry can succeed.
    serve(_server, x, tileManagerBaseY);
    coordinateQuery.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 5, 6)});
    QVERIFY(coordinateAnswers.wait(TavTestWaits::arrivalMs));
    // The spy still holds the failed answer, so the new one is the last.
    QCOMPARE(coordinateAnswers.last().at(0).toBool(), true);
    QCOMPARE(coordinateAnswers.last().at(1).value<QList<double>>(), numberedHeights({{5, 6}}));
}

// A stored tile that does not parse would come back from the database on
// every retry; it fails the requests that need it and no others.
void TerrainTileManagerTest::unusableStoredTileFailsOnlyItsRequests()
{
    const int broken = 18820;
    const int good = 18821;
    // The bytes go under the very key the manager looks up, so the database finds them and the
    // failure comes from parsing, not from a missing tile.
    TavMapEngine::instance()->saveTile(QStringLiteral("Copernicus Elevation"),
                                       UrlFactory::tileHash(QStringLiteral("Copernicus Elevation"), broken, tileManagerBaseY, 1),
                                       QByteArray("not a tile"), QStringLiteral("bin"));
    serve(_server, good, tileManagerBaseY);
    TerrainOfflineAirMapQuery brokenQuery;
    TerrainOfflineAirMapQuery goodQuery;
    QSignalSpy brokenAnswers(&brokenQuery, &TerrainQueryInterface::coordinateHeightsReceived);
    QSignalSpy goodAnswers(&goodQuery, &TerrainQueryInterface::coordinateHeightsReceived);
    brokenQuery.requestCoordinateHeights({cellCentre(broken, tileManagerBaseY, 0, 0)});
    goodQuery.requestCoordinateHeights({cellCentre(good, tileManagerBaseY, 0, 0)});
    QVERIFY(brokenAnswers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(brokenAnswers.first().at(0).toBool(), false);
    QVERIFY(goodAnswers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(goodAnswers.first().at(0).toBool(), true);
    // Checked again after the good tile has been fetched: the failed request has left the queue
    // and was not answered a second time.
    QCOMPARE(brokenAnswers.count(), 1);
    // An unusable stored tile is not replaced by a download; its requests simply fail.
    QCOMPARE(requestCount(_server, broken, tileManagerBaseY), 0);
}

void TerrainTileManagerTest::heightOutsideStoredTileFailsTheRequest()
{
    // The tile of column x stored under the key of column x + 1: its bounds
    // do not hold the coordinates it is asked for.
    const int x = 18822;
    TavMapEngine::instance()->saveTile(QStringLiteral("Copernicus Elevation"),
                                       UrlFactory::tileHash(QStringLiteral("Copernicus Elevation"), x + 1, tileManagerBaseY, 1),
                                       TerrainTile::serializeFromAirMapJson(reply(x, tileManagerBaseY)), QStringLiteral("bin"));
    TerrainOfflineAirMapQuery query;
    QSignalSpy coordinateAnswers(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    QSignalSpy pathAnswers(&query, &TerrainQueryInterface::pathHeightsReceived);
    query.requestCoordinateHeights({cellCentre(x + 1, tileManagerBaseY, 0, 0)});
    QVERIFY(coordinateAnswers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(coordinateAnswers.first().at(0).toBool(), false);
    QCOMPARE(coordinateAnswers.first().at(1).value<QList<double>>(), QList<double>());

    // Cells 0 and 1 are neighbours, about 7.6 m apart at this latitude. That gives the failed
    // answer a spacing above zero to report.
    query.requestPathHeights(cellCentre(x + 1, tileManagerBaseY, 0, 0), cellCentre(x + 1, tileManagerBaseY, 0, 1));
    QVERIFY(pathAnswers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(pathAnswers.count(), 1);
    QCOMPARE(pathAnswers.first().at(0).toBool(), false);
    QVERIFY(pathAnswers.first().at(1).toDouble() > 0);

    // Invalid coordinates have no tile at all.
    query.requestCoordinateHeights({QGeoCoordinate(95.0, 8.0)});
    QVERIFY(coordinateAnswers.wait(TavTestWaits::arrivalMs));
    // The spy has been collecting since the start of the test, so the invalid coordinate brings
    // the second answer.
    QCOMPARE(coordinateAnswers.count(), 2);
    QCOMPARE(coordinateAnswers.last().at(0).toBool(), false);
}

void TerrainTileManagerTest::destroyedQueryIsNeverAnswered()
{
    const int x = 18824;
    serve(_server, x, tileManagerBaseY);
    int destroyedQueryAnswers = 0;
    // Held by pointer so that the test chooses the moment of destruction.
    auto doomed = std::make_unique<TerrainOfflineAirMapQuery>();
    // The counter belongs to the test and outlives the query, so it can still be checked once the
    // query is gone.
    connect(doomed.get(), &TerrainQueryInterface::coordinateHeightsReceived, this, [&] { ++destroyedQueryAnswers; });
    doomed->requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 0, 0)});
    TerrainOfflineAirMapQuery survivor;
    QSignalSpy answers(&survivor, &TerrainQueryInterface::coordinateHeightsReceived);
    // Asked after the doomed query and for the same tile: when this answer arrives, the turn of
    // the destroyed query has already passed, and a count of zero is final.
    survivor.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 1, 1)});
    // The query goes while the download it started is still under way; the tile must nevertheless
    // arrive for the survivor.
    doomed.reset();
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.first().at(0).toBool(), true);
    QCOMPARE(destroyedQueryAnswers, 0);

    // The tile is in memory now: the answer is on its way in the event loop
    // when the query goes.
    doomed = std::make_unique<TerrainOfflineAirMapQuery>();
    connect(doomed.get(), &TerrainQueryInterface::coordinateHeightsReceived, this, [&] { ++destroyedQueryAnswers; });
    doomed->requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 2, 2)});
    // Queued behind the doomed answer again, so its arrival shows that the earlier one was dropped
    // and not merely late.
    survivor.requestCoordinateHeights({cellCentre(x, tileManagerBaseY, 3, 3)});
    doomed.reset();
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.last().at(1).value<QList<double>>(), numberedHeights({{3, 3}}));
    QCOMPARE(destroyedQueryAnswers, 0);
}

void TerrainTileManagerTest::directLookupStartsOneDownloadAtATime()
{
    const int first = 18826;
    const int second = 18827;
    serve(_server, first, tileManagerBaseY);
    serve(_server, second, tileManagerBaseY);
    TerrainTileManager* const manager = TerrainTileManager::instance();
    QList<double> heights;
    // Starts as true, so the false expected at the end must have been written by the manager.
    bool error = true;
    // A return value of false means that the heights are not available yet. The call does not
    // wait; it only sets the download going.
    QVERIFY(!manager->getAltitudesForCoordinates({cellCentre(first, tileManagerBaseY, 0, 0)}, heights, error));
    heights.clear();
    // Downloading: the second missing tile is not asked for.
    QVERIFY(!manager->getAltitudesForCoordinates({cellCentre(second, tileManagerBaseY, 0, 0)}, heights, error));
    // The request reaches the server only once the event loop runs, hence the repeated check.
    QTRY_COMPARE_WITH_TIMEOUT(requestCount(_server, first, tileManagerBaseY), 1, TavTestWaits::arrivalMs);

    const QList<QGeoCoordinate> inFirstTile{cellCentre(first, tileManagerBaseY, 9, 9), cellCentre(first, tileManagerBaseY, 0, 1)};
    // Every attempt is a complete lookup into an emptied list, so results of earlier attempts
    // cannot mix in. Between attempts the event loop runs and the download can finish.
    const auto lookUp = [&] {
        heights.clear();
        return manager->getAltitudesForCoordinates(inFirstTile, heights, error);
    };
    QTRY_VERIFY_WITH_TIMEOUT(lookUp(), TavTestWaits::arrivalMs);
    QCOMPARE(error, false);
    QCOMPARE(heights, numberedHeights({{9, 9}, {0, 1}}));
    // A direct lookup queues nothing. The second tile was turned down while the first was loading,
    // and nobody asks for it later unless the caller tries again.
    QCOMPARE(requestCount(_server, second, tileManagerBaseY), 0);
}

void TerrainTileManagerTest::answerFromMemoryComesAfterTheCall_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("success");
    QTest::newRow("coordinates") << int(QueryKind::Coordinates) << true;
    QTest::newRow("path") << int(QueryKind::Path) << true;
    // The tiles hold no carpets.
    QTest::newRow("carpet") << int(QueryKind::Carpet) << false;
}

// A handler must never run inside the call that asked: an asker that asks
// again from its handler would nest one call per answer.
void TerrainTileManagerTest::answerFromMemoryComesAfterTheCall()
{
    QFETCH(int, kind);
    QFETCH(bool, success);
    const int x = 18830;
    serve(_server, x, tileManagerBaseY);
    const QGeoCoordinate from = cellCentre(x, tileManagerBaseY, 20, 20);
    const QGeoCoordinate to = cellCentre(x, tileManagerBaseY, 20, 40);
    TerrainOfflineAirMapQuery loader;
    QSignalSpy loaded(&loader, &TerrainQueryInterface::coordinateHeightsReceived);
    // Brings the tile into memory, so that the question under test needs no download.
    loader.requestCoordinateHeights({from});
    // wait() reacts only to signals that come after it starts. The count is looked at first, so an
    // answer that is already there does not end in a time-out.
    QVERIFY(loaded.count() || loaded.wait(TavTestWaits::arrivalMs));

    TerrainOfflineAirMapQuery query;
    // Each kind answers by a signal of its own, so the spy is chosen in the switch. It is created
    // before the question is asked; otherwise an answer given inside the call would go unnoticed.
    std::unique_ptr<QSignalSpy> answers;
    switch (QueryKind(kind)) {
    case QueryKind::Coordinates:
        answers = std::make_unique<QSignalSpy>(&query, &TerrainQueryInterface::coordinateHeightsReceived);
        query.requestCoordinateHeights({from, to});
        break;
    case QueryKind::Path:
        answers = std::make_unique<QSignalSpy>(&query, &TerrainQueryInterface::pathHeightsReceived);
        query.requestPathHeights(from, to);
        break;
    case QueryKind::Carpet:
        answers = std::make_unique<QSignalSpy>(&query, &TerrainQueryInterface::carpetHeightsReceived);
        QTest::ignoreMessage(QtWarningMsg, "Carpet queries are currently not supported from offline air map data");
        query.requestCarpetHeights(from, to, false);
        break;
    }
    // This is the point of the test: an answer given inside the call would already have been
    // counted here.
    QCOMPARE(answers->count(), 0);
    QVERIFY(answers->wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers->count(), 1);
    QCOMPARE(answers->first().at(0).toBool(), success);
}

void TerrainTileManagerTest::askingAgainFromTheAnswerDoesNotNest()
{
    const int x = 18831;
    serve(_server, x, tileManagerBaseY);
    const QGeoCoordinate from = cellCentre(x, tileManagerBaseY, 30, 30);
    const QGeoCoordinate to = cellCentre(x, tileManagerBaseY, 30, 31);
    constexpr int chainLength = 200;
    TerrainOfflineAirMapQuery query;
    int answered = 0;
    int depth = 0;
    int deepest = 0;
    connect(&query, &TerrainQueryInterface::pathHeightsReceived, this, [&](bool success) {
        QVERIFY(success);
        // depth counts the handlers currently on the stack. An answer delivered inside
        // requestPathHeights would enter the handler again before the decrement and push deepest
        // to 2.
        ++depth;
        deepest = std::max(deepest, depth);
        // The first question comes from outside and the handler asks 199 more, so the chain stops
        // by itself at 200 answers.
        if (++answered < chainLength) {
            // The path is walked back and forth: after the first answer it goes from to to from,
            // after the second from from to to. Both ends lie in the loaded tile, so no step needs
            // the network.
            query.requestPathHeights(answered % 2 ? to : from, answered % 2 ? from : to);
        }
        --depth;
    });
    query.requestPathHeights(from, to);
    QTRY_COMPARE_WITH_TIMEOUT(answered, chainLength, TavTestWaits::arrivalMs);
    QCOMPARE(deepest, 1);
}

// The second question finds its tile in memory while the first still waits
// for its own: its answer must not overtake the first one.
void TerrainTileManagerTest::answersKeepTheOrderOfTheQuestions()
{
    const int inMemory = 18832;
    const int missing = 18833;
    serve(_server, inMemory, tileManagerBaseY);
    serve(_server, missing, tileManagerBaseY);
    TerrainOfflineAirMapQuery query;
    QSignalSpy answers(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    query.requestCoordinateHeights({cellCentre(inMemory, tileManagerBaseY, 0, 0)});
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    // Drops the answer that only loaded the tile, so indices 0 and 1 below belong to the two
    // questions under test.
    answers.clear();

    query.requestCoordinateHeights({cellCentre(missing, tileManagerBaseY, 1, 2)});
    query.requestCoordinateHeights({cellCentre(inMemory, tileManagerBaseY, 3, 4)});
    // A single wait() would return after the first answer, so the count is polled until both are
    // in.
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(answers[0].at(1).value<QList<double>>(), numberedHeights({{1, 2}}));
    QCOMPARE(answers[1].at(1).value<QList<double>>(), numberedHeights({{3, 4}}));
}

// The later question's tile is fetched first and does not parse, while the
// earlier question still waits for its own tile: the failure must not
// overtake the earlier answer.
void TerrainTileManagerTest::unusableTileKeepsTheOrderOfTheQuestions()
{
    const int first = 18834;
    const int waited = 18835;
    const int broken = 18836;
    serve(_server, first, tileManagerBaseY);
    serve(_server, waited, tileManagerBaseY);
    // Stored beforehand, so this tile comes from the database, while the tiles of the other two
    // questions have to be downloaded.
    TavMapEngine::instance()->saveTile(QStringLiteral("Copernicus Elevation"),
                                       UrlFactory::tileHash(QStringLiteral("Copernicus Elevation"), broken,
                                                            tileManagerBaseY, 1),
                                       QByteArray("not a tile"), QStringLiteral("bin"));
    // Another query's download holds the line while both questions queue.
    TerrainOfflineAirMapQuery other;
    QSignalSpy otherAnswers(&other, &TerrainQueryInterface::coordinateHeightsReceived);
    other.requestCoordinateHeights({cellCentre(first, tileManagerBaseY, 0, 0)});
    TerrainOfflineAirMapQuery query;
    QSignalSpy answers(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    query.requestCoordinateHeights({cellCentre(waited, tileManagerBaseY, 1, 2)});
    query.requestCoordinateHeights({cellCentre(broken, tileManagerBaseY, 3, 4)});
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(answers[0].at(0).toBool(), true);
    QCOMPARE(answers[0].at(1).value<QList<double>>(), numberedHeights({{1, 2}}));
    QCOMPARE(answers[1].at(0).toBool(), false);
    // The failure stays with the question that needed the broken tile; the other query is answered
    // exactly once as well.
    QCOMPARE(otherAnswers.count(), 1);
}

void TerrainTileManagerTest::coordinateOnATileEdgeHasAHeight_data()
{
    QTest::addColumn<QGeoCoordinate>("coordinate");
    QTest::addColumn<int>("x");
    // Longitude 180 would fall in column (180 + 180) / 0.01 = 36000, one past the last. The
    // expected tile is therefore 35999, and the expected cell its easternmost, 99.
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("row");
    // Rows count from the south and columns from the west, so the south-west corner is cell (0,
    // 0). Where only one axis lies on a line, the other is taken from a cell centre, so that a
    // failure points to a single edge.
    QTest::addColumn<int>("column");
    // The tile's south-west corner reads 47.30000000000001, 8.5 from its
    // grid number: a hair north of 47.3.
    QTest::newRow("corner on two lines") << QGeoCoordinate(47.3, 8.5) << 18850 << 13730 << 0 << 0;
    // (47.29 + 90) / 0.01 lands a hair below 13729.
    QTest::newRow("on a line of latitude") << QGeoCoordinate(47.29, cellCentre(18850, 13729, 0, 7).longitude())
                                           << 18850 << 13729 << 0 << 7;
    // The tile's west edge reads 8.52000000000001.
    QTest::newRow("on a line of longitude") << QGeoCoordinate(cellCentre(18852, 13729, 9, 0).latitude(), 8.52)
                                            << 18852 << 13729 << 9 << 0;
    // No tile lies east of the globe's last one: it holds the antimeridian.
    QTest::newRow("on the antimeridian") << QGeoCoordinate(cellCentre(35999, 13729, 9, 0).latitude(), 180.0)
                                         << 35999 << 13729 << 9 << 99;
}

// The tile a coordinate is looked up in and the cell found inside it agree,
// also on the lines between tiles.
void TerrainTileManagerTest::coordinateOnATileEdgeHasAHeight()
{
    QFETCH(QGeoCoordinate, coordinate);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, row);
    QFETCH(int, column);
    // Only the expected tile is prepared. A lookup that rounds into a neighbouring tile would ask
    // for another target and not get these heights.
    serve(_server, x, y);
    TerrainOfflineAirMapQuery query;
    QSignalSpy answers(&query, &TerrainQueryInterface::coordinateHeightsReceived);
    query.requestCoordinateHeights({coordinate});
    QVERIFY(answers.wait(TavTestWaits::arrivalMs));
    QCOMPARE(answers.first().at(0).toBool(), true);
    QCOMPARE(answers.first().at(1).value<QList<double>>(), numberedHeights({{row, column}}));
    // Together with the height, this shows that the tile was fetched under the expected column and
    // row, and fetched once.
    QCOMPARE(requestCount(_server, x, y), 1);
}

TAV_REGISTER_TEST(TerrainTileManagerTest)

#include "TerrainTileManagerTest.moc"
