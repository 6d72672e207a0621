/*
 * Runs tile set exports and imports through a real cache worker and checks what lands in the
 * database on either side. Each case builds a cache with TileCacheFixture, queues export or import
 * tasks through runExchange() and gets back an Outcome holding the signals the task sent. The
 * cache is then read through the fixture, and the exchange file through fileScalar() on a separate
 * SQLite connection. Tile saves are queued, so a count of the cache is only meaningful once a
 * later task has run, which is what flush() provides. The failure cases damage a database page or
 * cap the file size, then check that nothing half-done stays behind.
 */
#include "TavCacheWorker.h"

#include "FileSizeLimit.h"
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
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

// Areas are counted and hashes built with the fixture's own map type, so that they refer to the
// same tiles the fixture saves.
const QString exchangeMapType = QLatin1String(TileCacheFixture::mapType);
// fileScalar() and writeUnformattedSets() share this connection name. Each removes the connection
// before it returns, so calls may follow one another but must not nest.
const QString fileConnection = QStringLiteral("exchangeFile");

// A scalar read from an exchange file on a connection of the test's own.
qint64 fileScalar(const QString& path, const QString& sql)
{
    // Stays -1 when the file does not open, the statement fails or it yields no row. A count
    // cannot be negative, so comparing with 0 also proves that the table exists.
    qint64 value = -1;
    {
        // The inner scope destroys the query and the database handle before removeDatabase() runs;
        // Qt requires that no handle still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fileConnection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next()) {
                value = query.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(fileConnection);
    return value;
}

// Tiles are saved by queued tasks: one more task has run after them.
void flush(TileCacheFixture& f)
{
    // The objects fetchSets() returns belong to the caller. Only the wait for the task matters
    // here, so they are deleted at once.
    qDeleteAll(f.fetchSets());
}

// Fills a set with tiles of half a database page each, so that a file that
// holds them grows with every few; tiles larger than a page go to pages of
// their own.
void fillSet(TileCacheFixture& f, const QString& name, int count, int tileSize = 2000)
{
    // The pointer owns just the object describing the set; the set itself stays in the database
    // when the object goes.
    std::unique_ptr<TavCachedTileSet> set(f.createSet(name, 8.0, 47.1, 8.1, 47.0, 10, 10));
    QVERIFY(set);
    // Each image starts with its own number and is padded with 't', so 7 becomes "7ttt..." of
    // tileSize bytes. The long runs of 't' are what damageTilePage() searches for. The tiles are
    // at zoom 14 while the set covers zoom 10, so they are tied to it by the set ID passed here
    // and not by its area.
    for (int i = 0; i < count; i++) {
        f.save(i, 100, 14, QByteArray::number(i).leftJustified(tileSize, 't'), set->setID());
    }
    flush(f);
    // Counts every tile in the cache, not just this set's, so the helper expects to start from a
    // cache without tiles.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), count);
}

// Points the chain of one tile's pages, past the middle of the file, at a
// page the file does not have: the set and its list of tiles read well,
// that tile's image does not, as on a disk that damaged the file.
bool damageTilePage(const QString& path)
{
    // An SQLite overflow page starts with the four-byte number of the next page in its chain and
    // fills the rest with content. At 4096 bytes a page that leaves 4092 bytes of image. Only
    // images that span whole pages produce such a page, which is why the damaged cases use
    // 20000-byte tiles and not 2000-byte ones.
    constexpr int pageSize = 4096;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray tileBytes(pageSize - 4, 't');
    // Starts halfway and stops at the last whole page. 200 tiles of 20000 bytes take 4,000,000
    // bytes, at least 976 pages, so the search begins at page 488 or later, well away from the
    // schema at the front.
    for (qint64 page = bytes.size() / pageSize / 2; (page + 1) * pageSize <= bytes.size(); page++) {
        if (bytes.mid(page * pageSize + 4, pageSize - 4) == tileBytes) {
            // Overwrites just the link to the next page with 0xFFFFFFFF and leaves the content
            // alone. One page is enough, so the search ends here.
            return file.seek(page * pageSize) && file.write(QByteArray(4, '\xff')) == 4;
        }
    }
    return false;
}

// A file of a set per name, each with a tile the cache cannot take: its
// format is missing.
bool writeUnformattedSets(const QString& path, const QStringList& names)
{
    // Turns false at the first failing step and stays so: run() tests it before preparing and
    // again before executing, so later statements are skipped.
    bool written = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fileConnection);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        const auto run = [&](const QString& sql, const QVariantList& values = {}) {
            written = written && query.prepare(sql);
            for (const QVariant& value : values) {
                query.addBindValue(value);
            }
            written = written && query.exec();
        };
        // Assigned and not combined, as this is the first step; it has to come before the first
        // run().
        written = db.open();
        // Declared without NOT NULL on format, or the file itself would refuse the rows this
        // helper is meant to write.
        run(QStringLiteral("CREATE TABLE Tiles (tileID INTEGER PRIMARY KEY, hash TEXT, format TEXT, tile BLOB, "
                           "size INTEGER, type INTEGER, date INTEGER)"));
        run(QStringLiteral("CREATE TABLE TileSets (setID INTEGER PRIMARY KEY, name TEXT, typeStr TEXT, topleftLat "
                           "REAL, topleftLon REAL, bottomRightLat REAL, bottomRightLon REAL, minZoom INTEGER, "
                           "maxZoom INTEGER, type INTEGER, numTiles INTEGER, defaultSet INTEGER, date INTEGER)"));
        run(QStringLiteral("CREATE TABLE SetTiles (setID INTEGER, tileID INTEGER)"));
        const int mapId = UrlFactory::mapIdFromType(exchangeMapType);
        // IDs count from 1 and serve as set ID, tile ID and tile column alike, so each set gets
        // one tile with a hash of its own. Set 3, for example, is names.at(2), linked to tile 3 at
        // column 3, row 1, zoom 3. The stored size of 5 matches the five bytes of 'image'.
        for (int id = 1; id <= names.count(); id++) {
            run(QStringLiteral("INSERT INTO Tiles VALUES(?, ?, NULL, 'image', 5, ?, 0)"),
                {id, UrlFactory::tileHash(exchangeMapType, id, 1, 3), mapId});
            run(QStringLiteral("INSERT INTO TileSets VALUES(?, ?, ?, 47.1, 8.0, 47.0, 8.1, 3, 3, ?, 1, 0, 0)"),
                {id, names.at(id - 1), exchangeMapType, mapId});
            run(QStringLiteral("INSERT INTO SetTiles VALUES(?, ?)"), {id, id});
        }
    }
    QSqlDatabase::removeDatabase(fileConnection);
    return written;
}

