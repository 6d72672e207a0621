#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "UrlFactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>

// The tile cache through the map engine (a task queued from the GUI thread,
// the statement on the worker thread, the answer delivered back) against
// the same work as raw prepared SQLite statements on the same database file,
// measured alternately in the same run: "ratio" is engine time / raw time.
namespace {

const QString mapType = QStringLiteral("Bing Satellite");
const QString rawConnection = QStringLiteral("bench");
constexpr int fetchTiles = 10000;
constexpr int totalsTiles = 100000;
constexpr int fetchTileBytes = 4096;
constexpr int totalsTileBytes = 64;
constexpr int fetchesPerRound = 500;
constexpr int savesPerRound = 100;
constexpr int waitMs = 600000;

// Hashes of a row of zoom-20 tiles: x runs, y names the use.
QString hashOf(int x, int y)
{
    return UrlFactory::tileHash(mapType, x, y, 20);
}

// The wait under way: handlers call wake() after each change that may end
// it. A real event loop, so that queued signals and deferred deletions
// arrive in the order the worker sent them.
QEventLoop* waitLoop = nullptr;
std::function<bool()> waitDone;

void wake()
{
    if (waitLoop && waitDone()) {
        waitLoop->quit();
    }
}

bool waitUntil(const std::function<bool()>& done)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    deadline.start(waitMs);
    waitLoop = &loop;
    waitDone = done;
    const bool ok = loop.exec() == 0;
    waitLoop = nullptr;
    waitDone = nullptr;
    return ok;
}

// Runs the task and returns once it ran and its signals arrived.
bool run(TavMapTask* task)
{
    bool destroyed = false;
    QObject::connect(task, &QObject::destroyed, [&destroyed] {
        destroyed = true;
        wake();
    });
    TavMapEngine::instance()->queueTask(task);
    return waitUntil([&destroyed] { return destroyed; });
}

// Queues a no-op and waits for the totals the worker reports after it (the
// queue is then empty): afterwards the worker is idle. Reports of earlier
// tasks arrive before the no-op's deletion and are passed over.
bool settle(quint32* totalTiles = nullptr, quint32* defaultTiles = nullptr)
{
    auto* task = new TavMapTask(TavMapTask::TaskInit);
    bool ran = false;
    bool reported = false;
    QObject::connect(task, &QObject::destroyed, [&ran] { ran = true; });
    QMetaObject::Connection connection = QObject::connect(
        TavMapEngine::instance(), &TavMapEngine::updateTotals,
        [&ran, &reported, totalTiles, defaultTiles](quint32 total, quint64, quint32 unique, quint64) {
            if (!ran) {
                return;
            }
            reported = true;
            if (totalTiles) {
                *totalTiles = total;
            }
            if (defaultTiles) {
                *defaultTiles = unique;
            }
            wake();
        });
    TavMapEngine::instance()->queueTask(task);
    const bool ok = waitUntil([&reported] { return reported; });
    QObject::disconnect(connection);
    return ok;
}

// A connection of the benchmark's own to the engine's database file.
QSqlDatabase raw()
{
    if (QSqlDatabase::contains(rawConnection)) {
        return QSqlDatabase::database(rawConnection);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), rawConnection);
    db.setDatabaseName(TavMapEngine::instance()->cachePath() + QStringLiteral("/tavMapCache.db"));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
    db.open();
    return db;
}

