// The tile database: every statement the cache worker runs on it. Values from
// outside (names, hashes) are always bound, never written into the SQL text.

#include "TavCacheWorker.h"

#include "TavCacheSql.h"
#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "UrlFactory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <cmath>
#include <limits>
#include <vector>

// Keeps map tiles, the sets they belong to and each set's list of tiles still to download in one
// SQLite file. Tiles are stored once by hash; SetTiles links them to sets, TilesDownload holds
// what a set lacks, and a save moves a tile from the second to the first. Most task handlers
// refuse to run without a usable database, then answer through the task's signals or its error.
// Changes that span several tables run in one transaction. The schema must be prepared before the
// handlers run, and the cached default set id holds until a reset.
Q_DECLARE_LOGGING_CATEGORY(TavTileCacheLog)

namespace {

using TavCacheSql::insertTileSql;
using TavCacheSql::linkToListingSets;
using TavCacheSql::now;
using TavCacheSql::runPrepared;
using TavCacheSql::runSql;

// The stored tiles that belong to the bound set and to no other.
const QString uniqueTilesOfSet = QStringLiteral(
    "SELECT A.tileID FROM SetTiles A join SetTiles B on A.tileID = B.tileID WHERE B.setID = ? GROUP by A.tileID "
    "HAVING COUNT(A.tileID) = 1");

// Settings key that marks the one-time clean-up in _deleteBingNoTileTiles() as done; with another
// text the clean-up would run once more.
const char* const bingNoTileDoneKey = "_deleteBingNoTileTilesDone";

// The count and bytes of the tiles the bound set holds.
const QString savedTilesOfSet = QStringLiteral(
    "SELECT COUNT(size), SUM(size) FROM Tiles A INNER JOIN SetTiles B on A.tileID = B.tileID WHERE B.setID = ?");

// A stored number of a set; ok turns false for anything else.
double storedDouble(const QVariant& value, bool& ok)
{
    bool converted = false;
    const double number = value.toDouble(&converted);
    ok = ok && converted;
    return number;
}

// Works like storedDouble() for whole numbers: the caller starts with ok as true, reads several
// columns and checks once at the end. The number returned after a failed conversion must not be
// used.
int storedInt(const QVariant& value, bool& ok)
{
    bool converted = false;
    const int number = value.toInt(&converted);
    ok = ok && converted;
    return number;
}

// The memberships go with the tile: a later tile that reuses the id must not
// inherit them.
bool deleteTile(QSqlQuery& query, quint64 tileId)
{
    // The second statement runs only if the first succeeded. The query is reused, so a caller
    // looping over a result on this same query has to collect the ids first, as the prune and
    // clean-up loops do.
    return runSql(query, QStringLiteral("DELETE FROM Tiles WHERE tileID = ?"), {tileId}) &&
           runSql(query, QStringLiteral("DELETE FROM SetTiles WHERE tileID = ?"), {tileId});
}

// The layout this program writes, kept in the file's user version; 0 is
// the layout whose download list held a tile for one set only.
constexpr int schemaVersion = 1;

// Each statement does nothing when its table or index is there already, so the list can run on a
// new or an existing file. The unique hash is what lets the save methods learn from a refused
// insert that a tile is stored. The unique set name likewise makes a duplicate name fail on
// creation or renaming.
const std::vector<const char*> tableStatements = {
    "CREATE TABLE IF NOT EXISTS Tiles (tileID INTEGER PRIMARY KEY NOT NULL, hash TEXT NOT NULL UNIQUE, format "
    "TEXT NOT NULL, tile BLOB NULL, size INTEGER, type INTEGER, date INTEGER DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS hash ON Tiles ( hash, size, type ) ",
    "CREATE TABLE IF NOT EXISTS TileSets (setID INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL UNIQUE, typeStr "
    "TEXT, topleftLat REAL DEFAULT 0.0, topleftLon REAL DEFAULT 0.0, bottomRightLat REAL DEFAULT 0.0, "
    "bottomRightLon REAL DEFAULT 0.0, minZoom INTEGER DEFAULT 3, maxZoom INTEGER DEFAULT 3, type INTEGER DEFAULT "
    "-1, numTiles INTEGER DEFAULT 0, defaultSet INTEGER DEFAULT 0, date INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS SetTiles (setID INTEGER, tileID INTEGER)",
};

// One entry per set and tile: sets over the same area each list the tiles
// they still lack.
const char* const downloadListStatement =
    "CREATE TABLE IF NOT EXISTS TilesDownload (setID INTEGER, hash TEXT NOT NULL, type INTEGER, x INTEGER, y "
    "INTEGER, z INTEGER, state INTEGER DEFAULT 0, UNIQUE (setID, hash))";

// A set's tiles, a tile's sets and the sets listing a tile are each found
// by an index: a set of tens of thousands of tiles must not take quadratic
// time. A tile is linked to a set once.
const std::vector<const char*> indexStatements = {
    "CREATE UNIQUE INDEX IF NOT EXISTS SetTilesBySet ON SetTiles (setID, tileID)",
    "CREATE INDEX IF NOT EXISTS SetTilesByTile ON SetTiles (tileID)",
    "CREATE INDEX IF NOT EXISTS TilesDownloadByHash ON TilesDownload (hash)",
};

// Runs the statements in order and stops at the first that fails. The error stays in the query,
// where the caller picks it up.
bool execAll(QSqlQuery& query, const std::vector<const char*>& statements)
{
    for (const char* statement : statements) {
        if (!query.exec(QLatin1String(statement))) {
            return false;
        }
    }
    return true;
}

// An older file's download list, one tile for one set, is rebuilt with an
// entry per set and tile; its entries are kept.
bool rebuildDownloadList(QSqlQuery& query)
{
    // Asks the schema table instead of trying the rename, so that a new file with no download list
    // is no failure.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                   "'TilesDownload'")) ||
        !query.next()) {
        return false;
    }
    // The value is read before finish() discards the row, and the read is closed before the table
    // is renamed and dropped.
    const bool present = query.value(0).toInt() > 0;
    query.finish();
    if (!present) {
        return true;
    }
    // The order matters: the old table gives up its name, the new one takes it, the rows are
    // copied and only then is the old one dropped. A second row with the same set and hash is
    // skipped by the new unique constraint and does not fail the copy.
    return execAll(query, {"ALTER TABLE TilesDownload RENAME TO TilesDownloadBefore", downloadListStatement,
                           "INSERT OR IGNORE INTO TilesDownload(setID, hash, type, x, y, z, state) SELECT setID, "
                           "hash, type, x, y, z, state FROM TilesDownloadBefore",
                           "DROP TABLE TilesDownloadBefore"});
}

