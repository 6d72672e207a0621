/*
 * Downloads the tiles of one offline set and keeps its counts and sizes. The cache worker hands
 * out list entries in batches, _startRequests turns them into a limited number of parallel network
 * requests, and each usable answer goes back to the cache as a save task. Replies and saves that
 * have been dealt with lead back to _startRequests, which sends more, asks for the next batch, or
 * starts the final count once the list, the replies and the saves have all run out. _downloading
 * gates this cycle: once it is off, late answers start nothing new. Task answers reach the set
 * through a QPointer, since they may arrive after it is deleted.
 */
#include "TavCachedTileSet.h"

#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "TavMapEngineManager.h"
#include "TavMapTasks.h"
#include "TavReplySizeLimit.h"
#include "TerrainTile.h"
#include "UrlFactory.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>

#include <limits>

TAV_LOGGING_CATEGORY(TavCachedTileSetLog, "TavCachedTileSetLog")

namespace {

// The hash was put on the request by _startRequests; a request without the attribute gives an
// empty string, which both reply handlers test for.
QString replyHash(const QNetworkReply* reply)
{
    return reply->request().attribute(QNetworkRequest::User).toString();
}

} // namespace

TavCachedTileSet::TavCachedTileSet(const QString& name)
    : _name(name)
{
}

TavCachedTileSet::~TavCachedTileSet()
{
    // The replies go first: they must not report into a set being destroyed.
    _abortReplies();
    // Entries still queued belong to the set. They are only freed here, not marked pending as a
    // cancel would do.
    qDeleteAll(_queuedTiles);
    delete _network;
}

// Does nothing while a download runs, so a call that only fetches the next batch keeps the error
// count and the end-of-list flag.
void TavCachedTileSet::_beginDownload()
{
    if (_downloading) {
        return;
    }
    _setErrorCount(0);
    _downloading = true;
    _listExhausted = false;
    _finishing = false;
    emit downloadingChanged();
}

void TavCachedTileSet::createDownloadTask()
{
    _beginDownload();
    // batchSize is the most the worker may hand out; _tileListFetched reads a shorter answer as
    // the end of the list.
    auto* task = new TavGetTileDownloadListTask(_setID, batchSize);
    // The tiles are ours once sent, also when the set has gone meanwhile.
    // The engine carries the call: the task is deleted from the worker and
    // a flush of deferred deletes may take it before its queued result.
    QPointer<TavCachedTileSet> self = this;
    connect(task, &TavGetTileDownloadListTask::tileListFetched, TavMapEngine::instance(),
            [self](QList<TavTile*> tiles) {
                if (!self) {
                    qDeleteAll(tiles);
                    return;
                }
                self->_tileListFetched(tiles);
            });
    connect(task, &TavMapTask::error, TavMapEngine::instance(),
            [self](TavMapTask::TaskType, const QString& reason) {
                if (self) {
                    self->_batchPending = false;
                    self->_stopForFailure(reason);
                }
            });
    // Before the queueing: a refused task reports at once.
    _batchPending = true;
    TavMapEngine::instance()->queueTask(task);
    emit totalTileCountChanged();
    emit totalTilesSizeChanged();
}

void TavCachedTileSet::resumeDownloadTask()
{
    // Downloading from now on, so that a refused resume can stop it.
    _beginDownload();
    auto* task = new TavResumeTileSetTask(_setID);
    QPointer<TavCachedTileSet> self = this;
    connect(task, &TavMapTask::error, TavMapEngine::instance(),
            [self](TavMapTask::TaskType, const QString& reason) {
                if (self) {
                    self->_stop(QStringLiteral("离线地图“%1”无法继续下载（%2）。已存入的瓦片保持不变。")
                                    .arg(self->_name, reason));
                }
            });
    // The worker lists the area again before it hands out the next batch.
    TavMapEngine::instance()->queueTask(task);
    // Queued behind the resume task, because the batch has to come from the renewed list.
    createDownloadTask();
}

// Saves already given to the cache are not recalled: they still report to _tileSaved or
// _tileNotSaved, so _pendingSaves is left alone here.
void TavCachedTileSet::cancelDownloadTask()
{
    if (!_downloading) {
        return;
    }
    // Cleared before anything is handed back, so a batch that arrives later is returned to the
    // list and _startRequests does nothing.
    _downloading = false;
    emit downloadingChanged();
    for (const QString& hash : _abortReplies()) {
        _setPending(hash);
    }
    for (const TavTile* tile : qAsConst(_queuedTiles)) {
        _setPending(tile->hash);
    }
    qDeleteAll(_queuedTiles);
    _queuedTiles.clear();
}

