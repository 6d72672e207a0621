/*
 * Runs tile set downloads from a local HTTP server into a tile cache on disk, and checks the
 * outcome from three sides: the set's own counters, the rows in the cache database and the
 * requests the server received. A test starts a cache fixture, in most cases with a provider host
 * pointed at the server, gives the server its answers and then creates a set, whose tiles still to
 * fetch are entries in TilesDownload. A finished download has moved those entries to Tiles and
 * SetTiles. The server must be up before the fixture is built, because the fixture's settings
 * carry its address. Stopping and starting the fixture stands for a restart of the program.
 */
#include "TavCachedTileSet.h"

#include "FileSizeLimit.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavReplySizeLimit.h"
#include "TavTestRegistry.h"
#include "TerrainTile.h"
#include "TestHttpServer.h"
#include "TileCacheFixture.h"
#include "UrlFactory.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// 20 by 15 Bing tiles at zoom 12, the corners at tile centres: 300 entries,
// a full batch and a short one.
constexpr double areaLeft = 8.13;
constexpr double areaTop = 47.01;
// At zoom 12 the world is 4096 tiles wide. Longitude 8.13 falls at column 2140.5 and 9.80 at
// 2159.5, so the area covers columns 2140 to 2159, which is 20. Corners at tile centres keep
// rounding from adding or dropping a column.
constexpr double areaRight = 9.80;
constexpr double areaBottom = 46.165;
constexpr int zoom = 12;
// Checked against the fixture's own tile list in downloadWithOneFailureThenResume, so a change to
// the corners or the zoom that alters the count shows up there first.
constexpr int areaTiles = 300;
// Loaded machines: generous, as only a failing test waits it out.
constexpr int downloadTimeoutMs = 60000;
// 3 by 3 tiles in the north-west corner of the area.
constexpr double cornerRight = 8.30;
constexpr double cornerBottom = 46.90;

