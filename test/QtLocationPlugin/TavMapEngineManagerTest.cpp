/*
 * Drives the offline-maps controller over a real tile database and compares what it shows with
 * what SQL finds in the tables. The tests build a TileCacheFixture first and a Manager over it
 * afterwards, then start work through the controller. Results come back as queued signals, so a
 * test waits with settle() or a timed retry before it reads them. Downloads fetch from a local
 * HTTP server that init() starts anew. The disk-full cases hold a FileSizeLimit only inside an
 * inner block, so that the checks after it run without the limit.
 */
#include "TavMapEngineManager.h"

#include "FileSizeLimit.h"
#include "QmlObjectListModel.h"
#include "TavCachedTileSet.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"
#include "TileCacheFixture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Tests that download this type point the Bing host setting at the local server.
const QString imageType = QLatin1String(TileCacheFixture::mapType);
const QString elevationType = QStringLiteral("Copernicus Elevation");

// A few Bing tiles at zoom 12 and a few elevation tiles.
constexpr double areaLeft = 8.13;
// Top is the larger latitude: the area runs from 47.01 down to 47.005. Calls take left, top,
// right, bottom in that order.
constexpr double areaTop = 47.01;
constexpr double areaRight = 8.145;
constexpr double areaBottom = 47.005;
constexpr int zoom = 12;
// The retry macros return as soon as their condition holds, so this long limit costs time only
// when a test fails.
constexpr int downloadTimeoutMs = 60000;

QByteArray pngTile()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The controller as the toolbox sets it up, over the fixture's engine.
struct Manager {
    // The reader has to be in place before setToolbox(), which already asks it for the disk
    // figures: totals() finds them set right after construction. An empty function leaves the
    // controller's own reader.
    explicit Manager(TavMapEngineManager::VolumeSpaceReader volume = {})
    {
        if (volume) {
            tool.volumeSpace = volume;
        }
        tool.setToolbox(nullptr);
    }

    // Returns the first listed set with that name, or null. Tests also use null as the sign that a
    // set is not listed yet or is gone again.
    TavCachedTileSet* set(const QString& name) const
    {
        for (int i = 0; i < tool.tileSets()->count(); i++) {
            auto* set = tool.tileSets()->value<TavCachedTileSet>(i);
            if (set->name() == name) {
                return set;
            }
        }
        return nullptr;
    }

    // Keeps the list's order, so comparing the result checks the sorting as well as the contents.
    QStringList names() const
    {
        QStringList names;
        for (int i = 0; i < tool.tileSets()->count(); i++) {
            names.append(tool.tileSets()->value<TavCachedTileSet>(i)->name());
        }
        return names;
    }

    TavMapEngineManager tool{nullptr, nullptr};
};

// Every task queued before has run and its queued signals have arrived.
bool settle(TileCacheFixture& f)
{
    // This task is a marker at the end of the queue. It covers only what was queued before the
    // call; work that an arriving signal queues in turn needs another settle() or a timed wait.
    return f.run(new TavTestInternetTask);
}

// The list is filled by signals after loadTileSets() has returned, so settle() has to follow
// before a test reads it.
bool load(TileCacheFixture& f, Manager& m)
{
    m.tool.loadTileSets();
    return settle(f);
}

} // namespace

// The offline-maps tool over a real tile database, with tiles downloaded
// from a server the test runs.
class TavMapEngineManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void estimate_data();
    void estimate();
    void startDownload_data();
    void startDownload();
    void downloadOnFullDiskIsTold();
    void listShowsSetsWithSelection();
    void rename_data();
    void rename();
    void uniqueName_data();
    void uniqueName();
    void deleteTileSet_data();
    void deleteTileSet();
    void taskErrors_data();
    void taskErrors();
    void totals_data();
    void totals();
    void exportAndImport();
    void exportOrImportNotStarted();
    void settingsInOwnGroup();
    void mapTypeLists();
    void cacheLimits();

private:
    // Downloads the test area's image tiles into a set named "Area".
    void _downloadArea(TileCacheFixture& f, Manager& m);

    // Replaced by init() before each test function and each data row, so bodies and request counts
    // never carry over.
    std::unique_ptr<TestHttpServer> _server;
};

void TavMapEngineManagerTest::init()
{
    _server = std::make_unique<TestHttpServer>();
    // A failure here makes Qt Test skip the test function, so no test runs without a server.
    QVERIFY(_server->start());
}