// Everything of the schema, and an older file brought up to it but for the
// sets' download lists; older tells whether the file was of an older
// layout.
bool buildSchema(QSqlQuery& query, bool& older)
{
    // The download list is not among these tables. IF NOT EXISTS would accept an old table of that
    // name with its old constraint, so the version is read first to decide on a rebuild.
    if (!execAll(query, tableStatements) || !query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        return false;
    }
    // A new file reports user version 0 and so counts as older too. It passes through the same
    // steps, which find empty tables and change nothing.
    older = query.value(0).toInt() < schemaVersion;
    query.finish();
    if (older && !rebuildDownloadList(query)) {
        return false;
    }
    // Creates the list in a new file, where the rebuild found nothing to copy. After a rebuild, or
    // in a current file, it has no effect.
    if (!query.exec(QLatin1String(downloadListStatement))) {
        return false;
    }
    // Links made twice would stand in the way of the unique index.
    if (older && !query.exec(QStringLiteral("DELETE FROM SetTiles WHERE rowid NOT IN (SELECT MIN(rowid) FROM "
                                            "SetTiles GROUP BY setID, tileID)"))) {
        return false;
    }
    // The indexes come after the rebuild and the removal of double links, since a unique index
    // cannot be made over rows that repeat, and an index on the old list would go with the dropped
    // table.
    if (!execAll(query, indexStatements)) {
        return false;
    }
    if (!older) {
        return true;
    }
    // A tile stored while browsing stayed on the list of the set that
    // listed it.
    return execAll(query, {"INSERT OR IGNORE INTO SetTiles(tileID, setID) SELECT T.tileID, D.setID FROM "
                           "TilesDownload D JOIN Tiles T ON T.hash = D.hash",
                           "DELETE FROM TilesDownload WHERE hash IN (SELECT hash FROM Tiles)"});
}

} // namespace

// Runs table creation, upgrade, relisting, version mark and default set in one transaction. The
// user version is part of the file and rolls back with the rest, so an upgrade that breaks off is
// started afresh at the next open and never found half done.
TavCacheWorker::SchemaResult TavCacheWorker::_prepareSchema(QSqlDatabase& db, bool createDefault,
                                                            QString& errorString)
{
    if (!db.transaction()) {
        return _schemaFailed(db, db.lastError(), errorString);
    }
    QSqlQuery query(db);
    bool older = false;
    bool ok = buildSchema(query, older);
    // The older layout dropped a tile from the list of a set made over
    // another's area: such a set listed nothing and held only what was
    // stored when it was made. Every set lists its area again.
    QSqlError relistFailure;
    if (ok && older) {
        ok = _relistSets(db, relistFailure) &&
             query.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
    }
    if (ok && createDefault) {
        const QString defaultName = QStringLiteral("Default Tile Set");
        ok = runSql(query, QStringLiteral("SELECT name FROM TileSets WHERE name = ?"), {defaultName});
        // next() returns false both for no row and for a failed read. The default set is added in
        // the first case alone, so lastError() is checked before the insert.
        if (ok && !query.next()) {
            ok = !query.lastError().isValid() &&
                 runSql(query, QStringLiteral("INSERT INTO TileSets(name, defaultSet, date) VALUES(?, ?, ?)"),
                        {defaultName, 1, now()});
        }
    }
    // A row the file should hold and does not is no statement's error.
    const QSqlError failure =
        ok ? QSqlError()
           : relistFailure.isValid()
               ? relistFailure
               : query.lastError().isValid()
                   ? query.lastError()
                   : QSqlError(QStringLiteral("unexpected schema"), QString(), QSqlError::UnknownError);
    // The error was copied above because finish() can clear it. The statement is closed before the
    // transaction ends, as an open read would keep its lock on the file.
    query.finish();
    if (!ok) {
        db.rollback();
        return _schemaFailed(db, failure, errorString);
    }
    if (!db.commit()) {
        // Copied before the rollback, which may replace the connection's last error with its own.
        const QSqlError commitFailure = db.lastError();
        db.rollback();
        return _schemaFailed(db, commitFailure, errorString);
    }
    return SchemaResult::Ready;
}

// Shared end of the failing paths in _prepareSchema(): the text goes to the caller and the log,
// and the result code becomes the kind of failure the caller acts on.
TavCacheWorker::SchemaResult TavCacheWorker::_schemaFailed(const QSqlDatabase& db, const QSqlError& error,
                                                           QString& errorString)
{
    errorString = error.text();
    qCWarning(TavTileCacheLog) << "Map Cache SQL error (prepare schema):" << db.databaseName() << errorString;
    return _classify(error);
}

// Sorts an error by what can be done about it. Unusable means a new file is needed, InUse that
// another connection holds a lock, and Unavailable covers the rest, such as a full disk, where the
// file itself may be in order. _resetCacheDatabase() deletes or keeps the file by this answer, so
// a code moved between the groups changes what happens to the user's tiles.
TavCacheWorker::SchemaResult TavCacheWorker::_classify(const QSqlError& error)
{
    switch (TavCacheSql::resultCode(error)) {
    // Only these say the file itself can never hold the schema.
    case TavCacheSql::sqliteError:
    case TavCacheSql::sqliteCorrupt:
    case TavCacheSql::sqliteNotADatabase:
        return SchemaResult::Unusable;
    case TavCacheSql::sqliteBusy:
    case TavCacheSql::sqliteLocked:
        return SchemaResult::InUse;
    default:
        return SchemaResult::Unavailable;
    }
}

void TavCacheWorker::_countFailure(const char* action, const QSqlError& error)
{
    qCWarning(TavTileCacheLog) << "Map Cache SQL error (" << action << "):" << error.text();
    // Compares for equality, so the signal goes out once, when the count reaches the threshold.
    // Later failures are only logged until a reset sets the count back to 0.
    if (++_failureCount != failuresBeforeReport) {
        return;
    }
    emit cacheFailed(QStringLiteral("离线地图缓存已损坏或无法写入（%1）。地图从网络加载，新的地图可能无法存入离线缓存。")
                         .arg(error.text()));
}

// Returns 0 both when the tile is not stored and when the read failed. SQLite numbers rows from 1,
// so 0 is free as a marker. It runs on its own query, which leaves the caller's query and its last
// error untouched.
quint64 TavCacheWorker::_findTile(const QString& hash)
{
    QSqlQuery query(*_database);
    if (runSql(query, QStringLiteral("SELECT tileID FROM Tiles WHERE hash = ?"), {hash}) && query.next()) {
        return query.value(0).toULongLong();
    }
    return 0;
}

quint64 TavCacheWorker::_getDefaultTileSet()
{
    // UINT64_MAX means not looked up yet. Whatever replaces the tables has to set it back, as
    // _resetCacheDatabase() does, or new tiles would be linked to an id of the old file.
    if (_defaultSetId != UINT64_MAX) {
        return _defaultSetId;
    }
    QSqlQuery query(*_database);
    if (runSql(query, QStringLiteral("SELECT setID FROM TileSets WHERE defaultSet = 1")) && query.next()) {
        _defaultSetId = query.value(0).toULongLong();
        return _defaultSetId;
    }
    // Fallback when no row is marked as default or the read failed. It is not cached, so the next
    // call asks the database again.
    return 1;
}