// Takes ownership of the tiles: they are either queued for _startRequests or marked pending and
// deleted.
void TavCachedTileSet::_tileListFetched(QList<TavTile*> tiles)
{
    _batchPending = false;
    if (!_downloading) {
        // Asked for before a cancel: hand the entries back.
        for (const TavTile* tile : qAsConst(tiles)) {
            _setPending(tile->hash);
        }
        qDeleteAll(tiles);
        return;
    }
    // Only a full batch can have more behind it. With 512 entries the batches are 256, 256 and 0,
    // and the empty one ends the list; with 300 they are 256 and 44, and the second ends it.
    if (tiles.count() < batchSize) {
        _listExhausted = true;
    }
    if (tiles.isEmpty()) {
        // Done once the tiles still on their way into the cache are stored.
        _startRequests();
        return;
    }
    // Made for the first batch that has tiles and kept for later downloads of this set.
    if (!_network) {
        _network = new QNetworkAccessManager(this);
    }
    _queuedTiles.append(tiles);
    _startRequests();
}

// The hub of the download, called after each batch, stored tile and failed reply. It can be called
// at any time, since it works out the next step from the queue, the counters and the flags alone.
void TavCachedTileSet::_startRequests()
{
    if (!_downloading) {
        return;
    }
    if (_queuedTiles.isEmpty()) {
        if (_listExhausted) {
            // A reply in flight can still become a save, and a save can still fail, so both must
            // be gone before the count. Otherwise nothing is done here, as the next answer calls
            // this method again.
            if (_pendingReplies.isEmpty() && _pendingSaves == 0) {
                _finishDownload();
            }
        } else if (!_batchPending) {
            createDownloadTask();
        }
        return;
    }
    const UrlFactory* urlFactory = TavMapEngine::instance()->urlFactory();
    // Fills only the free slots: with 9 replies pending and maxRequests at 12, three requests go
    // out. Each pass appends one reply, so i stays equal to the number pending.
    for (int i = _pendingReplies.count(); i < maxRequests && !_queuedTiles.isEmpty(); i++) {
        // The tile is needed only until its address and hash are in the request, and is freed at
        // the end of the pass.
        std::unique_ptr<TavTile> tile(_queuedTiles.takeFirst());
        QNetworkRequest request = urlFactory->getTileURL(tile->type, tile->x, tile->y, tile->z, _network);
        request.setAttribute(QNetworkRequest::User, tile->hash);
        // The default proxy is meant for this request alone, so the manager's own setting is put
        // back straight after get().
        const QNetworkProxy savedProxy = _network->proxy();
        _network->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        QNetworkReply* reply = _network->get(request);
        _network->setProxy(savedProxy);
        // A new reply is a child of the manager. Without a parent it does not die with _network,
        // and each way out has to call deleteLater on it.
        reply->setParent(nullptr);
        // Bounded like the tiles the map shows, elevation tiles included.
        new TavReplySizeLimit(reply);
        // A failed reply emits errorOccurred and then finished, so both slots run for it and must
        // not both handle the tile.
        connect(reply, &QNetworkReply::finished, this, &TavCachedTileSet::_networkReplyFinished);
        connect(reply, &QNetworkReply::errorOccurred, this, &TavCachedTileSet::_networkReplyError);
        _pendingReplies.append(reply);
        // Asks early, so that requests go on while the worker reads. From a queue of 256, the
        // 137th request leaves 119 and triggers the refill; _batchPending keeps the following
        // passes from asking again.
        if (!_batchPending && !_listExhausted && _queuedTiles.count() < refillBelow) {
            createDownloadTask();
        }
    }
}

