/*
 * Builds style tile addresses in two forms, one for Mapbox's own styles and one for a style in the
 * user's account, both ending in the access token from the settings.
 */
#include "MapboxMapProvider.h"

namespace {

const QString mapboxReferrerPage = QStringLiteral("https://www.mapbox.com/");

} // namespace

MapboxMapProvider::MapboxMapProvider(const QString& mapName, quint32 averageSize, MapStyle mapStyle,
                                     const QString& serverAddress, QObject* parent)
    : MapProvider(mapboxReferrerPage, QStringLiteral("jpg"), averageSize, mapStyle, serverAddress, parent)
    , _mapName(mapName)
{
}

QString MapboxMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    const QString token = _appSetting("mapboxToken");
    if (token.isEmpty()) {
        return QString();
    }
    // The custom name is only a marker and never enters the address; account and style from the
    // settings take its place.
    if (_mapName == QLatin1String(customMapName)) {
        return QStringLiteral("%1/styles/v1/%2/%3/tiles/256/%4/%5/%6?access_token=%7")
            .arg(_serverAddress(), _appSetting("mapboxAccount"), _appSetting("mapboxStyle"), QString::number(zoom),
                 QString::number(x), QString::number(y), token);
    }
    // For "streets-v10", zoom 3, x 4, y 2 the path is /styles/v1/mapbox/streets-v10/tiles/3/4/2.
    return QStringLiteral("%1/styles/v1/mapbox/%2/tiles/%3/%4/%5?access_token=%6")
        .arg(_serverAddress(), _mapName, QString::number(zoom), QString::number(x), QString::number(y), token);
}