void TavMapEngineManagerTest::estimate_data()
{
    QTest::addColumn<double>("east");
    QTest::addColumn<int>("minZoom");
    QTest::addColumn<int>("maxZoom");
    QTest::addColumn<QString>("mapName");
    QTest::addColumn<bool>("elevation");
    // Image tiles only; estimate() adds the elevation share itself. The whole world has 8 by 8 =
    // 64 tiles at zoom 3 and 16 by 16 = 256 at zoom 4.
    QTest::addColumn<quint64>("imageTiles");

    QTest::newRow("world at zoom 3") << 179.99 << 3 << 3 << imageType << false << quint64(64);
    // Longitude 180 is the world's east edge: there is no ninth column.
    QTest::newRow("east edge at 180") << 180.0 << 3 << 3 << imageType << false << quint64(64);
    QTest::newRow("world with elevation") << 179.99 << 3 << 3 << imageType << true << quint64(64);
    QTest::newRow("zoom 3 and 4 summed") << 179.99 << 3 << 4 << imageType << false << quint64(64 + 256);
    // A minimum above the maximum leaves no zoom to sum, so both the count and the size must be
    // zero.
    QTest::newRow("empty zoom range") << 179.99 << 4 << 3 << imageType << false << quint64(0);
    // Elevation is on here: an unknown map name adds no image tiles, but the elevation tiles are
    // still counted, so the total is not zero.
    QTest::newRow("unregistered map name") << 179.99 << 3 << 3 << QStringLiteral("Nowhere Map") << true << quint64(0);
}

void TavMapEngineManagerTest::estimate()
{
    QFETCH(double, east);
    QFETCH(int, minZoom);
    QFETCH(int, maxZoom);
    QFETCH(QString, mapName);
    QFETCH(bool, elevation);
    QFETCH(quint64, imageTiles);

    TileCacheFixture f;
    QVERIFY(f.ready);
    Manager m;
    // Set before the spies are attached, so that the signals counted below come from
    // updateForCurrentView() alone.
    m.tool.setFetchElevation(elevation);
    QSignalSpy countSpy(&m.tool, &TavMapEngineManager::tileCountChanged);
    QSignalSpy sizeSpy(&m.tool, &TavMapEngineManager::tileSizeChanged);

    m.tool.updateForCurrentView(-180.0, 85.0, east, -85.0, minZoom, maxZoom, mapName);
    // One call gives one signal of each kind, also in the row that sums two zooms.
    QCOMPARE(countSpy.count(), 1);
    QCOMPARE(sizeSpy.count(), 1);
    // Elevation is counted at zoom 1 whatever range the view asks for, hence the fixed 1. The
    // check that follows keeps the elevation rows from passing with nothing to add.
    const TileRange elevationRange = f.engine->tileCountForArea(1, -180.0, 85.0, east, -85.0, elevationType);
    QVERIFY(elevationRange.tileCount > 0);
    const quint64 elevationTiles = elevation ? elevationRange.tileCount : 0;
    QCOMPARE(m.tool.tileCount(), imageTiles + elevationTiles);
    QCOMPARE(m.tool.tileCountStr(), TavMapEngine::locale().toString(imageTiles + elevationTiles));
    // Compares two truth values: the size is above zero exactly when there are tiles. The number
    // of bytes is not fixed here.
    QCOMPARE(m.tool.tileSize() > 0, imageTiles + elevationTiles > 0);
    QCOMPARE(m.tool.tileSizeStr(), TavMapEngine::byteSizeToString(m.tool.tileSize()));
}

void TavMapEngineManagerTest::startDownload_data()
{
    QTest::addColumn<QString>("mapType");
    QTest::addColumn<bool>("fetchElevation");
    // Expected names in list order; the companion is called after the main set with " Elevation"
    // added. The length also serves as the expected number of list signals and of stored sets.
    QTest::addColumn<QStringList>("sets");

    QTest::newRow("image set and elevation companion")
        << imageType << true << QStringList{QStringLiteral("Area"), QStringLiteral("Area Elevation")};
    QTest::newRow("image set alone") << imageType << false << QStringList{QStringLiteral("Area")};
    // The switch is on in this row too, which shows that the main set's own type decides whether a
    // companion is made.
    QTest::newRow("elevation type gets no companion") << elevationType << true << QStringList{QStringLiteral("Area")};
}