void TavCachedTileSet::_networkReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        qCWarning(TavCachedTileSetLog) << "TavMapEngineManager::networkReplyFinished() NULL Reply";
        return;
    }
    reply->deleteLater();
    // _networkReplyError has already taken this reply off the list and counted the failure; going
    // on would count it twice.
    if (reply->error() != QNetworkReply::NoError) {
        return;
    }
    const QString hash = replyHash(reply);
    // Frees the slot that _startRequests fills further down.
    if (!_pendingReplies.removeOne(reply)) {
        qCWarning(TavCachedTileSetLog) << "TavMapEngineManager::networkReplyFinished() Reply not in list: " << hash;
    }
    if (hash.isEmpty()) {
        qCWarning(TavCachedTileSetLog) << "TavMapEngineManager::networkReplyFinished() Empty Hash";
        return;
    }
    qCDebug(TavCachedTileSetLog) << "Tile fetched" << hash;

    const UrlFactory* urlFactory = TavMapEngine::instance()->urlFactory();
    QByteArray image = reply->readAll();
    // The first ten characters of a hash are the map type id in decimal: 0000000012 gives 12.
    const QString type = urlFactory->getTypeFromId(hash.left(10).toInt());
    // Elevation answers are converted first, so the format check, the stored data and the counted
    // size all concern the converted form. An empty result is treated as a failed tile below.
    if (type == UrlFactory::elevationMapType) {
        image = TerrainTile::serializeFromAirMapJson(image);
    }
    const QString format = image.isEmpty() ? QString() : urlFactory->getImageFormat(type, image);
    if (format.isEmpty()) {
        // Nothing storable came back: a failure, or the set would pass as complete.
        qCWarning(TavCachedTileSetLog) << "Tile answer cannot be stored:" << hash;
        _tileFailed(hash);
        _startRequests();
        return;
    }
    // The save must be counted before _startRequests runs. After the last reply it would otherwise
    // find nothing pending and start the final count with this tile not yet queued for storing.
    _saveTile(hash, type, image, format);
    _startRequests();
}

void TavCachedTileSet::_saveTile(const QString& hash, const QString& type, const QByteArray& image,
                                 const QString& format)
{
    auto* task = new TavSaveTileTask(new TavCacheTile(hash, image, format, type, _setID));
    // As for the list: the engine carries the answers, which may come after
    // the set has gone.
    QPointer<TavCachedTileSet> self = this;
    // Copied into the callback, because the image itself goes away with the task.
    const auto size = static_cast<quint64>(image.size());
    connect(task, &TavSaveTileTask::tileSaved, TavMapEngine::instance(), [self, size]() {
        if (self) {
            self->_tileSaved(size);
        }
    });
    connect(task, &TavMapTask::error, TavMapEngine::instance(),
            [self, hash](TavMapTask::TaskType, const QString& reason) {
                if (self) {
                    self->_tileNotSaved(hash, reason);
                }
            });
    // Raised before the task is handed over, since a refused save reports its error at once and
    // _tileNotSaved lowers the count again.
    _pendingSaves++;
    // A run that stores nothing keeps the tile on the list, unreported.
    if (!TavMapEngine::instance()->saveTile(task)) {
        // The task was deleted without a signal, so neither callback will lower the count.
        _pendingSaves--;
    }
}

void TavCachedTileSet::_tileSaved(quint64 size)
{
    _pendingSaves--;
    _savedTileSize += size;
    _savedTileCount++;
    emit savedTileSizeChanged();
    emit savedTileCountChanged();
    // Every tenth tile renews the estimates from the average so far. With 10 tiles of 200000 bytes
    // in all the average is 20000, and a set of 500 tiles is put at 10000000 bytes.
    if (_savedTileCount % 10 == 0) {
        const quint64 average = _savedTileSize / _savedTileCount;
        _totalTilesSize = average * _totalTileCount;
        _uniqueTileSize = average * _uniqueTileCount;
        emit totalTilesSizeChanged();
        emit uniqueTileSizeChanged();
    }
    _startRequests();
}

// The tile is in neither _pendingReplies nor _queuedTiles any more, so the cancel behind
// _stopForFailure would not hand it back; that is done here first.
void TavCachedTileSet::_tileNotSaved(const QString& hash, const QString& reason)
{
    _pendingSaves--;
    // Handed out, so marked as downloading: pending again for the next try.
    _setPending(hash);
    _stopForFailure(reason);
}

void TavCachedTileSet::_stopForFailure(const QString& reason)
{
    // Both values go in through one arg() call, so a set name that itself contains %2 is not
    // replaced by the reason.
    _stop(QStringLiteral("离线地图“%1”的下载已停止：瓦片无法存入离线地图缓存，磁盘已满或无法写入（%2）。"
                         "未存入的瓦片仍在下载列表中，腾出磁盘空间后可继续下载。")
              .arg(_name, reason));
}

