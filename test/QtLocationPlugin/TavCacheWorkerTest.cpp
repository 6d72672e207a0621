/*
 * Drives the tile-cache worker through tasks queued on the map engine and checks what is left in
 * real SQLite files. Each test builds its own cache, queues tasks, and judges them by the signals
 * they emit, by SQL counts read from the database file, and in some cases by the files on disk.
 * Signals from the worker reach the test through its event loop, so spies and connections are made
 * before a task is handed over. Where the database is read directly after saves, another task is
 * run first, whose end shows that the earlier ones are through. The tests on damage, locks and
 * full disks disturb the file from outside the worker and then check that stored data, error texts
 * and later use hold up.
 */
#include "TavCacheWorker.h"

#include "FileSizeLimit.h"
#include "OtherProgram.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TileCacheFixture.h"
#include "UrlFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <limits>
#include <memory>

namespace {

const QString mapType = QLatin1String(TileCacheFixture::mapType);

// Overwrites the pages of the tile table and its indexes with garbage; the
// schema and the tile sets stay readable.
bool damageTilePages(const QString& path)
{
    QList<qint64> pages;
    qint64 pageSize = 0;
    {
        // The reader lives in its own scope so that its connection is gone before the same file is
        // opened for raw writing below.
        OtherProgram reader(path);
        if (!reader.opened) {
            return false;
        }
        pageSize = reader.scalar(QStringLiteral("PRAGMA page_size"));
        QSqlQuery query(reader.database());
        // In the schema table an index carries the name of its table in tbl_name, so this yields
        // the root pages of the table and of its indexes. Hitting the roots is enough, as each
        // lookup and insert enters a tree there.
        if (!query.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'Tiles'"))) {
            return false;
        }
        while (query.next()) {
            pages.append(query.value(0).toLongLong());
        }
        // A statement still active would hold its read on the database while the connection is
        // being closed.
        query.finish();
        reader.close();
    }
    QFile file(path);
    if (pageSize <= 0 || pages.isEmpty() || !file.open(QIODevice::ReadWrite)) {
        return false;
    }
    for (const qint64 page : qAsConst(pages)) {
        const QByteArray garbage(int(pageSize), '\x5a');
        // SQLite counts pages from 1, so page 3 of a file with 4096-byte pages starts at (3 - 1) *
        // 4096 = 8192. Page 1 holds the file header and the schema and must survive, hence the
        // lower bound of 2. On a failure the pages already written stay damaged.
        if (page < 2 || !file.seek((page - 1) * pageSize) || file.write(garbage) != pageSize) {
            return false;
        }
    }
    return true;
}

// Overwrites length bytes of the file from offset with garbage.
bool damageBytes(const QString& path, qint64 offset, int length)
{
    QFile file(path);
    // ReadWrite opens the file without truncating it, so the bytes before and after the damaged
    // range keep their content.
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(QByteArray(length, '\x5a')) == length;
}

// SQLite's file header: the first 100 bytes of page 1, which then holds the
// root of the schema table.
constexpr int sqliteHeaderSize = 100;

// A cache with a tile, closed, for a test to damage before the next start.
bool storedCache(TileCacheFixture& f)
{
    if (!f.ready) {
        return false;
    }
    f.save(1, 2, 3, "old");
    // Listing the sets is queued behind the save, so its answer means that the tile is stored.
    // Without it the stop could drop the save, since tasks still waiting then are deleted unrun.
    // The caller owns the returned sets.
    qDeleteAll(f.fetchSets());
    f.stop();
    return true;
}

// The cache takes and gives back a tile.
bool cacheWorks(QObject* context, TileCacheFixture& f)
{
    f.save(1, 1, 1, "fresh");
    auto* fetch = new TavFetchTileTask(UrlFactory::tileHash(mapType, 1, 1, 1));
    std::unique_ptr<TavCacheTile> fetched;
    // Connected before the task is queued, with the test object as context so that the lambda runs
    // on the test's thread. On a miss nothing is assigned, and the null pointer makes the check
    // below return false.
    QObject::connect(fetch, &TavFetchTileTask::tileFetched, context,
                     [&fetched](TavCacheTile* tile) { fetched.reset(tile); });
    return f.run(fetch) && fetched && fetched->image == QByteArray("fresh");
}

} // namespace

// The tile-cache worker and the tile database it alone touches, on real
// SQLite files.
class TavCacheWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void tasksBeforeInitAreRefused();
    void freshDatabaseHoldsOnlyTheDefaultSet();
    void threadRestartsAfterIdle();
    void waitingTasksAreDeletedUnrunAtStop();
    void saveAndFetch();
    void setOverStoredTilesIsCompleteAtOnce();
    void setsShareTilesAndDeleteKeepsShared();
    // Qt Test calls the slot ending in _data first and then runs the test of the same name once
    // for each row it added.
    void listingIsBounded_data();
    void listingIsBounded();
    void prune_data();
    void prune();
    void engineQueuesPruneAboveDiskLimit();
    void downloadListAndStates();
    void setOnFullDiskLeavesNothing();
    void setWithEntriesLeftIsNeverComplete();
    void deleteOnFullDiskKeepsTheSet_data();
    void deleteOnFullDiskKeepsTheSet();
    void resetEmptiesTheDatabase();
    void hostileNames_data();
    void hostileNames();
    void noTileImagesAreRemovedOnce();
    void internetReachability_data();
    void internetReachability();
    void lockedDatabaseIsKept_data();
    void lockedDatabaseIsKept();
    void damagedDatabaseIsReportedOnce();
    void damagedCacheIsSetAsideOnce_data();
    void damagedCacheIsSetAsideOnce();
};

