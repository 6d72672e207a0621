/*
 * Holds the one engine object through which the program reaches the map tile cache. It owns the
 * cache worker and the url factory, passes tasks to the worker and relays its signals. init()
 * picks the cache directory and has to set the database path before it queues the first task.
 * Totals reported by the worker are compared with the disk limit from the settings, and an excess
 * starts a prune. The rest reads and stores the limits and formats numbers for display.
 */
#include "TavMapEngine.h"

#include "AppSettings.h"
#include "Fact.h"
#include "MapProvider.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMapTasks.h"
#include "TavToolbox.h"
#include "UrlFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStandardPaths>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(TavTileCacheLog)

namespace {

TavMapEngine* theMapEngine = nullptr;

// Made once at program start, so later language changes do not move it.
const QLocale numberLocale;

const char* const maxDiskCacheKey = "MaxDiskCache";
const char* const maxMemoryCacheKey = "MaxMemoryCache";
constexpr quint32 defaultMaxDiskCacheMB = 1024;
constexpr quint32 defaultMaxMemoryCacheMB = 128;
constexpr quint32 maxMemoryCacheLimitMB = 1024;

// Programs without the application's settings (tools, this area's own
// tests) keep what they are given.
bool persistenceDisabled()
{
    // Without an application, toolbox or settings manager the answer is false, so tiles are
    // stored.
    const TavApplication* app = tavApp();
    const SettingsManager* settings = app && app->toolbox() ? app->toolbox()->settingsManager() : nullptr;
    return settings && settings->appSettings()->disableAllPersistence()->rawValue().toBool();
}

// A stored limit that is no unsigned number (text, a negative or fractional
// value) means the default, not 0, which would purge the cache continuously.
quint32 storedLimitMB(const char* key, quint32 defaultMB)
{
    bool ok = false;
    // Read as text so that toUInt can judge it: "2048" gives 2048, while "-5" and "1.5" fail and
    // give the default.
    const quint32 mb = QSettings().value(QLatin1String(key), defaultMB).toString().toUInt(&ok);
    return ok ? mb : defaultMB;
}

} // namespace

TavMapEngine* TavMapEngine::instance()
{
    if (!theMapEngine) {
        theMapEngine = new TavMapEngine();
    }
    return theMapEngine;
}

// The pointer is reset, so a later instance() call builds a new engine, which needs init() again.
void TavMapEngine::destroyInstance()
{
    delete theMapEngine;
    theMapEngine = nullptr;
}

TavMapEngine::TavMapEngine()
    : _worker(*this)
    , _urlFactory(new UrlFactory())
{
    // The library is static: its resources are not registered on their own.
    Q_INIT_RESOURCE(QtLocationPlugin);
    // Signals can carry these types through queued connections between threads only once they are
    // registered.
    qRegisterMetaType<TavMapTask::TaskType>("TavMapTask::TaskType");
    qRegisterMetaType<TavTile>("TavTile");
    qRegisterMetaType<QList<TavTile*>>("QList<TavTile*>");
    connect(&_worker, &TavCacheWorker::updateTotals, this, &TavMapEngine::_updateTotals);
    connect(&_worker, &TavCacheWorker::internetStatus, this, &TavMapEngine::_internetStatus);
    connect(&_worker, &TavCacheWorker::cacheFailed, this, &TavMapEngine::cacheFailed);
}

// The worker was given this engine, so its thread must have ended before the factory and the other
// members go. wait() blocks until then.
TavMapEngine::~TavMapEngine()
{
    _worker.stopWorker();
    _worker.wait();
    delete _urlFactory;
}