// When several saves fail together, the first one stops the download and the others return here,
// so the user gets one message.
void TavCachedTileSet::_stop(const QString& message)
{
    if (!_downloading) {
        return;
    }
    qCWarning(TavCachedTileSetLog) << "Download of tile set" << _name << "stopped:" << message;
    // Cancelled before the signal, so that a receiver already sees downloading() as false.
    cancelDownloadTask();
    emit downloadFailed(message);
}

void TavCachedTileSet::_networkReplyError(QNetworkReply::NetworkError error)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    const QString hash = replyHash(reply);
    qCDebug(TavCachedTileSetLog) << "Error fetching tile" << reply->errorString();
    if (!_pendingReplies.removeOne(reply)) {
        qCWarning(TavCachedTileSetLog) << "TavMapEngineManager::networkReplyError() Reply not in list: " << hash;
    }
    // Without a hash no list entry can be marked, so the failure is only counted.
    if (hash.isEmpty()) {
        qCWarning(TavCachedTileSetLog) << "TavMapEngineManager::networkReplyError() Empty Hash";
        _setErrorCount(_errorCount + 1);
    } else {
        // Cancellations are not logged below, so the size limit is asked first and gives its own
        // text. Whatever the cause, the tile is marked as failed; cancels by _abortReplies never
        // get here, being disconnected beforehand.
        const auto* sizeLimit = reply->findChild<TavReplySizeLimit*>(QString(), Qt::FindDirectChildrenOnly);
        if (sizeLimit && sizeLimit->exceeded()) {
            qCWarning(TavCachedTileSetLog) << "Tile" << hash << sizeLimit->errorString();
        } else if (error != QNetworkReply::OperationCanceledError) {
            qCWarning(TavCachedTileSetLog) << "TavMapEngineManager::networkReplyError() Error:" << reply->errorString();
        }
        _tileFailed(hash);
    }
    _startRequests();
    reply->deleteLater();
}

// One failed tile does not stop the download; its entry stays on the list as failed and the
// callers carry on with the next request.
void TavCachedTileSet::_tileFailed(const QString& hash)
{
    _setErrorCount(_errorCount + 1);
    TavMapEngine::instance()->queueTask(new TavUpdateTileDownloadStateTask(_setID, TavTile::TileFailed, hash));
}

void TavCachedTileSet::_setPending(const QString& hash)
{
    TavMapEngine::instance()->queueTask(new TavUpdateTileDownloadStateTask(_setID, TavTile::TilePending, hash));
}