void TavMapEngineManagerTest::startDownload()
{
    QFETCH(QString, mapType);
    QFETCH(bool, fetchElevation);
    QFETCH(QStringList, sets);

    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())},
                        {QStringLiteral("MapProviderHosts/Elevation"), _server->url(QString())}});
    QVERIFY(f.ready);
    const auto imageTiles = f.tilePaths(imageType, zoom, areaLeft, areaTop, areaRight, areaBottom);
    // Zoom 1 is where the controller fetches elevation, although the view below asks for zoom 12.
    const auto elevationTiles = f.tilePaths(elevationType, 1, areaLeft, areaTop, areaRight, areaBottom);
    // With an empty list the loops below would check nothing and still pass.
    QVERIFY(!imageTiles.isEmpty() && !elevationTiles.isEmpty());
    const QByteArray png = pngTile();
    for (const auto& tile : imageTiles) {
        _server->setBody(tile.second, png);
    }
    // The elevation service answers nothing useful: the companion's download
    // is started and ends with its tiles failed.
    Manager m;
    m.tool.setFetchElevation(fetchElevation);
    QSignalSpy listSpy(&m.tool, &TavMapEngineManager::tileSetsChanged);

    m.tool.updateForCurrentView(areaLeft, areaTop, areaRight, areaBottom, zoom, zoom, mapType);
    m.tool.startDownload(QStringLiteral("Area"), mapType);
    // The sets reach the list only once their creation has been reported, so the names are polled
    // rather than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(m.names(), sets, downloadTimeoutMs);
    // One signal for each set added: 2 with a companion, 1 without.
    QCOMPARE(listSpy.count(), sets.count());
    // Waits for the downloads to stop, not for the sets to be complete, because the elevation
    // tiles fail and their set never becomes complete.
    for (int i = 0; i < m.tool.tileSets()->count(); i++) {
        QTRY_VERIFY_WITH_TIMEOUT(!m.tool.tileSets()->value<TavCachedTileSet>(i)->downloading(), downloadTimeoutMs);
    }

    TavCachedTileSet* area = m.set(QStringLiteral("Area"));
    QCOMPARE(area->mapTypeStr(), mapType);
    QCOMPARE(area->minZoom(), zoom);
    QCOMPARE(area->topleftLat(), areaTop);
    QCOMPARE(area->bottomRightLon(), areaRight);
    // Only image tiles have a body on the server, so only an image set can be complete with all
    // its tiles saved.
    if (mapType == imageType) {
        QVERIFY(area->complete());
        QCOMPARE(int(area->savedTileCount()), imageTiles.count());
    }
    TavCachedTileSet* companion = m.set(QStringLiteral("Area Elevation"));
    // Checks both directions: the companion is there in the row with two sets and absent in the
    // others.
    QCOMPARE(companion != nullptr, sets.count() == 2);
    if (companion) {
        QCOMPARE(companion->mapTypeStr(), elevationType);
        QCOMPARE(companion->minZoom(), 1);
        QCOMPARE(companion->maxZoom(), 1);
        // The total counts the tiles the set should hold, so it is right even though none of them
        // could be saved.
        QCOMPARE(int(companion->totalTileCount()), elevationTiles.count());
        QCOMPARE(companion->bottomRightLat(), areaBottom);
    }
    // Both downloads asked the server for every tile of their set; the
    // elevation tiles differ only in their query.
    const bool elevationAsked = mapType == elevationType || fetchElevation;
    // The elevation tiles share one path, so the count for the first one sums the requests for the
    // whole set.
    QCOMPARE(_server->requestCount(elevationTiles.first().second), elevationAsked ? elevationTiles.count() : 0);
    // Each image tile has a path of its own and is expected exactly once; a count of 2 would mean
    // a tile was fetched twice.
    for (const auto& tile : imageTiles) {
        QCOMPARE(_server->requestCount(tile.second), mapType == imageType ? 1 : 0);
    }
    QVERIFY(settle(f));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets WHERE defaultSet = 0")), sets.count());
    // Failed elevation tiles leave no rows, so the companion adds nothing to this count and the
    // elevation row expects zero.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), mapType == imageType ? imageTiles.count() : 0);
}

void TavMapEngineManagerTest::downloadOnFullDiskIsTold()
{
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    // Some 24 tiles of most of a database page each, more than the room.
    const double right = areaLeft + 0.5;
    const double bottom = areaTop - 0.2;
    const auto tiles = f.tilePaths(imageType, zoom, areaLeft, areaTop, right, bottom);
    // Even 21 tiles of 3000 bytes make 63000 bytes, far above the 16384 bytes of room granted
    // below, so the disk is sure to run full.
    QVERIFY(tiles.count() > 20);
    // The padding goes behind the PNG data, so the body still starts with a valid image while
    // taking up 3000 bytes.
    const QByteArray png = pngTile().leftJustified(3000, 'p');
    for (const auto& tile : tiles) {
        _server->setBody(tile.second, png);
    }
    Manager m;
    // Settling here means that no earlier task is still writing when the file's size is read for
    // the limit.
    QVERIFY(load(f, m));
    m.tool.setFetchElevation(false);
    QSignalSpy errorSpy(&m.tool, &TavMapEngineManager::errorMessageChanged);
    {
        // The limit is the present size plus 16 KiB: enough to create the set, too little for its
        // tiles.
        const FileSizeLimit full(QFileInfo(f.databasePath()).size() + 16 * 1024);
        m.tool.updateForCurrentView(areaLeft, areaTop, right, bottom, zoom, zoom, imageType);
        m.tool.startDownload(QStringLiteral("Area"), imageType);
        QTRY_VERIFY_WITH_TIMEOUT(m.set(QStringLiteral("Area")), downloadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m.set(QStringLiteral("Area"))->downloading(), downloadTimeoutMs);
        // Has to stay inside the block, so that saves still in the queue meet the full disk and
        // not the restored limit.
        QVERIFY(settle(f));
    }
    QVERIFY(!m.set(QStringLiteral("Area"))->complete());
    // The user is told once for the whole download, not once for each tile that finds no room.
    QCOMPARE(errorSpy.count(), 1);
    // Only the text up to the colon is compared; it says that the download of the offline map
    // "Area" has stopped.
    QVERIFY2(m.tool.errorMessage().startsWith(QStringLiteral("离线地图“Area”的下载已停止：")),
             qPrintable(m.tool.errorMessage()));
}

