#include "EniroMapProvider.h"

namespace {

const QString referrerPage = QStringLiteral("https://www.eniro.se/");
constexpr quint32 averageTileSize = 13652;

} // namespace

EniroMapProvider::EniroMapProvider(const QString& serverAddress, QObject* parent)
    : MapProvider(referrerPage, QStringLiteral("png"), averageTileSize, StreetMap, serverAddress, parent)
{
}

QString EniroMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    const qint64 rowFromSouth = (qint64(1) << zoom) - 1 - y;
    return QStringLiteral("%1/geowebcache/service/tms1.0.0/map/%2/%3/%4.png")
        .arg(_serverAddress(), QString::number(zoom), QString::number(x), QString::number(rowFromSouth));
}