// Queues a task on an engine that has not been initialised. The error must come before queueTask
// returns, as it is counted without running the event loop; its arguments are the task type and
// the text.
void TavCacheWorkerTest::tasksBeforeInitAreRefused()
{
    TempHome home;
    TavMapEngine* engine = TavMapEngine::instance();
    auto* task = new TavFetchTileTask(QStringLiteral("x"));
    QSignalSpy error(task, &TavMapTask::error);
    QSignalSpy destroyed(task, &QObject::destroyed);
    QVERIFY(!engine->queueTask(task));
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).value<TavMapTask::TaskType>(), TavMapTask::TaskFetchTile);
    QCOMPARE(error.at(0).at(1).toString(), QStringLiteral("Database Not Initialized"));
    // The wait succeeds only if the signal comes while it runs, so the refused task has to outlive
    // the queueTask call and be deleted later, from the event loop.
    QVERIFY(destroyed.wait(TavTestWaits::arrivalMs));
    // The engine is a single shared instance; dropping it here lets the next test begin with a new
    // one.
    TavMapEngine::destroyInstance();
}

void TavCacheWorkerTest::freshDatabaseHoldsOnlyTheDefaultSet()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    QVERIFY(QFile::exists(f.databasePath()));
    const QList<TavCachedTileSet*> sets = f.fetchSets();
    QCOMPARE(sets.count(), 1);
    QCOMPARE(sets.at(0)->name(), QStringLiteral("Default Tile Set"));
    QVERIFY(sets.at(0)->defaultSet());
    QVERIFY(sets.at(0)->mapType().isEmpty());
    // The sets are QObjects filled in by the worker, yet they must belong to the receiving thread,
    // which goes on to use and delete them.
    QCOMPARE(sets.at(0)->thread(), QThread::currentThread());
    qDeleteAll(sets);
}

void TavCacheWorkerTest::threadRestartsAfterIdle()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.save(1, 2, 3, "tile");
    // Without waiting for the thread to end, the fetch below would be served by the thread and
    // connection already open, and the restart would go untested.
    QVERIFY(f.waitIdle());
    // The next task starts the thread again and the database is reopened.
    auto* task = new TavFetchTileTask(UrlFactory::tileHash(mapType, 1, 2, 3));
    QByteArray image;
    connect(task, &TavFetchTileTask::tileFetched, this, [&image](TavCacheTile* tile) {
        // The receiver owns the tile, so the image is copied out before the tile is deleted.
        image = tile->image;
        delete tile;
    });
    QVERIFY(f.run(task));
    QCOMPARE(image, QByteArray("tile"));
}

// Two semaphores order the threads: the first task signals reached and blocks the worker, the test
// then stops the cache, and the destruction of the last queued task signals released. Of 500
// tasks, one reports an error and 500 are destroyed.
void TavCacheWorkerTest::waitingTasksAreDeletedUnrunAtStop()
{
    // The worker is held inside the first task until the stop has taken the
    // others from the queue: however fast it runs, the rest are still waiting.
    // Made before the cache, so that they outlast its thread.
    QSemaphore reached;
    QSemaphore released;
    auto f = std::make_unique<TileCacheFixture>();
    QVERIFY(f->ready);
    const int queued = 500;
    int ran = 0;
    int deleted = 0;
    for (int i = 0; i < queued; i++) {
        auto* task = new TavFetchTileTask(QString::number(i));
        // The hashes are plain numbers that match no stored tile, so a task that runs ends in an
        // error, which makes the errors a count of the tasks that ran.
        connect(task, &TavMapTask::error, this, [&ran]() { ran++; });
        connect(task, &QObject::destroyed, this, [&deleted]() { deleted++; });
        if (i == 0) {
            // The direct connection runs this lambda on the worker's thread, inside the emission,
            // and so holds the worker there. A queued one would run on the test's thread and let
            // the worker carry on with the next task. The timed acquire keeps a stop that never
            // deletes the last task from hanging the test.
            connect(
                task, &TavMapTask::error, this,
                [&reached, &released] {
                    reached.release();
                    released.tryAcquire(1, TavTestWaits::arrivalMs);
                },
                Qt::DirectConnection);
        } else if (i == queued - 1) {
            connect(task, &QObject::destroyed, this, [&released] { released.release(); });
        }
        f->engine->queueTask(task);
    }
    QVERIFY(reached.tryAcquire(1, TavTestWaits::arrivalMs));
    f.reset();
    // Deferred deletes are not reliably delivered by processEvents alone, so they are sent by
    // name. The call after it delivers the first task's error, which was queued from the worker's
    // thread and is what raises ran to 1.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(deleted, queued);
    QCOMPARE(ran, 1);
}