// What one exchange task reported.
struct Outcome {
    // Percentages in the order they were reported. Empty when the task reported none, as an export
    // without sets does.
    QList<int> progress;
    QStringList errors;
    // A count and not a flag, so that a second completion would show. Tasks that report an error
    // are expected to complete once as well.
    int completed = 0;
};

// A template because the progress and completion signals are taken from the concrete task class,
// while error comes from the common TavMapTask. The connections are made before the task is
// queued, or early signals could be missed. The lambdas write into a local by reference, so this
// relies on f.run() returning only when the task is done with its signals.
template <typename Task>
Outcome runExchange(TileCacheFixture& f, Task* task)
{
    Outcome outcome;
    QObject::connect(task, &Task::actionProgress, [&outcome](int p) { outcome.progress.append(p); });
    QObject::connect(task, &Task::actionCompleted, [&outcome]() { outcome.completed++; });
    QObject::connect(task, &TavMapTask::error,
                     [&outcome](TavMapTask::TaskType, const QString& text) { outcome.errors.append(text); });
    f.run(task);
    return outcome;
}

} // namespace

// Tile sets written to and read back from exchange files, on real SQLite files.
class TavCacheWorkerExchangeTest : public QObject
{
    Q_OBJECT

private slots:
    void exportAndMergeRoundTrip();
    void exportWithNothingSelected();
    void exportKeepsItsOwnCopyOfTheSets();
    // Qt Test pairs a slot with the one of the same name ending in _data: the data slot builds the
    // table, then the test slot runs once for each row.
    void replacingImport_data();
    void replacingImport();
    void mergingImportOfForeignFile();
    void mergingImportCompletesSetsListingItsTiles();
    void mergingImportKeepsSetOfCachedTiles_data();
    void mergingImportKeepsSetOfCachedTiles();
    void mergingImportTakesEverySetItCan();
    void mergingImportNamesFewFailedSets();
    void exportOnFullDiskKeepsEarlierFile_data();
    void exportOnFullDiskKeepsEarlierFile();
    void mergingImportOnFullDisk_data();
    void mergingImportOnFullDisk();

private:
    // Two sets over the same area sharing the two tiles stored for the
    // first, and one tile in the default set, all exported; returns the
    // export path, empty when the export failed.
    QString exportTwoSets(TileCacheFixture& f, QList<int>* progress = nullptr);
};

