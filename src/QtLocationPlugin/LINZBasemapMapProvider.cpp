/*
 * Builds addresses for one aerial layer in the EPSG:3857 grid, adding the key from the settings to
 * each of them.
 */
#include "LINZBasemapMapProvider.h"

#include "UrlFactory.h"

namespace {

QString aerialLayerAddress(const QString& serverAddress)
{
    return serverAddress + QStringLiteral("/v1/tiles/aerial/EPSG:3857/");
}

} // namespace

LINZBasemapMapProvider::LINZBasemapMapProvider(const QString& serverAddress, QObject* parent)
    : MapProvider(aerialLayerAddress(serverAddress), QStringLiteral("png"), UrlFactory::defaultAverageSize,
                  SatelliteMapDay, serverAddress, parent)
{
}

QString LINZBasemapMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    // Read for each tile, so a changed key applies from the next address on.
    const QString apiKey = _appSetting(apiKeySetting);
    if (apiKey.isEmpty()) {
        // getTileURL turns an empty address into a request without URL.
        return QString();
    }
    // loggableUrl hides the value of a query item named "api"; under another name the key could
    // show up in logged addresses.
    return QStringLiteral("%1%2/%3/%4.png?api=%5")
        .arg(aerialLayerAddress(_serverAddress()), QString::number(zoom), QString::number(x), QString::number(y),
             apiKey);
}