// Stores a tile that came with no set, or passes one that names a set to _saveSetTile(). For a
// tile without a set, success sends no signal and a failed write is counted without an error on
// the task; the task hears only of a missing database.
void TavCacheWorker::_saveTile(TavMapTask* task)
{
    if (!_valid) {
        qCWarning(TavTileCacheLog) << "Map Cache SQL error (saveTile() open db):"
                                   << (_database ? _database->lastError().text() : QString());
        task->setError(tr("No Cache Database"));
        return;
    }
    auto* saveTask = static_cast<TavSaveTileTask*>(task);
    const TavCacheTile* tile = saveTask->tile();
    // UINT64_MAX in the tile's set field stands for no set.
    if (tile->set != UINT64_MAX) {
        _saveSetTile(saveTask);
        return;
    }
    // Set inside the transaction and read after it: a refused insert makes the transaction fail as
    // well, and this flag keeps that ordinary case from being counted as a damaged cache.
    bool known = false;
    QString errorString;
    // Stored, in the default set and in every set that lists it together.
    const bool stored = TavCacheSql::transact(*_database, errorString, [this, tile, &known](QString& error) {
        QSqlQuery query(*_database);
        if (!runSql(query, insertTileSql,
                    {tile->hash, tile->format, tile->image, tile->image.size(), UrlFactory::mapIdFromType(tile->type),
                     now()})) {
            // Refused by the unique hash: stored already, a second save is no news.
            known = TavCacheSql::resultCode(query.lastError()) == TavCacheSql::sqliteConstraint;
            error = query.lastError().text();
            return false;
        }
        // Read at once, because the next statement on the same query replaces it. Both links below
        // need this id.
        const QVariant tileId = query.lastInsertId();
        const bool ok = runSql(query, QStringLiteral("INSERT OR IGNORE INTO SetTiles(tileID, setID) VALUES(?, ?)"),
                               {tileId, _getDefaultTileSet()}) &&
                        linkToListingSets(query, tileId, tile->hash);
        if (!ok) {
            error = query.lastError().text();
        }
        return ok;
    });
    if (!stored && !known) {
        _countFailure("saveTile()", QSqlError(errorString, QString(), QSqlError::TransactionError));
    }
    qCDebug(TavTileCacheLog) << "_saveTile() HASH:" << tile->hash;
}

// Stores a tile downloaded for a set, or shares the one already there. Say set 3 gets a tile that
// set 5 stored as id 42: the insert is refused by the unique hash, _findTile() returns 42, and the
// link (42, 3) is added without a second copy of the image.
void TavCacheWorker::_saveSetTile(TavSaveTileTask* task)
{
    const TavCacheTile* tile = task->tile();
    QString errorString;
    // Stored, in the set and in every other set that lists it, and off
    // their download lists together: a tile the cache did not take stays
    // on the lists.
    const bool stored = TavCacheSql::transact(*_database, errorString, [this, tile](QString& error) {
        QSqlQuery query(*_database);
        QVariant tileId;
        if (runSql(query, insertTileSql,
                   {tile->hash, tile->format, tile->image, tile->image.size(), UrlFactory::mapIdFromType(tile->type),
                    now()})) {
            // An id is set on two paths only: a new row, or a row found after a refusal. On other
            // errors tileId stays invalid, the steps below are skipped and the transaction is
            // undone.
            tileId = query.lastInsertId();
        } else if (TavCacheSql::resultCode(query.lastError()) == TavCacheSql::sqliteConstraint) {
            // Stored already, by the map or by another set: this set shares it.
            if (const quint64 found = _findTile(tile->hash); found != 0) {
                tileId = found;
            }
        }
        // A set deleted while its tile was on the way gets no link.
        const bool ok = tileId.isValid() &&
                        runSql(query,
                               QStringLiteral("INSERT OR IGNORE INTO SetTiles(tileID, setID) SELECT ?, setID FROM "
                                              "TileSets WHERE setID = ?"),
                               {tileId, tile->set}) &&
                        linkToListingSets(query, tileId, tile->hash);
        if (!ok) {
            // When the refused tile could not be found, this is still the text of the refused
            // insert, because the lookup ran on another query.
            error = query.lastError().text();
        }
        return ok;
    });
    if (!stored) {
        qCWarning(TavTileCacheLog) << "Map Cache SQL error (save tile of set" << tile->set << "):" << tile->hash
                                   << errorString;
        task->setError(errorString);
        return;
    }
    emit task->tileSaved();
}

// Looks a tile up by hash and answers in one of two ways: tileFetched with a new tile object, or
// an error that covers both a miss and a failed read. The two are told apart only for the log and
// the failure count.
void TavCacheWorker::_getTile(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* fetchTask = static_cast<TavFetchTileTask*>(task);
    QSqlQuery query(*_database);
    const bool ran =
        runSql(query, QStringLiteral("SELECT tile, format, type FROM Tiles WHERE hash = ?"), {fetchTask->hash()});
    if (ran && query.next()) {
        // The table keeps the map type as a number. It is turned back into a name here, the
        // reverse of mapIdFromType() in the save methods.
        const QString type = _engine.urlFactory()->getTypeFromId(query.value(2).toInt());
        qCDebug(TavTileCacheLog) << "_getTile() (Found in DB) HASH:" << fetchTask->hash();
        // The new tile is handed over with the signal; this method keeps no pointer to it, so the
        // receiver has to take care of it.
        emit fetchTask->tileFetched(
            new TavCacheTile(fetchTask->hash(), query.value(0).toByteArray(), query.value(1).toString(), type));
        return;
    }
    // A read that failed is no miss: counted, but the tile still comes
    // from the network.
    if (!ran || query.lastError().isValid()) {
        _countFailure("getTile()", query.lastError());
    } else {
        qCDebug(TavTileCacheLog) << "_getTile() (NOT in DB) HASH:" << fetchTask->hash();
    }
    task->setError(tr("Tile not in cache database"));
}

