#include "TavCacheWorker.h"

#include "FileSizeLimit.h"
#include "OtherProgram.h"
#include "TavCachedTileSet.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavTestRegistry.h"
#include "TileCacheFixture.h"
#include "UrlFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString upgradeMapType = QLatin1String(TileCacheFixture::mapType);

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tile cache as the earlier layout left it, whose download list held a
// tile for one set only: the default set and a set "First" listing the
// tiles given, one of which was stored while browsing, linked to the
// default set twice over. Then as many sets "Later" as given, made over
// the same area before that tile was stored, whose entries the list
// refused: they list and hold nothing.
bool writeOlderCache(const QString& path, const QList<QPair<QString, QByteArray>>& tiles, int laterSets = 0)
{
    OtherProgram writer(path);
    if (!writer.opened) {
        return false;
    }
    const QStringList statements = {
        QStringLiteral("CREATE TABLE Tiles (tileID INTEGER PRIMARY KEY NOT NULL, hash TEXT NOT NULL UNIQUE, format "
                       "TEXT NOT NULL, tile BLOB NULL, size INTEGER, type INTEGER, date INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE INDEX hash ON Tiles ( hash, size, type )"),
        QStringLiteral("CREATE TABLE TileSets (setID INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL UNIQUE, "
                       "typeStr TEXT, topleftLat REAL DEFAULT 0.0, topleftLon REAL DEFAULT 0.0, bottomRightLat REAL "
                       "DEFAULT 0.0, bottomRightLon REAL DEFAULT 0.0, minZoom INTEGER DEFAULT 3, maxZoom INTEGER "
                       "DEFAULT 3, type INTEGER DEFAULT -1, numTiles INTEGER DEFAULT 0, defaultSet INTEGER DEFAULT "
                       "0, date INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE SetTiles (setID INTEGER, tileID INTEGER)"),
        QStringLiteral("CREATE TABLE TilesDownload (setID INTEGER, hash TEXT NOT NULL UNIQUE, type INTEGER, x "
                       "INTEGER, y INTEGER, z INTEGER, state INTEGER DEFAULT 0)"),
        QStringLiteral("INSERT INTO TileSets(setID, name, defaultSet) VALUES(1, 'Default Tile Set', 1)"),
        QStringLiteral("INSERT INTO TileSets(setID, name, typeStr, topleftLat, topleftLon, bottomRightLat, "
                       "bottomRightLon, minZoom, maxZoom, type, numTiles) VALUES(2, 'First', '%1', 47.1, 8.0, "
                       "46.9, 8.3, 12, 12, %2, %3)")
            .arg(upgradeMapType)
            .arg(UrlFactory::mapIdFromType(upgradeMapType))
            .arg(tiles.count()),
    };
    // The earlier layout made a set by listing every tile of its area that
    // was not stored, each entry ignored when another set listed it.
    const QString list = QStringLiteral("INSERT OR IGNORE INTO TilesDownload(setID, hash, type, x, y, z) VALUES(%1, "
                                        "'%2', %3, 0, 0, 12)");
    const auto listAll = [&](int setId) {
        for (const auto& tile : tiles) {
            if (!writer.exec(list.arg(setId).arg(tile.first).arg(UrlFactory::mapIdFromType(upgradeMapType)))) {
                return false;
            }
        }
        return true;
    };
    const QStringList browsed = {
        QStringLiteral("INSERT INTO Tiles(tileID, hash, format, tile, size, type) VALUES(1, '%1', 'png', "
                       "'browsed', 7, %2)")
            .arg(tiles.constFirst().first)
            .arg(UrlFactory::mapIdFromType(upgradeMapType)),
        QStringLiteral("INSERT INTO SetTiles(setID, tileID) VALUES(1, 1)"),
        QStringLiteral("INSERT INTO SetTiles(setID, tileID) VALUES(1, 1)"),
    };
    for (const QString& statement : statements) {
        if (!writer.exec(statement)) {
            return false;
        }
    }
    if (!listAll(2)) {
        return false;
    }
    for (int setId = 3; setId < 3 + laterSets; setId++) {
        const bool made = writer.exec(QStringLiteral("INSERT INTO TileSets(setID, name, typeStr, topleftLat, "
                                                     "topleftLon, bottomRightLat, bottomRightLon, minZoom, maxZoom, "
                                                     "type, numTiles) SELECT %1, 'Later %1', typeStr, topleftLat, "
                                                     "topleftLon, bottomRightLat, bottomRightLon, minZoom, maxZoom, "
                                                     "type, numTiles FROM TileSets WHERE setID = 2")
                                          .arg(setId));
        if (!made || !listAll(setId)) {
            return false;
        }
    }
    for (const QString& statement : browsed) {
        if (!writer.exec(statement)) {
            return false;
        }
    }
    writer.close();
    return true;
}

} // namespace

// A tile cache file of the earlier layout brought up to this one at start,
// on real SQLite files.
class TavCacheWorkerUpgradeTest : public QObject
{
    Q_OBJECT

private slots:
    void olderCacheIsUpgradedOnceWhole();
    void upgradeListsEverySetAgain();
    void upgradeListsAtMostItsTileLimit();
};

