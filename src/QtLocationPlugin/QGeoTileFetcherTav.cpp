#include "QGeoTileFetcherTav.h"

#include "QGeoTiledMapReplyTav.h"
#include "TavMapEngine.h"
#include "TavMapTasks.h"
#include "UrlFactory.h"

#include <QNetworkAccessManager>
#include <QSettings>

namespace {

// Read from the settings file, like the map providers' settings: the
// setting's fact belongs to the application, above this library.
bool checkInternetEnabled()
{
    return QSettings().value(QStringLiteral("checkInternet"), true).toBool();
}

} // namespace

QGeoTileFetcherTav::QGeoTileFetcherTav(QGeoTiledMappingManagerEngine* parent)
    : QGeoTileFetcher(parent)
    , _networkManager(new QNetworkAccessManager(this))
{
    connect(&_timer, &QTimer::timeout, this, &QGeoTileFetcherTav::timeout);
    _timer.start(internetCheckIntervalMs);
}

QGeoTiledMapReply* QGeoTileFetcherTav::getTileImage(const QGeoTileSpec& spec)
{
    const QNetworkRequest request = TavMapEngine::instance()->urlFactory()->getTileURL(
        spec.mapId(), spec.x(), spec.y(), spec.zoom(), _networkManager);
    if (request.url().isEmpty()) {
        return nullptr;
    }
    // QtLocation deletes the replies it is handed; one still pending when
    // the map goes away goes with the fetcher.
    return new QGeoTiledMapReplyTav(_networkManager, request, spec, this);
}

void QGeoTileFetcherTav::timeout()
{
    if (checkInternetEnabled()) {
        TavMapEngine::instance()->queueTask(new TavTestInternetTask());
    } else {
        TavMapEngine::instance()->_internetStatus(true);
    }
}