void TavCacheWorkerTest::saveAndFetch()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.save(5, 6, 7, "first");
    // A second save of a stored hash changes nothing.
    f.save(5, 6, 7, "second");
    const QString hash = UrlFactory::tileHash(mapType, 5, 6, 7);
    auto* hit = new TavFetchTileTask(hash);
    std::unique_ptr<TavCacheTile> fetched;
    connect(hit, &TavFetchTileTask::tileFetched, this, [&fetched](TavCacheTile* tile) { fetched.reset(tile); });
    QVERIFY(f.run(hit));
    QVERIFY(fetched);
    QCOMPARE(fetched->image, QByteArray("first"));
    QCOMPARE(fetched->format, QStringLiteral("png"));
    QCOMPARE(fetched->type, mapType);
    // A fetched tile is not tied to a set; its set field holds the largest 64-bit value instead of
    // an id.
    QCOMPARE(fetched->set, UINT64_MAX);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 1);
    // A tile saved without naming a set is linked to set 1, the default one of a new database. The
    // repeated save must add neither a tile nor a second link.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = 1")), 1);

    auto* miss = new TavFetchTileTask(UrlFactory::tileHash(mapType, 5, 6, 8));
    QSignalSpy error(miss, &TavMapTask::error);
    QVERIFY(f.run(miss));
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(1).toString(), QStringLiteral("Tile not in cache database"));
}

void TavCacheWorkerTest::setOverStoredTilesIsCompleteAtOnce()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    const TileRange range = f.engine->tileCountForArea(10, 8.0, 47.1, 8.1, 47.0, mapType);
    // Both ends of the range belong to it. The area and the zoom level must be those of the set
    // made below, or some of its tiles would still have to be fetched.
    for (int x = range.tileX0; x <= range.tileX1; x++) {
        for (int y = range.tileY0; y <= range.tileY1; y++) {
            f.save(x, y, 10, QByteArray(100, 'a'));
        }
    }
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Stored"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    QVERIFY(set);
    QVERIFY(set->setID() > 1);
    QCOMPARE(quint64(set->savedTileCount()), range.tileCount);
    QVERIFY(set->complete());
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
}

// Follows three tiles through two sets over one area: two inside it become members of both, one
// outside belongs to the first alone. Deleting the first set must therefore take exactly one tile,
// along with the first set's links and list entries.
void TavCacheWorkerTest::setsShareTilesAndDeleteKeepsShared()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    std::unique_ptr<TavCachedTileSet> first(f.createSet(QStringLiteral("First"), 8.0, 47.1, 8.1, 47.0, 9, 10));
    std::unique_ptr<TavCachedTileSet> second(f.createSet(QStringLiteral("Second"), 8.0, 47.1, 8.1, 47.0, 9, 10));
    QVERIFY(first && second);
    QVERIFY(first->totalTileCount() > 0);
    // The second set over the same, not yet stored, tiles lists them too.
    for (const TavCachedTileSet* set : {first.get(), second.get()}) {
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(set->setID())),
                 qint64(first->totalTileCount()));
    }
    QCOMPARE(second->totalTileCount(), first->totalTileCount());

    // Two tiles of the area, stored for the first set, are the second's
    // too; a tile outside it is the first's alone.
    const TileRange range = f.engine->tileCountForArea(10, 8.0, 47.1, 8.1, 47.0, mapType);
    f.save(range.tileX0, range.tileY0, 10, "shared", first->setID());
    f.save(range.tileX1, range.tileY1, 10, "also shared", first->setID());
    // The hash is free text rather than one built from coordinates, so no entry in the second
    // set's list matches it and the tile is linked to the first set alone.
    QVERIFY(f.run(new TavSaveTileTask(new TavCacheTile(QStringLiteral("unused"), "x", QStringLiteral("png"), mapType,
                                                       first->setID()))));
    const QString links = QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1");
    QCOMPARE(f.scalar(links.arg(first->setID())), 3);
    QCOMPARE(f.scalar(links.arg(second->setID())), 2);
    // Storing a tile for one set also takes it off the other's list: the second set had as many
    // entries as the first and has two fewer now.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(second->setID())),
             qint64(first->totalTileCount()) - 2);

    auto* task = new TavDeleteTileSetTask(first->setID());
    QSignalSpy deleted(task, &TavDeleteTileSetTask::tileSetDeleted);
    QSignalSpy totals(f.engine, &TavMapEngine::updateTotals);
    QVERIFY(f.run(task));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toULongLong(), first->setID());
    QVERIFY(totals.count() >= 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 2);
    // The image is stored as a blob, and SQLite does not treat a blob as equal to a text literal.
    // Without the cast the count would be 0 even if the tile were still there.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles WHERE CAST(tile AS TEXT) = 'x'")), 0);
    QCOMPARE(f.scalar(links.arg(second->setID())), 2);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(first->setID())), 0);
    // What remains is the default set and the second set.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 2);
}

void TavCacheWorkerTest::listingIsBounded_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("maxZoom");
    // The setting's bound, relative to the area's tiles.
    QTest::addColumn<int>("boundOverArea");
    // What the refusal says; empty when the set is made.
    QTest::addColumn<QString>("refusal");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QString tooMany = QStringLiteral("more than the");
    const QString outOfRange = QStringLiteral("out of range");
    // The offset is added to the area's own tile count to give the setting. With 0 the set just
    // fits; with -1 an area of, say, 40 tiles meets a limit of 39 and is refused. The other rows
    // keep 0, so that their refusal comes from the corner or zoom and not from the limit.
    QTest::newRow("as many tiles as the setting allows") << 8.0 << 47.1 << 12 << 0 << QString();
    QTest::newRow("one tile more than the setting allows") << 8.0 << 47.1 << 12 << -1 << tooMany;
    QTest::newRow("a corner that is no number") << nan << 47.1 << 12 << 0 << outOfRange;
    QTest::newRow("a corner at infinity") << 8.0 << inf << 12 << 0 << outOfRange;
    QTest::newRow("a corner past the pole") << 8.0 << 95.0 << 12 << 0 << outOfRange;
    QTest::newRow("zoom levels past the map's") << 8.0 << 47.1 << 24 << 0 << outOfRange;
}

