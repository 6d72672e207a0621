// Tile sets carried between installations as SQLite files of the tile
// database's own schema: export, merging import and replacing import.

#include "TavCacheWorker.h"

#include "TavCachedTileSet.h"
#include "TavCacheSql.h"
#include "TavLoggingCategory.h"
#include "TavMapTasks.h"
#include "UrlFactory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>

#include <filesystem>
#include <limits>
#include <system_error>

#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(TavTileCacheLog)

namespace {

using TavCacheSql::insertTileSql;
using TavCacheSql::linkToListingSets;
using TavCacheSql::now;
using TavCacheSql::runSql;

const QString exchangeSession = QStringLiteral("QGeoTileExportSession");

// An imported set whose name the cache holds already is given a number.
constexpr int lastImportNumber = 100;

// The import's error names the first sets it failed on, each by the start
// of its name, and counts the others: a file may hold any number of sets
// with names of any length.
constexpr int namedFailures = 5;
constexpr int shownNameLength = 64;

QString shownName(const QString& name)
{
    if (name.size() <= shownNameLength) {
        return name;
    }
    QString shown = name.left(shownNameLength);
    // Half a character pair would print as garbage.
    if (shown.at(shown.size() - 1).isHighSurrogate()) {
        shown.chop(1);
    }
    return shown + QChar(0x2026);
}

QString numberedImportName(const QString& name, int number)
{
    return QString::fromLatin1(name.toLatin1()) + QString::asprintf(" %02d", number);
}

// Whether an import of a set called name may have named a set stored.
bool isImportNameOf(const QString& stored, const QString& name)
{
    if (stored == name) {
        return true;
    }
    for (int number = 1; number <= lastImportNumber; number++) {
        if (stored == numberedImportName(name, number)) {
            return true;
        }
    }
    return false;
}

const QString insertSetSql = QStringLiteral(
    "INSERT INTO TileSets(name, typeStr, topleftLat, topleftLon, bottomRightLat, bottomRightLon, minZoom, maxZoom, "
    "type, numTiles, defaultSet, date) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString insertLinkSql = QStringLiteral("INSERT OR IGNORE INTO SetTiles(tileID, setID) VALUES(?, ?)");
// A tile stored already links the bound set to it by its bound hash.
const QString linkStoredSql =
    QStringLiteral("INSERT OR IGNORE INTO SetTiles(tileID, setID) SELECT tileID, ? FROM Tiles WHERE hash = ?");
// Every tile the bound set holds, shared ones too.
const QString tilesOfSetSql = QStringLiteral(
    "SELECT T.hash, T.format, T.tile, T.type FROM Tiles T JOIN SetTiles S ON T.tileID = S.tileID WHERE "
    "S.setID = ?");

// The second connection, alive only while one exchange task runs; the
// connection object must be gone before its name is removed.
class ExchangeConnection
{
public:
    ExchangeConnection(const QString& path, bool readOnly)
        : _db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), exchangeSession))
    {
        _db.setDatabaseName(path);
        _db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE;QSQLITE_OPEN_READONLY")
                                       : QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE"));
        _open = _db.open();
    }
    ~ExchangeConnection()
    {
        _db.close();
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(exchangeSession);
    }
    ExchangeConnection(const ExchangeConnection&) = delete;
    ExchangeConnection& operator=(const ExchangeConnection&) = delete;

    bool isOpen() const { return _open; }
    QSqlDatabase& db() { return _db; }

private:
    QSqlDatabase _db;
    bool _open = false;
};

// The tables a tile set lives in; an import file must bring them.
const QStringList setTables = {QStringLiteral("Tiles"), QStringLiteral("TileSets"), QStringLiteral("SetTiles")};
const QStringList allTables = setTables + QStringList{QStringLiteral("TilesDownload")};