void TavMapEngineManagerTest::listShowsSetsWithSelection()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    // createSet() hands its object to the caller, while the set itself stays in the database. Beta
    // is created before Alpha so that the order checked below cannot come from the order of
    // creation.
    delete f.createSet(QStringLiteral("Beta"), 8.0, 47.1, 8.1, 47.0, 10, 10);
    delete f.createSet(QStringLiteral("Alpha"), 8.0, 47.1, 8.1, 47.0, 10, 10);
    Manager m;
    QVERIFY(load(f, m));
    // The default set comes first, the others follow by name.
    QCOMPARE(m.names(),
             (QStringList{QStringLiteral("Default Tile Set"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // The default set holds tiles of any map type.
    QCOMPARE(m.set(QStringLiteral("Default Tile Set"))->mapTypeStr(), QStringLiteral("Various"));
    QCOMPARE(m.set(QStringLiteral("Alpha"))->mapTypeStr(), imageType);

    QSignalSpy selectedSpy(&m.tool, &TavMapEngineManager::selectedCountChanged);
    m.tool.selectAll();
    QCOMPARE(m.tool.selectedCount(), 3);
    // selectAll() signals once for each set it selects: 3 here, and deselecting Alpha below makes
    // it 4.
    QCOMPARE(selectedSpy.count(), 3);
    m.set(QStringLiteral("Alpha"))->setSelected(false);
    QCOMPARE(m.tool.selectedCount(), 2);
    QCOMPARE(selectedSpy.count(), 4);
    m.tool.selectNone();
    QCOMPARE(m.tool.selectedCount(), 0);

    // A reload starts the list afresh.
    QSignalSpy listSpy(&m.tool, &TavMapEngineManager::tileSetsChanged);
    QVERIFY(load(f, m));
    QCOMPARE(m.tool.tileSets()->count(), 3);
    // One signal for each of the three sets added again, as in startDownload(), and one more for
    // the reload itself.
    QCOMPARE(listSpy.count(), 4);
}

void TavMapEngineManagerTest::rename_data()
{
    QTest::addColumn<QString>("newName");
    // The name shown at once.
    QTest::addColumn<QString>("expected");
    // What a file may grow to during the rename; below zero for no limit.
    QTest::addColumn<qint64>("limit");
    // The name the set keeps, shown and stored.
    QTest::addColumn<QString>("kept");
    // The start of the error message, or empty when no error may be shown.
    QTest::addColumn<QString>("message");

    QTest::newRow("free name") << QStringLiteral("Gamma") << QStringLiteral("Gamma") << qint64(-1)
                               << QStringLiteral("Gamma") << QString();
    QTest::newRow("name taken") << QStringLiteral("Beta") << QStringLiteral("Beta (1)") << qint64(-1)
                                << QStringLiteral("Beta (1)") << QString();
    // Both "Taken" and "Taken (1)" exist, so the numbering has to go on to 2.
    QTest::newRow("name and its first number taken") << QStringLiteral("Taken") << QStringLiteral("Taken (2)")
                                                     << qint64(-1) << QStringLiteral("Taken (2)") << QString();
    // A limit of 0 leaves the database no room to grow, so the rename cannot be stored. The list
    // shows "Gamma" at first and goes back to "Alpha" when the error arrives.
    QTest::newRow("disk full") << QStringLiteral("Gamma") << QStringLiteral("Gamma") << qint64(0)
                               << QStringLiteral("Alpha")
                               << QStringLiteral("Error in task: Database Error\nError description:\nError renaming "
                                                 "tile set: ");
}

void TavMapEngineManagerTest::rename()
{
    QFETCH(QString, newName);
    QFETCH(QString, expected);
    QFETCH(qint64, limit);
    QFETCH(QString, kept);
    QFETCH(QString, message);

    TileCacheFixture f;
    QVERIFY(f.ready);
    // Alpha is the set to rename; the others only occupy names that the rows run into.
    for (const char* name : {"Alpha", "Beta", "Taken", "Taken (1)"}) {
        delete f.createSet(QLatin1String(name), 8.0, 47.1, 8.1, 47.0, 10, 10);
    }
    Manager m;
    QVERIFY(load(f, m));
    TavCachedTileSet* alpha = m.set(QStringLiteral("Alpha"));
    QSignalSpy nameSpy(alpha, &TavCachedTileSet::nameChanged);

    {
        // Optional, because a limit may exist only in the rows that ask for one; it ends with the
        // block.
        std::optional<FileSizeLimit> full;
        if (limit >= 0) {
            full.emplace(limit);
        }
        m.tool.renameTileSet(alpha, newName);
        // No settle() comes before this check: the new name is shown within the call, before the
        // database has answered.
        QCOMPARE(alpha->name(), expected);
        QCOMPARE(nameSpy.count(), 1);
        // Runs the rename while the limit still holds; after the block it would succeed.
        QVERIFY(settle(f));
    }
    QCOMPARE(alpha->name(), kept);
    // Matching the ID as well ties the stored name to this very set, not to another one of the
    // same name.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets WHERE name = '%1' AND setID = %2")
                          .arg(kept)
                          .arg(alpha->setID())),
             1);
    QVERIFY2(message.isEmpty() ? m.tool.errorMessage().isEmpty() : m.tool.errorMessage().startsWith(message),
             qPrintable(m.tool.errorMessage()));
}

void TavMapEngineManagerTest::uniqueName_data()
{
    QTest::addColumn<QStringList>("names");
    // False leaves the list unloaded and thus empty, without even the default set.
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty list") << QStringList() << false << QStringLiteral("Tile Set 001");
    QTest::newRow("001 and 002 taken") << QStringList{QStringLiteral("Tile Set 001"), QStringLiteral("Tile Set 002")}
                                       << true << QStringLiteral("Tile Set 003");
    // The lowest free number is taken, not the highest plus one: with only 002 in use the answer
    // is 001.
    QTest::newRow("gap before 002") << QStringList{QStringLiteral("Tile Set 002")} << true
                                    << QStringLiteral("Tile Set 001");
}

void TavMapEngineManagerTest::uniqueName()
{
    QFETCH(QStringList, names);
    QFETCH(bool, loaded);
    QFETCH(QString, expected);

    TileCacheFixture f;
    QVERIFY(f.ready);
    for (const QString& name : names) {
        delete f.createSet(name, 8.0, 47.1, 8.1, 47.0, 10, 10);
    }
    Manager m;
    if (loaded) {
        QVERIFY(load(f, m));
    }
    QCOMPARE(m.tool.getUniqueName(), expected);
    // The name offered must be free in the list, and asking for it does not reserve it.
    QVERIFY(!m.tool.findName(expected));
    for (const QString& name : names) {
        QVERIFY(m.tool.findName(name));
    }
}

void TavMapEngineManagerTest::deleteTileSet_data()
{
    QTest::addColumn<QString>("victim");
    QTest::addColumn<QStringList>("remaining");
    // Tiles left of the three saved, one each in Alpha, Beta and the default set.
    QTest::addColumn<int>("tiles");
    // What a file may grow to while the set is deleted; below zero for no limit.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("message");

    QTest::newRow("one set") << QStringLiteral("Alpha")
                             << QStringList{QStringLiteral("Default Tile Set"), QStringLiteral("Beta")} << 2
                             << qint64(-1) << QString();
    // The default set stands for the whole database.
    QTest::newRow("default set resets the database")
        << QStringLiteral("Default Tile Set") << QStringList{QStringLiteral("Default Tile Set")} << 0 << qint64(-1)
        << QString();
    // Deleting has to write as well, so without room to grow it fails and all three sets and tiles
    // stay.
    QTest::newRow("one set on a full disk")
        << QStringLiteral("Alpha")
        << QStringList{QStringLiteral("Default Tile Set"), QStringLiteral("Alpha"), QStringLiteral("Beta")} << 3
        << qint64(0)
        << QStringLiteral("Error in task: Delete Tile Set\nError description:\nError deleting tile set: ");
}

void TavMapEngineManagerTest::deleteTileSet()
{
    QFETCH(QString, victim);
    QFETCH(QStringList, remaining);
    QFETCH(int, tiles);
    QFETCH(qint64, limit);
    QFETCH(QString, message);

    TileCacheFixture f;
    QVERIFY(f.ready);
    // The fixture's objects are kept only for the IDs that the saves below need; the controller
    // lists objects of its own.
    std::unique_ptr<TavCachedTileSet> alpha(f.createSet(QStringLiteral("Alpha"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    std::unique_ptr<TavCachedTileSet> beta(f.createSet(QStringLiteral("Beta"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    QVERIFY(alpha && beta);
    f.save(1, 1, 10, "alpha", alpha->setID());
    f.save(2, 2, 10, "beta", beta->setID());
    // Saved without a set ID, the tile belongs to the default set and so outlives the deletion of
    // Alpha.
    f.save(3, 3, 10, "default");
    Manager m;
    QVERIFY(load(f, m));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);

    TavCachedTileSet* set = m.set(victim);
    {
        std::optional<FileSizeLimit> full;
        if (limit >= 0) {
            full.emplace(limit);
        }
        m.tool.deleteTileSet(set);
        for (int i = 0; i < m.tool.tileSets()->count(); i++) {
            TavCachedTileSet* listed = m.tool.tileSets()->value<TavCachedTileSet>(i);
            // Read before settle(), since the mark is set within the call. Deleting Alpha marks
            // Alpha alone; deleting the default set marks every listed set, because the reset
            // takes them all.
            QCOMPARE(listed->deleting(), listed == set || set->defaultSet());
        }
        QVERIFY(settle(f));
    }
    // After a reset the list is filled again by later signals, so one settle() may come too early.
    // The second one and the repeated comparison show that nothing arriving late changes the list.
    QTRY_COMPARE_WITH_TIMEOUT(m.names(), remaining, TavTestWaits::arrivalMs);
    QVERIFY(settle(f));
    QCOMPARE(m.names(), remaining);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), tiles);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), remaining.count());
    QVERIFY2(message.isEmpty() ? m.tool.errorMessage().isEmpty() : m.tool.errorMessage().startsWith(message),
             qPrintable(m.tool.errorMessage()));
    // A set that stays is no longer shown as going.
    for (int i = 0; i < m.tool.tileSets()->count(); i++) {
        QVERIFY(!m.tool.tileSets()->value<TavCachedTileSet>(i)->deleting());
    }
}

void TavMapEngineManagerTest::taskErrors_data()
{
    QTest::addColumn<bool>("exporting");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    QTest::newRow("export into a missing folder") << true << QStringLiteral("missing/folder/out.db")
                                                  << QStringLiteral("Error in task: Export Tile Sets\nError "
                                                                    "description:\nError opening export database: "
                                                                    "No such file or directory");
    // The message expected here is about missing tiles, not about a file that cannot be opened.
    QTest::newRow("import of a text file") << false << QStringLiteral("notes.txt")
                                           << QStringLiteral("Error in task: Database Error\nError description:\nNo "
                                                             "unique tiles in imported database");
}

void TavMapEngineManagerTest::taskErrors()
{
    QFETCH(bool, exporting);
    QFETCH(QString, path);
    QFETCH(QString, message);

    TileCacheFixture f;
    QVERIFY(f.ready);
    QFile text(f.home.path() + QStringLiteral("/notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a database\n");
    text.close();
    Manager m;
    QVERIFY(load(f, m));
    // An export without a selected set is refused at once and would never reach the missing
    // folder.
    m.tool.selectAll();
    QSignalSpy errorSpy(&m.tool, &TavMapEngineManager::errorMessageChanged);

    const QString fullPath = f.home.path() + QLatin1Char('/') + path;
    // True only means that the task was started; its failure arrives later as an error message.
    QVERIFY(exporting ? m.tool.exportSets(fullPath) : m.tool.importSets(fullPath));
    // ActionDone marks the end of a failed task too, so only the message tells failure from
    // success.
    QTRY_COMPARE_WITH_TIMEOUT(m.tool.importAction(), TavMapEngineManager::ActionDone, TavTestWaits::arrivalMs);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(m.tool.errorMessage(), message);
    // The list is whole again after the failed import.
    QVERIFY(settle(f));
    QCOMPARE(m.names(), QStringList{QStringLiteral("Default Tile Set")});
}

void TavMapEngineManagerTest::totals_data()
{
    // Decides what saved tiles update: the default set's figures when it is listed, otherwise the
    // free disk space, which is read again.
    QTest::addColumn<bool>("defaultListed");
    QTest::newRow("default set in the list") << true;
    QTest::newRow("no default set in the list") << false;
}

void TavMapEngineManagerTest::totals()
{
    QFETCH(bool, defaultListed);

    TileCacheFixture f;
    QVERIFY(f.ready);
    constexpr quint64 kib = 1024;
    // Total comes before free, both in bytes. The controller reports units of 1024 bytes, so 2048
    // * 1024 bytes free are shown as 2048.
    TavMapEngineManager::VolumeSpace volume{QStringLiteral("/"), 4096 * kib, 2048 * kib};
    QString askedFor;
    // Captured by reference, so that a later change to the volume is seen by the next reading.
    Manager m([&volume, &askedFor](const QString& folder) {
        askedFor = folder;
        return volume;
    });
    QCOMPARE(askedFor, f.engine->cachePath());
    QCOMPARE(m.tool.freeDiskSpace(), 2048u);
    QCOMPARE(m.tool.diskSpace(), 4096u);
    if (defaultListed) {
        QVERIFY(load(f, m));
    }
    // Changes the volume without telling the controller; the new figure shows only if the reader
    // is asked again.
    volume.free = 1024 * kib;
    QSignalSpy freeSpy(&m.tool, &TavMapEngineManager::freeDiskSpaceChanged);

    f.save(1, 1, 3, "12345");
    f.save(2, 2, 3, "678");
    QVERIFY(settle(f));
    if (defaultListed) {
        TavCachedTileSet* set = m.set(QStringLiteral("Default Tile Set"));
        QTRY_COMPARE_WITH_TIMEOUT(set->savedTileCount(), 2u, TavTestWaits::arrivalMs);
        // The two tiles hold 5 and 3 bytes, together 8. For the default set the totals equal what
        // is saved.
        QCOMPARE(set->savedTileSize(), quint64(8));
        QCOMPARE(set->totalTileCount(), 2u);
        QCOMPARE(set->totalTilesSize(), quint64(8));
        // With the default set listed the volume is not read again, so the old 2048 stays although
        // 1024 is now free.
        QCOMPARE(freeSpy.count(), 0);
        QCOMPARE(m.tool.freeDiskSpace(), 2048u);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m.tool.freeDiskSpace(), 1024u, TavTestWaits::arrivalMs);
        // Two tiles were saved, but the shown value changes once, from 2048 to 1024.
        QCOMPARE(freeSpy.count(), 1);
        QCOMPARE(m.tool.diskSpace(), 4096u);
    }
}

// The caller's fixture must point the Bing host at _server. Every tile gets a body, so this can
// wait for a complete set, and the final settle() lets the queued saves finish before rows are
// counted.
void TavMapEngineManagerTest::_downloadArea(TileCacheFixture& f, Manager& m)
{
    const QByteArray png = pngTile();
    for (const auto& tile : f.tilePaths(imageType, zoom, areaLeft, areaTop, areaRight, areaBottom)) {
        _server->setBody(tile.second, png);
    }
    m.tool.setFetchElevation(false);
    m.tool.updateForCurrentView(areaLeft, areaTop, areaRight, areaBottom, zoom, zoom, imageType);
    m.tool.startDownload(QStringLiteral("Area"), imageType);
    QTRY_VERIFY_WITH_TIMEOUT(m.set(QStringLiteral("Area")), downloadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m.set(QStringLiteral("Area"))->complete(), downloadTimeoutMs);
    QVERIFY(settle(f));
}

void TavMapEngineManagerTest::exportAndImport()
{
    TileCacheFixture f({{QStringLiteral("MapProviderHosts/Bing"), _server->url(QString())}});
    QVERIFY(f.ready);
    Manager m;
    QVERIFY(load(f, m));
    _downloadArea(f, m);
    const qint64 areaTiles = f.tilePaths(imageType, zoom, areaLeft, areaTop, areaRight, areaBottom).count();
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), areaTiles);
    QList<int> progress;
    // Records each reported value in order, so that the tests below can check the number of steps
    // as well as the end.
    connect(&m.tool, &TavMapEngineManager::actionProgressChanged, this,
            [&m, &progress]() { progress.append(m.tool.actionProgress()); });
    QSignalSpy actionSpy(&m.tool, &TavMapEngineManager::importActionChanged);

    const QString path = f.home.path() + QStringLiteral("/area.db");
    m.set(QStringLiteral("Area"))->setSelected(true);
    QVERIFY(m.tool.exportSets(path));
    QCOMPARE(m.tool.importAction(), TavMapEngineManager::ActionExporting);
    QTRY_COMPARE_WITH_TIMEOUT(m.tool.importAction(), TavMapEngineManager::ActionDone, TavTestWaits::arrivalMs);
    // One export gives three changes: the reset to ActionNone that a refused call makes too, then
    // ActionExporting and ActionDone.
    QCOMPARE(actionSpy.count(), 3);
    QCOMPARE(progress.last(), 100);
    // An export reports progress once for each tile, the last time with 100.
    QCOMPARE(progress.count(), int(areaTiles));

    // The set and its tiles go, and come back with the merging import.
    m.tool.deleteTileSet(m.set(QStringLiteral("Area")));
    // The set has to be gone before the import, so that the tiles counted afterwards can only have
    // come from the file.
    QTRY_VERIFY_WITH_TIMEOUT(!m.set(QStringLiteral("Area")), TavTestWaits::arrivalMs);
    QVERIFY(settle(f));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 0);
    progress.clear();
    QVERIFY(m.tool.importSets(path));
    QCOMPARE(m.tool.importAction(), TavMapEngineManager::ActionImporting);
    QTRY_COMPARE_WITH_TIMEOUT(m.tool.importAction(), TavMapEngineManager::ActionDone, TavTestWaits::arrivalMs);
    QVERIFY(settle(f));
    QCOMPARE(m.names(), (QStringList{QStringLiteral("Default Tile Set"), QStringLiteral("Area")}));
    QCOMPARE(progress.last(), 100);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), areaTiles);
    QCOMPARE(m.tool.errorMessage(), QString());

    // The replacing import takes the file as the whole database.
    f.save(1, 1, 3, "local only");
    QVERIFY(settle(f));
    progress.clear();
    m.tool.setImportReplace(true);
    QVERIFY(m.tool.importSets(path));
    QTRY_COMPARE_WITH_TIMEOUT(m.tool.importAction(), TavMapEngineManager::ActionDone, TavTestWaits::arrivalMs);
    QVERIFY(settle(f));
    // A replacing import reports fixed steps, whatever the number of tiles.
    QCOMPARE(progress, (QList<int>{25, 50, 100}));
    QCOMPARE(m.names(), (QStringList{QStringLiteral("Default Tile Set"), QStringLiteral("Area")}));
    // The tile saved locally is gone with the old database: areaTiles remain, not areaTiles + 1.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), areaTiles);
    QCOMPARE(m.tool.errorMessage(), QString());
}

