/*
 * Holds a circle's centre and radius, tracks unsaved changes to them and moves them to and from
 * JSON. The constructors fill in the values first and then run _init(), which attaches the radius
 * metadata and connects the change signals to the dirty flag. Loading checks the whole input
 * before it touches the circle. Display state, such as interactivity and rotation, stays outside
 * both the JSON and the dirty flag.
 */
#include "TavMapCircle.h"

#include "JsonHelper.h"
#include "TavLoggingCategory.h"

#include <QJsonArray>
#include <QJsonValue>

#include <limits>

TAV_LOGGING_CATEGORY(TavMapCircleLog, "TavMapCircleLog")

namespace {

const char* const metaDataFile = ":/json/TavMapCircle.Facts.json";
const char* const jsonCircleKey = "circle";
const char* const jsonCenterKey = "center";
const char* const jsonRadiusKey = "radius";

} // namespace

TavMapCircle::TavMapCircle(QObject* parent)
    : QObject(parent)
    , _radius(this)
{
    _init();
}

TavMapCircle::TavMapCircle(const QGeoCoordinate& center, double radius, bool showRotation, bool clockwiseRotation,
                           QObject* parent)
    : QObject(parent)
    , _center(center)
    , _radius(0, QLatin1String(radiusFactName), FactMetaData::ValueType_t::Double, this)
    , _showRotation(showRotation)
    , _clockwiseRotation(clockwiseRotation)
{
    // Set before _init() connects rawValueChanged, so that the starting radius does not count as
    // an edit. The value is not checked here; isSendableRadius() is applied on loading.
    _radius.setRawValue(radius);
    _init();
}

TavMapCircle::TavMapCircle(const TavMapCircle& other, QObject* parent)
    : QObject(parent)
    , _center(other._center)
    , _radius(0, QLatin1String(radiusFactName), FactMetaData::ValueType_t::Double, this)
    , _showRotation(other._showRotation)
    , _clockwiseRotation(other._clockwiseRotation)
{
    _radius.setRawValue(other._radius.rawValue());
    _init();
}

void TavMapCircle::_init()
{
    _metaDataMap = FactMetaData::createMapFromJsonFile(QLatin1String(metaDataFile), this);
    FactMetaData* radiusMetaData = _metaDataMap.value(QLatin1String(radiusFactName));
    // Without metadata the circle still works with its plain radius value, so this is logged and
    // construction goes on.
    if (radiusMetaData) {
        _radius.setMetaData(radiusMetaData);
    } else {
        qCCritical(TavMapCircleLog) << "Radius metadata missing from" << metaDataFile;
    }

    connect(this, &TavMapCircle::centerChanged, this, &TavMapCircle::_setDirty);
    // radius() hands out the fact itself, so an edit can bypass this class's setters; this
    // connection is what makes such an edit mark the circle dirty.
    connect(&_radius, &Fact::rawValueChanged, this, &TavMapCircle::_setDirty);
}

void TavMapCircle::saveToJson(QJsonObject& json)
{
    QJsonValue center;
    JsonHelper::saveGeoCoordinate(_center, false, center);
    QJsonObject circle;
    circle.insert(QLatin1String(jsonCenterKey), center);
    circle.insert(QLatin1String(jsonRadiusKey), _radius.rawValue().toDouble());
    json.insert(QLatin1String(jsonCircleKey), circle);
}

bool TavMapCircle::loadFromJson(const QJsonObject& json, QString& errorString)
{
    errorString.clear();
    if (!JsonHelper::validateKeys(json, {{QLatin1String(jsonCircleKey), QJsonValue::Object, true}}, errorString)) {
        return false;
    }
    const QJsonObject circle = json.value(QLatin1String(jsonCircleKey)).toObject();
    const QList<JsonHelper::KeyValidateInfo> circleKeys = {
        {QLatin1String(jsonCenterKey), QJsonValue::Array, true},
        {QLatin1String(jsonRadiusKey), QJsonValue::Double, true},
    };
    if (!JsonHelper::validateKeys(circle, circleKeys, errorString)) {
        return false;
    }
    QGeoCoordinate center;
    if (!JsonHelper::loadGeoCoordinate(circle.value(QLatin1String(jsonCenterKey)), false, center, errorString)) {
        return false;
    }
    // The metadata's minimum bounds editing, not what a file holds.
    const double radius = circle.value(QLatin1String(jsonRadiusKey)).toDouble();
    // The last check before anything is assigned: failing here still keeps the old centre together
    // with the old radius.
    if (!isSendableRadius(radius)) {
        errorString = tr("Circle radius %1 is not a valid radius").arg(radius);
        return false;
    }

    setCenter(center);
    _radius.setRawValue(radius);
    // A loaded circle is drawn plain until its owner says otherwise.
    _interactive = false;
    _showRotation = false;
    _clockwiseRotation = true;
    return true;
}

bool TavMapCircle::isSendableRadius(double radius)
{
    // The comparisons also refuse the special values: NaN fails the first one and infinity the
    // second. A radius of 1e39 is a valid double but lies above the largest float, about 3.4e38,
    // and is refused too.
    return radius > 0 && radius <= std::numeric_limits<float>::max();
}

void TavMapCircle::_setDirty()
{
    setDirty(true);
}

void TavMapCircle::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}

void TavMapCircle::setCenter(const QGeoCoordinate& center)
{
    if (center == _center) {
        return;
    }
    _center = center;
    // Set before the signal, so that receivers of centerChanged already find the circle dirty; the
    // connected _setDirty() then finds nothing to change.
    setDirty(true);
    emit centerChanged(center);
}

void TavMapCircle::setInteractive(bool interactive)
{
    if (interactive == _interactive) {
        return;
    }
    _interactive = interactive;
    emit interactiveChanged(interactive);
}

// Leaves the dirty flag alone, since saveToJson() writes only centre and radius.
void TavMapCircle::setShowRotation(bool showRotation)
{
    if (showRotation == _showRotation) {
        return;
    }
    _showRotation = showRotation;
    emit showRotationChanged(showRotation);
}

void TavMapCircle::setClockwiseRotation(bool clockwiseRotation)
{
    if (clockwiseRotation == _clockwiseRotation) {
        return;
    }
    _clockwiseRotation = clockwiseRotation;
    emit clockwiseRotationChanged(clockwiseRotation);
}
