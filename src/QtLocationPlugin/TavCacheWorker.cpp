/*
 * Runs queued tile database tasks one at a time on a thread that starts on demand and ends when
 * idle. enqueueTask appends under _queueMutex and starts or wakes the thread; run prepares and
 * opens the file, hands each task to _runTask and deletes it afterwards. _valid is the shared
 * gate: while it is false, enqueueTask turns away tasks other than init and reset. A damaged file
 * is renamed and replaced by a fresh one, at most once per _init. The internet check starts from
 * this thread but answers through _lookupReady on the object's own thread.
 */
#include "TavCacheWorker.h"

#include "TavLoggingCategory.h"
#include "TavMapTasks.h"
#include "UrlFactory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>

TAV_LOGGING_CATEGORY(TavTileCacheLog, "TavTileCacheLog")

namespace {

// Key in Qt's process-wide list of connections, so opening and closing must use the same name.
const QString sessionName = QStringLiteral("QGeoTileWorkerSession");

} // namespace

TavCacheWorker::TavCacheWorker(TavMapEngine& engine)
    : _engine(engine)
{
    // Read once here, so a changed setting takes effect only in a newly built worker.
    QSettings settings;
    settings.beginGroup(QLatin1String(UrlFactory::hostSettingsGroup));
    const QString target = settings.value(QLatin1String(internetHostKey)).toString().trimmed();
    const int colon = target.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    // What follows the last colon must be a port from 1 to 65535. "myhost:8080" gives the host
    // "myhost" and port 8080, while ":80", "myhost:" and "myhost:70000" end at the warning with
    // the default host and port.
    const uint port = colon > 0 ? target.mid(colon + 1).toUInt(&portOk) : 0;
    if (target.isEmpty()) {
        _internetHost = QLatin1String(defaultInternetHost);
    } else if (colon < 0) {
        _internetHost = target;
    } else if (portOk && port > 0 && port <= 65535) {
        _internetHost = target.left(colon);
        _internetPort = static_cast<quint16>(port);
    } else {
        qCWarning(TavTileCacheLog) << "Ignoring internet check address" << target << "- expected host[:port]";
        _internetHost = QLatin1String(defaultInternetHost);
    }
}

TavCacheWorker::~TavCacheWorker()
{
    // Stopping first wakes an idle thread, which would otherwise sit out its timeout; waiting then
    // keeps the members alive until run has returned.
    stopWorker();
    wait();
}

// Neither field is guarded by _queueMutex, and the worker thread reads the host in _testInternet,
// so call this before the first task is queued.
void TavCacheWorker::setInternetHost(const QString& host, quint16 port)
{
    _internetHost = host;
    _internetPort = port;
}

bool TavCacheWorker::enqueueTask(TavMapTask* task)
{
    // A reset is how a cache that failed to open is recovered.
    if (!_valid && task->type() != TavMapTask::TaskInit && task->type() != TavMapTask::TaskReset) {
        // The error goes out before the deletion is scheduled; the caller must not use the task
        // after a refusal.
        task->setError(tr("Database Not Initialized"));
        task->deleteLater();
        return false;
    }
    QMutexLocker lock(&_queueMutex);
    // Calls off an earlier stop, so the thread goes back to waiting up to idleWaitMs for more
    // work.
    _stopping = false;
    _queue.append(task);
    if (_running) {
        _queueCondition.wakeOne();
        return true;
    }
    // Set under the lock before the thread starts, so a second caller only appends and does not
    // start it too.
    _running = true;
    lock.unlock();
    // A thread that has just left its loop may still be closing the
    // database; start() would do nothing until it has ended.
    wait();
    start(QThread::HighPriority);
    return true;
}

void TavCacheWorker::stopWorker()
{
    // Only a positive value is an id that can be aborted: 0 means no lookup, and _lookupStarting
    // means the id is not known yet.
    const int lookupId = _hostLookupId.fetchAndStoreOrdered(0);
    if (lookupId > 0) {
        QHostInfo::abortHostLookup(lookupId);
    }
    QMutexLocker lock(&_queueMutex);
    // run takes a task off the list before working on it, so this deletes only tasks not yet
    // begun.
    qDeleteAll(_queue);
    _queue.clear();
    _stopping = true;
    _queueCondition.wakeAll();
}

