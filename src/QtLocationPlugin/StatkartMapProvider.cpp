/*
 * Builds tile requests for two layers of one map service: the public constructors fix the layer
 * name, and _tileUrl puts it into the query beside the zoom and tile indices.
 */
#include "StatkartMapProvider.h"

#include "UrlFactory.h"

namespace {

const QString statkartReferrerPage = QStringLiteral("https://www.norgeskart.no/");

} // namespace

StatkartMapProvider::StatkartMapProvider(const QString& serverAddress, QObject* parent)
    : StatkartMapProvider(QStringLiteral("topo4"), serverAddress, parent)
{
}

StatkartMapProvider::StatkartMapProvider(const QString& layer, const QString& serverAddress, QObject* parent)
    : MapProvider(statkartReferrerPage, QStringLiteral("png"), UrlFactory::defaultAverageSize, StreetMap,
                  serverAddress, parent)
    , _layer(layer)
{
}

QString StatkartMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    // The arg() call with several strings fills all markers in one pass, so a percent sign inside
    // the address or layer is not taken for a marker.
    return QStringLiteral("%1/gatekeeper/gk/gk.open_gmaps?layers=%2&zoom=%3&x=%4&y=%5")
        .arg(_serverAddress(), _layer, QString::number(zoom), QString::number(x), QString::number(y));
}

StatkartBaseMapProvider::StatkartBaseMapProvider(const QString& serverAddress, QObject* parent)
    : StatkartMapProvider(QStringLiteral("norgeskart_bakgrunn"), serverAddress, parent)
{
}
