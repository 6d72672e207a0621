/*
 * Builds the address of a Bing tile from its layer letter, quadkey and file extension. The static
 * bingTileUrl does the work from its arguments alone, and _tileUrl feeds it this provider's own
 * values.
 */
#include "BingMapProvider.h"

namespace {

const QString bingReferrerPage = QStringLiteral("https://www.bing.com/maps/");

} // namespace

BingMapProvider::BingMapProvider(char layer, const QString& extension, const QString& imageFormat,
                                 quint32 averageSize, MapStyle mapStyle, const QString& serverAddress,
                                 QObject* parent)
    : MapProvider(bingReferrerPage, imageFormat, averageSize, mapStyle, serverAddress, parent)
    , _layer(layer)
    , _extension(extension)
{
}

QString BingMapProvider::bingTileUrl(const QString& addressTemplate, char layer, const QString& extension, int x,
                                     int y, int zoom, const QString& language)
{
    // The quadkey already encodes column, row and zoom, so none of them appears separately. For
    // layer 'r' and "png" the file part reads r, quadkey, ".png".
    return QStringLiteral("%1/tiles/%2%3.%4?g=%5&mkt=%6")
        .arg(_serverAddress(addressTemplate, serverNumber(x, y)), QString(QLatin1Char(layer)), quadKey(x, y, zoom),
             extension, QLatin1String(bingVersion), language);
}

QString BingMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    return bingTileUrl(_addressTemplate(), _layer, _extension, x, y, zoom, language());
}