void TavCacheWorker::run()
{
    // _failed keeps a file that could not be prepared from being tried again each time the thread
    // restarts.
    if (!_valid && !_failed) {
        _init();
    }
    if (_valid) {
        _openDatabase();
    }
    if (_database && _database->isOpen()) {
        _deleteBingNoTileTiles();
    }

    QMutexLocker lock(&_queueMutex);
    while (true) {
        if (!_queue.isEmpty()) {
            TavMapTask* task = _queue.takeFirst();
            // Released while the task works, so other threads can queue more without waiting for
            // the database.
            lock.unlock();
            _runTask(task);
            lock.relock();
            task->deleteLater();
            const int waiting = _queue.count();
            // From 25 to 100 waiting tasks the interval stays as it was: a queue falling from 150
            // to 60 keeps 5 seconds until fewer than 25 are left.
            if (waiting > 100) {
                _totalsInterval = 5;
            } else if (waiting < 25) {
                _totalsInterval = 2;
            }
            const qint64 sinceTotals = QDateTime::currentSecsSinceEpoch() - _lastTotalsTime;
            // An emptied queue updates the totals at once; a busy one does so only when more than
            // the interval has passed, so an interval of 2 needs a difference of at least 3 whole
            // seconds.
            if ((waiting == 0 || sinceTotals > _totalsInterval) && _valid) {
                lock.unlock();
                _updateTotals();
                lock.relock();
            }
        } else {
            // Stopping is only honoured with nothing left to do, so a task
            // accepted after the stop still runs.
            if (!_stopping) {
                _queueCondition.wait(&_queueMutex, idleWaitMs);
            }
            // Clearing _running under the same lock as this check leaves no gap: a task is either
            // appended before it and seen here, or its sender finds _running false and starts the
            // thread again.
            if (_queue.isEmpty()) {
                _running = false;
                break;
            }
        }
    }
    lock.unlock();
    _closeDatabase();
}

void TavCacheWorker::_runTask(TavMapTask* task)
{
    // Without a default label the compiler can point out a task type that has no case.
    switch (task->type()) {
    case TavMapTask::TaskInit:
        // Queuing this task is enough to get the thread going, and run deals with _init before it
        // takes any task.
        return;
    case TavMapTask::TaskTestInternet:
        _testInternet();
        return;
    case TavMapTask::TaskSaveTile:
        _saveTile(task);
        return;
    case TavMapTask::TaskFetchTile:
        _getTile(task);
        return;
    case TavMapTask::TaskFetchTileSets:
        _getTileSets(task);
        return;
    case TavMapTask::TaskCreateTileSet:
        _createTileSet(task);
        return;
    case TavMapTask::TaskGetTileDownloadList:
        _getTileDownloadList(task);
        return;
    case TavMapTask::TaskUpdateTileDownloadState:
        _updateTileDownloadState(task);
        return;
    case TavMapTask::TaskCountTileDownloadList:
        _countTileDownloadList(task);
        return;
    case TavMapTask::TaskResumeTileSet:
        _resumeTileSet(task);
        return;
    case TavMapTask::TaskDeleteTileSet:
        if (_checkDatabase(task)) {
            auto* deleteTask = static_cast<TavDeleteTileSetTask*>(task);
            if (QString errorString; !_deleteTileSet(deleteTask->setId(), errorString)) {
                task->setError(tr("Error deleting tile set") + QStringLiteral(": ") + errorString);
            } else {
                emit deleteTask->tileSetDeleted(deleteTask->setId());
            }
        }
        return;
    case TavMapTask::TaskRenameTileSet:
        _renameTileSet(task);
        return;
    case TavMapTask::TaskPruneCache:
        _pruneCache(task);
        return;
    case TavMapTask::TaskReset:
        _resetCacheDatabase(task);
        return;
    case TavMapTask::TaskExport:
        _exportSets(task);
        return;
    case TavMapTask::TaskImport:
        _importSets(task);
        return;
    }
    qCWarning(TavTileCacheLog) << "_runTask given unhandled task type" << static_cast<int>(task->type());
}