// The returned objects are owned by the caller of fetchSets(), so they are deleted after the run.
// The list includes the default set, which is how its tile gets into the file. The progress
// pointer may be null when the caller has no use for the percentages.
QString TavCacheWorkerExchangeTest::exportTwoSets(TileCacheFixture& f, QList<int>* progress)
{
    std::unique_ptr<TavCachedTileSet> first(f.createSet(QStringLiteral("First"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    std::unique_ptr<TavCachedTileSet> second(f.createSet(QStringLiteral("Second"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    if (!first || !second) {
        return {};
    }
    // At zoom 10 this area spans four tiles, so the opposite corners of the range are two
    // different tiles and two of the four stay missing.
    const TileRange range = f.engine->tileCountForArea(10, 8.0, 47.1, 8.1, 47.0, exchangeMapType);
    // Both tiles are saved for the first set only. The second set lists the same area and ends up
    // linked to them too, so three saves give five links: two for each named set and one for the
    // default set.
    f.save(range.tileX0, range.tileY0, 10, "shared", first->setID());
    f.save(range.tileX1, range.tileY1, 10, "own", first->setID());
    f.save(1, 1, 3, "default");
    flush(f);

    QList<TavCachedTileSet*> sets = f.fetchSets();
    const QString path = f.home.path() + QStringLiteral("/export.db");
    auto* task = new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path);
    const Outcome outcome = runExchange(f, task);
    qDeleteAll(sets);
    if (progress) {
        *progress = outcome.progress;
    }
    // A path is returned only for one completion without errors, so callers need just the check
    // for an empty path before they use the file.
    return outcome.completed == 1 && outcome.errors.isEmpty() ? path : QString();
}

// Exports two overlapping sets, checks the rows of the file, merges it into an emptied cache and
// then merges it a second time. The second merge must leave the cache as the first one left it.
void TavCacheWorkerExchangeTest::exportAndMergeRoundTrip()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    QList<int> progress;
    const QString path = exportTwoSets(f, &progress);
    QVERIFY(!path.isEmpty());
    // Measured against the unique tiles the sets claim: each set holds two
    // of its four tiles, none of them alone, and counts the two missing;
    // the export ends at 3 of 5.
    QCOMPARE(progress, (QList<int>{20, 40, 60}));

    // Each shared tile once, linked to every set that holds it; no download
    // list travels.
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM TileSets")), 3);
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM TileSets WHERE defaultSet = 1")), 1);
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);
    // Five links for three tiles: the two shared tiles count once for each of the two sets, the
    // default set's tile once.
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM SetTiles")), 5);
    for (const char* name : {"First", "Second"}) {
        QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM SetTiles S JOIN TileSets T ON S.setID = "
                                                 "T.setID WHERE T.name = '%1'")
                                      .arg(QLatin1String(name))),
                 2);
    }
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT type FROM TileSets WHERE name = 'First'")),
             qint64(UrlFactory::mapIdFromType(exchangeMapType)));
    // The image is stored as a BLOB, which SQLite never finds equal to a text literal, hence the
    // cast. The size column must hold the image's byte count, 6 for "shared".
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT size FROM Tiles WHERE CAST(tile AS TEXT) = 'shared'")), 6);

    // Into an emptied cache that holds a set of the same name already.
    auto* reset = new TavResetTask;
    // The spy has to be attached before the task runs, as it records only signals sent after its
    // creation.
    QSignalSpy resetDone(reset, &TavResetTask::resetCompleted);
    QVERIFY(f.run(reset));
    QCOMPARE(resetDone.count(), 1);
    // Covers another area and other zoom levels, so only the name collides. The imported set must
    // give way and arrive as "First 01".
    std::unique_ptr<TavCachedTileSet> clash(f.createSet(QStringLiteral("First"), 9.0, 47.1, 9.1, 47.0, 3, 3));
    QVERIFY(clash);

    // The second argument chooses the mode: false merges the file into the current cache, true
    // replaces the cache with it as in replacingImport().
    Outcome merged = runExchange(f, new TavImportTileTask(path, false));
    QCOMPARE(merged.completed, 1);
    QCOMPARE(merged.errors, QStringList());
    QCOMPARE(merged.progress.last(), 100);
    const quint64 areaTiles = f.engine->tileCountForArea(10, 8.0, 47.1, 8.1, 47.0, exchangeMapType).tileCount;
    QVERIFY(areaTiles > 2);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);
    // Both sets whole, the second with the tiles the first brought in.
    for (const char* name : {"First 01", "Second"}) {
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles A JOIN SetTiles B ON A.tileID = B.tileID JOIN "
                                         "TileSets C ON B.setID = C.setID WHERE C.name = '%1'")
                              .arg(QLatin1String(name))),
                 2);
        // Two of the area's tiles are missing still: the set does not
        // arrive looking complete.
        QCOMPARE(f.scalar(QStringLiteral("SELECT numTiles FROM TileSets WHERE name = '%1'").arg(QLatin1String(name))),
                 qint64(areaTiles));
    }
    // The file's default set makes no set of its own; its one tile is linked to the default set
    // already here. That leaves four sets: the default one, the clashing "First", "First 01" and
    // "Second".
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles B JOIN TileSets C ON B.setID = C.setID "
                                     "WHERE C.defaultSet = 1")),
             1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 4);

    // Everything present already: the sets made for it go again.
    Outcome again = runExchange(f, new TavImportTileTask(path, false));
    QCOMPARE(again.completed, 1);
    QCOMPARE(again.errors, QStringList{QStringLiteral("No unique tiles in imported database")});
    QCOMPARE(again.progress, QList<int>());
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 4);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);
}

// With no set selected not even the default set's tile is exported. The result must still be a
// usable database, with all four tables present and empty, in place of whatever the path held
// before.
void TavCacheWorkerExchangeTest::exportWithNothingSelected()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.save(1, 1, 3, "default");
    const QString path = f.home.path() + QStringLiteral("/empty.db");
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left from before");
    stale.close();

    // No sets means no tiles to measure against, so the task completes without reporting a
    // percentage.
    const Outcome outcome = runExchange(f, new TavExportTileTask({}, path));
    QCOMPARE(outcome.completed, 1);
    QCOMPARE(outcome.errors, QStringList());
    QCOMPARE(outcome.progress, QList<int>());
    for (const char* table : {"Tiles", "TileSets", "SetTiles", "TilesDownload"}) {
        QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0);
    }
}