void TavMapEngineManagerTest::exportOrImportNotStarted()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    Manager m;
    QVERIFY(load(f, m));
    const QString path = f.home.path() + QStringLiteral("/out.db");
    // Starting from ActionDone makes the reset to ActionNone by a refused call visible.
    m.tool.setImportAction(TavMapEngineManager::ActionDone);
    QSignalSpy actionSpy(&m.tool, &TavMapEngineManager::importActionChanged);

    // Refused because no set is selected, although the path is good.
    QVERIFY(!m.tool.exportSets(path));
    QVERIFY(!m.tool.exportSets());
    m.tool.selectAll();
    // Now every set is selected, so the empty path alone is the reason for the refusal.
    QVERIFY(!m.tool.exportSets(QString()));
    QVERIFY(!m.tool.importSets());
    QVERIFY(!m.tool.importSets(QString()));
    QCOMPARE(m.tool.importAction(), TavMapEngineManager::ActionNone);
    // Five refused calls give five signals, even where the action already was ActionNone.
    QCOMPARE(actionSpy.count(), 5);
    QVERIFY(settle(f));
    // Checked after the queue has run dry, so a task queued in spite of the refusal would have
    // left its file.
    QVERIFY(!QFile::exists(path));
}

void TavMapEngineManagerTest::settingsInOwnGroup()
{
    TileCacheFixture f;
    Manager m;
    // A key that was never saved gives back the caller's default.
    QCOMPARE(m.tool.loadSetting(QStringLiteral("LastExport"), QStringLiteral("none")), QStringLiteral("none"));
    m.tool.saveSetting(QStringLiteral("LastExport"), QStringLiteral("/media/maps.db"));
    QCOMPARE(m.tool.loadSetting(QStringLiteral("LastExport"), QStringLiteral("none")),
             QStringLiteral("/media/maps.db"));
    // Reads the same file without the controller, so the key appears with its group in front.
    QSettings file(QSettings().fileName(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("TavOfflineMap/LastExport")).toString(), QStringLiteral("/media/maps.db"));
}