QStringList TavCachedTileSet::_abortReplies()
{
    QStringList hashes;
    // Newest first: aborting a request already on the wire frees its
    // connection, and Qt would send the next request still waiting in its
    // queue before that request's own abort arrived.
    for (auto it = _pendingReplies.crbegin(); it != _pendingReplies.crend(); ++it) {
        QNetworkReply* reply = *it;
        hashes.append(replyHash(reply));
        // abort() emits its signals before it returns. Still connected, the handlers would change
        // _pendingReplies during this loop and count each abort as a failed tile.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    _pendingReplies.clear();
    return hashes;
}

void TavCachedTileSet::_finishDownload()
{
    // One count at a time; _finishing is cleared by its answer, by its error or by a new download.
    if (_finishing) {
        return;
    }
    _finishing = true;
    // Queued after every save of the download: the count sees them all.
    auto* task = new TavCountTileDownloadListTask(_setID);
    QPointer<TavCachedTileSet> self = this;
    connect(task, &TavCountTileDownloadListTask::counted, TavMapEngine::instance(),
            [self](quint64 listed, quint64 savedTiles, quint64 savedBytes, quint64 totalTiles) {
                if (self) {
                    self->_doneWithDownload(listed, savedTiles, savedBytes, totalTiles);
                }
            });
    connect(task, &TavMapTask::error, TavMapEngine::instance(),
            [self](TavMapTask::TaskType, const QString& reason) {
                if (self) {
                    self->_finishing = false;
                    self->_stopForFailure(reason);
                }
            });
    TavMapEngine::instance()->queueTask(task);
}

void TavCachedTileSet::_doneWithDownload(quint64 listed, quint64 savedTiles, quint64 savedBytes, quint64 totalTiles)
{
    _finishing = false;
    // Cancelled while the count was under way: the figures are dropped.
    if (!_downloading) {
        return;
    }
    // The cache's counts, not this download's: tiles another set stored are
    // this set's too, and entries left on the list are tiles still missing.
    const auto count = [](quint64 tiles) {
        // Caps instead of wrapping: 4294967296 would otherwise turn into 0.
        return static_cast<quint32>(qMin<quint64>(tiles, std::numeric_limits<quint32>::max()));
    };
    _savedTileCount = count(savedTiles);
    _savedTileSize = savedBytes;
    // The total may not fall below what is known to exist. With 90 saved, 10 still listed and a
    // total of 95 it becomes 100, so the set does not pass as complete.
    _totalTileCount = count(qMax(totalTiles, savedTiles + listed));
    const quint64 average = _savedTileCount > 0 ? _savedTileSize / _savedTileCount : 0;
    // A complete set has its exact size; otherwise the average is scaled up, so 90 tiles of
    // 1800000 bytes in a set of 100 give 2000000. With nothing saved the earlier estimate stays.
    if (_savedTileCount >= _totalTileCount) {
        _totalTilesSize = _savedTileSize;
    } else if (average > 0) {
        _totalTilesSize = average * _totalTileCount;
    }
    if (average > 0) {
        _uniqueTileSize = average * _uniqueTileCount;
    }
    emit totalTileCountChanged();
    emit totalTilesSizeChanged();
    emit savedTileSizeChanged();
    emit savedTileCountChanged();
    emit uniqueTileSizeChanged();
    // Goes off after the figures are signalled, so whoever reacts to downloadingChanged reads the
    // final counts.
    _downloading = false;
    emit downloadingChanged();
    emit completeChanged();
}

void TavCachedTileSet::_setErrorCount(quint32 count)
{
    _errorCount = count;
    emit errorCountChanged();
}

QString TavCachedTileSet::totalTileCountStr() const
{
    return TavMapEngine::locale().toString(_totalTileCount);
}

QString TavCachedTileSet::totalTilesSizeStr() const
{
    return TavMapEngine::byteSizeToString(_totalTilesSize);
}

QString TavCachedTileSet::uniqueTileCountStr() const
{
    return TavMapEngine::locale().toString(_uniqueTileCount);
}

QString TavCachedTileSet::uniqueTileSizeStr() const
{
    return TavMapEngine::byteSizeToString(_uniqueTileSize);
}

QString TavCachedTileSet::savedTileCountStr() const
{
    return TavMapEngine::locale().toString(_savedTileCount);
}

QString TavCachedTileSet::savedTileSizeStr() const
{
    return TavMapEngine::byteSizeToString(_savedTileSize);
}

// The default set shows its total size alone, an unfinished set shows saved and total such as
// "1.0MB / 4.0MB", and a finished one only what is saved.
QString TavCachedTileSet::downloadStatus() const
{
    if (_defaultSet) {
        return totalTilesSizeStr();
    }
    if (_savedTileCount < _totalTileCount) {
        return savedTileSizeStr() + QStringLiteral(" / ") + totalTilesSizeStr();
    }
    return savedTileSizeStr();
}

QString TavCachedTileSet::errorCountStr() const
{
    return TavMapEngine::locale().toString(_errorCount);
}

void TavCachedTileSet::setName(const QString& name)
{
    _name = name;
    emit nameChanged();
}

void TavCachedTileSet::setTotalTileCount(quint32 count)
{
    _totalTileCount = count;
    emit totalTileCountChanged();
}

void TavCachedTileSet::setTotalTileSize(quint64 size)
{
    _totalTilesSize = size;
    emit totalTilesSizeChanged();
}

void TavCachedTileSet::setSavedTileCount(quint32 count)
{
    _savedTileCount = count;
    emit savedTileCountChanged();
}

void TavCachedTileSet::setSavedTileSize(quint64 size)
{
    _savedTileSize = size;
    emit savedTileSizeChanged();
}

void TavCachedTileSet::setDeleting(bool deleting)
{
    _deleting = deleting;
    emit deletingChanged();
}

void TavCachedTileSet::setManager(TavMapEngineManager* manager)
{
    _manager = manager;
}

void TavCachedTileSet::setSelected(bool selected)
{
    _selected = selected;
    emit selectedChanged();
    // A QPointer, so it is null both before setManager and after the manager has been destroyed.
    if (_manager) {
        emit _manager->selectedCountChanged();
    }
}