// Gives an empty array when the resource can't be opened. An empty body would make later checks
// fail in confusing ways, which is why downloadWithOneFailureThenResume tests for it before
// serving anything.
QByteArray pngTile()
{
    QFile file(QStringLiteral(":/res/BingNoTileBytes.dat"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small terrain answer that converts. The statistics agree with the carpet: its rows are 0 1 2,
// 10 11 12 and 20 21 22, so the minimum is 0, the maximum 22 and the average 99 / 9 = 11. Keep
// them in step when changing the rows.
QByteArray elevationJson()
{
    QJsonArray carpet;
    for (int row = 0; row < 3; ++row) {
        carpet.append(QJsonArray{row * 10, row * 10 + 1, row * 10 + 2});
    }
    const QJsonObject reply{
        {"status", "success"},
        {"data", QJsonObject{{"bounds", QJsonObject{{"sw", QJsonArray{47.0, 8.0}}, {"ne", QJsonArray{47.01, 8.01}}}},
                             {"stats", QJsonObject{{"min", 0}, {"max", 22}, {"avg", 11}}},
                             {"carpet", carpet}}}};
    return QJsonDocument(reply).toJson();
}

// A set over the area's north-west corner that reaches east to right.
TavCachedTileSet* cornerSet(TileCacheFixture& f, const QString& name, double right)
{
    // The result is a bare pointer that the caller owns; the tests put it straight into a
    // unique_ptr. Left, top and bottom are fixed, so two sets made here with different right edges
    // overlap in the narrower one's columns.
    return f.createSet(name, areaLeft, areaTop, right, cornerBottom, zoom, zoom);
}

} // namespace

// Downloading a tile set's missing tiles from a tile server into the cache.
class TavCachedTileSetTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void storedSetCompletesAtOnce();
    void downloadWithOneFailureThenResume();
    void stoppedDownloadIssuesNothingMore_data();
    void stoppedDownloadIssuesNothingMore();
    void elevationSetStoresTerrainTiles_data();
    void elevationSetStoresTerrainTiles();
    void downloadIntoFullCache_data();
    void downloadIntoFullCache();
    void entryLeftBehindKeepsSetIncomplete();
    void overlappingSetsEachKeepTheirTiles();
    void resumeLinksStoredTilesAndFetchesTheRest();

private:
    // Serves an image for every tile of the area's north-west corner that
    // reaches east to right; returns how many.
    int _serveCorner(TileCacheFixture& f, double right);

    // Replaced by init, so request counts start from zero in each test. It outlives the fixture,
    // which is a local of the test and may still have requests open when it goes.
    std::unique_ptr<TestHttpServer> _server;
};

// Each entry of tiles pairs a tile's hash, first, with its path on the server, second. The fixture
// must have been built with the provider host set to _server, or the bodies are set for paths
// nobody asks for. The count returned lets a test confirm the size of the corner it relies on.
int TavCachedTileSetTest::_serveCorner(TileCacheFixture& f, double right)
{
    const auto tiles =
        f.tilePaths(QLatin1String(TileCacheFixture::mapType), zoom, areaLeft, areaTop, right, cornerBottom);
    const QByteArray png = pngTile();
    for (const auto& tile : tiles) {
        _server->setBody(tile.second, png);
    }
    return tiles.count();
}

// Qt Test calls this before each test function and again before each data row, so no answers or
// request counts carry over from one row to the next.
void TavCachedTileSetTest::init()
{
    _server = std::make_unique<TestHttpServer>();
    QVERIFY(_server->start());
}

void TavCachedTileSetTest::storedSetCompletesAtOnce()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    // At zoom 1 the world is 2 by 2 tiles, and the set's area below lies wholly in the north-west
    // one, tile 0, 0. Storing that tile first leaves the new set nothing to fetch. Its four bytes
    // are the total size checked at the end.
    f.save(0, 0, 1, "tile");
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Stored"), -179.0, 84.0, -170.0, 80.0, 1, 1));
    QVERIFY(set);
    QVERIFY(set->complete());
    QSignalSpy downloading(set.get(), &TavCachedTileSet::downloadingChanged);
    set->createDownloadTask();
    // A download with nothing to fetch still starts and reports itself as running; it ends later,
    // from the event loop. Code that waits for the end of a download can therefore treat a
    // complete set like any other.
    QVERIFY(set->downloading());
    QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
    QVERIFY(set->complete());
    QCOMPARE(set->totalTileCount(), 1u);
    QCOMPARE(set->totalTilesSize(), quint64(4));
    QCOMPARE(set->errorCount(), 0u);
    QCOMPARE(_server->requests().count(), 0);
}

void TavCachedTileSetTest::downloadWithOneFailureThenResume()
{
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    const auto tiles =
        f.tilePaths(QLatin1String(TileCacheFixture::mapType), zoom, areaLeft, areaTop, areaRight, areaBottom);
    QCOMPARE(tiles.count(), areaTiles);
    const QByteArray png = pngTile();
    QVERIFY(!png.isEmpty());
    // Starts at 1 to leave the first tile without a body, so that exactly one of the 300 requests
    // fails.
    for (int i = 1; i < tiles.count(); i++) {
        _server->setBody(tiles.at(i).second, png);
    }
    // The first tile's path answers 404 for now.
    std::unique_ptr<TavCachedTileSet> set(
        f.createSet(QStringLiteral("Alps"), areaLeft, areaTop, areaRight, areaBottom, zoom, zoom));
    QVERIFY(set);
    QCOMPARE(int(set->totalTileCount()), tiles.count());

    set->createDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
    QCOMPARE(set->errorCount(), 1u);
    QVERIFY(!set->complete());
    QCOMPARE(int(set->savedTileCount()), tiles.count() - 1);
    // One request per tile, the failed one included: a tile that fails is not asked for again
    // within the same download.
    QCOMPARE(_server->requests().count(), tiles.count());
    // The counts below are read straight from the database, so the cache work the download asked
    // for has to be finished. Running one more task through the cache waits for that; the other
    // tests do the same before they count rows.
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), tiles.count() - 1);
    // State 2 marks the entry that failed. Stored tiles leave the list, so the failed entry is
    // also the only one left, and it is what the resume picks up.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE state = 2")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 1);

    _server->setBody(tiles.at(0).second, png);
    set->resumeDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
    QCOMPARE(set->errorCount(), 0u);
    QVERIFY(set->complete());
    // Two requests for this path: the one that failed and the one from the resume.
    QCOMPARE(_server->requestCount(tiles.at(0).second), 2);
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1").arg(set->setID())),
             tiles.count());
}