void TavCacheWorkerUpgradeTest::olderCacheIsUpgradedOnceWhole()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    const auto tiles = f.tilePaths(upgradeMapType, 12, 8.0, 47.1, 8.3, 46.9);
    QVERIFY(tiles.count() > 2);
    f.stop();
    QVERIFY(QFile::remove(f.databasePath()));
    QVERIFY(writeOlderCache(f.databasePath(), tiles));
    const QByteArray older = fileBytes(f.databasePath());
    QVERIFY(!older.isEmpty());

    // Cut short at every point the upgrade needs room: the file stays as it
    // was, byte for byte, and the next start tries again.
    int cuts = 0;
    for (qint64 room = 0;; room += 1024) {
        QVERIFY2(room < 1024 * 1024, "the upgrade never ended");
        bool started = false;
        {
            const FileSizeLimit full(older.size() + room);
            started = f.start();
        }
        if (started) {
            break;
        }
        cuts++;
        QCOMPARE(f.cacheFailed->count(), 1);
        f.stop();
        QCOMPARE(fileBytes(f.databasePath()), older);
        QCOMPARE(QFileInfo(f.databasePath()).dir().entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
                 QStringList());
    }
    QVERIFY(cuts > 0);

    // The first set kept its entries; the tile stored while browsing is
    // linked to it and off its list, and its link twice over is one.
    const qint64 firstSet = 2;
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(firstSet)),
             tiles.count() - 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1").arg(firstSet)), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles")), 2);
    // A second set over the same tiles lists them for itself.
    std::unique_ptr<TavCachedTileSet> second(f.createSet(QStringLiteral("Second"), 8.0, 47.1, 8.3, 46.9, 12, 12));
    QVERIFY(second);
    QCOMPARE(int(second->totalTileCount()), tiles.count());
    QCOMPARE(second->savedTileCount(), 1u);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(second->setID())),
             tiles.count() - 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(firstSet)),
             tiles.count() - 1);

    // Upgraded once: a later start finds nothing to do.
    f.stop();
    const QByteArray upgraded = fileBytes(f.databasePath());
    {
        const FileSizeLimit full(upgraded.size());
        QVERIFY(f.start());
    }
    QCOMPARE(f.cacheFailed->count(), 0);
}

void TavCacheWorkerUpgradeTest::upgradeListsEverySetAgain()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    const double left = 8.0, top = 47.1, right = 8.3, bottom = 46.9;
    const auto tiles = f.tilePaths(upgradeMapType, 12, left, top, right, bottom);
    QVERIFY(tiles.count() > 2);
    f.stop();
    QVERIFY(QFile::remove(f.databasePath()));
    QVERIFY(writeOlderCache(f.databasePath(), tiles, 1));
    QVERIFY(f.start());

    // The set that listed nothing holds the tile stored while browsing and
    // lists the rest of its area.
    const qint64 firstSet = 2;
    const qint64 laterSet = 3;
    const QString links = QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1");
    const QString listed = QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1");
    QCOMPARE(f.scalar(links.arg(laterSet)), 1);
    QCOMPARE(f.scalar(listed.arg(laterSet)), tiles.count() - 1);
    QCOMPARE(f.scalar(listed.arg(firstSet)), tiles.count() - 1);

    // The first set's tiles arrive: they are the later set's too, and stay
    // when the first set goes.
    const TileRange range = f.engine->tileCountForArea(12, left, top, right, bottom, upgradeMapType);
    for (int x = range.tileX0; x <= range.tileX1; x++) {
        for (int y = range.tileY0; y <= range.tileY1; y++) {
            f.save(x, y, 12, QByteArray::number(x * 1000 + y), firstSet);
        }
    }
    qDeleteAll(f.fetchSets());
    QCOMPARE(f.scalar(links.arg(laterSet)), tiles.count());
    QCOMPARE(f.scalar(listed.arg(laterSet)), 0);
    auto* task = new TavDeleteTileSetTask(firstSet);
    QSignalSpy deleted(task, &TavDeleteTileSetTask::tileSetDeleted);
    QVERIFY(f.run(task));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), tiles.count());
    QCOMPARE(f.scalar(links.arg(laterSet)), tiles.count());
}

void TavCacheWorkerUpgradeTest::upgradeListsAtMostItsTileLimit()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    const auto tiles = f.tilePaths(upgradeMapType, 12, 8.0, 47.1, 8.3, 46.9);
    QVERIFY(tiles.count() > 2);
    f.stop();
    QVERIFY(QFile::remove(f.databasePath()));
    // Room for two sets that lack their entries: the first set has all of
    // them and takes none of it.
    QVERIFY(writeOlderCache(f.databasePath(), tiles, 3));
    f.relistTileLimit = 2 * tiles.count();
    QVERIFY(f.start());
    QCOMPARE(f.cacheFailed->count(), 0);
    QCOMPARE(f.scalar(QStringLiteral("PRAGMA user_version")), 1);

    const QString links = QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1");
    const QString listed = QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1");
    for (const qint64 set : {2, 3, 4}) {
        QCOMPARE(f.scalar(links.arg(set)), 1);
        QCOMPARE(f.scalar(listed.arg(set)), tiles.count() - 1);
    }
    // Past the limit a set stays as the older layout left it.
    QCOMPARE(f.scalar(links.arg(5)), 0);
    QCOMPARE(f.scalar(listed.arg(5)), 0);
}

TAV_REGISTER_TEST(TavCacheWorkerUpgradeTest)

#include "TavCacheWorkerUpgradeTest.moc"
