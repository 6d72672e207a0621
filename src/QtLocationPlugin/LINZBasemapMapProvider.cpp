#include "LINZBasemapMapProvider.h"

namespace {

constexpr quint32 averageTileSize = 13652;

QString aerialLayerAddress(const QString& serverAddress)
{
    return serverAddress + QStringLiteral("/v1/tiles/aerial/EPSG:3857/");
}

} // namespace

LINZBasemapMapProvider::LINZBasemapMapProvider(const QString& serverAddress, QObject* parent)
    : MapProvider(aerialLayerAddress(serverAddress), QStringLiteral("png"), averageTileSize,
                  SatelliteMapDay, serverAddress, parent)
{
}

QString LINZBasemapMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    const QString apiKey = _appSetting(apiKeySetting);
    if (apiKey.isEmpty()) {
        return QString();
    }
    return QStringLiteral("%1%2/%3/%4.png?api=%5")
        .arg(aerialLayerAddress(_serverAddress()), QString::number(zoom), QString::number(x), QString::number(y),
             apiKey);
}
