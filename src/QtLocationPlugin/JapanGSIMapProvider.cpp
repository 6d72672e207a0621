/*
 * Both the referrer handed to the base and each tile's address start from the same layer prefix; a
 * request then only adds zoom, column, row and file extension.
 */
#include "JapanGSIMapProvider.h"

#include "UrlFactory.h"

namespace {

QString layerAddress(const QString& serverAddress, const QString& layer)
{
    // The trailing slash belongs to the prefix, so _tileUrl appends the zoom without one.
    return QStringLiteral("%1/xyz/%2/").arg(serverAddress, layer);
}

} // namespace

JapanGSIMapProvider::JapanGSIMapProvider(const QString& layer, const QString& extension,
                                         const QString& serverAddress, QObject* parent)
    // The service wants the layer's own address as referrer.
    : MapProvider(layerAddress(serverAddress, layer), extension, UrlFactory::defaultAverageSize, StreetMap,
                  serverAddress, parent)
    , _layer(layer)
    , _extension(extension)
{
}

QString JapanGSIMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    // With layer "std" and extension "png", zoom 5, x 28, y 12 gives the path
    // /xyz/std/5/28/12.png.
    return QStringLiteral("%1%2/%3/%4.%5")
        .arg(layerAddress(_serverAddress(), _layer), QString::number(zoom), QString::number(x), QString::number(y),
             _extension);
}
