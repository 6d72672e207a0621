/*
 * Turns the JSON answer of a geocoding request into QGeoLocation results. The constructor connects
 * to the network reply, which then ends in one of two slots: one parses the body and publishes the
 * locations, the other reports a network failure. Both, like abort(), release the network reply
 * and clear its pointer, and that null pointer tells whichever handler comes later that the work
 * is done.
 */
#include "QGeoCodeReplyTav.h"

#include "TavLoggingCategory.h"
#include "TavReplySizeLimit.h"

#include <QGeoAddress>
#include <QGeoCoordinate>
#include <QGeoLocation>
#include <QGeoRectangle>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

TAV_LOGGING_CATEGORY(QGeoCodeReplyTavLog, "QGeoCodeReplyTavLog")

namespace {

// The address-component types the reply acts on; any other type, including
// those the service documents, sets nothing.
enum class ComponentType {
    Other,
    StreetAddress,
    Route,
    Intersection,
    Country,
    AdministrativeAreaLevel1,
    AdministrativeAreaLevel2,
    Locality,
    Sublocality,
    PostalCode,
};

// QSet<ComponentType> hashes its members with this. The leading :: is needed because this overload
// hides Qt's own one for int inside the namespace.
uint qHash(ComponentType type, uint seed = 0)
{
    return ::qHash(static_cast<int>(type), seed);
}

ComponentType componentType(const QString& name)
{
    // Built on the first call and shared by later ones.
    static const QHash<QString, ComponentType> types{
        {QStringLiteral("street_address"), ComponentType::StreetAddress},
        {QStringLiteral("route"), ComponentType::Route},
        {QStringLiteral("intersection"), ComponentType::Intersection},
        {QStringLiteral("country"), ComponentType::Country},
        {QStringLiteral("administrative_area_level_1"), ComponentType::AdministrativeAreaLevel1},
        {QStringLiteral("administrative_area_level_2"), ComponentType::AdministrativeAreaLevel2},
        {QStringLiteral("locality"), ComponentType::Locality},
        {QStringLiteral("sublocality"), ComponentType::Sublocality},
        {QStringLiteral("postal_code"), ComponentType::PostalCode},
    };
    return types.value(name, ComponentType::Other);
}

// The first rule that matches the component's types wins.
void applyComponent(const QJsonObject& component, QGeoAddress& address)
{
    // Collected into a set first, so that the order of the rules below decides and not the order
    // in the answer. A component with both "postal_code" and "locality" sets only the city. If two
    // components match the same rule, the later one overwrites the earlier.
    QSet<ComponentType> types;
    for (const QJsonValue& name : component.value(QStringLiteral("types")).toArray()) {
        types.insert(componentType(name.toString()));
    }
    const QString longName = component.value(QStringLiteral("long_name")).toString();
    const QString shortName = component.value(QStringLiteral("short_name")).toString();

    if (types.contains(ComponentType::Country)) {
        address.setCountry(longName);
        address.setCountryCode(shortName);
    } else if (types.contains(ComponentType::AdministrativeAreaLevel1)) {
        address.setState(longName);
    } else if (types.contains(ComponentType::AdministrativeAreaLevel2)) {
        address.setCounty(longName);
    } else if (types.contains(ComponentType::Locality)) {
        address.setCity(longName);
    } else if (types.contains(ComponentType::Sublocality)) {
        address.setDistrict(longName);
    } else if (types.contains(ComponentType::PostalCode)) {
        address.setPostalCode(longName);
    } else if (types.contains(ComponentType::StreetAddress) || types.contains(ComponentType::Route) ||
               types.contains(ComponentType::Intersection)) {
        address.setStreet(longName);
    }
}

QGeoCoordinate coordinate(const QJsonObject& latLng)
{
    // A missing or non-numeric member reads as 0, so an empty object gives 0, 0, which is a valid
    // position.
    return QGeoCoordinate(latLng.value(QStringLiteral("lat")).toDouble(),
                          latLng.value(QStringLiteral("lng")).toDouble());
}

QGeoLocation location(const QJsonObject& result)
{
    QGeoAddress address;
    if (result.contains(QStringLiteral("formatted_address"))) {
        address.setText(result.value(QStringLiteral("formatted_address")).toString());
    }
    for (const QJsonValue& component : result.value(QStringLiteral("address_components")).toArray()) {
        if (component.isObject() && component.toObject().contains(QStringLiteral("types"))) {
            applyComponent(component.toObject(), address);
        }
    }

    // Without a geometry this is an empty object, and both checks below fail.
    const QJsonObject geometry = result.value(QStringLiteral("geometry")).toObject();
    QGeoLocation location;
    location.setAddress(address);
    // Checked first because coordinate() would turn a missing position into 0, 0; this way the
    // location keeps its invalid default coordinate.
    if (geometry.contains(QStringLiteral("location"))) {
        location.setCoordinate(coordinate(geometry.value(QStringLiteral("location")).toObject()));
    }
    if (geometry.contains(QStringLiteral("bounds"))) {
        const QJsonObject bounds = geometry.value(QStringLiteral("bounds")).toObject();
        const QGeoCoordinate northEast = coordinate(bounds.value(QStringLiteral("northeast")).toObject());
        const QGeoCoordinate southWest = coordinate(bounds.value(QStringLiteral("southwest")).toObject());
        QGeoRectangle box;
        // Sets the north and east sides; the next call sets south and west, so the box is complete
        // only after both.
        box.setTopRight(northEast);
        box.setBottomLeft(southWest);
        location.setBoundingBox(box);
    }
    return location;
}

} // namespace