void TavMapEngine::init()
{
    const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    for (const char* oldFolder : {"/TavMapCache55", "/TavMapCache100"}) {
        const QString oldPath = cacheRoot + QLatin1String(oldFolder);
        // exists() follows links and is false for a link whose target is gone; isSymLink() catches
        // that one as well.
        if (QFileInfo(oldPath).isSymLink() || QDir(oldPath).exists()) {
            _cacheWasReset = true;
            _wipeDirectory(oldPath);
        }
    }

    QString cacheDir = cacheRoot + QStringLiteral("/TavMapCache300");
    if (!QDir::root().mkpath(cacheDir)) {
        qCWarning(TavTileCacheLog) << "Could not create mapping disk cache directory: " << cacheDir;
        cacheDir = QDir::homePath() + QStringLiteral("/.tavmapscache/");
        if (!QDir::root().mkpath(cacheDir)) {
            qCWarning(TavTileCacheLog) << "Could not create mapping disk cache directory: " << cacheDir;
            // With neither directory available the path stays empty and the worker gets no
            // database path, but the first task is queued all the same.
            cacheDir.clear();
        }
    }
    _cachePath = cacheDir;
    if (_cachePath.isEmpty()) {
        qCCritical(TavTileCacheLog) << "Could not find suitable map cache directory.";
    } else {
        _cacheFile = QStringLiteral("tavMapCache.db");
        _worker.setDatabasePath(_cachePath + QLatin1Char('/') + _cacheFile);
        qCDebug(TavTileCacheLog) << "Map Cache in:" << _cachePath << "/" << _cacheFile;
    }
    // Must come before queueTask, which gives the worker its first work.
    _initializeSqlite();
    queueTask(new TavMapTask(TavMapTask::TaskInit));
}