bool TavCacheWorker::_checkDatabase(TavMapTask* task)
{
    // enqueueTask has checked this already, but opening the file in run may have failed since,
    // which clears _valid.
    if (!_valid) {
        task->setError(tr("No Cache Database"));
        return false;
    }
    return true;
}

bool TavCacheWorker::_openDatabase()
{
    // Qt keeps one connection per name, so an old one has to go before the name is added again.
    _closeDatabase();
    _database = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sessionName));
    _database->setDatabaseName(_databasePath);
    _database->setConnectOptions(QStringLiteral("QSQLITE_ENABLE_SHARED_CACHE"));
    // A failed open leaves _database in place, so the caller can still read its lastError.
    _valid = _database->open();
    return _valid;
}

void TavCacheWorker::_closeDatabase()
{
    if (!_database) {
        return;
    }
    // The handle must go before the name is removed: Qt warns about a connection still in use and
    // its queries stop working.
    _database.reset();
    QSqlDatabase::removeDatabase(sessionName);
}

void TavCacheWorker::_init()
{
    // Starts from failure, so the early return below leaves the cache marked as failed.
    _valid = false;
    _failed = true;
    _inUseElsewhere = false;
    if (_databasePath.isEmpty()) {
        qCCritical(TavTileCacheLog) << "Could not find suitable cache directory.";
        _testInternet();
        return;
    }
    qCDebug(TavTileCacheLog) << "Mapping cache directory:" << _databasePath;
    QString errorString;
    QString asideNotice;
    SchemaResult result = _prepareDatabaseFile(errorString);
    if (result == SchemaResult::Unusable) {
        // It would fail again at every start.
        result = _replaceUnusable(errorString, asideNotice);
    }
    // Set before the user hears of it: the next task may follow at once.
    _valid = result == SchemaResult::Ready;
    _failed = !_valid;
    _inUseElsewhere = result == SchemaResult::InUse;
    if (!asideNotice.isEmpty()) {
        emit cacheFailed(asideNotice);
    }
    if (_inUseElsewhere) {
        emit cacheFailed(QStringLiteral("离线地图缓存 %1 正被另一个正在运行的本程序使用（%2）。本次运行不使用离线缓存，"
                                        "地图从网络加载；该文件保持不变。")
                             .arg(_databasePath, errorString));
    } else if (_failed) {
        _reportUnusable(errorString);
    }
    _testInternet();
}

void TavCacheWorker::_reportUnusable(const QString& reason)
{
    emit cacheFailed(QStringLiteral("离线地图缓存 %1 无法使用：%2。本次运行不使用离线缓存，地图从网络加载。")
                         .arg(_databasePath, reason));
}

TavCacheWorker::SchemaResult TavCacheWorker::_replaceUnusable(QString& errorString, QString& asideNotice)
{
    // Copied first because _moveAside overwrites errorString, and both reasons go into the
    // message.
    const QString damage = errorString;
    QString asidePath;
    if (!_moveAside(asidePath, errorString)) {
        errorString = QStringLiteral("文件已损坏（%1），且无法改名保留（%2）").arg(damage, errorString);
        // Not Unusable: the file is still in its place, so the cache is given up for this run.
        return SchemaResult::Unavailable;
    }
    qCWarning(TavTileCacheLog) << "Set the damaged map cache" << _databasePath << "aside as" << asidePath << damage;
    asideNotice = QStringLiteral("离线地图缓存 %1 已损坏（%2）。原文件已改名保留为 %3，并已新建空的离线地图缓存。")
                      .arg(_databasePath, damage, asidePath);
    // The second result is final; _init does not set a file aside again.
    return _prepareDatabaseFile(errorString);
}