void TavCacheWorkerExchangeTest::exportKeepsItsOwnCopyOfTheSets()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    std::unique_ptr<TavCachedTileSet> made(f.createSet(QStringLiteral("Alps"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    QVERIFY(made);
    const TileRange range = f.engine->tileCountForArea(10, 8.0, 47.1, 8.1, 47.0, exchangeMapType);
    f.save(range.tileX0, range.tileY0, 10, "alps", made->setID());
    flush(f);

    // The set objects belong to the GUI thread, which may drop or change
    // them while the task waits for the worker.
    QList<TavCachedTileSet*> sets = f.fetchSets();
    const QString path = f.home.path() + QStringLiteral("/export.db");
    auto* task = new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path);
    // Deleted before the task reaches the worker. The task therefore has to copy what it needs in
    // its constructor; pointers kept until the run would refer to freed objects.
    qDeleteAll(sets);
    const Outcome outcome = runExchange(f, task);
    QCOMPARE(outcome.completed, 1);
    QCOMPARE(outcome.errors, QStringList());
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM TileSets WHERE name = 'Alps'")), 1);
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM Tiles WHERE CAST(tile AS TEXT) = 'alps'")), 1);
}

void TavCacheWorkerExchangeTest::replacingImport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    // What a file may grow to during the import; below zero for no limit.
    QTest::addColumn<qint64>("limit");
    // What the error tells of the cause.
    QTest::addColumn<QString>("reason");

    // An empty content stands for an exported tile database.
    QTest::newRow("exported tile database") << QByteArray() << true << qint64(-1) << QString();
    // To SQLite a file-size limit is an I/O error, a full disk a full one.
    QTest::newRow("exported tile database, disk full")
        << QByteArray() << false << qint64(8 * 1024) << QStringLiteral("disk I/O error");
    QTest::newRow("text file") << QByteArray("not a database\n") << false << qint64(-1) << QString();
    // A sound SQLite database, but without any of the cache's tables, so it opens and has to be
    // turned down for its schema.
    QTest::newRow("foreign SQLite file") << QByteArray("CREATE TABLE Waypoints (id INTEGER)") << false << qint64(-1) << QString();
    // Tables of the right names whose columns the cache cannot use.
    QTest::newRow("lookalike tables") << QByteArray("CREATE TABLE Tiles (tileID INTEGER, hash TEXT);"
                                                    "CREATE TABLE TileSets (setID INTEGER, name TEXT);"
                                                    "CREATE TABLE SetTiles (setID INTEGER, tileID INTEGER)")
                                      << false << qint64(-1) << QString();
    // The three main tables have every column here; only TilesDownload falls short. A check that
    // stops at the main tables would accept this file.
    QTest::newRow("lookalike download list")
        << QByteArray("CREATE TABLE Tiles (tileID INTEGER PRIMARY KEY, hash TEXT UNIQUE, format TEXT, tile BLOB, "
                      "size INTEGER, type INTEGER, date INTEGER);"
                      "CREATE TABLE TileSets (setID INTEGER PRIMARY KEY, name TEXT UNIQUE, typeStr TEXT, "
                      "topleftLat REAL, topleftLon REAL, bottomRightLat REAL, bottomRightLon REAL, minZoom INTEGER, "
                      "maxZoom INTEGER, type INTEGER, numTiles INTEGER, defaultSet INTEGER, date INTEGER);"
                      "CREATE TABLE SetTiles (setID INTEGER, tileID INTEGER);"
                      "CREATE TABLE TilesDownload (setID INTEGER)")
        << false << qint64(-1) << QString();
}