// SQLite sets up its operating-system layer at its first connection and reads
// the environment while it does; getenv is not safe against a write to the
// environment on another thread. Done here, on the GUI thread, which makes
// every write the program does, before the worker runs.
void TavMapEngine::_initializeSqlite()
{
    const QString connectionName = QStringLiteral("TavSqliteStartUp");
    {
        // The inner block ends the life of this object before removeDatabase, which would
        // otherwise warn that the connection is still in use.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        // An in-memory database starts SQLite without touching a file.
        database.setDatabaseName(QStringLiteral(":memory:"));
        if (!database.open()) {
            qCWarning(TavTileCacheLog) << "SQLite did not start:" << database.lastError().text();
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool TavMapEngine::queueTask(TavMapTask* task)
{
    return _worker.enqueueTask(task);
}

void TavMapEngine::saveTile(const QString& type, const QString& hash, const QByteArray& image, const QString& format,
                            quint64 set)
{
    saveTile(new TavSaveTileTask(new TavCacheTile(hash, image, format, type, set)));
}

// Takes over the task. False means that persistence is off and the task was deleted without a
// signal; true means only that it was passed on, with the outcome reported by the task's own
// signals.
bool TavMapEngine::saveTile(TavSaveTileTask* task)
{
    if (persistenceDisabled()) {
        delete task;
        return false;
    }
    // A refused task has reported its error already.
    queueTask(task);
    return true;
}

TileRange TavMapEngine::tileCountForArea(int zoom, double topleftLon, double topleftLat, double bottomRightLon,
                                         double bottomRightLat, const QString& type) const
{
    // An unknown map type gives an empty default range instead of an error.
    const MapProvider* provider = _urlFactory->provider(type);
    if (!provider) {
        return TileRange();
    }
    zoom = std::clamp(zoom, minZoom, maxZoom);
    return provider->tileSetForArea(zoom, topleftLon, topleftLat, bottomRightLon, bottomRightLat);
}

QStringList TavMapEngine::mapTypeNames() const
{
    return _urlFactory->mapTypeNames();
}

quint32 TavMapEngine::maxDiskCacheMB()
{
    // 0 marks a limit not read yet, so the settings are consulted on first use.
    if (_maxDiskCacheMB == 0) {
        _maxDiskCacheMB = storedLimitMB(maxDiskCacheKey, defaultMaxDiskCacheMB);
    }
    return _maxDiskCacheMB;
}

void TavMapEngine::setMaxDiskCacheMB(quint32 mb)
{
    QSettings().setValue(QLatin1String(maxDiskCacheKey), mb);
    _maxDiskCacheMB = mb;
}

quint32 TavMapEngine::maxMemoryCacheMB()
{
    if (_maxMemoryCacheMB == 0) {
        _maxMemoryCacheMB = storedLimitMB(maxMemoryCacheKey, defaultMaxMemoryCacheMB);
    }
    // Applied to the stored value too: 4096 in the settings is used as 1024.
    _maxMemoryCacheMB = std::min(_maxMemoryCacheMB, maxMemoryCacheLimitMB);
    return _maxMemoryCacheMB;
}

void TavMapEngine::setMaxMemoryCacheMB(quint32 mb)
{
    mb = std::min(mb, maxMemoryCacheLimitMB);
    QSettings().setValue(QLatin1String(maxMemoryCacheKey), mb);
    _maxMemoryCacheMB = mb;
}

const QLocale& TavMapEngine::locale()
{
    return numberLocale;
}

QString TavMapEngine::byteSizeToString(quint64 bytes)
{
    static const struct {
        double unit;
        const char* suffix;
    } units[] = {
        {1099511627776.0, "TB"},
        {1073741824.0, "GB"},
        {1048576.0, "MB"},
        {1024.0, "kB"},
    };
    // Runs from the largest unit down and takes the first that fits: 1536 becomes 1.5kB. Below
    // 1024 the plain number is returned without a unit.
    for (const auto& unit : units) {
        if (static_cast<double>(bytes) >= unit.unit) {
            return numberLocale.toString(static_cast<double>(bytes) / unit.unit, 'f', 1) +
                   QLatin1String(unit.suffix);
        }
    }
    return numberLocale.toString(bytes);
}

QString TavMapEngine::megabyteSizeToString(quint64 megabytes)
{
    if (megabytes < 1024) {
        return numberLocale.toString(megabytes) + QStringLiteral(" MB");
    }
    // Two decimals here, after division by 1024: 1536 megabytes become 1.50 GB.
    if (megabytes < 1048576) {
        return numberLocale.toString(static_cast<double>(megabytes) / 1024.0, 'f', 2) + QStringLiteral(" GB");
    }
    return numberLocale.toString(static_cast<double>(megabytes) / 1048576.0, 'f', 2) + QStringLiteral(" TB");
}

void TavMapEngine::_updateTotals(quint32 totaltiles, quint64 totalsize, quint32 defaulttiles, quint64 defaultsize)
{
    emit updateTotals(totaltiles, totalsize, defaulttiles, defaultsize);
    // Widened before multiplying, since 4096 MB is 4294967296 bytes and no longer fits 32 bits.
    const quint64 limit = static_cast<quint64>(maxDiskCacheMB()) * 1048576;
    // Only the default set's bytes count against the limit. Totals may arrive again while a prune
    // runs, and _pruning keeps them from queueing a second one.
    if (!_pruning && defaultsize > limit) {
        _pruning = true;
        // Only the excess is asked for: at a limit of 1073741824 bytes, 1100000000 in use gives
        // 26258176.
        auto* task = new TavPruneCacheTask(defaultsize - limit);
        connect(task, &TavPruneCacheTask::pruned, this, &TavMapEngine::_pruned);
        queueTask(task);
    }
}

void TavMapEngine::_pruned()
{
    _pruning = false;
}

void TavMapEngine::_internetStatus(bool active)
{
    // Repeated reports of the same state are not passed on.
    if (_internetActive != active) {
        _internetActive = active;
        emit internetUpdated();
    }
}

// Deletes depth first and stops at the first entry that cannot be removed, leaving the rest in
// place. A directory that does not exist counts as success.
bool TavMapEngine::_wipeDirectory(const QString& dirPath)
{
    // A relocated cache is a link: the link goes, never what it points at.
    if (QFileInfo(dirPath).isSymLink()) {
        return QFile::remove(dirPath);
    }
    const QDir dir(dirPath);
    if (!dir.exists()) {
        return true;
    }
    // Hidden and system entries must be listed too, because rmdir fails on a directory that still
    // holds anything.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::NoDotAndDotDot | QDir::System | QDir::Hidden | QDir::AllDirs | QDir::Files, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        // isDir() is also true for a link to a directory; the recursive call then removes just the
        // link.
        const bool removed =
            entry.isDir() ? _wipeDirectory(entry.absoluteFilePath()) : QFile::remove(entry.absoluteFilePath());
        if (!removed) {
            return false;
        }
    }
    return dir.rmdir(dirPath);
}