void TavCacheWorkerTest::listingIsBounded()
{
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(int, maxZoom);
    QFETCH(int, boundOverArea);
    QFETCH(QString, refusal);

    TileCacheFixture f;
    QVERIFY(f.ready);
    const int minZoom = 11;
    quint64 areaTiles = 0;
    // Counted from fixed valid corners and zoom levels 11 and 12, whatever the row holds, so that
    // a corner that is no number does not spoil the limit itself.
    for (int z = minZoom; z <= 12; z++) {
        areaTiles += f.engine->tileCountForArea(z, 8.0, 47.1, 8.3, 46.9, mapType).tileCount;
    }
    f.engine->setMaxTilesForDownload(quint32(qint64(areaTiles) + boundOverArea));
    QString error;
    std::unique_ptr<TavCachedTileSet> set(
        f.createSet(QStringLiteral("Bounded"), left, top, 8.3, 46.9, minZoom, maxZoom, &error));
    if (refusal.isEmpty()) {
        QVERIFY2(set, qPrintable(error));
        QCOMPARE(quint64(set->totalTileCount()), areaTiles);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), qint64(areaTiles));
        return;
    }
    // A refused set must leave no trace: the one row in TileSets is the default set, and no list
    // entry was written before the refusal.
    QVERIFY(!set);
    QVERIFY2(error.startsWith(QStringLiteral("Error creating tile set download list: ")) && error.contains(refusal),
             qPrintable(error));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
}

void TavCacheWorkerTest::prune_data()
{
    QTest::addColumn<int>("tiles");
    QTest::addColumn<quint64>("amount");
    QTest::addColumn<int>("left");

    // Each tile is 10 bytes, and tiles are taken until the amount is reached. One byte costs one
    // tile, 3 - 1 = 2. A million bytes is more than 140 tiles hold, so the cap applies, 140 - 128
    // = 12. For 15 bytes one tile is too little and two give 20, 5 - 2 = 3.
    QTest::newRow("one byte takes the oldest tile") << 3 << quint64(1) << 2;
    QTest::newRow("at most 128 tiles per task") << 140 << quint64(1000000) << 12;
    QTest::newRow("the last tile may overshoot") << 5 << quint64(15) << 3;
}

void TavCacheWorkerTest::prune()
{
    QFETCH(int, tiles);
    QFETCH(quint64, amount);
    QFETCH(int, left);

    TileCacheFixture f;
    QVERIFY(f.ready);
    for (int i = 0; i < tiles; i++) {
        f.save(i, 0, 12, QByteArray(10, 'p'));
    }
    // A tile that an offline set also holds is never pruned.
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Kept"), 8.0, 47.1, 8.01, 47.09, 18, 18));
    QVERIFY(set);
    auto* task = new TavPruneCacheTask(amount);
    QSignalSpy pruned(task, &TavPruneCacheTask::pruned);
    QVERIFY(f.run(task));
    QCOMPARE(pruned.count(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), left);
    // The memberships of pruned tiles go with them.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles")), left);
    // All tiles carry the same second: the oldest is the first stored.
    if (tiles == 3) {
        // In a new database the three tiles get ids 1 to 3 in the order of saving, so with tile 1
        // pruned the smallest id is 2.
        QCOMPARE(f.scalar(QStringLiteral("SELECT MIN(tileID) FROM Tiles")), 2);
    }
}

void TavCacheWorkerTest::engineQueuesPruneAboveDiskLimit()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.engine->setMaxDiskCacheMB(1);
    for (int i = 0; i < 4; i++) {
        f.save(i, 0, 12, QByteArray(10, 'p'));
    }
    const auto report = [&f](quint64 defaultSize) {
        // Feeds the engine invented totals, as the four real tiles come to just 40 bytes. The slot
        // is called by name, so the argument types have to match its signature exactly or nothing
        // is called. It runs at once, since engine and test share a thread.
        QMetaObject::invokeMethod(f.engine, "_updateTotals", Q_ARG(quint32, 4), Q_ARG(quint64, 40),
                                  Q_ARG(quint32, 4), Q_ARG(quint64, defaultSize));
    };
    QSignalSpy totals(f.engine, &TavMapEngine::updateTotals);
    // 1 MB is 1048576 bytes. A default set of exactly that size is still within the limit, so the
    // totals are passed on but nothing is pruned.
    report(1048576);
    QCOMPARE(totals.count(), 1);
    // Queued behind any prune the report may have caused; once this task has ended, the count
    // shows the result of that prune.
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 4);
    // One byte over: a prune of one byte; a second report before it ended adds none.
    report(1048577);
    // If this report queued a prune too, its 101 bytes would take the three remaining 10-byte
    // tiles, and the count below would be 0 instead of 3.
    report(1048577 + 100);
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);
    // Once pruned, the next report may prune again.
    QCoreApplication::processEvents();
    report(1048577);
    QVERIFY(f.run(new TavTestInternetTask));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 2);
}