// Imports a file in place of the whole cache. An accepted file leaves exactly its own tiles, a
// rejected one leaves the previous cache and its folder as they were, and in both cases the worker
// must go on working.
void TavCacheWorkerExchangeTest::replacingImport()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);

    TileCacheFixture f;
    QVERIFY(f.ready);
    QString path = exportTwoSets(f);
    QVERIFY(!path.isEmpty());
    if (!content.isEmpty()) {
        path = f.home.path() + QStringLiteral("/other.db");
        if (content.startsWith("CREATE")) {
            // A query runs one statement at a time with SQLite, so the script is split at the
            // semicolons. fileScalar() serves here only to execute them: opening creates the file,
            // and the -1 it returns for a statement without rows is ignored.
            for (const QByteArray& statement : content.split(';')) {
                fileScalar(path, QString::fromLatin1(statement));
            }
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }
    // Something only the current cache holds, to tell the two apart.
    f.save(2, 2, 3, "local only");
    flush(f);
    // Three exported tiles plus the local one. Afterwards the count tells which database is in
    // use: 3 for the imported file, 4 for the cache that was kept.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 4);

    const QDir cacheFolder = QFileInfo(f.databasePath()).dir();
    // Hidden and system files are listed too, so that any leftover of a failed import shows up in
    // the comparison below.
    const QStringList cacheFiles = cacheFolder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    Outcome outcome;
    {
        // The limit exists only in rows that ask for one and ends with this scope. The checks that
        // follow save another tile and need room to write again.
        std::optional<FileSizeLimit> full;
        if (limit >= 0) {
            full.emplace(limit);
        }
        outcome = runExchange(f, new TavImportTileTask(path, true));
    }
    QCOMPARE(outcome.completed, 1);
    if (accepted) {
        QCOMPARE(outcome.errors, QStringList());
        QCOMPARE(outcome.progress, (QList<int>{25, 50, 100}));
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);
    } else {
        QCOMPARE(outcome.errors.count(), 1);
        QVERIFY2(outcome.errors.constFirst().startsWith(QStringLiteral("Error importing tile database: ")) &&
                     outcome.errors.constFirst().contains(reason),
                 qPrintable(outcome.errors.constFirst()));
        QCOMPARE(outcome.progress, QList<int>());
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 4);
        QCOMPARE(cacheFolder.entryList(QDir::Files | QDir::Hidden | QDir::System), cacheFiles);
    }
    QVERIFY(!QFile::exists(f.databasePath() + QStringLiteral(".import")));

    // The worker goes on with whichever database it kept.
    const QList<TavCachedTileSet*> sets = f.fetchSets();
    // Three sets whichever way it went, since the exported file and the local cache both hold the
    // default set, "First" and "Second".
    QCOMPARE(sets.count(), 3);
    QVERIFY(sets.at(0)->defaultSet());
    qDeleteAll(sets);
    f.save(3, 3, 3, "after");
    flush(f);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles WHERE CAST(tile AS TEXT) = 'after'")), 1);
}

// SQLite reads a file's header only when the first statement needs it, so a text file opens
// without complaint and turns out to have no tiles. A path that does not exist is an opening error
// instead, and it must not be created by the attempt, as SQLite would do by default.
void TavCacheWorkerExchangeTest::mergingImportOfForeignFile()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    f.save(1, 1, 3, "default");
    flush(f);
    const QString path = f.home.path() + QStringLiteral("/notes.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a database\n");
    // Closing writes the buffered text out before the worker opens the same path.
    file.close();

    const Outcome outcome = runExchange(f, new TavImportTileTask(path, false));
    QCOMPARE(outcome.completed, 1);
    QCOMPARE(outcome.errors, QStringList{QStringLiteral("No unique tiles in imported database")});
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 1);

    const QString missing = f.home.path() + QStringLiteral("/missing.db");
    const Outcome absent = runExchange(f, new TavImportTileTask(missing, false));
    QCOMPARE(absent.completed, 1);
    QCOMPARE(absent.errors, QStringList{QStringLiteral("Error opening import database")});
    QVERIFY(!QFile::exists(missing));
}