// Sends one signal per set, the default set first and the others by name. With an empty table
// there is no signal at all, and a failed query becomes an error on the task.
void TavCacheWorker::_getTileSets(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* fetchTask = static_cast<TavFetchTileSetTask*>(task);
    const QString sql = QStringLiteral("SELECT * FROM TileSets ORDER BY defaultSet DESC, name ASC");
    qCDebug(TavTileCacheLog) << "_getTileSets(): " << sql;
    QSqlQuery query(*_database);
    if (!query.exec(sql)) {
        task->setError(tr("No tile set in database"));
        return;
    }
    while (query.next()) {
        // Columns are read by name, since SELECT * gives them in table order and an imported or
        // older file may differ in that order.
        auto* set = new TavCachedTileSet(query.value(QStringLiteral("name")).toString());
        set->setId(query.value(QStringLiteral("setID")).toULongLong());
        set->setMapTypeStr(query.value(QStringLiteral("typeStr")).toString());
        set->setTopleftLat(query.value(QStringLiteral("topleftLat")).toDouble());
        set->setTopleftLon(query.value(QStringLiteral("topleftLon")).toDouble());
        set->setBottomRightLat(query.value(QStringLiteral("bottomRightLat")).toDouble());
        set->setBottomRightLon(query.value(QStringLiteral("bottomRightLon")).toDouble());
        set->setMinZoom(query.value(QStringLiteral("minZoom")).toInt());
        set->setMaxZoom(query.value(QStringLiteral("maxZoom")).toInt());
        set->setMapType(_engine.urlFactory()->getTypeFromId(query.value(QStringLiteral("type")).toInt()));
        set->setTotalTileCount(query.value(QStringLiteral("numTiles")).toUInt());
        set->setDefaultSet(query.value(QStringLiteral("defaultSet")).toInt() != 0);
        set->setCreationDate(QDateTime::fromSecsSinceEpoch(query.value(QStringLiteral("date")).toLongLong()));
        // Must come after the fields above are set: it reads the id, the default flag, the map
        // type and the stored tile count, and may raise that count.
        _updateSetTotals(set);
        // The object was made on the worker's thread, and Qt lets an object be moved only from the
        // thread it lives in. So it is moved here, after the last change and before the receiver
        // gets it.
        set->moveToThread(QCoreApplication::instance()->thread());
        emit fetchTask->tileSetFetched(set);
    }
}

// Recounts the whole cache and the tiles held by the default set alone, then announces all four
// numbers. If a count fails, its old values stay and are sent again.
void TavCacheWorker::_updateTotals()
{
    QSqlQuery query(*_database);
    const QString allSql = QStringLiteral("SELECT COUNT(size), SUM(size) FROM Tiles");
    qCDebug(TavTileCacheLog) << "_updateTotals(): " << allSql;
    if (runSql(query, allSql) && query.next()) {
        _totalCount = query.value(0).toUInt();
        // SUM over no rows gives NULL, which reads as 0, so an empty cache needs no special case.
        _totalBytes = query.value(1).toULongLong();
    }
    // The inner query takes the tiles of the bound set and counts every link each has. A tile
    // linked to sets 1 and 3 gives two rows and drops out; one linked to set 1 alone gives one row
    // and stays. This needs each link to exist once, which the unique index ensures.
    const QString defaultSql =
        QStringLiteral("SELECT COUNT(size), SUM(size) FROM Tiles WHERE tileID IN (%1)").arg(uniqueTilesOfSet);
    qCDebug(TavTileCacheLog) << "_updateTotals(): " << defaultSql;
    if (runSql(query, defaultSql, {_getDefaultTileSet()}) && query.next()) {
        _defaultCount = query.value(0).toUInt();
        _defaultBytes = query.value(1).toULongLong();
    }
    emit updateTotals(_totalCount, _totalBytes, _defaultCount, _defaultBytes);
    _lastTotalsTime = QDateTime::currentSecsSinceEpoch();
}

// Fills in a set's saved, expected and unique numbers from the database. It changes only the
// object, not the stored row, and needs the id, map type, default flag and total count to be set
// beforehand.
void TavCacheWorker::_updateSetTotals(TavCachedTileSet* set)
{
    // For the default set the fields mean something else: saved is the whole cache, and total is
    // what no other set holds.
    if (set->defaultSet()) {
        _updateTotals();
        set->setSavedTileCount(_totalCount);
        set->setSavedTileSize(_totalBytes);
        set->setTotalTileCount(_defaultCount);
        set->setTotalTileSize(_defaultBytes);
        return;
    }
    QSqlQuery query(*_database);
    if (!runSql(query, savedTilesOfSet, {set->setID()}) || !query.next()) {
        return;
    }
    set->setSavedTileCount(query.value(0).toUInt());
    set->setSavedTileSize(query.value(1).toULongLong());
    // Entries left on the download list are tiles the set lacks, whatever
    // count was stored with it: such a set is never complete.
    if (runSql(query, QStringLiteral("SELECT COUNT(*) FROM TilesDownload WHERE setID = ?"), {set->setID()}) &&
        query.next()) {
        const quint64 listed = query.value(0).toULongLong();
        // An example: a set stored with 100 tiles holds 60 and still lists 50. That makes 110,
        // more than 100, so the expected count becomes 110. The sum is 64 bits wide and is capped
        // before it goes into the 32-bit field.
        const quint64 known = set->savedTileCount() + listed;
        if (listed > 0 && known > set->totalTileCount()) {
            set->setTotalTileCount(static_cast<quint32>(qMin<quint64>(known, std::numeric_limits<quint32>::max())));
        }
    }
    qCDebug(TavTileCacheLog) << "Set" << set->setID() << "Totals:" << set->savedTileCount() << " "
                             << set->savedTileSize() << "Expected: " << set->totalTileCount() << " "
                             << set->totalTilesSize();
    // The provider's average size serves as the estimate until more than 10 tiles are saved; from
    // then on the set's own average is used. With 60 tiles in 600000 bytes the average is 10000,
    // and a set of 110 tiles is expected to need 1100000 bytes.
    quint64 average = _engine.urlFactory()->averageSizeForType(set->mapType());
    if (set->savedTileCount() < set->totalTileCount()) {
        if (set->savedTileCount() > 10 && set->savedTileSize() > 0) {
            average = set->savedTileSize() / set->savedTileCount();
        }
        set->setTotalTileSize(set->totalTileCount() * average);
    } else {
        // With nothing left to fetch the real size is known and no estimate is needed.
        set->setTotalTileSize(set->savedTileSize());
    }
    quint32 uniqueCount = 0;
    quint64 uniqueSize = 0;
    if (runSql(query, QStringLiteral("SELECT COUNT(size), SUM(size) FROM Tiles WHERE tileID IN (%1)").arg(uniqueTilesOfSet),
             {set->setID()}) &&
        query.next()) {
        uniqueCount = query.value(0).toUInt();
        uniqueSize = query.value(1).toULongLong();
    }
    if (uniqueCount != 0) {
        set->setUniqueTileCount(uniqueCount);
        set->setUniqueTileSize(uniqueSize);
    } else {
        // With no tile of its own, the set's unique fields carry the tiles still missing and their
        // estimated size: 110 expected and 60 saved give 50 tiles, at 10000 bytes each 500000.
        const quint32 missing = set->totalTileCount() - set->savedTileCount();
        set->setUniqueTileCount(missing);
        set->setUniqueTileSize(average * missing);
    }
}