void TavCacheWorkerTest::downloadListAndStates()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Download"), 8.0, 47.1, 8.3, 46.9, 12, 12));
    QVERIFY(set);
    const int total = static_cast<int>(set->totalTileCount());
    // More tiles than the ten asked for below, so that the size of the fetched list shows the
    // batch limit at work and not the end of the list.
    QVERIFY(total > 10);
    QVERIFY(!set->complete());

    auto* task = new TavGetTileDownloadListTask(set->setID(), 10);
    QList<TavTile*> tiles;
    connect(task, &TavGetTileDownloadListTask::tileListFetched, this, [&tiles](QList<TavTile*> list) { tiles = list; });
    QVERIFY(f.run(task));
    QCOMPARE(tiles.count(), 10);
    QCOMPARE(tiles.at(0)->type, mapType);
    QCOMPARE(tiles.at(0)->z, 12);
    QCOMPARE(tiles.at(0)->hash, UrlFactory::tileHash(mapType, tiles.at(0)->x, tiles.at(0)->y, 12));
    const QString countState = QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE state = %1");
    // Handing out entries also marks them as downloading in the database.
    QCOMPARE(f.scalar(countState.arg(TavTile::TileDownloading)), 10);

    QVERIFY(f.run(new TavUpdateTileDownloadStateTask(set->setID(), TavTile::TileDone, tiles.at(0)->hash)));
    QVERIFY(f.run(new TavUpdateTileDownloadStateTask(set->setID(), TavTile::TileFailed, tiles.at(1)->hash)));
    // A finished tile leaves the list, while a failed one stays with its new state. Of the ten
    // handed out, one is gone and one failed, which leaves eight downloading.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), total - 1);
    QCOMPARE(f.scalar(countState.arg(TavTile::TileFailed)), 1);
    QCOMPARE(f.scalar(countState.arg(TavTile::TileDownloading)), 8);
    // "*" sets every entry of the set, failed and handed out alike.
    QVERIFY(f.run(new TavUpdateTileDownloadStateTask(set->setID(), TavTile::TilePending, QStringLiteral("*"))));
    QCOMPARE(f.scalar(countState.arg(TavTile::TilePending)), total - 1);
    qDeleteAll(tiles);
}

void TavCacheWorkerTest::setOnFullDiskLeavesNothing()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    QString error;
    {
        // Hundreds of entries at zoom 12: the list needs the file to grow.
        const FileSizeLimit full(QFileInfo(f.databasePath()).size());
        std::unique_ptr<TavCachedTileSet> set(
            f.createSet(QStringLiteral("Large"), 8.0, 47.5, 10.0, 46.0, 12, 12, &error));
        QVERIFY(!set);
    }
    QVERIFY2(error.startsWith(QStringLiteral("Error saving tile set: ")), qPrintable(error));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
    // With room again the same set is made whole.
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Large"), 8.0, 47.5, 10.0, 46.0, 12, 12));
    QVERIFY(set);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), qint64(set->totalTileCount()));
}

void TavCacheWorkerTest::setWithEntriesLeftIsNeverComplete()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    const TileRange range = f.engine->tileCountForArea(10, 8.0, 47.1, 8.3, 46.9, mapType);
    QVERIFY(range.tileCount > 2);
    f.save(range.tileX0, range.tileY0, 10, "stored");
    QVERIFY(f.run(new TavTestInternetTask));
    std::unique_ptr<TavCachedTileSet> made(f.createSet(QStringLiteral("Counted"), 8.0, 47.1, 8.3, 46.9, 10, 10));
    QVERIFY(made);
    // A count stored too low, as an estimate made for another area gives.
    f.scalar(QStringLiteral("UPDATE TileSets SET numTiles = 1 WHERE setID = %1").arg(made->setID()));
    const QList<TavCachedTileSet*> sets = f.fetchSets();
    QCOMPARE(sets.count(), 2);
    // The default set comes first in the listing, so the made set is at index 1.
    const TavCachedTileSet* loaded = sets.at(1);
    QCOMPARE(loaded->savedTileCount(), 1u);
    QCOMPARE(quint64(loaded->totalTileCount()), range.tileCount);
    QVERIFY(!loaded->complete());
    qDeleteAll(sets);
}

void TavCacheWorkerTest::deleteOnFullDiskKeepsTheSet_data()
{
    // What a file of the cache may grow to while the set is deleted.
    QTest::addColumn<qint64>("limit");
    // With 0 no file may be written to at any length; the other row allows 12 * 1024 = 12288
    // bytes, so that the delete can begin and fails further on.
    QTest::newRow("disk takes nothing") << qint64(0);
    // Room for the journal of a small delete, not for that of the tiles.
    QTest::newRow("disk takes a page or two") << qint64(12 * 1024);
}