void TavCachedTileSetTest::stoppedDownloadIssuesNothingMore_data()
{
    QTest::addColumn<bool>("destroySet");
    QTest::newRow("cancelled: entries pending again") << false;
    QTest::newRow("set destroyed: replies aborted first") << true;
}

// The server takes the requests and stays silent, so the download can be stopped at a known point.
// Twelve requests are then open, six of them sent and six waiting inside Qt for a free connection.
// Ending the sent ones frees their connections, and the waiting ones must not go out in their
// place; the unchanged request count shows that they did not.
void TavCachedTileSetTest::stoppedDownloadIssuesNothingMore()
{
    QFETCH(bool, destroySet);
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    const auto tiles =
        f.tilePaths(QLatin1String(TileCacheFixture::mapType), zoom, areaLeft, areaTop, areaRight, areaBottom);
    TestHttpServer::Response silent;
    silent.answer = false;
    for (const auto& tile : tiles) {
        _server->setResponse(tile.second, silent);
    }
    std::unique_ptr<TavCachedTileSet> set(
        f.createSet(QStringLiteral("Stopped"), areaLeft, areaTop, areaRight, areaBottom, zoom, zoom));
    QVERIFY(set);
    set->createDownloadTask();
    // Of the twelve requests in flight, Qt sends six at a time to one host.
    const int sent = 6;
    QTRY_COMPARE_WITH_TIMEOUT(_server->requests().count(), sent, downloadTimeoutMs);
    if (destroySet) {
        set.reset();
    } else {
        set->cancelDownloadTask();
        QVERIFY(!set->downloading());
    }
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(_server->requests().count(), sent);
    // Only the cancelled row still has a set to ask. There the 300 entries must be back in state
    // 0, those handed out to the download included, or a later resume would pass them over.
    if (set) {
        // Every entry is pending again and nothing was counted as failed.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE state = 0")), tiles.count());
        QCOMPARE(set->errorCount(), 0u);
    }
}

void TavCachedTileSetTest::elevationSetStoresTerrainTiles_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("stored");
    // The answer column is what the server sends for each tile, and stored says whether it should
    // end up in the cache.
    QTest::newRow("terrain json") << elevationJson() << true;
    QTest::newRow("json that does not convert") << QByteArray("{\"status\":\"error\"}") << false;
    // Valid terrain, padded past the ceiling every map reply has.
    QTest::newRow("answer past the reply ceiling")
        << elevationJson() + QByteArray(int(TavReplySizeLimit::defaultMaxBytes), ' ') << false;
}

