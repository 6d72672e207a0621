/*
 * Turns address and coordinate lookups into HTTP requests to a web geocoding service. Forward and
 * reverse lookups start from the same basic query, add their own items and go through _send, which
 * wraps the network reply in a QGeoCodeReplyTav. The wrapper's finished and error signals are
 * relayed as the engine's own, with the reply attached. The engine keeps no state per request, so
 * several lookups can run side by side.
 */
#include "QGeoCodingManagerEngineTav.h"

#include "QGeoCodeReplyTav.h"
#include "QGeoServiceProviderFactoryTav.h"
#include "TavGeo.h"
#include "UrlFactory.h"

#include <QGeoAddress>
#include <QGeoCoordinate>
#include <QGeoRectangle>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The service's own address; plain HTTP, as it has always been called.
const char* const defaultServiceAddress = "http://maps.googleapis.com";
const QString servicePath = QStringLiteral("/maps/api/geocode/json");

QString boundingText(const QGeoRectangle& box)
{
    return QStringList{TavGeo::degreesText(box.topLeft().longitude()),
                       TavGeo::degreesText(box.topLeft().latitude()),
                       TavGeo::degreesText(box.bottomRight().longitude()),
                       TavGeo::degreesText(box.bottomRight().latitude())}
        .join(QLatin1Char(','));
}

} // namespace

// Both output pointers are written without a check, so the caller must pass valid ones. The
// fallback user agent applies only when the parameter is missing; one that is present but empty is
// kept.
QGeoCodingManagerEngineTav::QGeoCodingManagerEngineTav(const QVariantMap& parameters,
                                                       QGeoServiceProvider::Error* error, QString* errorString)
    : QGeoCodingManagerEngine(parameters)
    , _networkManager(new QNetworkAccessManager(this))
    , _userAgent(parameters.contains(QGeoServiceProviderFactoryTav::userAgentParameter)
                     ? parameters.value(QGeoServiceProviderFactoryTav::userAgentParameter).toString().toLatin1()
                     : QByteArrayLiteral("Qt Location based application"))
{
    *error = QGeoServiceProvider::NoError;
    errorString->clear();
}

// The limit and offset are ignored. Bounds count only as a rectangle; with a circle or an unset
// shape the search runs without them.
QGeoCodeReply* QGeoCodingManagerEngineTav::geocode(const QString& address, int, int, const QGeoShape& bounds)
{
    QUrlQuery query = _baseQuery();
    query.addQueryItem(QStringLiteral("address"), address);
    if (bounds.type() == QGeoShape::RectangleType) {
        query.addQueryItem(QStringLiteral("bounds"), boundingText(QGeoRectangle(bounds)));
    }
    return _send(query);
}

QGeoCodeReply* QGeoCodingManagerEngineTav::geocode(const QGeoAddress& address, const QGeoShape& bounds)
{
    const QString text =
        QStringList{address.street(), address.district(), address.city(), address.state(), address.country()}.join(
            QStringLiteral(", "));
    // The two numbers are mere fillers, since the text overload ignores them.
    return geocode(text, -1, -1, bounds);
}

QGeoCodeReply* QGeoCodingManagerEngineTav::reverseGeocode(const QGeoCoordinate& coordinate, const QGeoShape&)
{
    QUrlQuery query = _baseQuery();
    query.addQueryItem(QStringLiteral("latlng"),
                       QStringLiteral("%1,%2").arg(TavGeo::degreesText(coordinate.latitude()),
                                                   TavGeo::degreesText(coordinate.longitude())));
    return _send(query);
}

QUrlQuery QGeoCodingManagerEngineTav::_baseQuery() const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sensor"), QStringLiteral("false"));
    // Only the language part of the locale name is sent: de_CH gives de.
    query.addQueryItem(QStringLiteral("language"), locale().name().left(2));
    return query;
}

QGeoCodeReply* QGeoCodingManagerEngineTav::_send(const QUrlQuery& query)
{
    QUrl url(UrlFactory::hostAddress(hostSettingsKey, defaultServiceAddress) + servicePath);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", _userAgent);

    QNetworkReply* networkReply = _networkManager->get(request);
    // get() makes the manager the reply's parent. Detaching it leaves QGeoCodeReplyTav as the one
    // owner, so destroying the manager cannot delete the reply under it.
    networkReply->setParent(nullptr);
    auto* reply = new QGeoCodeReplyTav(networkReply, this);
    connect(reply, &QGeoCodeReply::finished, this, &QGeoCodingManagerEngineTav::replyFinished);
    // QGeoCodeReply has both a getter and a signal called error, so the overload must be picked.
    connect(reply, qOverload<QGeoCodeReply::Error, const QString&>(&QGeoCodeReply::error), this,
            &QGeoCodingManagerEngineTav::replyError);
    return reply;
}

// The reply is known only through sender(), so this slot must be reached by a reply's signal, not
// called directly.
void QGeoCodingManagerEngineTav::replyFinished()
{
    if (auto* reply = qobject_cast<QGeoCodeReply*>(sender())) {
        emit finished(reply);
    }
}

void QGeoCodingManagerEngineTav::replyError(QGeoCodeReply::Error errorCode, const QString& errorString)
{
    if (auto* reply = qobject_cast<QGeoCodeReply*>(sender())) {
        emit error(reply, errorCode, errorString);
    }
}