void TavCacheWorkerTest::deleteOnFullDiskKeepsTheSet()
{
    QFETCH(qint64, limit);
    TileCacheFixture f;
    QVERIFY(f.ready);
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Alps"), 8.0, 47.1, 8.3, 46.9, 10, 10));
    QVERIFY(set);
    const TileRange range = f.engine->tileCountForArea(10, 8.0, 47.1, 8.3, 46.9, mapType);
    QVERIFY(range.tileCount > 2);
    // Tiles of half a database page each, and the rest still to fetch.
    for (int x = range.tileX0; x <= range.tileX1; x++) {
        // One row of the area is stored and the others stay on the download list, so the delete
        // has tiles, links and entries to remove. The column number is padded with t to 2000
        // bytes: 534 would become those three digits and 1997 letters, so no two images are alike.
        f.save(x, range.tileY0, 10, QByteArray::number(x).leftJustified(2000, 't'), set->setID());
    }
    QVERIFY(f.run(new TavTestInternetTask));
    const QString tiles = QStringLiteral("SELECT COUNT(*) FROM Tiles");
    const QString links = QStringLiteral("SELECT COUNT(*) FROM SetTiles WHERE setID = %1").arg(set->setID());
    const QString listed = QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = %1").arg(set->setID());
    // Taken before the delete, as the figures that must be found unchanged after it fails. The
    // task run above makes sure that the saves are already in them.
    const qint64 storedTiles = f.scalar(tiles);
    const qint64 storedLinks = f.scalar(links);
    const qint64 storedEntries = f.scalar(listed);
    QVERIFY(storedTiles > 0 && storedEntries > 0);

    auto* task = new TavDeleteTileSetTask(set->setID());
    QSignalSpy deleted(task, &TavDeleteTileSetTask::tileSetDeleted);
    QSignalSpy failed(task, &TavMapTask::error);
    {
        // Covers the delete alone; the counts that follow are read with the limit lifted.
        const FileSizeLimit full(limit);
        QVERIFY(f.run(task));
    }
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(failed.count(), 1);
    const QString error = failed.at(0).at(1).toString();
    QVERIFY2(error.startsWith(QStringLiteral("Error deleting tile set: ")), qPrintable(error));
    // The set is whole: nothing of it went, nothing of it is left unheld.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets WHERE setID = %1").arg(set->setID())), 1);
    QCOMPARE(f.scalar(tiles), storedTiles);
    QCOMPARE(f.scalar(links), storedLinks);
    QCOMPARE(f.scalar(listed), storedEntries);

    // With room again it goes, all of it.
    auto* again = new TavDeleteTileSetTask(set->setID());
    QSignalSpy deletedAgain(again, &TavDeleteTileSetTask::tileSetDeleted);
    QVERIFY(f.run(again));
    QCOMPARE(deletedAgain.count(), 1);
    QCOMPARE(f.scalar(tiles), 0);
    QCOMPARE(f.scalar(links), 0);
    QCOMPARE(f.scalar(listed), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 1);
}

void TavCacheWorkerTest::resetEmptiesTheDatabase()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.save(1, 1, 5, "tile");
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Gone"), 8.0, 47.1, 8.1, 47.0, 9, 9));
    QVERIFY(set);
    auto* task = new TavResetTask;
    QSignalSpy completed(task, &TavResetTask::resetCompleted);
    QVERIFY(f.run(task));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
    const QList<TavCachedTileSet*> sets = f.fetchSets();
    QCOMPARE(sets.count(), 1);
    QVERIFY(sets.at(0)->defaultSet());
    qDeleteAll(sets);
    // The default set id is looked up again: browsing tiles still land in it.
    f.save(2, 2, 5, "again");
    QVERIFY(f.run(new TavTestInternetTask));
    // Found through the defaultSet flag and not through a fixed id, because the default set may
    // have another id after the reset.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles A JOIN TileSets B ON A.setID = B.setID "
                                     "WHERE B.defaultSet = 1")),
             1);
}

void TavCacheWorkerTest::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    // SQLite reads a double-quoted word as a column if one has that name. In a statement with the
    // text pasted in, the condition name = "name" would hold for each row, so a rename would
    // change every set. The next two rows end the quotes early.
    QTest::newRow("a column name") << QStringLiteral("name");
    QTest::newRow("a double quote") << QStringLiteral("Alps \"north\"");
    QTest::newRow("statement text") << QStringLiteral("x\" WHERE 1; DROP TABLE Tiles; --");
}

void TavCacheWorkerTest::hostileNames()
{
    QFETCH(QString, name);
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.save(1, 1, 5, "tile");
    std::unique_ptr<TavCachedTileSet> set(f.createSet(QStringLiteral("Plain"), 8.0, 47.1, 8.1, 47.0, 9, 9));
    QVERIFY(set);
    std::unique_ptr<TavCachedTileSet> hostile(f.createSet(name, 8.0, 47.1, 8.1, 47.0, 9, 9));
    QVERIFY(hostile);
    QString error;
    // The same name again must be refused through the normal error path, which shows that the name
    // is compared as it was stored.
    std::unique_ptr<TavCachedTileSet> twice(f.createSet(name, 8.0, 47.1, 8.1, 47.0, 9, 9, &error));
    QVERIFY(!twice);
    QVERIFY2(error.startsWith(QStringLiteral("Error saving tile set: ")), qPrintable(error));

    auto* rename = new TavRenameTileSetTask(set->setID(), name + QStringLiteral(" 2"));
    QSignalSpy renameError(rename, &TavMapTask::error);
    QVERIFY(f.run(rename));
    QCOMPARE(renameError.count(), 0);
    const QList<TavCachedTileSet*> sets = f.fetchSets();
    QStringList names;
    for (const TavCachedTileSet* s : sets) {
        names.append(s->name());
    }
    qDeleteAll(sets);
    // Just the set named by its id was renamed. It was made before the other one yet is expected
    // after it, so the listing does not follow the order of creation.
    QCOMPARE(names, QStringList({QStringLiteral("Default Tile Set"), name, name + QStringLiteral(" 2")}));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 1);
}

