#include "StatkartMapProvider.h"

namespace {

const QString referrerPage = QStringLiteral("https://www.norgeskart.no/");
constexpr quint32 averageTileSize = 13652;

} // namespace

StatkartMapProvider::StatkartMapProvider(const QString& serverAddress, QObject* parent)
    : StatkartMapProvider(QStringLiteral("topo4"), serverAddress, parent)
{
}

StatkartMapProvider::StatkartMapProvider(const QString& layer, const QString& serverAddress, QObject* parent)
    : MapProvider(referrerPage, QStringLiteral("png"), averageTileSize, StreetMap, serverAddress, parent)
    , _layer(layer)
{
}

QString StatkartMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    return QStringLiteral("%1/gatekeeper/gk/gk.open_gmaps?layers=%2&zoom=%3&x=%4&y=%5")
        .arg(_serverAddress(), _layer, QString::number(zoom), QString::number(x), QString::number(y));
}

StatkartBaseMapProvider::StatkartBaseMapProvider(const QString& serverAddress, QObject* parent)
    : StatkartMapProvider(QStringLiteral("norgeskart_bakgrunn"), serverAddress, parent)
{
}