// Stores the set's row, lists its area under the new id and reports the set with its totals. A
// name already taken fails at the insert, because names are unique, and no list is made.
void TavCacheWorker::_createTileSet(TavMapTask* task)
{
    auto* createTask = static_cast<TavCreateTileSetTask*>(task);
    if (!_valid) {
        task->setError(tr("Error saving tile set"));
        return;
    }
    TavCachedTileSet* set = createTask->tileSet();
    const int mapId = UrlFactory::mapIdFromType(set->mapType());
    QString errorString;
    // Remembers which of the two steps failed, so the message can name it; the transaction itself
    // returns only failure and a text.
    bool listFailed = false;
    // The set and its download list are made together or not at all: a set
    // without its list would download nothing and pass as complete.
    const bool made = TavCacheSql::transact(*_database, errorString, [&](QString& error) {
        QSqlQuery query(*_database);
        if (!runSql(query,
                    QStringLiteral("INSERT INTO TileSets(name, typeStr, topleftLat, topleftLon, bottomRightLat, "
                                   "bottomRightLon, minZoom, maxZoom, type, numTiles, date) VALUES(?, ?, ?, ?, ?, ?, "
                                   "?, ?, ?, ?, ?)"),
                    {set->name(), set->mapTypeStr(), set->topleftLat(), set->topleftLon(), set->bottomRightLat(),
                     set->bottomRightLon(), set->minZoom(), set->maxZoom(), mapId, set->totalTileCount(), now()})) {
            error = query.lastError().text();
            return false;
        }
        // The id exists only after the insert, and the links and list entries below are stored
        // under it.
        set->setId(query.lastInsertId().toULongLong());
        quint64 tiles = 0;
        // The tile count given with the set is provisional. _listRanges() writes the count worked
        // out from the area into the row, and the object gets the same number afterwards.
        listFailed = !_listArea(set->setID(),
                                {set->mapType(), set->topleftLon(), set->topleftLat(), set->bottomRightLon(),
                                 set->bottomRightLat(), set->minZoom(), set->maxZoom()},
                                tiles, error);
        // Never above the engine's bound, which is a 32-bit setting.
        set->setTotalTileCount(static_cast<quint32>(tiles));
        return !listFailed;
    });
    if (!made) {
        qCWarning(TavTileCacheLog) << "Map Cache SQL error (create tile set" << set->name() << "):" << errorString;
        task->setError((listFailed ? tr("Error creating tile set download list") : tr("Error saving tile set")) +
                       QStringLiteral(": ") + errorString);
        return;
    }
    // Called after the commit, so the totals include tiles that were in the cache already and were
    // linked to the set at once.
    _updateSetTotals(set);
    createTask->setTileSetSaved();
    emit createTask->tileSetSaved(set);
}

// Checks and counts the area first, then writes. It opens no transaction of its own: both callers
// wrap it in one, which undoes the rows written before a failure.
bool TavCacheWorker::_listArea(quint64 setId, const SetArea& area, quint64& tiles, QString& errorString)
{
    QVector<TileRange> ranges;
    if (!_areaRanges(area, ranges, tiles, errorString)) {
        return false;
    }
    QSqlError failure;
    if (!_listRanges(*_database, setId, area, ranges, tiles, failure)) {
        errorString = failure.text();
        return false;
    }
    return true;
}

// Turns an area into one range of tiles per zoom level and refuses one that may not be listed. It
// writes nothing to the database, so _relistSets() can also use it to measure a set before
// deciding on it.
bool TavCacheWorker::_areaRanges(const SetArea& area, QVector<TileRange>& ranges, quint64& tiles,
                                 QString& errorString) const
{
    // An id or name without a provider cannot be turned into tile ranges, so this is checked
    // before anything is computed.
    if (!_engine.urlFactory()->provider(area.mapType)) {
        errorString = tr("The map type \"%1\" of the tile set is not known").arg(area.mapType);
        return false;
    }
    // False for what is no number, too.
    const auto within = [](double value, double bound) { return std::abs(value) <= bound; };
    // The corners are not compared with each other here, only with the limits of the world. The
    // zoom check also rules out a minimum above the maximum, for which the loop below would give
    // no range.
    const bool withinWorld = within(area.topleftLon, 180.0) && within(area.bottomRightLon, 180.0) &&
                             within(area.topleftLat, 90.0) && within(area.bottomRightLat, 90.0) &&
                             TavMapEngine::minZoom <= area.minZoom && area.minZoom <= area.maxZoom &&
                             area.maxZoom <= TavMapEngine::maxZoom;
    if (!withinWorld) {
        errorString = tr("The area or the zoom levels of the tile set are out of range");
        return false;
    }
    ranges.clear();
    tiles = 0;
    for (int z = area.minZoom; z <= area.maxZoom; z++) {
        // Ranges are stored in zoom order from the minimum, and _listRanges() relies on it: for
        // zoom 3 to 5, index 0 is zoom 3 and index 2 is zoom 5.
        ranges.append(_engine.tileCountForArea(z, area.topleftLon, area.topleftLat, area.bottomRightLon,
                                               area.bottomRightLat, area.mapType));
        tiles += ranges.constLast().tileCount;
    }
    const quint32 limit = _engine.maxTilesForDownload();
    // The sum is held in 64 bits, so a huge area cannot wrap round to a number below the 32-bit
    // limit. A total equal to the limit is accepted.
    if (tiles > limit) {
        errorString = tr("The area holds %1 tiles, more than the %2 that one tile set may list (setting \"%3\")")
                          .arg(tiles)
                          .arg(limit)
                          .arg(QStringLiteral("OfflineMaps/maxTilesForDownload"));
        return false;
    }
    return true;
}

// Goes through every tile of the ranges: a stored one is linked to the set and taken off its list,
// any other is put on the list. Links and entries that exist are left as they are, so running it
// again over the same area adds only what is missing. The ranges must come from _areaRanges() for
// the same area.
bool TavCacheWorker::_listRanges(QSqlDatabase& db, quint64 setId, const SetArea& area,
                                 const QVector<TileRange>& ranges, quint64 tiles, QSqlError& failure)
{
    const int mapId = UrlFactory::mapIdFromType(area.mapType);
    // Prepared once: the area may hold tens of thousands of tiles.
    QSqlQuery find(db);
    QSqlQuery link(db);
    QSqlQuery unlist(db);
    QSqlQuery list(db);
    const bool prepared =
        find.prepare(QStringLiteral("SELECT tileID FROM Tiles WHERE hash = ?")) &&
        link.prepare(QStringLiteral("INSERT OR IGNORE INTO SetTiles(tileID, setID) VALUES(?, ?)")) &&
        unlist.prepare(QStringLiteral("DELETE FROM TilesDownload WHERE setID = ? AND hash = ?")) &&
        list.prepare(QStringLiteral("INSERT OR IGNORE INTO TilesDownload(setID, hash, type, x, y, z, state) "
                                    "VALUES(?, ?, ?, ?, ?, ?, ?)"));
    if (!prepared) {
        failure = db.lastError();
        return false;
    }
    for (int z = area.minZoom; z <= area.maxZoom; z++) {
        // Both ends of a range belong to it: x from 10 to 12 and y from 4 to 5 are six tiles.
        const TileRange& range = ranges.at(z - area.minZoom);
        for (int x = range.tileX0; x <= range.tileX1; x++) {
            for (int y = range.tileY0; y <= range.tileY1; y++) {
                const QString hash = UrlFactory::tileHash(area.mapType, x, y, z);
                if (!runPrepared(find, {hash})) {
                    failure = find.lastError();
                    return false;
                }
                const bool stored = find.next();
                // Points to whichever of the prepared queries failed, since each keeps its own
                // error and only that one has the right text.
                QSqlQuery* failed = nullptr;
                if (stored) {
                    // Held by another set or by the map: this set holds it too.
                    const QVariant tileId = find.value(0);
                    // The id is copied out first, because finish() gives up the row. The lookup is
                    // then closed before the link is written.
                    find.finish();
                    if (!runPrepared(link, {tileId, setId})) {
                        failed = &link;
                    } else if (!runPrepared(unlist, {setId, hash})) {
                        failed = &unlist;
                    }
                } else if (find.lastError().isValid()) {
                    failed = &find;
                } else if (!runPrepared(list, {setId, hash, mapId, x, y, z, static_cast<int>(TavTile::TilePending)})) {
                    failed = &list;
                }
                if (failed) {
                    failure = failed->lastError();
                    return false;
                }
            }
        }
    }
    QSqlQuery total(db);
    // Replaces the stored count with the one worked out from the area, so that set and list agree.
    if (!runSql(total, QStringLiteral("UPDATE TileSets SET numTiles = ? WHERE setID = ?"), {tiles, setId})) {
        failure = total.lastError();
        return false;
    }
    return true;
}

