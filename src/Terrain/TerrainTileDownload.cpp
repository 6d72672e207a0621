/*
 * Fetches one elevation tile, from the tile database if it is there and otherwise over the
 * network. start() queues a database lookup; a hit ends in _cacheReply, a miss in _cacheError,
 * which starts the download and its timer. _networkReplyFinished converts the JSON reply to the
 * binary form, saves it and reports it. _networkReply is set only while a download runs.
 */
#include "TerrainTileDownload.h"

#include "MapProvider.h"
#include "TavCacheTile.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "TerrainQueryInterface.h"
#include "TerrainTile.h"
#include "UrlFactory.h"

#include <QNetworkAccessManager>

namespace {

const QString elevationType = QStringLiteral("Copernicus Elevation");

} // namespace

TerrainTileDownload::TerrainTileDownload(QNetworkAccessManager* networkManager, const QNetworkRequest& request, int x,
                                         int y, int zoom, QObject* parent)
    : QObject(parent)
    , _networkManager(networkManager)
    , _request(request)
    , _x(x)
    , _y(y)
    , _zoom(zoom)
{
    // Database answers come from the tile-cache worker's thread.
    qRegisterMetaType<TavCacheTile*>("TavCacheTile*");
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &TerrainTileDownload::_timeout);
}

TerrainTileDownload::~TerrainTileDownload()
{
    if (_networkReply) {
        _networkReply->deleteLater();
    }
}

void TerrainTileDownload::start()
{
    auto* task = new TavFetchTileTask(_tileHash());
    connect(task, &TavFetchTileTask::tileFetched, this, &TerrainTileDownload::_cacheReply);
    // Queued also when the engine refuses the task at once, so that the
    // answer never arrives inside the caller's own request.
    connect(task, &TavMapTask::error, this, &TerrainTileDownload::_cacheError, Qt::QueuedConnection);
    TavMapEngine::instance()->queueTask(task);
}

QString TerrainTileDownload::_tileHash() const
{
    return UrlFactory::tileHash(elevationType, _x, _y, _zoom);
}

void TerrainTileDownload::_cacheReply(TavCacheTile* tile)
{
    const QByteArray bytes = tile->image;
    // The received tile belongs to this slot; its bytes are taken first.
    delete tile;
    emit terrainDone(bytes, QNetworkReply::NoError);
}

void TerrainTileDownload::_cacheError(TavMapTask::TaskType, const QString&)
{
    if (!TavMapEngine::instance()->internetActive()) {
        emit terrainDone(QByteArray(), QNetworkReply::NetworkSessionFailedError);
        return;
    }
    _networkReply = _networkManager->get(_request);
    // Takes the reply away from the network manager, so that its end is left to this object's
    // deleteLater() calls.
    _networkReply->setParent(nullptr);
    connect(_networkReply, &QNetworkReply::finished, this, &TerrainTileDownload::_networkReplyFinished);
    // The timer covers the download alone, not the database lookup before it.
    _timer.start(timeoutMs);
}

void TerrainTileDownload::_networkReplyFinished()
{
    _timer.stop();
    QNetworkReply* const reply = _networkReply;
    // Cleared before the signal goes out, so that neither the destructor nor a late timeout
    // touches a finished reply.
    _networkReply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(TerrainQueryLog) << "Elevation tile download failed:" << MapProvider::loggableUrl(_request.url())
                                 << reply->errorString();
        emit terrainDone(QByteArray(), reply->error());
        return;
    }
    const QByteArray tile = TerrainTile::serializeFromAirMapJson(reply->readAll());
    // An empty conversion result is not saved, so a later request for the tile can ask the service
    // again.
    if (!tile.isEmpty()) {
        TavMapEngine* const engine = TavMapEngine::instance();
        engine->saveTile(elevationType, _tileHash(), tile, engine->urlFactory()->getImageFormat(elevationType, tile));
    }
    emit terrainDone(tile, QNetworkReply::NoError);
}

void TerrainTileDownload::_timeout()
{
    if (_networkReply) {
        // Ends the reply with OperationCanceledError through its finished signal.
        _networkReply->abort();
    }
}