// Elevation answers are converted before they are stored, so an answer can arrive in full and
// still count as an error. The padded row isolates the size ceiling: trailing spaces are valid in
// JSON, so the text would convert if its length were accepted.
void TavCachedTileSetTest::elevationSetStoresTerrainTiles()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, stored);
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Elevation"), _server->url(QString())}});
    QVERIFY(f.ready);
    const QString type = QStringLiteral("Copernicus Elevation");
    const int elevationZoom = 1;
    // Elevation tiles are small: a corner of the area is enough.
    const double right = areaLeft + 0.015;
    const double bottom = areaTop - 0.005;
    const auto tiles = f.tilePaths(type, elevationZoom, areaLeft, areaTop, right, bottom);
    QVERIFY(!tiles.isEmpty() && tiles.count() < 10);
    for (const auto& tile : tiles) {
        _server->setBody(tile.second, answer);
    }
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Terrain"), areaLeft, areaTop, right, bottom,
                                                      elevationZoom, elevationZoom, nullptr, type));
    QVERIFY(set);
    set->createDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
    QCOMPARE(set->complete(), stored);
    // Each tile gets the same answer, so they succeed or fail together: no errors, or as many as
    // there are tiles.
    QCOMPARE(set->errorCount(), stored ? 0u : quint32(tiles.count()));
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), stored ? tiles.count() : 0);
    if (stored) {
        // The size stored is that of the converted terrain data and not of the JSON received. One
        // row is enough to compare, as the tiles share one answer.
        QCOMPARE(f.scalar(QStringLiteral("SELECT size FROM Tiles")),
                 qint64(TerrainTile::serializeFromAirMapJson(answer).size()));
    }
}

void TavCachedTileSetTest::downloadIntoFullCache_data()
{
    // What the cache file may still grow by once the set and its list stand.
    QTest::addColumn<qint64>("room");
    QTest::newRow("disk fills part way") << qint64(64 * 1024);
    QTest::newRow("disk full from the start") << qint64(0);
}

// Fills the disk during a download, then gives the room back and resumes. What must hold
// throughout is that stored and listed tiles add up to the set: with 60 tiles and 20 stored, 40
// stay listed, and the resume makes exactly 40 requests. How many fit is left open, since that
// depends on how the database grows.
void TavCachedTileSetTest::downloadIntoFullCache()
{
    QFETCH(qint64, room);
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    // 10 by 6 tiles of the area: more than the room takes.
    const double right = 8.92;
    const double bottom = 46.71;
    const auto tiles = f.tilePaths(QLatin1String(TileCacheFixture::mapType), zoom, areaLeft, areaTop, right, bottom);
    QCOMPARE(tiles.count(), 60);
    // Half a database page each: the cache grows with every few tiles.
    const QByteArray png = pngTile().leftJustified(2000, 'p');
    // At 2000 bytes or more each, the 60 tiles need at least 120000 bytes, well over the 65536 of
    // the larger room, so neither row can store the whole set.
    for (const auto& tile : tiles) {
        _server->setBody(tile.second, png);
    }
    std::unique_ptr<TavCachedTileSet> set(
        f.createSet(QStringLiteral("Full"), areaLeft, areaTop, right, bottom, zoom, zoom));
    QVERIFY(set);
    QSignalSpy failed(set.get(), &TavCachedTileSet::downloadFailed);
    const QString setTiles = QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1").arg(set->setID());
    const QString listed = QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(set->setID());
    {
        // The size is read after createSet has written the set and its entries, so the room is
        // left for tiles alone. The limit lasts until the closing brace, which is why the download
        // and the task after it both belong inside the block.
        const FileSizeLimit limit(QFileInfo(f.databasePath()).size() + room);
        set->createDownloadTask();
        QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
        // The entries handed out are pending again before the limit goes.
        QVERIFY(f.run(new TavTestInternetTask));
    }
    QVERIFY(!set->complete());
    // Counted as saved is what the cache holds; every other tile is still
    // to fetch.
    const qint64 stored = f.scalar(setTiles);
    QVERIFY(stored < tiles.count());
    QCOMPARE(f.scalar(listed), tiles.count() - stored);
    QCOMPARE(qint64(set->savedTileCount()), stored);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), stored);
    // Many tiles may fail to be stored, but the user is told once per download.
    QCOMPARE(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    // The text compared stops at the opening bracket, so the detail that follows it may differ
    // between systems.
    QVERIFY2(message.startsWith(QStringLiteral("离线地图“Full”的下载已停止：瓦片无法存入离线地图缓存，磁盘已满或无法写入（")),
             qPrintable(message));

    // As the next run of the program loads it.
    set.reset();
    f.stop();
    QVERIFY(f.start());
    QList<TavCachedTileSet*> sets = f.fetchSets();
    // The default set comes first and the set made here last. takeLast hands that one to the
    // unique_ptr, and the remaining one is deleted on the next line.
    QCOMPARE(sets.count(), 2);
    set.reset(sets.takeLast());
    qDeleteAll(sets);
    QCOMPARE(set->name(), QStringLiteral("Full"));
    QVERIFY(!set->complete());
    QCOMPARE(qint64(set->savedTileCount()), stored);

    // With room again the rest comes, and only the rest.
    const int asked = _server->requests().count();
    set->resumeDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
    QVERIFY(set->complete());
    QCOMPARE(set->errorCount(), 0u);
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(f.scalar(setTiles), tiles.count());
    QCOMPARE(f.scalar(listed), 0);
    QCOMPARE(_server->requests().count() - asked, tiles.count() - int(stored));
}