void TavCacheWorkerTest::noTileImagesAreRemovedOnce()
{
    QFile resource(QStringLiteral(":/res/BingNoTileBytes.dat"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray noTile = resource.readAll();
    // The same length with a different last byte: this image has to stay, so a match on size alone
    // is not enough for removal.
    QByteArray sameLength = noTile;
    sameLength[sameLength.size() - 1] = '\x7f';
    {
        TileCacheFixture f;
        QVERIFY(f.ready);
        f.save(1, 1, 5, noTile);
        f.save(2, 1, 5, sameLength);
        QVERIFY(f.run(new TavTestInternetTask));
        QVERIFY(f.waitIdle());
        // This start finds the settings flag written by the first start.
        f.save(3, 1, 5, noTile);
        QVERIFY(f.run(new TavTestInternetTask));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);
        // The clean-up belongs to the start of the worker, so the flag is removed first, then the
        // thread is left to end, and the next task starts it again. Both copies of the image go
        // and the altered one stays: 3 - 2 = 1.
        QSettings().remove(QStringLiteral("_deleteBingNoTileTilesDone"));
        QVERIFY(f.waitIdle());
        QVERIFY(f.run(new TavTestInternetTask));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles")), 1);
        QVERIFY(QSettings().value(QStringLiteral("_deleteBingNoTileTilesDone")).toBool());
    }
}

void TavCacheWorkerTest::internetReachability_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("open port") << true;
    QTest::newRow("closed port") << false;
}

