/*
 * Runs single elevation tile replies against a local HTTP server and the map engine's tile
 * database. Each test prepares the database or the server, creates a reply with _download() and
 * waits for terrainDone, which carries the tile bytes and a network error. _storedTile() then asks
 * the database what was kept. The server, the engine and its database are shared by the tests, so
 * each test or data row uses an x of its own, and cleanup() restores the internet state.
 */
#include "QGeoTiledMapReplyTav.h"

#include "ElevationTestService.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TerrainTile.h"
#include "TestHttpServer.h"
#include "UrlFactory.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ElevationTestService;
using namespace ElevationTestTiles;

namespace {

constexpr int baseY = 13740; // 47.40 N
const QString elevationType = QStringLiteral("Copernicus Elevation");

} // namespace

// One elevation tile as the terrain tile manager asks the map plugin for it:
// from the tile database or the elevation service on 127.0.0.1, stored after
// download.
class ElevationTileReplyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void productionTimeOut();
    void databaseComesFirst();
    void downloadIsConvertedAndStored();
    void failures_data();
    void failures();

private:
    std::unique_ptr<QGeoTiledMapReplyTav> _download(int x, int timeoutMs = QGeoTiledMapReplyTav::defaultNetworkTimeoutMs);
    QByteArray _storedTile(int x);

    TestHttpServer _server;
    QNetworkAccessManager _networkManager;
};

void ElevationTileReplyTest::initTestCase()
{
    // When this check fails QtTest skips the test functions, so none of them runs without its
    // server.
    QVERIFY(ElevationTestService::start(_server));
}

void ElevationTileReplyTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void ElevationTileReplyTest::cleanup()
{
    // The "no internet" row switches the shared engine offline. QtTest calls cleanup() even after
    // a failed check, so the next test does not inherit that state.
    TavMapEngine::instance()->_internetStatus(true);
}

std::unique_ptr<QGeoTiledMapReplyTav> ElevationTileReplyTest::_download(int x, int timeoutMs)
{
    const QNetworkRequest request =
        TavMapEngine::instance()->urlFactory()->getTileURL(elevationType, x, baseY, 1, &_networkManager);
    // Map id, zoom 1, x and baseY name the same tile as the hash in _storedTile(). If the two
    // drifted apart, the lookup would miss a tile that had been stored.
    const QGeoTileSpec spec(QStringLiteral("Tavrion"), UrlFactory::mapIdFromType(elevationType), 1, x, baseY, -1);
    auto download = std::make_unique<QGeoTiledMapReplyTav>(&_networkManager, request, spec, nullptr);
    // Set after construction, so it takes effect just because the reply reads it later, when the
    // network request is made.
    download->networkTimeoutMs = timeoutMs;
    return download;
}

// What the tile database holds under the tile's key; empty for nothing.
QByteArray ElevationTileReplyTest::_storedTile(int x)
{
    // The test never deletes the task: its destruction is the sign that the database has finished
    // with it, whether or not a tile was found.
    auto* task = new TavFetchTileTask(UrlFactory::tileHash(elevationType, x, baseY, 1));
    QByteArray stored;
    // The direct connection runs the lambda in the emitting thread during the emit, so the bytes
    // are copied before the task is destroyed. The receiver owns the tile and has to delete it.
    connect(task, &TavFetchTileTask::tileFetched, this, [&stored](TavCacheTile* tile) {
        stored = tile->image;
        delete tile;
    }, Qt::DirectConnection);
    // The spy must exist before the task is queued, or a quick answer could be missed and the wait
    // would run out.
    QSignalSpy done(task, &QObject::destroyed);
    TavMapEngine::instance()->queueTask(task);
    // A time-out gives a text of its own, because empty bytes mean "not stored" and would let
    // failures() pass without an answer from the database.
    return done.wait(TavTestWaits::arrivalMs) ? stored : QByteArray("no answer");
}

void ElevationTileReplyTest::productionTimeOut()
{
    // Pins the default that callers get; failures() passes 200 ms instead to keep its time-out row
    // short.
    QCOMPARE(QGeoTiledMapReplyTav::defaultNetworkTimeoutMs, 10000);
}