// Exports an area with all its tiles, then merges the file into a cache where another set lists
// the same tiles without having any. That set has to gain the links and lose its pending
// downloads.
void TavCacheWorkerExchangeTest::mergingImportCompletesSetsListingItsTiles()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    const TileRange range = f.engine->tileCountForArea(10, 8.0, 47.1, 8.1, 47.0, exchangeMapType);
    QVERIFY(range.tileCount > 1);
    std::unique_ptr<TavCachedTileSet> stored(f.createSet(QStringLiteral("Stored"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    QVERIFY(stored);
    // Saves the whole range, both ends included, so that the export has no gap which could leave a
    // download pending.
    for (int x = range.tileX0; x <= range.tileX1; x++) {
        for (int y = range.tileY0; y <= range.tileY1; y++) {
            f.save(x, y, 10, QByteArray::number(x * 100 + y), stored->setID());
        }
    }
    flush(f);
    QList<TavCachedTileSet*> sets = f.fetchSets();
    const QString path = f.home.path() + QStringLiteral("/area.db");
    const Outcome exported =
        runExchange(f, new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path));
    qDeleteAll(sets);
    QCOMPARE(exported.errors, QStringList());

    // A set made over the area with no network: every tile listed, none stored.
    QVERIFY(f.run(new TavResetTask));
    std::unique_ptr<TavCachedTileSet> listed(f.createSet(QStringLiteral("Listed"), 8.0, 47.1, 8.1, 47.0, 10, 10));
    QVERIFY(listed);
    // Makes sure the reset left none of the tiles behind; otherwise the set could be complete
    // before the import had done anything.
    QCOMPARE(listed->savedTileCount(), 0u);

    const Outcome merged = runExchange(f, new TavImportTileTask(path, false));
    QCOMPARE(merged.errors, QStringList());
    // The tiles the file brought are the listing set's too: nothing of it
    // is left to download.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TilesDownload")), 0);
    sets = f.fetchSets();
    // Looked up by ID because the import adds the file's own set over the same area, and the two
    // must not be mixed up.
    const auto after = std::find_if(sets.cbegin(), sets.cend(),
                                    [&listed](const TavCachedTileSet* set) { return set->setID() == listed->setID(); });
    QVERIFY(after != sets.cend());
    // The counts are copied out first, since the iterator leads to an object that qDeleteAll()
    // frees.
    const quint32 saved = (*after)->savedTileCount();
    const quint32 total = (*after)->totalTileCount();
    qDeleteAll(sets);
    QCOMPARE(quint64(saved), range.tileCount);
    QCOMPARE(quint64(total), range.tileCount);
}

void TavCacheWorkerExchangeTest::mergingImportKeepsSetOfCachedTiles_data()
{
    // Whether the cache holds the set's tile for a set of its own, else
    // from browsing; and whether that set covers the same area.
    QTest::addColumn<bool>("inLocalSet");
    QTest::addColumn<bool>("sameArea");
    QTest::newRow("tile stored while browsing") << false << false;
    QTest::newRow("tile of a set over another area") << true << false;
    QTest::newRow("tile of a set of another name over the same area") << true << true;
}

// The file holds two sets with one tile each, and the cache already has the second set's tile.
// That set brings no new image but must still arrive with its link, whoever holds the tile
// locally.
void TavCacheWorkerExchangeTest::mergingImportKeepsSetOfCachedTiles()
{
    QFETCH(bool, inLocalSet);
    QFETCH(bool, sameArea);
    TileCacheFixture f;
    QVERIFY(f.ready);
    // The two areas lie a degree of longitude apart, so the sets share no tile.
    const TileRange first = f.engine->tileCountForArea(10, 8.0, 47.1, 8.1, 47.0, exchangeMapType);
    const TileRange second = f.engine->tileCountForArea(10, 9.0, 47.1, 9.1, 47.0, exchangeMapType);
    {
        std::unique_ptr<TavCachedTileSet> made(f.createSet(QStringLiteral("First"), 8.0, 47.1, 8.1, 47.0, 10, 10));
        QVERIFY(made);
        f.save(first.tileX0, first.tileY0, 10, "first", made->setID());
        // Frees the object of the first set and takes over the second; the first set remains in
        // the database.
        made.reset(f.createSet(QStringLiteral("Second"), 9.0, 47.1, 9.1, 47.0, 10, 10));
        QVERIFY(made);
        f.save(second.tileX0, second.tileY0, 10, "second", made->setID());
    }
    QList<TavCachedTileSet*> sets = f.fetchSets();
    const QString path = f.home.path() + QStringLiteral("/two.db");
    const Outcome exported =
        runExchange(f, new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path));
    qDeleteAll(sets);
    QCOMPARE(exported.errors, QStringList());

    // A cache that holds the second set's only tile already.
    QVERIFY(f.run(new TavResetTask));
    // Kept when no local set is made, so the save below ties the tile to no set of the test's, as
    // in the browsing row.
    quint64 localSet = UINT64_MAX;
    if (inLocalSet) {
        // Over the second set's area, else around it.
        const double margin = sameArea ? 0.0 : 0.1;
        // With a margin of 0.1 the local set reaches from 9.0 to 9.2 in longitude and from 46.9 to
        // 47.2 in latitude. It then still takes in the tile but is a different area from that of
        // the imported set.
        std::unique_ptr<TavCachedTileSet> local(
            f.createSet(QStringLiteral("Local"), 9.0, 47.1 + margin, 9.1 + margin, 47.0 - margin, 10, 10));
        QVERIFY(local);
        localSet = local->setID();
    }
    f.save(second.tileX0, second.tileY0, 10, "second", localSet);
    flush(f);

    const Outcome merged = runExchange(f, new TavImportTileTask(path, false));
    QCOMPARE(merged.completed, 1);
    QCOMPARE(merged.errors, QStringList());
    const QString linksOf = QStringLiteral("SELECT COUNT(*) FROM SetTiles B JOIN TileSets C ON B.setID = C.setID "
                                           "WHERE C.name = '%1'");
    // One link each and two tiles in all: the first set's image came from the file, the second's
    // was in the cache and is not stored twice.
    QCOMPARE(f.scalar(linksOf.arg(QLatin1String("First"))), 1);
    QCOMPARE(f.scalar(linksOf.arg(QLatin1String("Second"))), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 2);

    // Held by the set, the tile is no longer the map's alone to prune.
    auto* prune = new TavPruneCacheTask(1000000);
    // In the browsing row nothing but the link made by the import protects the second tile, so
    // this run shows that the link counts for pruning.
    QSignalSpy pruned(prune, &TavPruneCacheTask::pruned);
    QVERIFY(f.run(prune));
    QCOMPARE(pruned.count(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 2);
}

// A failure in one set must not cost the others. The set with the unreadable tile is dropped
// completely, even the tiles that could be read, while the other arrives whole and the single
// error names only the one that failed.
void TavCacheWorkerExchangeTest::mergingImportTakesEverySetItCan()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    // Alps of large tiles, one of them unreadable in the file; Jura of a
    // few small tiles that read well.
    fillSet(f, QStringLiteral("Alps"), 200, 20000);
    {
        std::unique_ptr<TavCachedTileSet> jura(f.createSet(QStringLiteral("Jura"), 7.0, 47.1, 7.1, 47.0, 10, 10));
        QVERIFY(jura);
        // Row 200 keeps these tiles apart from those fillSet() puts in row 100; with the same
        // coordinates the two sets would share tiles.
        for (int i = 0; i < 3; i++) {
            f.save(i, 200, 14, QByteArray::number(i), jura->setID());
        }
    }
    QList<TavCachedTileSet*> sets = f.fetchSets();
    const QString path = f.home.path() + QStringLiteral("/both.db");
    const Outcome exported =
        runExchange(f, new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path));
    qDeleteAll(sets);
    QCOMPARE(exported.errors, QStringList());
    QVERIFY(damageTilePage(path));
    // The worker is stopped before its database file is removed, then started on a new one. Were
    // the old cache kept, the tiles would be present already and need not be read from the damaged
    // file.
    f.stop();
    QVERIFY(QFile::remove(f.databasePath()));
    QVERIFY(f.start());

    const Outcome outcome = runExchange(f, new TavImportTileTask(path, false));
    QCOMPARE(outcome.completed, 1);
    QCOMPARE(outcome.errors.count(), 1);
    QVERIFY2(outcome.errors.constFirst().startsWith(
                 QStringLiteral("Error adding imported tile set to database: \"Alps\": ")),
             qPrintable(outcome.errors.constFirst()));
    QVERIFY2(!outcome.errors.constFirst().contains(QStringLiteral("Jura")), qPrintable(outcome.errors.constFirst()));
    // Nothing of the set the file damaged; the other whole.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets WHERE name = 'Alps'")), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles B JOIN TileSets C ON B.setID = C.setID WHERE "
                                     "C.name = 'Jura'")),
             3);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 3);
}