void TavCacheWorkerTest::internetReachability()
{
    QFETCH(bool, listening);
    TileCacheFixture f;
    QVERIFY(f.ready);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Read while the server still listens, because a closed server reports port 0. Closing it
    // leaves a port number on which nothing answers.
    const quint16 port = server.serverPort();
    if (!listening) {
        server.close();
    }
    // The test at init (a closed port) ends first: one lookup at a time.
    QTRY_COMPARE_WITH_TIMEOUT(f.internet->count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(f.internet->at(0).at(0).toBool(), false);
    f.engine->worker().setInternetHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(f.run(new TavTestInternetTask));
    // The result travels to the test through the event loop and may arrive after the task has
    // ended, so the count is polled. The second entry belongs to this task, the first to the test
    // at init.
    QTRY_COMPARE_WITH_TIMEOUT(f.internet->count(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(f.internet->at(1).at(0).toBool(), listening);
    QCOMPARE(f.engine->internetActive(), listening);
}

void TavCacheWorkerTest::lockedDatabaseIsKept_data()
{
    QTest::addColumn<bool>("lockedAtStart");
    QTest::newRow("locked at start") << true;
    QTest::newRow("locked at reset") << false;
}

void TavCacheWorkerTest::lockedDatabaseIsKept()
{
    QFETCH(bool, lockedAtStart);
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.save(1, 2, 3, "kept");
    qDeleteAll(f.fetchSets());
    if (lockedAtStart) {
        f.stop();
    }

    // Another running copy writing: held through the worker's whole busy wait.
    OtherProgram other(f.databasePath());
    QVERIFY(other.opened);
    // An exclusive transaction takes SQLite's write lock and keeps it until the rollback, so the
    // worker runs out its busy wait without getting the database.
    QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    if (lockedAtStart) {
        QVERIFY(!f.start());
        // The report may already have arrived during the start. A wait would then look for a
        // further one and time out, so the count is checked first.
        QVERIFY(f.cacheFailed->count() || f.cacheFailed->wait(TavTestWaits::arrivalMs));
        QCOMPARE(f.cacheFailed->count(), 1);
        const QString message = f.cacheFailed->constFirst().at(0).toString();
        // The text says that another running copy of this program is in the way and gives the
        // database path. It must not contain the word for reset, checked two lines on, as the file
        // itself is sound.
        QVERIFY2(message.contains(QStringLiteral("另一个正在运行的本程序")), qPrintable(message));
        QVERIFY2(message.contains(f.databasePath()), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("重置")), qPrintable(message));

        // The map goes on from the network: the cache refuses its tasks.
        auto* fetch = new TavFetchTileTask(UrlFactory::tileHash(mapType, 1, 2, 3));
        QSignalSpy refused(fetch, &TavMapTask::error);
        QVERIFY(f.run(fetch));
        QCOMPARE(refused.count(), 1);
    }
    // Nor may a reset take the other copy's file away.
    auto* reset = new TavResetTask;
    QSignalSpy resetError(reset, &TavMapTask::error);
    QVERIFY(f.run(reset));
    QCOMPARE(resetError.count(), 1);

    QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    other.close();
    // With the lock gone the stored tile must still be there, and no file with a damaged mark in
    // its name may lie beside the database: a lock must not be taken for damage.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles WHERE CAST(tile AS TEXT) = 'kept'")), 1);
    QCOMPARE(QFileInfo(f.databasePath()).dir().entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
             QStringList());
}

void TavCacheWorkerTest::damagedDatabaseIsReportedOnce()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    for (int x = 0; x < 10; x++) {
        f.save(x, 2, 3, "tile");
    }
    qDeleteAll(f.fetchSets());
    f.stop();
    QVERIFY(damageTilePages(f.databasePath()));

    // The schema and the sets read as before: the damage shows only in use.
    QVERIFY(f.start());
    QCOMPARE(f.cacheFailed->count(), 0);
    // Two rounds beyond the number of failures that brings a report, so that a second report would
    // show up if the worker did not stop at one.
    const int attempts = TavCacheWorker::failuresBeforeReport + 2;
    for (int x = 0; x < attempts; x++) {
        // Coordinates from 20 up were not saved before the damage, so these are real inserts and
        // not repeats of a stored hash. The fetch asks from 0 up, where tiles were stored, and
        // must end in an error because the page cannot be read.
        f.save(x + 20, 2, 3, "new");
        auto* fetch = new TavFetchTileTask(UrlFactory::tileHash(mapType, x, 2, 3));
        QSignalSpy miss(fetch, &TavMapTask::error);
        QVERIFY(f.run(fetch));
        QCOMPARE(miss.count(), 1);
    }
    QVERIFY(f.cacheFailed->count() || f.cacheFailed->wait(TavTestWaits::arrivalMs));
    // One more trip through the worker gives a surplus report the time to arrive before the
    // reports are counted.
    qDeleteAll(f.fetchSets());
    QCOMPARE(f.cacheFailed->count(), 1);
    const QString message = f.cacheFailed->constFirst().at(0).toString();
    // The text says that the offline map cache is damaged. It does not mention a reset, and the
    // file stays in its place until one is requested.
    QVERIFY2(message.contains(QStringLiteral("离线地图缓存已损坏")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("重置")), qPrintable(message));
    QVERIFY(QFile::exists(f.databasePath()));

    // A reset still brings the cache back.
    auto* reset = new TavResetTask;
    QSignalSpy resetDone(reset, &TavResetTask::resetCompleted);
    QSignalSpy resetError(reset, &TavMapTask::error);
    QVERIFY(f.run(reset));
    QCOMPARE(resetDone.count(), 1);
    QCOMPARE(resetError.count(), 0);
    f.save(1, 1, 1, "fresh");
    auto* fetch = new TavFetchTileTask(UrlFactory::tileHash(mapType, 1, 1, 1));
    std::unique_ptr<TavCacheTile> fetched;
    connect(fetch, &TavFetchTileTask::tileFetched, this, [&fetched](TavCacheTile* tile) { fetched.reset(tile); });
    QVERIFY(f.run(fetch));
    QVERIFY(fetched);
    QCOMPARE(fetched->image, QByteArray("fresh"));
    QCOMPARE(f.cacheFailed->count(), 1);
}

void TavCacheWorkerTest::damagedCacheIsSetAsideOnce_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("length");
    // Starting at byte 100 leaves the file header whole and destroys the root of the schema table.
    // The other row overwrites the first 16 bytes, the signature by which SQLite recognises its
    // files.
    QTest::newRow("damaged schema") << qint64(sqliteHeaderSize) << 200;
    QTest::newRow("damaged header") << qint64(0) << 16;
}

void TavCacheWorkerTest::damagedCacheIsSetAsideOnce()
{
    QFETCH(qint64, offset);
    QFETCH(int, length);
    TileCacheFixture f;
    QVERIFY(storedCache(f));
    QVERIFY(damageBytes(f.databasePath(), offset, length));
    QByteArray damaged;
    {
        QFile file(f.databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read after the damage was done, to compare with the copy set aside: moving the file must
        // not change a byte of it.
        damaged = file.readAll();
    }

    // The next start works on a fresh cache and names where the old one went.
    f.start();
    QVERIFY(f.cacheFailed->count() || f.cacheFailed->wait(TavTestWaits::arrivalMs));
    QVERIFY(cacheWorks(this, f));
    QCOMPARE(f.cacheFailed->count(), 1);
    const QString message = f.cacheFailed->constFirst().at(0).toString();
    const QStringList aside =
        QFileInfo(f.databasePath()).dir().entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    QCOMPARE(aside.count(), 1);
    const QString asidePath = QFileInfo(f.databasePath()).dir().filePath(aside.constFirst());
    QVERIFY2(message.contains(asidePath), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("已损坏")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("重置")), qPrintable(message));
    QFile kept(asidePath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    // The new cache starts empty. The old tile exists solely in the file set aside and was not
    // carried over.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles WHERE CAST(tile AS TEXT) = 'old'")), 0);

    // Once set aside, the cache starts quietly.
    qDeleteAll(f.fetchSets());
    f.stop();
    QVERIFY(f.start());
    // The earlier report no longer counts here, as cacheFailed begins again with the new start.
    // The tile saved into the fresh cache must have survived the stop.
    QCOMPARE(f.cacheFailed->count(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles WHERE CAST(tile AS TEXT) = 'fresh'")), 1);
}

TAV_REGISTER_TEST(TavCacheWorkerTest)

#include "TavCacheWorkerTest.moc"