void ElevationTileReplyTest::databaseComesFirst()
{
    const int x = 18980;
    // The database holds 7 in each cell while the server offers the numbered heights, so the
    // answer tells which source was used.
    store(x, baseY, [](int, int) { return 7; });
    serve(_server, x, baseY);
    auto download = _download(x);
    QSignalSpy done(download.get(), &QGeoTiledMapReplyTav::terrainDone);
    // The spy is attached after construction, so a reply that reported from its constructor would
    // go unnoticed and the wait below would fail.
    QCOMPARE(done.count(), 0);
    QVERIFY(done.wait(TavTestWaits::arrivalMs));
    QCOMPARE(done.first().at(1).value<QNetworkReply::NetworkError>(), QNetworkReply::NoError);
    const TerrainTile tile(done.first().at(0).toByteArray());
    QCOMPARE(tile.elevation(cellCentre(x, baseY, 0, 0)), 7.0);
    QCOMPARE(requestCount(_server, x, baseY), 0);
}

void ElevationTileReplyTest::downloadIsConvertedAndStored()
{
    const int x = 18981;
    serve(_server, x, baseY);
    auto download = _download(x);
    QSignalSpy done(download.get(), &QGeoTiledMapReplyTav::terrainDone);
    QVERIFY(done.wait(TavTestWaits::arrivalMs));
    // The expected bytes come from converting the same JSON here. Both the signal and the database
    // must hold this converted form, not the raw reply.
    const QByteArray expected = TerrainTile::serializeFromAirMapJson(reply(x, baseY));
    QCOMPARE(done.first().at(0).toByteArray(), expected);
    QCOMPARE(done.first().at(1).value<QNetworkReply::NetworkError>(), QNetworkReply::NoError);
    QCOMPARE(requestCount(_server, x, baseY), 1);
    QCOMPARE(_storedTile(x), expected);
}

void ElevationTileReplyTest::failures_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("internet");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::newRow("server error") << 18982 << 500 << QByteArray("boom") << true << true
                                  << QNetworkReply::InternalServerError;
    // The transfer itself succeeded, so the error is NoError although the tile is useless. A
    // receiver must look at the bytes too, not at the error alone.
    QTest::newRow("unusable reply") << 18983 << 200 << QByteArray("{\"status\":\"error\"}") << true << true
                                    << QNetworkReply::NoError;
    QTest::newRow("time-out") << 18984 << 200 << QByteArray() << false << true
                              << QNetworkReply::OperationCanceledError;
    // The server would answer with 200 here; the request count of 0 shows that the reply did not
    // even ask.
    QTest::newRow("no internet") << 18985 << 200 << QByteArray() << true << false
                                 << QNetworkReply::NetworkSessionFailedError;
}

// Every failure ends in one report with empty bytes, and nothing is stored.
void ElevationTileReplyTest::failures()
{
    QFETCH(int, x);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, answer);
    QFETCH(bool, internet);
    QFETCH(QNetworkReply::NetworkError, error);
    TestHttpServer::Response response;
    response.status = status;
    response.body = body;
    response.answer = answer;
    _server.setResponse(target(x, baseY), response);
    // The state is set before the reply exists, so the offline row cannot slip a request out
    // first.
    TavMapEngine::instance()->_internetStatus(internet);
    auto download = _download(x, 200);
    QSignalSpy done(download.get(), &QGeoTiledMapReplyTav::terrainDone);
    QVERIFY(done.wait(TavTestWaits::arrivalMs));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toByteArray(), QByteArray());
    QCOMPARE(done.first().at(1).value<QNetworkReply::NetworkError>(), error);
    QCOMPARE(requestCount(_server, x, baseY), internet ? 1 : 0);
    QCOMPARE(_storedTile(x), QByteArray());
}

TAV_REGISTER_TEST(ElevationTileReplyTest)

#include "ElevationTileReplyTest.moc"
