/*
 * Delivers one map tile, asking the tile database first and the network second. The constructor
 * queues a cache task; a hit ends in cacheReply, a miss in cacheError, which starts the download
 * if the internet is up. The download ends in networkReplyFinished or networkReplyError, and a
 * good tile is saved under the same hash the lookup used. Image tiles report through the base
 * class's finished state, elevation tiles through terrainDone. _networkReply is non-null only
 * while a download is pending, and the handlers rely on that.
 */
#include "QGeoTiledMapReplyTav.h"

#include "MapProvider.h"
#include "TavCacheTile.h"
#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TavReplySizeLimit.h"
#include "TerrainTile.h"
#include "UrlFactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>

#include <memory>

TAV_LOGGING_CATEGORY(QGeoTiledMapReplyTavLog, "QGeoTiledMapReplyTavLog")

namespace {

// The image Bing serves where it has no imagery; written once, by the first
// reply, on the GUI thread.
QByteArray bingNoTileImage;

QByteArray resourceBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(QGeoTiledMapReplyTavLog) << "Missing resource" << path << file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

// The network's error text names the tile address, which may hold an
// access token: shown and logged only with the token replaced.
QString loggableErrorString(const QNetworkReply& reply)
{
    QString text = reply.errorString();
    // A redirect makes the reply's address differ from the requested one, so both are replaced,
    // each in its full form and in its display form, which leaves out a password.
    for (const QUrl& url : {reply.url(), reply.request().url()}) {
        const QString safeUrl = MapProvider::loggableUrl(url);
        text.replace(url.toString(), safeUrl);
        text.replace(url.toDisplayString(), safeUrl);
    }
    return text;
}

} // namespace

// The network manager is used only after the cache has missed, so it must stay alive beyond this
// constructor.
QGeoTiledMapReplyTav::QGeoTiledMapReplyTav(QNetworkAccessManager* networkManager, const QNetworkRequest& request,
                                           const QGeoTileSpec& spec, QObject* parent, qint64 maxReplyBytes)
    : QGeoTiledMapReply(spec, parent)
    , _networkRequest(request)
    , _networkManager(networkManager)
    , _maxReplyBytes(maxReplyBytes)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &QGeoTiledMapReplyTav::timeout);

    // The engine also registers the resources of this static library.
    TavMapEngine::instance();
    // If the resource could not be read the array stays empty, and the next reply tries again.
    if (bingNoTileImage.isEmpty()) {
        bingNoTileImage = resourceBytes(QStringLiteral(":/res/BingNoTileBytes.dat"));
    }

    // Without an address the placeholder image is the answer. The reply is then finished before
    // the caller can connect to it, so callers have to check isFinished() as well as wait for the
    // signal.
    if (request.url().isEmpty()) {
        _badTile = resourceBytes(QStringLiteral(":/res/notile.png"));
        setMapImageData(_badTile);
        setMapImageFormat(QStringLiteral("png"));
        setFinished(true);
        setCached(false);
        return;
    }
    _fetchFromCache();
}

// The network reply has no parent once _download has detached it, so a pending one must be deleted
// here or it would leak.
QGeoTiledMapReplyTav::~QGeoTiledMapReplyTav()
{
    _timer.stop();
    if (_networkReply) {
        _networkReply->deleteLater();
    }
}

void QGeoTiledMapReplyTav::abort()
{
    _timer.stop();
    if (_networkReply) {
        // Aborting reports OperationCanceledError from within this call, so networkReplyError has
        // already run and cleared _networkReply when it returns.
        _networkReply->abort();
    }
    emit aborted();
}