qint64 scalar(const QString& sql)
{
    QSqlQuery query(raw());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// Fills the database up to count tiles of the default set (row y = 0), in
// one transaction.
bool fillTo(int count, int bytes)
{
    if (!run(new TavMapTask(TavMapTask::TaskInit)) || !settle()) {
        return false;
    }
    const qint64 have = scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles"));
    const qint64 defaultSet = scalar(QStringLiteral("SELECT setID FROM TileSets WHERE defaultSet = 1"));
    if (have < 0 || defaultSet < 0) {
        return false;
    }
    QSqlDatabase db = raw();
    db.transaction();
    {
        QSqlQuery tile(db);
        QSqlQuery member(db);
        tile.prepare(
            QStringLiteral("INSERT INTO Tiles(hash, format, tile, size, type, date) VALUES(?, ?, ?, ?, ?, ?)"));
        member.prepare(QStringLiteral("INSERT INTO SetTiles(tileID, setID) VALUES(?, ?)"));
        const QByteArray image(bytes, 't');
        for (int x = int(have); x < count; ++x) {
            tile.addBindValue(hashOf(x, 0));
            tile.addBindValue(QStringLiteral("png"));
            tile.addBindValue(image);
            tile.addBindValue(image.size());
            tile.addBindValue(UrlFactory::mapIdFromType(mapType));
            tile.addBindValue(x);
            if (!tile.exec()) {
                db.rollback();
                return false;
            }
            member.addBindValue(tile.lastInsertId());
            member.addBindValue(defaultSet);
            if (!member.exec()) {
                db.rollback();
                return false;
            }
        }
    }
    return db.commit();
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1.0e6;
}

void report(benchmark::State& state, const char* what, int perRound, double engineMs, double rawMs)
{
    const double rounds = double(state.iterations());
    state.SetItemsProcessed(state.iterations() * perRound);
    state.counters[std::string("engine_") + what + "/s"] = engineMs > 0 ? perRound * rounds * 1000.0 / engineMs : 0;
    state.counters[std::string("raw_") + what + "/s"] = rawMs > 0 ? perRound * rounds * 1000.0 / rawMs : 0;
    state.counters["ratio"] = rawMs > 0 ? engineMs / rawMs : 0;
}

// Cached tile fetches over a database of 10 000 tiles.
void BM_TavMapEngine_fetchTileAgainstRawSelect(benchmark::State& state)
{
    if (!fillTo(fetchTiles, fetchTileBytes)) {
        state.SkipWithError("could not fill the tile database");
        return;
    }
    QSqlQuery select(raw());
    select.prepare(QStringLiteral("SELECT tile, format, type FROM Tiles WHERE hash = ?"));
    QObject receiver;
    double engineMs = 0;
    double rawMs = 0;
    quint64 next = 1;
    for (auto _ : state) {
        QStringList hashes;
        for (int i = 0; i < fetchesPerRound; ++i) {
            // A spread of tiles, not a run of neighbouring rows.
            next = (next * 7919) % fetchTiles;
            hashes.append(hashOf(int(next), 0));
        }
        int delivered = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QString& hash : qAsConst(hashes)) {
            auto* task = new TavFetchTileTask(hash);
            QObject::connect(task, &TavFetchTileTask::tileFetched, &receiver, [&delivered](TavCacheTile* tile) {
                benchmark::DoNotOptimize(tile->image.size());
                delete tile;
                ++delivered;
                wake();
            });
            TavMapEngine::instance()->queueTask(task);
        }
        const bool fetched = waitUntil([&delivered] { return delivered == fetchesPerRound; });
        engineMs += msSince(timer);
        if (!fetched || !settle()) {
            state.SkipWithError("the engine did not deliver every tile");
            return;
        }

        timer.start();
        for (const QString& hash : qAsConst(hashes)) {
            select.addBindValue(hash);
            if (!select.exec() || !select.next()) {
                state.SkipWithError("a raw select found no tile");
                return;
            }
            benchmark::DoNotOptimize(select.value(0).toByteArray().size());
        }
        select.finish();
        rawMs += msSince(timer);
    }
    report(state, "fetches", fetchesPerRound, engineMs, rawMs);
}