// Reads seven columns in a fixed order, from first onwards: type, top left longitude and latitude,
// bottom right longitude and latitude, lowest and highest zoom. Both callers' SELECT lists must
// keep that order. It checks only that the values are numbers; the limits are left to
// _areaRanges(). If it returns false the area is partly filled and not to be used.
bool TavCacheWorker::_readArea(const QSqlQuery& query, int first, SetArea& area) const
{
    bool ok = true;
    area.mapType = _engine.urlFactory()->getTypeFromId(storedInt(query.value(first), ok));
    area.topleftLon = storedDouble(query.value(first + 1), ok);
    area.topleftLat = storedDouble(query.value(first + 2), ok);
    area.bottomRightLon = storedDouble(query.value(first + 3), ok);
    area.bottomRightLat = storedDouble(query.value(first + 4), ok);
    area.minZoom = storedInt(query.value(first + 5), ok);
    area.maxZoom = storedInt(query.value(first + 6), ok);
    return ok;
}

// Lists the areas again for sets that lost entries to the older layout. It runs inside the
// transaction of _prepareSchema(), so a database error undoes the whole upgrade, while a set that
// cannot be listed is just logged and passed over. The version is raised all the same, so such a
// set is not tried again at the next open.
bool TavCacheWorker::_relistSets(QSqlDatabase& db, QSqlError& failure)
{
    QSqlQuery query(db);
    // With the tiles each set holds or lists now, each counted by an index.
    if (!query.exec(QStringLiteral("SELECT setID, type, topleftLon, topleftLat, bottomRightLon, bottomRightLat, "
                                   "minZoom, maxZoom, (SELECT COUNT(*) FROM SetTiles L WHERE L.setID = S.setID) + "
                                   "(SELECT COUNT(*) FROM TilesDownload D WHERE D.setID = S.setID) FROM TileSets S "
                                   "WHERE defaultSet = 0 ORDER BY setID"))) {
        failure = query.lastError();
        return false;
    }
    struct Entry {
        quint64 setId = 0;
        SetArea area;
        quint64 entries = 0;
    };
    // All sets are read before the first is listed, because listing writes to the very tables the
    // query counts and to the row it reads.
    QVector<Entry> sets;
    while (query.next()) {
        SetArea area;
        if (_readArea(query, 1, area)) {
            // Column 0 is the set's id, so the area starts at column 1 and the count of held and
            // listed tiles is column 8. No tile is in both counts: buildSchema() has taken the
            // stored ones off the lists by now.
            sets.append({query.value(0).toULongLong(), area, query.value(8).toULongLong()});
        } else {
            qCWarning(TavTileCacheLog) << "Not listing tile set" << query.value(0).toULongLong()
                                       << "again: its area is no number";
        }
    }
    if (query.lastError().isValid()) {
        failure = query.lastError();
        return false;
    }
    query.finish();
    // A budget shared by all sets of this upgrade, which bounds how long opening an old file can
    // take.
    quint64 room = relistTileLimit;
    for (const auto& [setId, area, entries] : qAsConst(sets)) {
        QVector<TileRange> ranges;
        quint64 tiles = 0;
        // A set this program would not list now keeps what it had; the
        // upgrade of the rest goes on.
        if (QString refusal; !_areaRanges(area, ranges, tiles, refusal)) {
            qCWarning(TavTileCacheLog) << "Not listing tile set" << setId << "again:" << refusal;
            continue;
        }
        // Holding or listing every tile of its area, the set lost no entry
        // to the older layout.
        if (entries >= tiles) {
            continue;
        }
        // Skips this set but not those after it: with room for 1000 tiles, a set of 1200 is passed
        // over and a later one of 800 is still listed.
        if (tiles > room) {
            qCWarning(TavTileCacheLog) << "Not listing tile set" << setId << "again: the upgrade lists at most"
                                       << relistTileLimit << "tiles";
            continue;
        }
        // The whole area is charged, also tiles that turn out to be stored or listed, since each
        // of them costs a lookup.
        room -= tiles;
        if (!_listRanges(db, setId, area, ranges, tiles, failure)) {
            return false;
        }
    }
    return true;
}

// Makes a set ready to download again: its list entries become pending and tiles missing from the
// list are added. Success sends no signal from here; a failure is set on the task and the list
// stays as it was.
void TavCacheWorker::_resumeTileSet(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    const quint64 setId = static_cast<TavResumeTileSetTask*>(task)->setId();
    QString errorString;
    const bool listed = TavCacheSql::transact(*_database, errorString, [this, setId](QString& error) {
        QSqlQuery query(*_database);
        if (!runSql(query,
                    QStringLiteral("SELECT type, topleftLon, topleftLat, bottomRightLon, bottomRightLat, minZoom, "
                                   "maxZoom FROM TileSets WHERE setID = ? AND defaultSet = 0"),
                    {setId})) {
            // The query asks for a set that is not the default one, so the default set ends in the
            // same message as a deleted one.
            error = query.lastError().text();
            return false;
        }
        if (!query.next()) {
            error = query.lastError().isValid() ? query.lastError().text() : tr("The tile set is no longer there");
            return false;
        }
        // The row may have come in with a merging import: every value is checked.
        SetArea area;
        const bool ok = _readArea(query, 0, area);
        query.finish();
        if (!ok) {
            error = tr("The area or the zoom levels of the tile set are out of range");
            return false;
        }
        quint64 tiles = 0;
        // Also frees entries marked as downloading by a run that was broken off;
        // _getTileDownloadList() hands out state 0 only and would not return them otherwise. It
        // comes before the listing because that leaves existing entries and their state alone.
        if (!runSql(query, QStringLiteral("UPDATE TilesDownload SET state = ? WHERE setID = ?"),
                    {static_cast<int>(TavTile::TilePending), setId})) {
            error = query.lastError().text();
            return false;
        }
        return _listArea(setId, area, tiles, error);
    });
    if (!listed) {
        qCWarning(TavTileCacheLog) << "Map Cache SQL error (resume tile set" << setId << "):" << errorString;
        task->setError(tr("Error listing the tiles of the tile set") + QStringLiteral(": ") + errorString);
    }
}

