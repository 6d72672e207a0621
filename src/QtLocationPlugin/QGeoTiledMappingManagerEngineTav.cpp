/*
 * Sets up the tiled map engine: camera limits, tile size, the list of map types, the tile fetcher
 * and QtLocation's own tile cache. The constructor does it all in one pass, taking the catalogue
 * and default limits from the shared TavMapEngine and letting the plugin parameters override the
 * user agent, cache directory and memory size. Only then is the engine declared ready.
 */
#include "QGeoTiledMappingManagerEngineTav.h"

#include "MapProvider.h"
#include "QGeoServiceProviderFactoryTav.h"
#include "QGeoTileFetcherTav.h"
#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "UrlFactory.h"

#include <QDir>

#include <algorithm>

TAV_LOGGING_CATEGORY(QGeoTiledMappingManagerEngineTavLog, "QGeoTiledMappingManagerEngineTavLog")

namespace {

const QByteArray pluginName = QByteArrayLiteral("Tavrion");
const QString cacheDirectoryParameter = QStringLiteral("mapping.cache.directory");
const QString memoryCacheParameter = QStringLiteral("mapping.cache.memory.size");

QGeoCameraCapabilities mapCameraCapabilities()
{
    QGeoCameraCapabilities capabilities;
    capabilities.setMinimumZoomLevel(QGeoTiledMappingManagerEngineTav::minimumZoomLevel);
    capabilities.setMaximumZoomLevel(QGeoTiledMappingManagerEngineTav::maximumZoomLevel);
    capabilities.setSupportsBearing(true);
    return capabilities;
}

// Elevation providers are left out because their tiles hold heights, not pictures to show. The map
// id given here comes back in each tile request, where it is turned into the provider's name
// again. Each listed name must have a provider, as the pointer is used unchecked.
QList<QGeoMapType> mapTypes(const UrlFactory& urlFactory, const QGeoCameraCapabilities& capabilities)
{
    QList<QGeoMapType> types;
    for (const QString& name : urlFactory.mapTypeNames()) {
        const MapProvider* provider = urlFactory.provider(name);
        if (provider->isElevationProvider()) {
            continue;
        }
        types.append(QGeoMapType(static_cast<QGeoMapType::MapStyle>(provider->mapStyle()), name, name, false, false,
                                 UrlFactory::mapIdFromType(name), pluginName, capabilities, QVariantMap()));
    }
    return types;
}

// A directory that already exists counts as success.
bool makeDirectory(const QString& path)
{
    if (QDir::root().mkpath(path)) {
        return true;
    }
    qCWarning(QGeoTiledMappingManagerEngineTavLog) << "Could not create mapping disk cache directory: " << path;
    return false;
}

} // namespace

QGeoTiledMappingManagerEngineTav::QGeoTiledMappingManagerEngineTav(const QVariantMap& parameters,
                                                                   QGeoServiceProvider::Error* error,
                                                                   QString* errorString)
{
    TavMapEngine* mapEngine = TavMapEngine::instance();
    const QGeoCameraCapabilities capabilities = mapCameraCapabilities();
    setCameraCapabilities(capabilities);
    setTileSize(QSize(tileSizePixels, tileSizePixels));
    setSupportedMapTypes(mapTypes(*mapEngine->urlFactory(), capabilities));

    if (parameters.contains(QGeoServiceProviderFactoryTav::userAgentParameter)) {
        const QVariant userAgent = parameters.value(QGeoServiceProviderFactoryTav::userAgentParameter);
        mapEngine->setUserAgent(QString::fromLatin1(userAgent.toString().toLatin1()));
    }

    _setCache(parameters);
    setTileFetcher(new QGeoTileFetcherTav(this));
    // Must follow the setup above, since maps may be created from here on.
    engineInitialized();

    *error = QGeoServiceProvider::NoError;
    errorString->clear();
}

QGeoMap* QGeoTiledMappingManagerEngineTav::createMap()
{
    return new QGeoTiledMap(this, nullptr);
}

void QGeoTiledMappingManagerEngineTav::_setCache(const QVariantMap& parameters)
{
    QString cacheDir;
    if (parameters.contains(cacheDirectoryParameter)) {
        cacheDir = parameters.value(cacheDirectoryParameter).toString();
    } else {
        cacheDir = TavMapEngine::instance()->cachePath();
        if (!makeDirectory(cacheDir)) {
            cacheDir = QDir::homePath() + QStringLiteral("/.tavmapscache/");
        }
    }
    // Checks whichever directory was chosen, including one from the parameters or the home
    // fallback. If it cannot be made, the empty path leaves the choice to QGeoFileTileCache.
    if (!makeDirectory(cacheDir)) {
        cacheDir.clear();
    }

    bool ok = false;
    quint64 memoryLimit = parameters.value(memoryCacheParameter).toString().toULongLong(&ok);
    // A missing, non-numeric or zero size falls back to the engine's limit, converted from
    // megabytes: 128 becomes 134217728 bytes.
    if (!ok || memoryLimit == 0) {
        memoryLimit = static_cast<quint64>(TavMapEngine::instance()->maxMemoryCacheMB()) * 1048576;
    }
    // A request for 500000 bytes is raised to 1048576. The upper bound of 1073741824 also keeps
    // the cast to int below from overflowing.
    memoryLimit = std::clamp<quint64>(memoryLimit, minimumMemoryCacheBytes, maximumMemoryCacheBytes);

    auto* cache = new QGeoFileTileCache(cacheDir);
    // Qualified: these are virtual in the library, whose vtable is not declared here.
    cache->QGeoFileTileCache::setMaxDiskUsage(diskCacheBytes);
    cache->QGeoFileTileCache::setMaxMemoryUsage(static_cast<int>(memoryLimit));
    setTileCache(cache);
}