QGeoCodeReplyTav::QGeoCodeReplyTav(QNetworkReply* reply, QObject* parent, qint64 maxReplyBytes)
    : QGeoCodeReply(parent)
    , _networkReply(reply)
    , _sizeLimit(new TavReplySizeLimit(reply, maxReplyBytes))
{
    // Informational only: every result of the answer is returned.
    setLimit(1);
    setOffset(0);
    connect(reply, &QNetworkReply::finished, this, &QGeoCodeReplyTav::networkReplyFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &QGeoCodeReplyTav::networkReplyError);
}

QGeoCodeReplyTav::~QGeoCodeReplyTav()
{
    if (_networkReply) {
        // Reached when the object is destroyed before the request has ended or been aborted.
        _networkReply->deleteLater();
    }
}

void QGeoCodeReplyTav::abort()
{
    if (!_networkReply) {
        return;
    }
    // Given up by the caller: no error to report.
    _networkReply->disconnect(this);
    // Aborting makes the reply emit its signals at once. Were they still connected,
    // networkReplyError would report an error and clear the pointer that the next line uses.
    _networkReply->abort();
    _releaseNetworkReply();
}

void QGeoCodeReplyTav::networkReplyFinished()
{
    // For a failed request Qt emits errorOccurred before finished, so networkReplyError has
    // already reported it and cleared the pointer.
    if (!_networkReply || _networkReply->error() != QNetworkReply::NoError) {
        return;
    }

    // A body that is not JSON reads as an empty object, which has no "OK".
    const QJsonObject answer = QJsonDocument::fromJson(_networkReply->readAll()).object();
    const QString status = answer.value(QStringLiteral("status")).toString();
    if (status != QLatin1String("OK")) {
        qCWarning(QGeoCodeReplyTavLog) << _networkReply->url() << "returned" << status;
        // setError also emits finished, so this path needs no setFinished call.
        setError(CommunicationError, status);
        _releaseNetworkReply();
        return;
    }

    QList<QGeoLocation> locations;
    for (const QJsonValue& result : answer.value(QStringLiteral("results")).toArray()) {
        if (result.isObject()) {
            locations.append(location(result.toObject()));
        }
    }
    // The locations must be in place before setFinished, whose signal tells receivers to read
    // them. An "OK" without results finishes normally with an empty list.
    setLocations(locations);
    setFinished(true);
    _releaseNetworkReply();
}

void QGeoCodeReplyTav::networkReplyError(QNetworkReply::NetworkError)
{
    if (!_networkReply) {
        return;
    }
    const QString text = _sizeLimit->exceeded() ? _sizeLimit->errorString() : _networkReply->errorString();
    qCWarning(QGeoCodeReplyTavLog) << "Geocoding failed:" << text;
    setError(CommunicationError, text);
    _releaseNetworkReply();
}

void QGeoCodeReplyTav::_releaseNetworkReply()
{
    // Callers must have checked that the pointer is not null. Deletion is deferred because this
    // can run inside a slot called by the reply itself.
    _networkReply->deleteLater();
    _networkReply = nullptr;
}