void QGeoTiledMapReplyTav::_fetchFromCache()
{
    auto* task = new TavFetchTileTask(_tileHash());
    // The worker hands the tile over on its own thread. Passed as a queued
    // argument it would leak when this reply is gone before it arrives, so
    // it travels in a shared pointer that frees it either way.
    const QPointer<QGeoTiledMapReplyTav> reply(this);
    // The direct connection runs this lambda on the worker thread, where it may only take
    // ownership of the tile. The QPointer is tested in the inner lambda, on the GUI thread where
    // the reply is deleted, so the reply cannot vanish between test and use.
    connect(
        task, &TavFetchTileTask::tileFetched, task,
        [reply](TavCacheTile* tile) {
            const std::shared_ptr<TavCacheTile> owned(tile);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [reply, owned] {
                    if (reply) {
                        reply->cacheReply(owned.get());
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    connect(task, &TavMapTask::error, this, &QGeoTiledMapReplyTav::cacheError, Qt::QueuedConnection);
    TavMapEngine::instance()->queueTask(task);
}

// The tile is only borrowed: the caller's shared pointer may free it after this returns, so
// anything needed later must be copied out.
void QGeoTiledMapReplyTav::cacheReply(TavCacheTile* tile)
{
    if (_isElevation()) {
        emit terrainDone(tile->image, QNetworkReply::NoError);
        return;
    }
    setMapImageData(tile->image);
    setMapImageFormat(tile->format);
    setCached(true);
    // Comes last because it emits finished(), and receivers read the image, format and cached flag
    // from there.
    setFinished(true);
}

// Any failed lookup counts as a miss. A wrong task type is only logged, and the download starts
// all the same.
void QGeoTiledMapReplyTav::cacheError(TavMapTask::TaskType type, const QString&)
{
    if (TavMapEngine::instance()->internetActive()) {
        if (type != TavMapTask::TaskFetchTile) {
            qCWarning(QGeoTiledMapReplyTavLog) << "QGeoTiledMapReplyTav::cacheError() for wrong task";
        }
        _download();
    } else if (_isElevation()) {
        emit terrainDone(QByteArray(), QNetworkReply::NetworkSessionFailedError);
    } else {
        setError(CommunicationError, QStringLiteral("Network not available"));
    }
}

void QGeoTiledMapReplyTav::_download()
{
    // The tile goes out through the system's proxy whatever the manager was
    // set to.
    const QNetworkProxy savedProxy = _networkManager->proxy();
    _networkManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    _networkReply = _networkManager->get(_networkRequest);
    // Detached so that destroying the manager cannot delete the reply and leave _networkReply
    // dangling.
    _networkReply->setParent(nullptr);
    _sizeLimit = new TavReplySizeLimit(_networkReply, _maxReplyBytes);
    connect(_networkReply, &QNetworkReply::finished, this, &QGeoTiledMapReplyTav::networkReplyFinished);
    connect(_networkReply, &QNetworkReply::errorOccurred, this, &QGeoTiledMapReplyTav::networkReplyError);
    // The manager is shared with other tile replies, so its own proxy setting is put back.
    _networkManager->setProxy(savedProxy);
    // The time limit covers the download alone, not the wait for the cache.
    _timer.start(networkTimeoutMs);
}

void QGeoTiledMapReplyTav::networkReplyFinished()
{
    _timer.stop();
    // After a failure errorOccurred comes before finished, so networkReplyError has already
    // reported it and released the reply; all that is left here is to emit aborted().
    if (!_networkReply || _networkReply->error() != QNetworkReply::NoError) {
        emit aborted();
        return;
    }

    const QByteArray bytes = _networkReply->readAll();
    const QString format = TavMapEngine::instance()->urlFactory()->getImageFormat(_mapType(), bytes);
    if (_isElevation()) {
        const QByteArray tile = TerrainTile::serializeFromAirMapJson(bytes);
        // A body that yields no terrain tile is not saved, yet terrainDone still carries NoError,
        // so receivers must also check for empty bytes.
        if (!tile.isEmpty()) {
            TavMapEngine::instance()->saveTile(_mapType(), _tileHash(), tile, format);
        }
        emit terrainDone(tile, QNetworkReply::NoError);
    } else if (_isBing() && !bytes.isEmpty() && bytes == bingNoTileImage) {
        setError(CommunicationError, QStringLiteral("Bing tile above zoom level"));
    } else {
        setMapImageData(bytes);
        // Data of an unrecognised format is handed over but not saved, so a later request
        // downloads it again.
        if (!format.isEmpty()) {
            setMapImageFormat(format);
            TavMapEngine::instance()->saveTile(_mapType(), _tileHash(), bytes, format);
        }
        setFinished(true);
    }
    // Members are still used after the signals above, so a receiver must dispose of this reply
    // with deleteLater(), not delete.
    _releaseNetworkReply();
}

void QGeoTiledMapReplyTav::networkReplyError(QNetworkReply::NetworkError error)
{
    _timer.stop();
    if (!_networkReply) {
        return;
    }
    // Tested first because the size limit works by aborting; the branches below would take that
    // for an ordinary cancel and finish without an error.
    if (_sizeLimit->exceeded()) {
        qCWarning(QGeoTiledMapReplyTavLog) << "Fetch tile error:" << _sizeLimit->errorString();
        if (_isElevation()) {
            emit terrainDone(QByteArray(), QNetworkReply::UnknownContentError);
        } else {
            setError(CommunicationError, _sizeLimit->errorString());
        }
    } else if (_isElevation()) {
        emit terrainDone(QByteArray(), error);
    } else if (error != QNetworkReply::OperationCanceledError) {
        const QString text = loggableErrorString(*_networkReply);
        qCWarning(QGeoTiledMapReplyTavLog) << "Fetch tile error:" << text;
        setError(CommunicationError, text);
    } else {
        setFinished(true);
    }
    _releaseNetworkReply();
}

void QGeoTiledMapReplyTav::timeout()
{
    if (_networkReply) {
        _networkReply->abort();
    }
    emit aborted();
}

// Runs inside the network reply's own signals, hence deleteLater(). Both pointers are cleared
// together because the size limit dies with its parent.
void QGeoTiledMapReplyTav::_releaseNetworkReply()
{
    _timer.stop();
    if (_networkReply) {
        _networkReply->deleteLater();
        _networkReply = nullptr;
        _sizeLimit = nullptr;
    }
}

QString QGeoTiledMapReplyTav::_mapType() const
{
    return TavMapEngine::instance()->urlFactory()->getTypeFromId(tileSpec().mapId());
}

QString QGeoTiledMapReplyTav::_tileHash() const
{
    const QGeoTileSpec spec = tileSpec();
    return UrlFactory::tileHash(_mapType(), spec.x(), spec.y(), spec.zoom());
}

// A map id without a provider counts as an ordinary image tile.
bool QGeoTiledMapReplyTav::_isElevation() const
{
    const MapProvider* provider = TavMapEngine::instance()->urlFactory()->provider(_mapType());
    return provider && provider->isElevationProvider();
}

bool QGeoTiledMapReplyTav::_isBing() const
{
    const MapProvider* provider = TavMapEngine::instance()->urlFactory()->provider(_mapType());
    return provider && provider->isBingProvider();
}