// Eight sets all fail, which must give one message of limited length: five sets named with their
// reasons and the other three only counted.
void TavCacheWorkerExchangeTest::mergingImportNamesFewFailedSets()
{
    TileCacheFixture f;
    QVERIFY(f.ready);
    QStringList names;
    for (int i = 1; i <= 8; i++) {
        // The number comes first and the padding after it, so names of 300 characters already
        // differ within the 64 that the message shows.
        names.append(QStringLiteral("Set %1 ").arg(i).leftJustified(300, 'x'));
    }
    const QString path = f.home.path() + QStringLiteral("/unformatted.db");
    QVERIFY(writeUnformattedSets(path, names));

    const Outcome outcome = runExchange(f, new TavImportTileTask(path, false));
    QCOMPARE(outcome.completed, 1);
    QCOMPARE(outcome.errors.count(), 1);
    // The first five by the start of their names, the rest counted.
    const QString& error = outcome.errors.constFirst();
    const QString prefix = QStringLiteral("Error adding imported tile set to database: ");
    QVERIFY2(error.startsWith(prefix + QLatin1Char('"') + names.constFirst().left(64) + QChar(0x2026) +
                              QStringLiteral("\": ")),
             qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral("; and 3 more tile sets")), qPrintable(error));
    for (int i = 0; i < names.count(); i++) {
        // Indexes 0 to 4 must be in the message and 5 to 7 must not. The first 64 characters are
        // enough to tell each set apart.
        QCOMPARE(error.contains(names.at(i).left(64)), i < 5);
    }
    // One character more than is shown must not be found, which pins the cut at exactly 64.
    QVERIFY2(!error.contains(names.constFirst().left(65)), qPrintable(error));
    // Only the default set is left, and none of the eight tiles.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 0);
}

void TavCacheWorkerExchangeTest::exportOnFullDiskKeepsEarlierFile_data()
{
    // What a file may grow to during the export; below zero for no limit.
    QTest::addColumn<qint64>("limit");
    // Whether a tile's image cannot be read from the cache.
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("error");
    // 200 tiles of 2000 bytes make 400,000 bytes of images, far beyond 64 KiB, yet there is room
    // to create the empty tables. The failure therefore comes while tiles are added, unlike in the
    // next row, where not one byte may be written.
    QTest::newRow("no room for the tiles") << qint64(64 * 1024) << false
                                           << QStringLiteral("Error adding tiles to exported database: ");
    QTest::newRow("no room for the empty database")
        << qint64(0) << false << QStringLiteral("Error creating export database: ");
    QTest::newRow("cache damaged") << qint64(-1) << true
                                   << QStringLiteral("Error adding tiles to exported database: ");
}