void TavMapEngineManagerTest::mapTypeLists()
{
    TileCacheFixture f;
    Manager m;
    QCOMPARE(m.tool.mapList(), f.engine->mapTypeNames());
    const QStringList providers = m.tool.mapProviderList();
    // Only the first three providers are fixed in order; for the rest only membership is checked.
    QCOMPARE(providers.mid(0, 3),
             (QStringList{QStringLiteral("Google"), QStringLiteral("Bing"), QStringLiteral("Statkart")}));
    // Bing has three map types but must be listed as a provider once.
    QCOMPARE(providers.count(QStringLiteral("Bing")), 1);
    QVERIFY(providers.contains(QStringLiteral("Copernicus")));
    // Road, Satellite, Hybrid is not alphabetical: the list keeps an order of its own, which this
    // comparison fixes.
    QCOMPARE(m.tool.mapTypeList(QStringLiteral("Bing")),
             (QStringList{QStringLiteral("Road"), QStringLiteral("Satellite"), QStringLiteral("Hybrid")}));
    QCOMPARE(m.tool.mapTypeList(QStringLiteral("VWorld")),
             (QStringList{QStringLiteral("Street Map"), QStringLiteral("Satellite Map")}));
}

void TavMapEngineManagerTest::cacheLimits()
{
    TileCacheFixture f;
    Manager m;
    QSignalSpy memSpy(&m.tool, &TavMapEngineManager::maxMemCacheChanged);
    QSignalSpy diskSpy(&m.tool, &TavMapEngineManager::maxDiskCacheChanged);

    // Set by property name, as QML does. 4096 is above the memory limit and is cut to 1024, while
    // 8192 for the disk is kept.
    m.tool.setProperty("maxMemCache", 4096u);
    m.tool.setProperty("maxDiskCache", 8192u);
    QCOMPARE(m.tool.maxMemCache(), 1024u);
    QCOMPARE(m.tool.maxDiskCache(), 8192u);
    // The engine and the stored settings must hold the cut value too, not the one asked for.
    QCOMPARE(f.engine->maxMemoryCacheMB(), 1024u);
    QCOMPARE(QSettings().value(QStringLiteral("MaxMemoryCache")).toUInt(), 1024u);
    QCOMPARE(QSettings().value(QStringLiteral("MaxDiskCache")).toUInt(), 8192u);
    // Setting either limit emits no change signal, so whoever shows the value has to read it
    // again.
    QCOMPARE(memSpy.count(), 0);
    QCOMPARE(diskSpy.count(), 0);
}

TAV_REGISTER_TEST(TavMapEngineManagerTest)
#include "TavMapEngineManagerTest.moc"