// Tile saves through the engine (each its own commit, as the worker does)
// against raw prepared inserts committed one by one.
void BM_TavMapEngine_saveTileAgainstRawInsert(benchmark::State& state)
{
    if (!fillTo(fetchTiles, fetchTileBytes)) {
        state.SkipWithError("could not fill the tile database");
        return;
    }
    QSqlQuery insert(raw());
    insert.prepare(QStringLiteral("INSERT INTO Tiles(hash, format, tile, size, type, date) VALUES(?, ?, ?, ?, ?, ?)"));
    const QByteArray image(fetchTileBytes, 's');
    double engineMs = 0;
    double rawMs = 0;
    // The database outlives a repetition: each one saves tiles not stored yet.
    static int x = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < savesPerRound; ++i) {
            TavMapEngine::instance()->saveTile(mapType, hashOf(x++, 1), image, QStringLiteral("png"));
        }
        const bool saved = run(new TavMapTask(TavMapTask::TaskInit));
        engineMs += msSince(timer);
        if (!saved || !settle()) {
            state.SkipWithError("the engine did not finish its saves");
            return;
        }

        timer.start();
        for (int i = 0; i < savesPerRound; ++i) {
            insert.addBindValue(hashOf(x++, 2));
            insert.addBindValue(QStringLiteral("png"));
            insert.addBindValue(image);
            insert.addBindValue(image.size());
            insert.addBindValue(UrlFactory::mapIdFromType(mapType));
            insert.addBindValue(x);
            if (!insert.exec()) {
                state.SkipWithError(qPrintable(insert.lastError().text()));
                return;
            }
        }
        rawMs += msSince(timer);
    }
    report(state, "saves", savesPerRound, engineMs, rawMs);
}

// The worker's totals report (two aggregate queries, run after every burst
// of tasks) over 100 000 tiles, against the same two statements run raw.
void BM_TavMapEngine_totalsAgainstRawQueries(benchmark::State& state)
{
    if (!fillTo(totalsTiles, totalsTileBytes)) {
        state.SkipWithError("could not fill the tile database");
        return;
    }
    const qint64 defaultSet = scalar(QStringLiteral("SELECT setID FROM TileSets WHERE defaultSet = 1"));
    QSqlQuery all(raw());
    QSqlQuery unique(raw());
    all.prepare(QStringLiteral("SELECT COUNT(size), SUM(size) FROM Tiles"));
    unique.prepare(QStringLiteral(
        "SELECT COUNT(size), SUM(size) FROM Tiles WHERE tileID IN (SELECT A.tileID FROM SetTiles A join SetTiles B "
        "on A.tileID = B.tileID WHERE B.setID = ? GROUP by A.tileID HAVING COUNT(A.tileID) = 1)"));
    double engineMs = 0;
    double rawMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        quint32 engineTotal = 0;
        quint32 engineUnique = 0;
        const bool reported = settle(&engineTotal, &engineUnique);
        engineMs += msSince(timer);
        if (!reported) {
            state.SkipWithError("the engine reported no totals");
            return;
        }

        timer.start();
        unique.addBindValue(defaultSet);
        if (!all.exec() || !all.next() || !unique.exec() || !unique.next()) {
            state.SkipWithError("a raw totals query failed");
            return;
        }
        const quint32 rawTotal = all.value(0).toUInt();
        const quint32 rawUnique = unique.value(0).toUInt();
        all.finish();
        unique.finish();
        rawMs += msSince(timer);
        if (rawTotal != engineTotal || rawUnique != engineUnique) {
            state.SkipWithError(qPrintable(QStringLiteral("engine totals %1/%2, raw %3/%4")
                                               .arg(engineTotal).arg(engineUnique)
                                               .arg(rawTotal).arg(rawUnique)));
            return;
        }
    }
    state.counters["tiles"] = double(scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")));
    state.counters["engine_ms"] = engineMs / double(state.iterations());
    state.counters["raw_ms"] = rawMs / double(state.iterations());
    state.counters["ratio"] = rawMs > 0 ? engineMs / rawMs : 0;
}

} // namespace

BENCHMARK(BM_TavMapEngine_fetchTileAgainstRawSelect)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavMapEngine_saveTileAgainstRawInsert)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavMapEngine_totalsAgainstRawQueries)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