void TavCachedTileSetTest::entryLeftBehindKeepsSetIncomplete()
{
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    const double right = 8.30;
    const double bottom = 46.90;
    const auto tiles = f.tilePaths(QLatin1String(TileCacheFixture::mapType), zoom, areaLeft, areaTop, right, bottom);
    QVERIFY(tiles.count() > 2);
    const QByteArray png = pngTile();
    for (const auto& tile : tiles) {
        _server->setBody(tile.second, png);
    }
    std::unique_ptr<TavCachedTileSet> set(
        f.createSet(QStringLiteral("Left"), areaLeft, areaTop, right, bottom, zoom, zoom));
    QVERIFY(set);
    // Handed out by a download that stopped on a full disk, where setting
    // it pending again failed too.
    f.scalar(QStringLiteral("UPDATE TilesDownload SET state = %1 WHERE hash = '%2'")
                 .arg(int(TavTile::TileDownloading))
                 .arg(tiles.at(0).first));

    // This download takes pending entries only, so the one marked as downloading is skipped: no
    // request, no error, and 8 of the 9 tiles saved. The set must judge itself by its tiles and
    // not by the absence of errors, or it would call itself complete here.
    set->createDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
    QCOMPARE(set->errorCount(), 0u);
    QCOMPARE(int(set->savedTileCount()), tiles.count() - 1);
    QCOMPARE(int(set->totalTileCount()), tiles.count());
    QVERIFY(!set->complete());

    // Resuming makes the entry left in the downloading state pending again, so the last tile is
    // fetched after all.
    set->resumeDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!set->downloading(), downloadTimeoutMs);
    QVERIFY(set->complete());
    QCOMPARE(int(set->savedTileCount()), tiles.count());
}