// Whether the tables are there with every column the worker uses: tables
// of the right names alone would let a lookalike file replace the cache.
bool hasTileColumns(QSqlDatabase& db, const QStringList& tables, QString& errorString)
{
    static const QHash<QString, QString> columns = {
        {QStringLiteral("Tiles"), QStringLiteral("tileID, hash, format, tile, size, type, date")},
        {QStringLiteral("TileSets"),
         QStringLiteral("setID, name, typeStr, topleftLat, topleftLon, bottomRightLat, bottomRightLon, minZoom, "
                        "maxZoom, type, numTiles, defaultSet, date")},
        {QStringLiteral("SetTiles"), QStringLiteral("setID, tileID")},
        {QStringLiteral("TilesDownload"), QStringLiteral("setID, hash, type, x, y, z, state")},
    };
    QSqlQuery query(db);
    for (const QString& table : tables) {
        if (!query.exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(columns.value(table), table))) {
            errorString = query.lastError().text();
            return false;
        }
    }
    return true;
}

// What a file the program makes is readable by: all, writable by its owner.
constexpr QFileDevice::Permissions newFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                        QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Puts what is written to the file on disk before it may replace another;
// reason holds the system's word on failure.
bool syncFile(const QString& path, QString& reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        reason = qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace

quint64 TavCacheWorker::_tileSetIdByName(const QString& name)
{
    QSqlQuery query(*_database);
    if (runSql(query, QStringLiteral("SELECT setID FROM TileSets WHERE name = ?"), {name}) && query.next()) {
        return query.value(0).toULongLong();
    }
    return 0;
}

void TavCacheWorker::_exportSets(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* exportTask = static_cast<TavExportTileTask*>(task);
    QString errorString;
    if (!_writeExport(exportTask, errorString)) {
        qCWarning(TavTileCacheLog) << "Export of tile sets to" << exportTask->path() << "failed:" << errorString;
        task->setError(errorString);
    }
    emit exportTask->actionCompleted();
}

bool TavCacheWorker::_writeExport(TavExportTileTask* task, QString& errorString)
{
    // SQLite writes the file itself, so TavFileWriter cannot: the export is
    // made under a name of its own beside the target and takes the target's
    // place only once it is whole, closed and on disk. Until then the file
    // at the target stays as it was.
    const QFileInfo target(task->path());
    QTemporaryFile staged(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    if (!staged.open()) {
        errorString = tr("Error opening export database") + QStringLiteral(": ") + staged.errorString();
        return false;
    }
    staged.close();
    // The temporary file is the owner's alone; the export is carried to
    // other installations and keeps what the file it replaces allowed.
    staged.setPermissions(target.exists() ? target.permissions() : newFilePermissions);
    const QString stagedPath = staged.fileName();
    bool written = _writeExportFile(task, stagedPath, errorString);
    if (QString reason; written && !syncFile(stagedPath, reason)) {
        errorString = tr("Error writing export database") + QStringLiteral(": ") + reason;
        written = false;
    }
    // SQLite removes its journal when it closes cleanly; not so after a
    // failed write.
    QFile::remove(stagedPath + QStringLiteral("-journal"));
    if (!written) {
        return false;
    }
    std::error_code renameError;
    std::filesystem::rename(QFile::encodeName(stagedPath).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(), renameError);
    if (renameError) {
        errorString = tr("Error writing export database") + QStringLiteral(": ") +
                      QString::fromStdString(renameError.message());
        return false;
    }
    staged.setAutoRemove(false);
    return true;
}

bool TavCacheWorker::_writeExportFile(TavExportTileTask* task, const QString& path, QString& errorString)
{
    ExchangeConnection target(path, false);
    if (!target.isOpen()) {
        errorString = tr("Error opening export database") + QStringLiteral(": ") + target.db().lastError().text();
        return false;
    }
    if (_prepareSchema(target.db(), false, errorString) != SchemaResult::Ready) {
        errorString = tr("Error creating export database") + QStringLiteral(": ") + errorString;
        return false;
    }
    return _exportInto(task, target.db(), errorString);
}

bool TavCacheWorker::_exportInto(TavExportTileTask* task, QSqlDatabase& target, QString& errorString)
{
    quint64 total = 0;
    for (const TavExportTileTask::ExportedSet& set : task->sets()) {
        total += set.defaultSet ? set.totalTileCount : set.uniqueTileCount;
    }
    total = qMax<quint64>(total, 1);
    quint64 done = 0;
    for (const TavExportTileTask::ExportedSet& set : task->sets()) {
        bool setAdded = false;
        // Each set with its tiles whole, or the export fails.
        const bool exported = TavCacheSql::transact(target, errorString, [&](QString& error) {
            QSqlQuery out(target);
            if (!runSql(out, insertSetSql,
                        {set.name, set.mapTypeStr, set.topleftLat, set.topleftLon, set.bottomRightLat,
                         set.bottomRightLon, set.minZoom, set.maxZoom, UrlFactory::mapIdFromType(set.mapType),
                         set.totalTileCount, set.defaultSet ? 1 : 0, now()})) {
                error = out.lastError().text();
                return false;
            }
            setAdded = true;
            const quint64 exportSetId = out.lastInsertId().toULongLong();
            QSqlQuery in(*_database);
            QSqlQuery tile(*_database);
            if (!runSql(in, QStringLiteral("SELECT tileID FROM SetTiles WHERE setID = ?"), {set.id})) {
                error = in.lastError().text();
                return false;
            }
            while (in.next()) {
                if (!runSql(tile, QStringLiteral("SELECT hash, format, tile, type FROM Tiles WHERE tileID = ?"),
                            {in.value(0)})) {
                    error = tile.lastError().text();
                    return false;
                }
                if (!tile.next()) {
                    continue;
                }
                const QByteArray image = tile.value(2).toByteArray();
                if (!runSql(out, insertTileSql,
                            {tile.value(0), tile.value(1), image, image.size(), tile.value(3), now()})) {
                    // A tile an earlier set exported already is refused by
                    // its hash; this set holds it too.
                    if (TavCacheSql::resultCode(out.lastError()) == TavCacheSql::sqliteConstraint &&
                        runSql(out, linkStoredSql, {exportSetId, tile.value(0)})) {
                        continue;
                    }
                    error = out.lastError().text();
                    return false;
                }
                if (!runSql(out, insertLinkSql, {out.lastInsertId(), exportSetId})) {
                    error = out.lastError().text();
                    return false;
                }
                done++;
                emit task->actionProgress(static_cast<int>(static_cast<double>(done) / total * 100.0));
            }
            return true;
        });
        if (!exported) {
            errorString = (setAdded ? tr("Error adding tiles to exported database")
                                    : tr("Error adding tile set to exported database")) +
                          QStringLiteral(": ") + errorString;
            return false;
        }
    }
    return true;
}

void TavCacheWorker::_importSets(TavMapTask* task)
{
    if (!_checkDatabase(task)) {
        return;
    }
    auto* importTask = static_cast<TavImportTileTask*>(task);
    if (importTask->replace()) {
        _replaceDatabase(importTask);
    } else {
        // Read-only: a missing file is an error, not a new empty database.
        ExchangeConnection source(importTask->path(), true);
        if (!source.isOpen()) {
            task->setError(tr("Error opening import database"));
        } else {
            _mergeFrom(importTask, source.db());
        }
    }
    emit importTask->actionCompleted();
}

void TavCacheWorker::_replaceDatabase(TavImportTileTask* task)
{
    // The cache is only given up for a copy next to it that is complete and
    // checked; whatever fails, the old cache stays in use.
    const QString staged = _databasePath + QStringLiteral(".import");
    QFile::remove(staged);
    QString errorString;
    // On disk before it takes the cache's place: SQLite syncs only what it
    // changed in the copy.
    if (!_stageImport(task->path(), staged, errorString) || !syncFile(staged, errorString)) {
        qCWarning(TavTileCacheLog) << "Refusing to import" << task->path() << errorString;
        QFile::remove(staged);
        QFile::remove(staged + QStringLiteral("-journal"));
        task->setError(tr("Error importing tile database: %1").arg(errorString));
        return;
    }
    _closeDatabase();
    std::error_code renameError;
    std::filesystem::rename(QFile::encodeName(staged).toStdString(), QFile::encodeName(_databasePath).toStdString(),
                            renameError);
    if (renameError) {
        qCWarning(TavTileCacheLog) << "Replacing the tile database failed:" << renameError.message().c_str();
        QFile::remove(staged);
        _openDatabase();
        task->setError(tr("Error importing tile database: %1").arg(QString::fromStdString(renameError.message())));
        return;
    }
    // The new file's default set may have another id than the old one's.
    _defaultSetId = UINT64_MAX;
    _failureCount = 0;
    emit task->actionProgress(25);
    if (_openDatabase()) {
        emit task->actionProgress(50);
    } else {
        _failed = true;
        _reportUnusable(_database->lastError().text());
    }
    emit task->actionProgress(100);
}

bool TavCacheWorker::_stageImport(const QString& path, const QString& staged, QString& errorString)
{
    {
        // SQLite copies the file: unlike QFile::copy it tells why a copy
        // failed, a full disk included, and what it copies is a database.
        ExchangeConnection source(path, true);
        QSqlQuery copy(source.db());
        if (!source.isOpen() || !runSql(copy, QStringLiteral("VACUUM INTO ?"), {staged})) {
            errorString = tr("cannot copy %1").arg(path) + QStringLiteral(": ") +
                          (source.isOpen() ? copy.lastError() : source.db().lastError()).text();
            return false;
        }
    }
    ExchangeConnection file(staged, false);
    if (!file.isOpen()) {
        errorString = file.db().lastError().text();
        return false;
    }
    // A foreign database must not turn into an empty cache: the tables of
    // the tile sets are there before the schema is completed and checked.
    if (!hasTileColumns(file.db(), setTables, errorString) ||
        _prepareSchema(file.db(), true, errorString) != SchemaResult::Ready) {
        return false;
    }
    return hasTileColumns(file.db(), allTables, errorString);
}

void TavCacheWorker::_mergeFrom(TavImportTileTask* task, QSqlDatabase& source)
{
    QSqlQuery sets(source);
    ImportProgress progress;
    if (sets.exec(QStringLiteral("SELECT COUNT(tileID) FROM Tiles")) && sets.next()) {
        progress.tileCount = sets.value(0).toULongLong();
    }
    QSqlQuery local(*_database);
    if (!local.exec(QStringLiteral("SELECT (SELECT COALESCE(MAX(tileID), 0) FROM Tiles), (SELECT "
                                   "COALESCE(MAX(setID), 0) FROM TileSets)")) ||
        !local.next()) {
        task->setError(tr("Error adding imported tile set to database") + QStringLiteral(": ") +
                       local.lastError().text());
        return;
    }
    progress.lastTileBefore = local.value(0).toULongLong();
    progress.lastSetBefore = local.value(1).toULongLong();
    QStringList refused;
    int failed = 0;
    if (progress.tileCount > 0) {
        if (!sets.exec(QStringLiteral("SELECT * FROM TileSets ORDER BY defaultSet DESC, name ASC"))) {
            task->setError(tr("No tile set in database"));
            return;
        }
        // Each set is taken whole or told with its reason; the others are
        // taken all the same.
        while (sets.next()) {
            if (QString errorString; !_mergeSet(task, source, sets, progress, errorString)) {
                const QString name = sets.value(QStringLiteral("name")).toString();
                qCWarning(TavTileCacheLog) << "Import of set" << name << "of" << task->path() << "failed:"
                                           << errorString;
                if (++failed <= namedFailures) {
                    refused.append(QStringLiteral("\"%1\": %2").arg(shownName(name), errorString));
                }
            }
        }
        if (failed > namedFailures) {
            refused.append(tr("and %1 more tile sets").arg(failed - namedFailures));
        }
        // A read the file broke off is no end of its sets.
        if (sets.lastError().isValid()) {
            refused.append(tr("the tile sets after these: %1").arg(sets.lastError().text()));
        }
    }
    if (!refused.isEmpty()) {
        task->setError(tr("Error adding imported tile set to database") + QStringLiteral(": ") +
                       refused.join(QStringLiteral("; ")));
    } else if (!progress.setKept) {
        task->setError(tr("No unique tiles in imported database"));
    }
}

bool TavCacheWorker::_mergeSet(TavImportTileTask* task, QSqlDatabase& source, const QSqlQuery& set,
                               ImportProgress& progress, QString& errorString)
{
    const QString name = set.value(QStringLiteral("name")).toString();
    const bool isDefault = set.value(QStringLiteral("defaultSet")).toInt() != 0;
    quint64 targetSet = 0;
    quint64 duplicates = 0;
    bool broughtTile = false;
    bool held = false;
    // The set with its tiles and links whole, or nothing of it: a tile the
    // cache did not take is a failure, never a duplicate.
    const bool merged = TavCacheSql::transact(*_database, errorString, [&](QString& error) {
        QSqlQuery out(*_database);
        // The file's default set joins the local one; every other set is added.
        targetSet = _getDefaultTileSet();
        if (!isDefault) {
            if (!runSql(out, insertSetSql,
                        {_uniqueImportName(name), set.value(QStringLiteral("typeStr")),
                         set.value(QStringLiteral("topleftLat")), set.value(QStringLiteral("topleftLon")),
                         set.value(QStringLiteral("bottomRightLat")), set.value(QStringLiteral("bottomRightLon")),
                         set.value(QStringLiteral("minZoom")), set.value(QStringLiteral("maxZoom")),
                         set.value(QStringLiteral("type")).toInt(), set.value(QStringLiteral("numTiles")), 0,
                         now()})) {
                error = out.lastError().text();
                return false;
            }
            targetSet = out.lastInsertId().toULongLong();
        }
        QSqlQuery tiles(source);
        if (!runSql(tiles, tilesOfSetSql, {set.value(QStringLiteral("setID"))})) {
            error = tiles.lastError().text();
            return false;
        }
        while (tiles.next()) {
            const QByteArray image = tiles.value(2).toByteArray();
            QVariant tileId;
            if (runSql(out, insertTileSql,
                       {tiles.value(0), tiles.value(1), image, image.size(), tiles.value(3).toInt(), now()})) {
                tileId = out.lastInsertId();
                // Sets of the cache waiting for the tile hold it now.
                if (!linkToListingSets(out, tileId, tiles.value(0).toString())) {
                    error = out.lastError().text();
                    return false;
                }
                broughtTile = true;
                progress.done++;
                _reportImportProgress(task, progress);
            } else if (TavCacheSql::resultCode(out.lastError()) == TavCacheSql::sqliteConstraint) {
                // Stored already: by this import for an earlier set of the
                // file, or before it.
                if (const quint64 stored = _findTile(tiles.value(0).toString()); stored > progress.lastTileBefore) {
                    broughtTile = true;
                    tileId = stored;
                } else if (stored != 0) {
                    duplicates++;
                    tileId = stored;
                }
            }
            if (!tileId.isValid() || !runSql(out, insertLinkSql, {tileId, targetSet})) {
                error = out.lastError().text();
                return false;
            }
        }
        // A read the file broke off is no end of its tiles.
        if (tiles.lastError().isValid()) {
            error = tiles.lastError().text();
            return false;
        }
        // A set that brought no tile is not made when the cache holds it
        // already: the file's default set, or a set over the same area with
        // every tile of it. Any other set is kept with its tiles, those the
        // cache held already too.
        if (!broughtTile) {
            if (isDefault) {
                held = true;
            } else if (!_holdsSetAlready(out, targetSet, name, progress.lastSetBefore, held)) {
                error = out.lastError().text();
                return false;
            }
            if (held) {
                return false;
            }
        }
        const QString countSql = QStringLiteral(
            "SELECT COUNT(size) FROM Tiles A INNER JOIN SetTiles B on A.tileID = B.tileID WHERE B.setID = ?");
        if (!runSql(out, countSql, {targetSet}) || !out.next()) {
            error = out.lastError().text();
            return false;
        }
        // A set the file holds incomplete stays incomplete: its own total
        // counts, where it is a whole number a set can hold.
        bool totalRead = false;
        const qulonglong fileTotal = set.value(QStringLiteral("numTiles")).toString().toULongLong(&totalRead);
        const bool totalUsable = !isDefault && totalRead && fileTotal <= std::numeric_limits<quint32>::max();
        const quint64 total = qMax<quint64>(out.value(0).toULongLong(), totalUsable ? fileTotal : 0);
        if (!runSql(out, QStringLiteral("UPDATE TileSets SET numTiles = ? WHERE setID = ?"), {total, targetSet})) {
            error = out.lastError().text();
            return false;
        }
        return true;
    });
    // Duplicates only shorten the base the progress is measured against.
    progress.tileCount = duplicates >= progress.tileCount ? 0 : progress.tileCount - duplicates;
    if (merged) {
        progress.setKept = true;
        return true;
    }
    // Rolled back on purpose when the cache holds the set already.
    return held;
}

bool TavCacheWorker::_holdsSetAlready(QSqlQuery& query, quint64 setId, const QString& name, quint64 lastSetBefore,
                                      bool& held)
{
    const QString sameSetSql = QStringLiteral(
        "SELECT O.name FROM TileSets O JOIN TileSets N ON N.setID = ? WHERE O.setID <= ? AND O.defaultSet = 0 "
        "AND O.type IS N.type AND O.topleftLat IS N.topleftLat AND O.topleftLon IS N.topleftLon "
        "AND O.bottomRightLat IS N.bottomRightLat AND O.bottomRightLon IS N.bottomRightLon AND O.minZoom IS "
        "N.minZoom AND O.maxZoom IS N.maxZoom AND NOT EXISTS (SELECT 1 FROM SetTiles A WHERE A.setID = N.setID AND "
        "NOT EXISTS (SELECT 1 FROM SetTiles B WHERE B.setID = O.setID AND B.tileID = A.tileID))");
    if (!runSql(query, sameSetSql, {setId, lastSetBefore})) {
        return false;
    }
    // Under another name it is another set to the pilot, who would miss it.
    held = false;
    while (!held && query.next()) {
        held = isImportNameOf(query.value(0).toString(), name);
    }
    return !query.lastError().isValid();
}

void TavCacheWorker::_reportImportProgress(TavImportTileTask* task, ImportProgress& progress)
{
    if (progress.tileCount == 0) {
        return;
    }
    const int percent = static_cast<int>(static_cast<double>(progress.done) / progress.tileCount * 100.0);
    if (percent != progress.lastPercent) {
        progress.lastPercent = percent;
        emit task->actionProgress(percent);
    }
}

QString TavCacheWorker::_uniqueImportName(const QString& name)
{
    if (_tileSetIdByName(name) == 0) {
        return name;
    }
    for (int number = 1; number < lastImportNumber; number++) {
        const QString candidate = numberedImportName(name, number);
        if (_tileSetIdByName(candidate) == 0) {
            return candidate;
        }
    }
    return numberedImportName(name, lastImportNumber);
}
