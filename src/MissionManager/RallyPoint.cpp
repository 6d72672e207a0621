/*
 * Keeps a coordinate in three facts and reports a change of any of them as a change of the whole
 * coordinate. The constructor fills the facts, then gives them their metadata and connects them.
 * From then on a changed fact leads to coordinateChanged, with the value put together from all
 * three. The same metadata supplies the default altitude.
 */
#include "RallyPoint.h"

#include "FactMetaData.h"

#include <QMap>

namespace {

const char* const rallyPointMetaDataFile = ":/json/RallyPoint.FactMetaData.json";
// These are the names of the facts and also the keys under which their metadata is looked up, so
// they have to match the JSON file.
const char* const longitudeName = "Longitude";
const char* const latitudeName = "Latitude";
const char* const altitudeName = "RelativeAltitude";

// Loaded by the first point and shared by all for the life of the process.
const QMap<QString, FactMetaData*>& rallyPointMetaDataMap()
{
    static const auto* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(rallyPointMetaDataFile), nullptr));
    return *map;
}

} // namespace

RallyPoint::RallyPoint(const QGeoCoordinate& coordinate, QObject* parent)
    : QObject(parent)
    , _longitudeFact(0, QLatin1String(longitudeName), FactMetaData::ValueType_t::Double, nullptr)
    , _latitudeFact(0, QLatin1String(latitudeName), FactMetaData::ValueType_t::Double, nullptr)
    , _altitudeFact(0, QLatin1String(altitudeName), FactMetaData::ValueType_t::Double, nullptr)
{
    // Runs before the facts are connected, so the starting values are not reported fact by fact.
    setCoordinate(coordinate);

    for (Fact* fact : {&_longitudeFact, &_latitudeFact, &_altitudeFact}) {
        fact->setMetaData(rallyPointMetaDataMap().value(fact->name()));
        _textFieldFacts.append(QVariant::fromValue(fact));
        connect(fact, &Fact::valueChanged, this, &RallyPoint::_sendCoordinateChanged);
    }
}

QGeoCoordinate RallyPoint::coordinate() const
{
    return QGeoCoordinate(_latitudeFact.rawValue().toDouble(), _longitudeFact.rawValue().toDouble(),
                          _altitudeFact.rawValue().toDouble());
}

void RallyPoint::setCoordinate(const QGeoCoordinate& coordinate)
{
    if (coordinate == this->coordinate()) {
        return;
    }
    _longitudeFact.setRawValue(coordinate.longitude());
    _latitudeFact.setRawValue(coordinate.latitude());
    _altitudeFact.setRawValue(coordinate.altitude());
    // Sent after all three facts are set, so this signal carries the complete new place.
    emit coordinateChanged(coordinate);
    setDirty(true);
}

void RallyPoint::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}

double RallyPoint::defaultRelativeAltitude()
{
    const FactMetaData* metaData = rallyPointMetaDataMap().value(QLatin1String(altitudeName));
    // Without metadata, or without a default in it, a point is placed at 0, the height of home.
    return metaData && metaData->defaultValueAvailable() ? metaData->rawDefaultValue().toDouble() : 0;
}

void RallyPoint::_sendCoordinateChanged()
{
    emit coordinateChanged(coordinate());
}
