/*
 * Builds the address of an Eniro tile, turning the row counted from the north into one counted
 * from the south.
 */
#include "EniroMapProvider.h"

#include "UrlFactory.h"

namespace {

const QString eniroReferrerPage = QStringLiteral("https://www.eniro.se/");

} // namespace

EniroMapProvider::EniroMapProvider(const QString& serverAddress, QObject* parent)
    : MapProvider(eniroReferrerPage, QStringLiteral("png"), UrlFactory::defaultAverageSize, StreetMap, serverAddress,
                  parent)
{
}

QString EniroMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    // A zoom level has 2^zoom rows: at zoom 3, row 2 becomes 8 - 1 - 2 = 5, and row 7 becomes 0.
    const qint64 rowFromSouth = (qint64(1) << zoom) - 1 - y;
    return QStringLiteral("%1/geowebcache/service/tms1.0.0/map/%2/%3/%4.png")
        .arg(_serverAddress(), QString::number(zoom), QString::number(x), QString::number(rowFromSouth));
}
