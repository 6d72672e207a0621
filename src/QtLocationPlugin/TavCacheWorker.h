#pragma once

#include <QAtomicInteger>
#include <QHostInfo>
#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <memory>

class QSqlError;
class TavCachedTileSet;
class TavExportTileTask;
class TavImportTileTask;
class TavMapEngine;
class TavMapTask;
class TavSaveTileTask;
struct TileRange;

// The one thread that touches the tile database. The object itself lives on
// the GUI thread (its reachability test answers there); run() is the thread.
class TavCacheWorker : public QThread
{
    Q_OBJECT

public:
    // The reachability test connects to this host and port unless the
    // settings name others.
    static constexpr const char* defaultInternetHost = "www.debian.org";
    static constexpr quint16 defaultInternetPort = 80;
    // The key under UrlFactory::hostSettingsGroup: "host" or "host:port".
    static constexpr const char* internetHostKey = "InternetCheck";

    explicit TavCacheWorker(TavMapEngine& engine);
    ~TavCacheWorker() override;

    void setDatabasePath(const QString& path) { _databasePath = path; }
    // Overrides the settings' reachability target.
    void setInternetHost(const QString& host, quint16 port);

    // Takes the task over whatever the answer; any thread may call it.
    bool enqueueTask(TavMapTask* task);
    // Drops the waiting tasks unrun and lets the thread end; the caller waits.
    void stopWorker();

    // How long the thread waits for work before it closes the database and
    // ends; tests shorten it.
    unsigned long idleWaitMs = 5000;

    // The tiles one upgrade of an older file lists again over all its sets,
    // at most: the file may come from outside with many sets over large
    // areas, and the upgrade holds the thread, which the program's close
    // waits for. Tests shorten it.
    static constexpr quint64 defaultRelistTileLimit = 1000000;
    quint64 relistTileLimit = defaultRelistTileLimit;

    // Failed reads and writes after which the cache counts as damaged.
    static constexpr int failuresBeforeReport = 3;

signals:
    void updateTotals(quint32 totaltiles, quint64 totalsize, quint32 defaulttiles, quint64 defaultsize);
    void internetStatus(bool active);
    // The cache stopped working for this run, or works only in part; the
    // text tells the user why. Emitted from the worker thread.
    void cacheFailed(const QString& message);

protected:
    void run() override;

private slots:
    void _lookupReady(const QHostInfo& info);

private:
    void _runTask(TavMapTask* task);
    bool _checkDatabase(TavMapTask* task);
    bool _openDatabase();
    void _closeDatabase();
    void _init();
    // Tells the user the cache cannot be used in this run, and why.
    void _reportUnusable(const QString& reason);
    void _testInternet();

    // What preparing a file's schema came to.
    enum class SchemaResult {
        Ready,
        // No database, a damaged one, or tables this schema cannot be
        // completed on: only such a file may be set aside, and only by the
        // caller.
        Unusable,
        // Locked by another connection, as another running copy of the
        // program holds it: never touched.
        InUse,
        // Unreadable, read-only or on a full disk: kept as it is.
        Unavailable,
    };
    // Opens the tile database file, prepares its schema and closes it again.
    SchemaResult _prepareDatabaseFile(QString& errorString);
    // Keeps the unusable file beside it under a new name and prepares a
    // fresh one in its place; errorString holds why the file was unusable,
    // asideNotice what the user is told once it was set aside.
    SchemaResult _replaceUnusable(QString& errorString, QString& asideNotice);
    // Renames the closed database file, with its journals, to a free name.
    bool _moveAside(QString& asidePath, QString& errorString);