// Hands out the next batch of a set's list and marks it, so that the following call gets other
// tiles. With 25 entries and a count of 10, the calls give 10, 10, 5 and then an empty list, which
// is sent as a normal answer.
void TavCacheWorker::_getTileDownloadList(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* listTask = static_cast<TavGetTileDownloadListTask*>(task);
    // Declared outside the transaction because the tiles are needed after it: handed to the
    // receiver on success, deleted here on failure.
    QList<TavTile*> tiles;
    QString errorString;
    // The entries handed out are marked in one transaction: a commit of its
    // own per entry would make each wait for the disk, seconds for a batch
    // on a busy one.
    const bool handedOut = TavCacheSql::transact(*_database, errorString, [&](QString& error) {
        QSqlQuery query(*_database);
        if (!runSql(query,
                    QStringLiteral("SELECT hash, type, x, y, z FROM TilesDownload WHERE setID = ? AND state = 0 "
                                   "LIMIT ?"),
                    {listTask->setId(), listTask->count()})) {
            error = query.lastError().text();
            return false;
        }
        // The result is read to its end before the updates start, as they run on the same query
        // and would discard it.
        while (query.next()) {
            auto* tile = new TavTile;
            tile->hash = query.value(0).toString();
            tile->type = _engine.urlFactory()->getTypeFromId(query.value(1).toInt());
            tile->x = query.value(2).toInt();
            tile->y = query.value(3).toInt();
            tile->z = query.value(4).toInt();
            tiles.append(tile);
        }
        // A read that broke off is no end of the list.
        if (query.lastError().isValid()) {
            error = query.lastError().text();
            return false;
        }
        for (const TavTile* tile : qAsConst(tiles)) {
            if (!runSql(query, QStringLiteral("UPDATE TilesDownload SET state = ? WHERE setID = ? and hash = ?"),
                        {static_cast<int>(TavTile::TileDownloading), listTask->setId(), tile->hash})) {
                error = query.lastError().text();
                return false;
            }
        }
        return true;
    });
    if (!handedOut) {
        qCWarning(TavTileCacheLog) << "Map Cache SQL error (hand out download list of set" << listTask->setId()
                                   << "):" << errorString;
        // Covers a failed commit too, where the tiles are complete but their marks were not kept.
        // The receiver gets none of them, and the entries can be handed out later.
        qDeleteAll(tiles);
        task->setError(errorString);
        return;
    }
    emit listTask->tileListFetched(tiles);
}

// Records what became of a download. A failure is only logged and the task is not told.
void TavCacheWorker::_updateTileDownloadState(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* stateTask = static_cast<TavUpdateTileDownloadStateTask*>(task);
    QSqlQuery query(*_database);
    bool ok = false;
    // A finished tile leaves the list instead of getting a state, so the length of the list is the
    // number of tiles still missing. This is checked before the wildcard and therefore needs the
    // tile's own hash.
    if (stateTask->state() == TavTile::TileDone) {
        ok = runSql(query, QStringLiteral("DELETE FROM TilesDownload WHERE setID = ? AND hash = ?"),
                  {stateTask->setId(), stateTask->hash()});
    } else if (stateTask->hash() == QLatin1String("*")) {
        ok = runSql(query, QStringLiteral("UPDATE TilesDownload SET state = ? WHERE setID = ?"),
                  {static_cast<int>(stateTask->state()), stateTask->setId()});
    } else {
        ok = runSql(query, QStringLiteral("UPDATE TilesDownload SET state = ? WHERE setID = ? AND hash = ?"),
                  {static_cast<int>(stateTask->state()), stateTask->setId(), stateTask->hash()});
    }
    if (!ok) {
        qCWarning(TavTileCacheLog) << "TavCacheWorker::_updateTileDownloadState() Error:" << query.lastError().text();
    }
}

// Reports how far a set has come: tiles still listed, tiles saved, their bytes, and the count
// stored with the set, in that order.
void TavCacheWorker::_countTileDownloadList(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* countTask = static_cast<TavCountTileDownloadListTask*>(task);
    const quint64 setId = countTask->setId();
    QSqlQuery query(*_database);
    // A second query is needed because the rows of both are read together in the signal below.
    QSqlQuery total(*_database);
    // The two counts are subselects of one SELECT, which gives a row even if the set is gone; its
    // stored count is then NULL and is sent as 0.
    const bool counted =
        runSql(query, savedTilesOfSet, {setId}) && query.next() &&
        runSql(total,
               QStringLiteral("SELECT (SELECT COUNT(*) FROM TilesDownload WHERE setID = ?), (SELECT numTiles FROM "
                              "TileSets WHERE setID = ?)"),
               {setId, setId}) &&
        total.next();
    if (!counted) {
        // The chain stops at the first failure, so at most one query has an error and its text is
        // used.
        task->setError((query.lastError().isValid() ? query.lastError() : total.lastError()).text());
        return;
    }
    emit countTask->counted(total.value(0).toULongLong(), query.value(0).toULongLong(), query.value(1).toULongLong(),
                            total.value(1).toULongLong());
}

// Frees space by deleting the oldest tiles that the default set alone holds; tiles of other sets
// are not touched. One call takes 128 at most, so it may free less than was asked.
void TavCacheWorker::_pruneCache(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* pruneTask = static_cast<TavPruneCacheTask*>(task);
    QSqlQuery query(*_database);
    QList<quint64> tileIds;
    if (runSql(query,
             QStringLiteral("SELECT tileID, size, hash FROM Tiles WHERE tileID IN (%1) ORDER BY DATE ASC LIMIT 128")
                 .arg(uniqueTilesOfSet),
             {_getDefaultTileSet()})) {
        qint64 remaining = static_cast<qint64>(pruneTask->amount());
        // Stops after the tile that takes the rest below 0. For 100 bytes and tiles of 60 each,
        // the rest goes to 40 and then -20, so two tiles go. A rest of exactly 0 still takes one
        // more.
        while (query.next() && remaining >= 0) {
            tileIds.append(query.value(0).toULongLong());
            remaining -= query.value(1).toLongLong();
            qCDebug(TavTileCacheLog) << "_pruneCache() HASH:" << query.value(2).toString();
        }
    }
    for (quint64 tileId : qAsConst(tileIds)) {
        // Stops at the first failed delete, as the next would probably fail as well; the tiles
        // deleted before it stay deleted.
        if (!deleteTile(query, tileId)) {
            break;
        }
    }
    // Also after a failed selection, so the engine's pruning flag cannot stick.
    emit pruneTask->pruned();
}

