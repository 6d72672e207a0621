#pragma once

#include "QtLocationPrivateApi.h"

#include <QGeoServiceProvider>
#include <QVariantMap>

// The tiled mapping engine of the "Tavrion" plugin: one map type per image
// provider of the catalogue, tiles fetched through the tile cache. Lives on
// the GUI thread.
class QGeoTiledMappingManagerEngineTav : public QGeoTiledMappingManagerEngine
{
    Q_OBJECT

public:
    QGeoTiledMappingManagerEngineTav(const QVariantMap& parameters, QGeoServiceProvider::Error* error,
                                     QString* errorString);

    // QtLocation's own tiled map: this plugin adds nothing to it.
    QGeoMap* createMap() override;

    static constexpr int minimumZoomLevel = 2;
    static constexpr int maximumZoomLevel = 23;
    static constexpr int tileSizePixels = 256;
    // QtLocation's own disk cache stays tiny: the tile database is the store.
    static constexpr int diskCacheBytes = 102400;
    static constexpr int minimumMemoryCacheBytes = 1048576;
    static constexpr int maximumMemoryCacheBytes = 1073741824;

private:
    void _setCache(const QVariantMap& parameters);
};