bool TavCacheWorker::_moveAside(QString& asidePath, QString& errorString)
{
    const QFileInfo info(_databasePath);
    // completeBaseName keeps inner dots: "tiles.v2.db" becomes "tiles.v2.damaged-", the time stamp
    // and ".db". If that name is taken, "-2", "-3" and so on go before the suffix.
    const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-") +
                                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    asidePath = stem + suffix;
    for (int n = 2; QFileInfo::exists(asidePath); n++) {
        asidePath = stem + QLatin1Char('-') + QString::number(n) + suffix;
    }
    QFile file(_databasePath);
    // QFile::rename does not overwrite an existing file, so a name taken since the check above
    // fails here instead of losing that file.
    if (!file.rename(asidePath)) {
        errorString = file.errorString();
        qCWarning(TavTileCacheLog) << "Could not set the damaged map cache aside:" << _databasePath << errorString;
        return false;
    }
    // A journal left beside the new file would be played back into it.
    for (const char* journal : {"-journal", "-wal", "-shm"}) {
        QFile sidecar(_databasePath + QLatin1String(journal));
        // SQLite finds a journal by the database's full file name plus its ending, so it must
        // follow the new name to stay usable with the kept file.
        if (sidecar.exists() && !sidecar.rename(asidePath + QLatin1String(journal))) {
            qCWarning(TavTileCacheLog) << "Could not move" << sidecar.fileName() << sidecar.errorString();
        }
    }
    return true;
}

TavCacheWorker::SchemaResult TavCacheWorker::_prepareDatabaseFile(QString& errorString)
{
    SchemaResult result = SchemaResult::Unavailable;
    if (_openDatabase()) {
        result = _prepareSchema(*_database, true, errorString);
    } else {
        // An open that fails leaves the result at Unavailable, so the file is not renamed.
        errorString = _database->lastError().text();
        qCCritical(TavTileCacheLog) << "Map Cache SQL error (init() open db):" << _databasePath << errorString;
    }
    // Closed on every path: _moveAside needs the file closed, and run opens it anew for the tasks.
    _closeDatabase();
    // _openDatabase has set this for a mere open; _init decides on it again from the schema
    // result.
    _valid = false;
    return result;
}

void TavCacheWorker::_testInternet()
{
    // Claimed before the lookup starts: the answer may reach _lookupReady on
    // the GUI thread before lookupHost returns its id here, and an id stored
    // after that answer would block every later check.
    if (!_hostLookupId.testAndSetOrdered(0, _lookupStarting)) {
        return;
    }
    // The slot-name form: an aborted lookup of the functor form leaks
    // its slot object inside Qt.
    const int lookupId = QHostInfo::lookupHost(_internetHost, this, SLOT(_lookupReady(QHostInfo)));
    // Stores the id only while the claim stands. If _lookupReady or stopWorker has already put
    // back 0, it stays 0 and the next check can start.
    _hostLookupId.testAndSetOrdered(_lookupStarting, lookupId);
}

void TavCacheWorker::_lookupReady(const QHostInfo& info)
{
    // Freed before the connection attempt, so another check may begin while this socket is still
    // connecting.
    _hostLookupId = 0;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        qCDebug(TavTileCacheLog) << "No Internet Access";
        emit internetStatus(false);
        return;
    }
    // Parented so a worker destroyed mid-connect takes the socket along.
    auto* socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::DefaultProxy);
    connect(socket, &QTcpSocket::connected, this, [this, socket]() {
        qCDebug(TavTileCacheLog) << "Yes Internet Access";
        emit internetStatus(true);
        // Deferred because the socket is still emitting the signal that led here.
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        qCDebug(TavTileCacheLog) << "No internet connection, reason:" << error;
        emit internetStatus(false);
        socket->deleteLater();
    });
    // Only the first address is tried; if it cannot be reached, the check reports no internet even
    // when the host has others.
    socket->connectToHost(info.addresses().constFirst(), _internetPort);
}
