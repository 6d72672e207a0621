/*
 * Chooses, tile by tile, between the VWorld service and Bing. The window of tiles VWorld covers is
 * worked out for the requested zoom from its corners at zoom 6; a tile inside it gets a VWorld
 * address, one outside gets the Bing address for the same x, y and zoom.
 */
#include "VWorldMapProvider.h"

#include "BingMapProvider.h"
#include "UrlFactory.h"

#include <QUrl>

#include <cmath>

namespace {

// The window's corners at zoom 6 and how the far corners grow per level.
constexpr double windowMinX = 53;
constexpr double windowMaxX = 55;
constexpr double windowMinY = 22;
constexpr double windowMaxY = 26;
constexpr int windowBaseZoom = 6;
constexpr double windowGrowthOffset = 13;
// An exclusive bound: zoom 5 itself still goes to Bing.
constexpr int lowestWindowZoom = 5;

} // namespace

VWorldMapProvider::VWorldMapProvider(const QString& layer, const QString& extension, char bingLayer,
                                     const QString& bingExtension, const QString& imageFormat,
                                     MapStyle mapStyle, const QString& serverAddress,
                                     const QString& bingAddress, QObject* parent)
    // The service wants its bare host name as referrer.
    : MapProvider(QUrl(serverAddress).host(), imageFormat, UrlFactory::defaultAverageSize, mapStyle, serverAddress,
                  parent)
    , _layer(layer)
    , _extension(extension)
    , _bingLayer(bingLayer)
    , _bingExtension(bingExtension)
    , _bingAddress(bingAddress)
{
}

QString VWorldMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    // Comes before the window test, so from zoom 20 on there is no Bing address either.
    if (zoom >= noTileZoom) {
        return QString();
    }
    const double scale = std::pow(2.0, zoom - windowBaseZoom);
    // Zoom 6 gives -1, so x runs from 53 to 54 and y from 22 to 25. Zoom 7 gives 1 with scale 2: x
    // 106 to 111, y 44 to 53.
    const double growth = 2.0 * zoom - windowGrowthOffset;
    const int minX = static_cast<int>(std::trunc(windowMinX * scale));
    const int maxX = static_cast<int>(std::trunc(windowMaxX * scale + growth));
    const int minY = static_cast<int>(std::trunc(windowMinY * scale));
    const int maxY = static_cast<int>(std::trunc(windowMaxY * scale + growth));
    const bool inWindow = zoom > lowestWindowZoom && x >= minX && x <= maxX && y >= minY && y <= maxY;
    if (!inWindow) {
        return BingMapProvider::bingTileUrl(_bingAddress, _bingLayer, _bingExtension, x, y, zoom, language());
    }
    // The row goes before the column. One arg() call fills all places in a single pass, so a
    // percent sign in the token is not taken for a placeholder.
    return QStringLiteral("%1/req/wmts/1.0.0/%2/%3/%4/%5/%6.%7")
        .arg(_serverAddress(), _appSetting("vworldToken"), _layer, QString::number(zoom), QString::number(y),
             QString::number(x), _extension);
}