void TavCachedTileSetTest::overlappingSetsEachKeepTheirTiles()
{
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    QCOMPARE(_serveCorner(f, cornerRight), 9);
    // The second set is made while the first has listed its tiles and
    // stored none of them.
    std::unique_ptr<TavCachedTileSet> first(cornerSet(f, QStringLiteral("First"), cornerRight));
    std::unique_ptr<TavCachedTileSet> second(cornerSet(f, QStringLiteral("Second"), cornerRight));
    QVERIFY(first && second);
    QCOMPARE(second->totalTileCount(), 9u);
    QVERIFY(!second->complete());

    first->createDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!first->downloading(), downloadTimeoutMs);
    QVERIFY(first->complete());
    QCOMPARE(first->savedTileCount(), 9u);
    // The first set's tiles are the second's: its download asks for nothing.
    second->createDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!second->downloading(), downloadTimeoutMs);
    QVERIFY(second->complete());
    QCOMPARE(second->savedTileCount(), 9u);
    QCOMPARE(second->totalTileCount(), 9u);
    // Nine requests for two sets of nine tiles: the second download added none.
    QCOMPARE(_server->requests().count(), 9);
    // Kept because the set object is released before the restart, while the deletion further down
    // still needs its number.
    const quint64 firstId = first->setID();
    first.reset();
    second.reset();

    // As the next run of the program loads them: both whole.
    f.stop();
    QVERIFY(f.start());
    QList<TavCachedTileSet*> sets = f.fetchSets();
    QCOMPARE(sets.count(), 3);
    // Starts at 1 because the default set is at 0; the two sets made here follow it.
    for (int i = 1; i < sets.count(); i++) {
        QVERIFY2(sets.at(i)->complete(), qPrintable(sets.at(i)->name()));
        QCOMPARE(sets.at(i)->savedTileCount(), 9u);
        QCOMPARE(sets.at(i)->totalTileCount(), 9u);
    }
    qDeleteAll(sets);

    // Deleting the first set leaves the second whole, also at the next start.
    auto* remove = new TavDeleteTileSetTask(firstId);
    // The spy has to be connected before the task runs, as the signal is sent in the course of
    // run.
    QSignalSpy deleted(remove, &TavDeleteTileSetTask::tileSetDeleted);
    QVERIFY(f.run(remove));
    QCOMPARE(deleted.count(), 1);
    // The nine tiles belong to both sets, so deleting one set removes its links and leaves the
    // tiles the other still holds.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 9);
    f.stop();
    QVERIFY(f.start());
    sets = f.fetchSets();
    QCOMPARE(sets.count(), 2);
    QCOMPARE(sets.at(1)->name(), QStringLiteral("Second"));
    QVERIFY(sets.at(1)->complete());
    QCOMPARE(sets.at(1)->savedTileCount(), 9u);
    qDeleteAll(sets);
}

void TavCachedTileSetTest::resumeLinksStoredTilesAndFetchesTheRest()
{
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    // The second set reaches one column further east than the first.
    const double secondRight = cornerRight + 0.08;
    // Longitude 8.30 falls in column 2142 and 8.38 in column 2143, so the second set has four
    // columns of three rows, 12 tiles, and shares 9 of them with the first.
    QCOMPARE(_serveCorner(f, secondRight), 12);
    std::unique_ptr<TavCachedTileSet> first(cornerSet(f, QStringLiteral("First"), cornerRight));
    std::unique_ptr<TavCachedTileSet> second(cornerSet(f, QStringLiteral("Second"), secondRight));
    QVERIFY(first && second);
    // As an earlier version left a set made over another's listed tiles:
    // neither listed for it nor held by it.
    f.scalar(QStringLiteral("DELETE FROM TilesDownload WHERE setID = %1").arg(second->setID()));
    first->createDownloadTask();
    QTRY_VERIFY_WITH_TIMEOUT(!first->downloading(), downloadTimeoutMs);
    QVERIFY(first->complete());
    // A tile that arrives is linked to the sets that list it. The second set lists nothing, so the
    // first download leaves it without a single link.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1").arg(second->setID())), 0);

    const int asked = _server->requests().count();
    second->resumeDownloadTask();
    // Must hold directly after the call: the wait below would otherwise pass at once, before the
    // resume had done anything.
    QVERIFY(second->downloading());
    QTRY_VERIFY_WITH_TIMEOUT(!second->downloading(), downloadTimeoutMs);
    QVERIFY(second->complete());
    QCOMPARE(second->savedTileCount(), 12u);
    QCOMPARE(second->totalTileCount(), 12u);
    QCOMPARE(second->errorCount(), 0u);
    // Resuming goes over the set's area again, links the 9 tiles already stored and lists the
    // others, so only the extra column's 3 are requested.
    QCOMPARE(_server->requests().count() - asked, 3);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1").arg(second->setID())), 12);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
}

TAV_REGISTER_TEST(TavCachedTileSetTest)

#include "TavCachedTileSetTest.moc"