    // The tile database, in TavCacheWorkerDatabase.cpp.
    // Adds what is missing of the schema and brings a file of an older
    // layout up to this one, all in one transaction: a file it fails on
    // stays as it was, and the next start tries again. Deletes no set and
    // no tile.
    SchemaResult _prepareSchema(QSqlDatabase& db, bool createDefault, QString& errorString);
    static SchemaResult _schemaFailed(const QSqlDatabase& db, const QSqlError& error, QString& errorString);
    // What a failed statement says of the file it ran on.
    static SchemaResult _classify(const QSqlError& error);
    // Counts a failed read or write of the tile database; the user hears of
    // it once, when the failures show the cache is damaged.
    void _countFailure(const char* action, const QSqlError& error);
    quint64 _findTile(const QString& hash);
    void _saveTile(TavMapTask* task);
    // A downloaded tile of a set; the task tells the set whether it is stored.
    void _saveSetTile(TavSaveTileTask* task);
    void _getTile(TavMapTask* task);
    void _getTileSets(TavMapTask* task);
    void _createTileSet(TavMapTask* task);
    void _getTileDownloadList(TavMapTask* task);
    void _updateTileDownloadState(TavMapTask* task);
    void _countTileDownloadList(TavMapTask* task);
    void _resumeTileSet(TavMapTask* task);
    void _pruneCache(TavMapTask* task);
    // False when the set stays as it was; errorString says why.
    bool _deleteTileSet(quint64 id, QString& errorString);
    void _renameTileSet(TavMapTask* task);
    void _resetCacheDatabase(TavMapTask* task);
    // Ready when every table went; else what the failure says of the file.
    SchemaResult _dropTables();
    void _updateTotals();
    void _updateSetTotals(TavCachedTileSet* set);
    quint64 _getDefaultTileSet();
    void _deleteBingNoTileTiles();
    // What a set lists: its map type, corners and zoom levels.
    struct SetArea {
        QString mapType;
        double topleftLon = 0.0;
        double topleftLat = 0.0;
        double bottomRightLon = 0.0;
        double bottomRightLat = 0.0;
        int minZoom = 0;
        int maxZoom = 0;
    };
    // Links every tile of the area the cache holds to the set and lists
    // the others for it, inside the caller's transaction; tiles is the
    // area's count, stored as the set's total. Refuses an area of more
    // tiles than the engine allows.
    bool _listArea(quint64 setId, const SetArea& area, quint64& tiles, QString& errorString);
    // The tile ranges of an area per zoom level and their count; false with
    // the reason for an area this program does not list.
    bool _areaRanges(const SetArea& area, QVector<TileRange>& ranges, quint64& tiles, QString& errorString) const;
    // The statements of _listArea, on the given connection.
    static bool _listRanges(QSqlDatabase& db, quint64 setId, const SetArea& area, const QVector<TileRange>& ranges,
                            quint64 tiles, QSqlError& failure);
    // A set's map type id, corners and zoom levels from seven columns of
    // the row from first on; false for a value that is no number.
    bool _readArea(const QSqlQuery& query, int first, SetArea& area) const;
    // Lists the area of every set that lacks entries again, in the caller's
    // transaction, up to relistTileLimit tiles; a set whose area cannot be
    // listed, or not within that limit, is left as it is.
    bool _relistSets(QSqlDatabase& db, QSqlError& failure);
    quint64 _tileSetIdByName(const QString& name);

    // Tile-set files, in TavCacheWorkerExchange.cpp.
    void _exportSets(TavMapTask* task);
    // Writes the export beside its target and puts it in the target's place.
    bool _writeExport(TavExportTileTask* task, QString& errorString);
    bool _writeExportFile(TavExportTileTask* task, const QString& path, QString& errorString);
    bool _exportInto(TavExportTileTask* task, QSqlDatabase& target, QString& errorString);
    void _importSets(TavMapTask* task);
    void _replaceDatabase(TavImportTileTask* task);
    // Copies the import file to staged and makes it a complete tile database.
    bool _stageImport(const QString& path, const QString& staged, QString& errorString);
    // Carried from set to set of one merging import.
    struct ImportProgress {
        quint64 tileCount = 0;
        quint64 done = 0;
        int lastPercent = -1;
        // Tiles of larger ids came with this import.
        quint64 lastTileBefore = 0;
        // Sets of larger ids came with this import.
        quint64 lastSetBefore = 0;
        bool setKept = false;
    };
    void _mergeFrom(TavImportTileTask* task, QSqlDatabase& source);
    // False when the set could not be added; nothing of the set stays
    // then, and errorString says why.
    bool _mergeSet(TavImportTileTask* task, QSqlDatabase& source, const QSqlQuery& set, ImportProgress& progress,
                   QString& errorString);
    // Whether a set the cache held before the import has the set's name,
    // as given or as an import numbers it, map type, area and zoom levels
    // and every tile the set holds; false when the check failed, with the
    // query's error.
    static bool _holdsSetAlready(QSqlQuery& query, quint64 setId, const QString& name, quint64 lastSetBefore,
                                 bool& held);
    void _reportImportProgress(TavImportTileTask* task, ImportProgress& progress);
    QString _uniqueImportName(const QString& name);

    TavMapEngine& _engine;

    QList<TavMapTask*> _queue;
    QMutex _queueMutex;
    QWaitCondition _queueCondition;
    bool _running = false;
    bool _stopping = false;
    QString _databasePath;
    std::unique_ptr<QSqlDatabase> _database;
    QAtomicInteger<bool> _valid = false;
    bool _failed = false;
    // Another copy of the program held the file at init: it is not ours to
    // reset.
    bool _inUseElsewhere = false;
    int _failureCount = 0;
    quint64 _defaultSetId = UINT64_MAX;
    quint64 _totalBytes = 0;
    quint32 _totalCount = 0;
    quint64 _defaultBytes = 0;
    quint32 _defaultCount = 0;
    qint64 _lastTotalsTime = 0;
    int _totalsInterval = 2;
    // 0: no lookup; _lookupStarting: claimed, id not known yet; else the id.
    static constexpr int _lookupStarting = -1;
    QAtomicInt _hostLookupId = 0;
    QString _internetHost;
    quint16 _internetPort = defaultInternetPort;
};