// Deletes a set with its list, its links and the tiles no other set shares. If set 2 holds tiles
// 10 and 11 and set 1 also holds 11, deleting set 2 removes tile 10 and keeps 11. The caller gets
// the error text and has to pass it on.
bool TavCacheWorker::_deleteTileSet(quint64 id, QString& errorString)
{
    // All of the set goes or nothing of it: a delete cut short by a full
    // disk would leave tiles that no set holds, whose room is never freed.
    const bool deleted = TavCacheSql::transact(*_database, errorString, [this, id](QString& error) {
        QSqlQuery query(*_database);
        // The tiles must go first: which of them belong to this set alone is worked out from
        // SetTiles, and after the last statement those links are gone.
        const bool ok =
            runSql(query,
                   QStringLiteral("DELETE FROM Tiles WHERE tileID IN (SELECT A.tileID FROM SetTiles A JOIN SetTiles B "
                                  "ON A.tileID = B.tileID WHERE B.setID = ? GROUP BY A.tileID HAVING COUNT(A.tileID) "
                                  "= 1)"),
                   {id}) &&
            runSql(query, QStringLiteral("DELETE FROM TilesDownload WHERE setID = ?"), {id}) &&
            runSql(query, QStringLiteral("DELETE FROM TileSets WHERE setID = ?"), {id}) &&
            runSql(query, QStringLiteral("DELETE FROM SetTiles WHERE setID = ?"), {id});
        if (!ok) {
            error = query.lastError().text();
        }
        return ok;
    });
    if (!deleted) {
        qCWarning(TavTileCacheLog) << "Map Cache SQL error (delete tile set" << id << "):" << errorString;
        return false;
    }
    // Run after the commit, so that the numbers sent out no longer include the set.
    _updateTotals();
    return true;
}

// A name that another set has is refused by the unique constraint and reported. An id that matches
// no set changes nothing and raises no error.
void TavCacheWorker::_renameTileSet(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* renameTask = static_cast<TavRenameTileSetTask*>(task);
    QSqlQuery query(*_database);
    if (!runSql(query, QStringLiteral("UPDATE TileSets SET name = ? WHERE setID = ?"),
              {renameTask->newName(), renameTask->setId()})) {
        task->setError(tr("Error renaming tile set") + QStringLiteral(": ") + query.lastError().text());
    }
}

// Empties the cache in one of three ways: it leaves a file in use elsewhere alone, drops and
// rebuilds the tables of a working one, or replaces a file that cannot be emptied. resetCompleted
// is sent in every case, also after an error has been set on the task.
void TavCacheWorker::_resetCacheDatabase(TavMapTask* task)
{
    // Forgotten before anything else, since the new default set may get another id.
    _defaultSetId = UINT64_MAX;
    // A fresh start: a cache that was damaged may report again.
    _failureCount = 0;
    // A database that is not valid is not asked to drop its tables; it counts as Unusable and goes
    // to the branch that replaces the file.
    const SchemaResult dropped = _valid ? _dropTables() : SchemaResult::Unusable;
    if (_inUseElsewhere || dropped == SchemaResult::InUse) {
        task->setError(tr("The map cache %1 is in use by another running copy of the program; it is kept as it is.")
                           .arg(_databasePath));
    } else if (dropped == SchemaResult::Ready) {
        QString errorString;
        // Dropping tables leaves the file's user version as it is, so a current file is not
        // treated as an older one here. The default set is created again with the tables.
        _valid = _prepareSchema(*_database, true, errorString) == SchemaResult::Ready;
        if (!_valid) {
            _failed = true;
            task->setError(tr("Error resetting the map cache: %1").arg(errorString));
        }
    } else {
        // A cache that failed to open, or pages too damaged to be freed: the
        // user asked for an empty cache, so the file itself goes and a new
        // one takes its place.
        qCWarning(TavTileCacheLog) << "Recreating the damaged map cache" << _databasePath;
        // The connection is closed before the file is removed: some platforms refuse to delete an
        // open file, and an open connection would go on using the old one.
        _closeDatabase();
        QFile::remove(_databasePath);
        _init();
        if (_valid) {
            _openDatabase();
        } else {
            task->setError(tr("Error resetting the map cache: the file %1 cannot be recreated").arg(_databasePath));
        }
    }
    emit static_cast<TavResetTask*>(task)->resetCompleted();
}

// Goes on after a failure so that as much as possible is dropped. The answer is Ready only if all
// drops worked; a later success does not hide an earlier failure.
TavCacheWorker::SchemaResult TavCacheWorker::_dropTables()
{
    QSqlQuery query(*_database);
    SchemaResult result = SchemaResult::Ready;
    for (const char* table : {"Tiles", "TileSets", "SetTiles", "TilesDownload"}) {
        if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)))) {
            qCWarning(TavTileCacheLog) << "Map Cache SQL error (drop table):" << table << query.lastError().text();
            // Another copy's lock decides, whatever else failed.
            if (result != SchemaResult::InUse) {
                result = _classify(query.lastError());
            }
        }
    }
    return result;
}

// Removes stored copies of the one image that Bing sends in place of a tile it does not have. The
// image to compare with comes from the program's resources.
void TavCacheWorker::_deleteBingNoTileTiles()
{
    QSettings settings;
    if (settings.value(QLatin1String(bingNoTileDoneKey), false).toBool()) {
        return;
    }
    // Marked as done before the work starts, so it is tried once per user settings, also when the
    // file or the query below fails.
    settings.setValue(QLatin1String(bingNoTileDoneKey), true);
    settings.sync();

    QFile file(QStringLiteral(":/res/BingNoTileBytes.dat"));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray noTileBytes = file.readAll();
    QSqlQuery query(*_database);
    // The length is compared in SQL, so that only images of the same size are read in full and
    // compared byte by byte below.
    if (!runSql(query, QStringLiteral("SELECT tileID, tile, hash FROM Tiles WHERE LENGTH(tile) = ?"),
              {noTileBytes.size()})) {
        qCWarning(TavTileCacheLog) << "_deleteBingNoTileTiles query failed";
        return;
    }
    QList<quint64> tileIds;
    while (query.next()) {
        if (query.value(1).toByteArray() == noTileBytes) {
            tileIds.append(query.value(0).toULongLong());
            qCDebug(TavTileCacheLog) << "_deleteBingNoTileTiles HASH:" << query.value(2).toString();
        }
    }
    for (quint64 tileId : qAsConst(tileIds)) {
        // Unlike the pruning loop this one goes on after a failure, because the clean-up is not
        // run a second time.
        if (!deleteTile(query, tileId)) {
            qCWarning(TavTileCacheLog) << "Delete failed";
        }
    }
}