// An export that fails must leave the file already at its path untouched and nothing else next to
// it. One that succeeds afterwards replaces the content but keeps the permissions.
void TavCacheWorkerExchangeTest::exportOnFullDiskKeepsEarlierFile()
{
    QFETCH(qint64, limit);
    QFETCH(bool, damaged);
    QFETCH(QString, error);
    TileCacheFixture f;
    QVERIFY(f.ready);
    fillSet(f, QStringLiteral("Alps"), 200, damaged ? 20000 : 2000);
    if (damaged) {
        // The cache is stopped while its file is changed from outside and started again on the
        // damaged file, so that the worker reads the page anew.
        f.stop();
        QVERIFY(damageTilePage(f.databasePath()));
        QVERIFY(f.start());
    }
    // A folder of its own, so that listing it shows just what the export leaves there and not the
    // files of the cache.
    QVERIFY(QDir(f.home.path()).mkdir(QStringLiteral("exports")));
    const QString folder = f.home.path() + QStringLiteral("/exports");
    const QString path = folder + QStringLiteral("/maps.db");
    const QByteArray earlier("the maps exported last week");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(earlier), qint64(earlier.size()));
    file.close();
    // Read and write for owner and group, read for others. The user flags are there because Qt
    // reports the current user's rights beside the owner's, and the last check compares the
    // complete set of flags.
    const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther;
    QVERIFY(file.setPermissions(shared));

    QList<TavCachedTileSet*> sets = f.fetchSets();
    auto* task = new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path);
    qDeleteAll(sets);
    // Declared outside the scope of the limit, so the result outlives it and the checks run
    // without the limit in force.
    Outcome outcome;
    {
        std::optional<FileSizeLimit> full;
        if (limit >= 0) {
            full.emplace(limit);
        }
        outcome = runExchange(f, task);
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    // Includes hidden files, so a partly written export under another name would be found too.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("maps.db")});
    QCOMPARE(outcome.completed, 1);
    QCOMPARE(outcome.errors.count(), 1);
    QVERIFY2(outcome.errors.constFirst().startsWith(error), qPrintable(outcome.errors.constFirst()));
    // The cache's page stays damaged, so a second export could not succeed and the rest does not
    // apply to this row.
    if (damaged) {
        return;
    }

    // With room again the export takes the earlier file's place.
    sets = f.fetchSets();
    const Outcome again =
        runExchange(f, new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path));
    qDeleteAll(sets);
    QCOMPARE(again.errors, QStringList());
    QCOMPARE(fileScalar(path, QStringLiteral("SELECT COUNT(*) FROM Tiles")), 200);
    // The group's write access has to survive the replacement; a newly made file would normally
    // get the process's default permissions instead.
    QCOMPARE(QFile::permissions(path), shared);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("maps.db")});
}

void TavCacheWorkerExchangeTest::mergingImportOnFullDisk_data()
{
    QTest::addColumn<int>("tileSize");
    // Room left for the cache to grow by; below zero for no limit.
    QTest::addColumn<qint64>("room");
    // Whether a tile's image cannot be read from the file.
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("error");

    // The images need 400,000 bytes and the cache may grow by 16,384, so the import runs out of
    // room partway through the set.
    QTest::newRow("cache cannot grow") << 2000 << qint64(16 * 1024) << false
                                       << QStringLiteral("Error adding imported tile set to database: ");
    QTest::newRow("file damaged") << 20000 << qint64(-1) << true
                                    << QStringLiteral("Error adding imported tile set to database: ");
}

// Merges one set that cannot be completed, either because the cache has no room or because a tile
// in the file is unreadable. Both must end in one error and a cache without any trace of the set.
void TavCacheWorkerExchangeTest::mergingImportOnFullDisk()
{
    QFETCH(int, tileSize);
    QFETCH(qint64, room);
    QFETCH(bool, damaged);
    QFETCH(QString, error);
    TileCacheFixture f;
    QVERIFY(f.ready);
    fillSet(f, QStringLiteral("Alps"), 200, tileSize);
    QList<TavCachedTileSet*> sets = f.fetchSets();
    const QString path = f.home.path() + QStringLiteral("/alps.db");
    const Outcome exported =
        runExchange(f, new TavExportTileTask(QVector<TavCachedTileSet*>(sets.begin(), sets.end()), path));
    qDeleteAll(sets);
    QCOMPARE(exported.errors, QStringList());
    if (damaged) {
        // Done after the export has finished, so the cache it was made from stays readable and
        // only the file is at fault.
        QVERIFY(damageTilePage(path));
    }
    // A fresh cache, whose file must grow to take the tiles.
    f.stop();
    QVERIFY(QFile::remove(f.databasePath()));
    QVERIFY(f.start());

    Outcome outcome;
    {
        std::optional<FileSizeLimit> full;
        if (room >= 0) {
            // The limit is absolute, so the size of the new, empty database is added: one of 40
            // KiB could grow to 56 KiB. A fixed limit would depend on how much the empty tables
            // take.
            full.emplace(QFileInfo(f.databasePath()).size() + room);
        }
        outcome = runExchange(f, new TavImportTileTask(path, false));
    }
    QCOMPARE(outcome.completed, 1);
    QCOMPARE(outcome.errors.count(), 1);
    QVERIFY2(outcome.errors.constFirst().startsWith(error), qPrintable(outcome.errors.constFirst()));
    // Nothing of the set stays.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM Tiles")), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM SetTiles")), 0);
    // The default set alone remains: the row made for the imported set must be undone along with
    // its tiles and links.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM TileSets")), 1);
}

// The class has Q_OBJECT and is declared in a source file, so the code moc generates for it is
// included at the end, where the declaration is already known.
TAV_REGISTER_TEST(TavCacheWorkerExchangeTest)
#include "TavCacheWorkerExchangeTest.moc"
