/*
 * Turns the user's address template into a tile address, reading the setting anew for each tile so
 * that a change applies to the next one.
 */
#include "CustomURLMapProvider.h"

#include "UrlFactory.h"

#include <QRegularExpression>

namespace {

const QRegularExpression zoomPlaceholder(QStringLiteral("\\{(z|zoom)\\}"));

} // namespace

CustomURLMapProvider::CustomURLMapProvider(QObject* parent)
    : MapProvider(QString(), QString(), UrlFactory::defaultAverageSize, CustomMap, QString(), parent)
{
}

QString CustomURLMapProvider::_tileUrl(int x, int y, int zoom, QNetworkAccessManager*)
{
    QString url = _appSetting("customURL");
    url.replace(QLatin1String("{x}"), QString::number(x));
    url.replace(QLatin1String("{y}"), QString::number(y));
    // "{z}/{x}/{y}" with x 5, y 3 and zoom 4 gives "4/5/3".
    url.replace(zoomPlaceholder, QString::number(zoom));
    return url;
}
