/*
 * Adds the inclusion flag and the versioned fence header to a map circle. The constructors set the
 * flag directly, so a new zone starts clean, while a later change marks it dirty through
 * inclusionChanged. Saving and loading handle the header first and the base class's circle second.
 */
#include "TavFenceCircle.h"

#include "TavMapShape.h"

TavFenceCircle::TavFenceCircle(QObject* parent)
    : TavMapCircle(parent)
{
    _init();
}

TavFenceCircle::TavFenceCircle(const QGeoCoordinate& center, double radius, bool inclusion, QObject* parent)
    : TavMapCircle(center, radius, false /* showRotation */, true /* clockwiseRotation */, parent)
    , _inclusion(inclusion)
{
    _init();
}

TavFenceCircle::TavFenceCircle(const TavFenceCircle& other, QObject* parent)
    : TavMapCircle(other, parent)
    , _inclusion(other._inclusion)
{
    _init();
}

void TavFenceCircle::_init()
{
    connect(this, &TavFenceCircle::inclusionChanged, this, &TavMapCircle::_setDirty);
}

void TavFenceCircle::setInclusion(bool inclusion)
{
    if (inclusion == _inclusion) {
        return;
    }
    _inclusion = inclusion;
    emit inclusionChanged(inclusion);
}

void TavFenceCircle::saveToJson(QJsonObject& json)
{
    TavMapShape::saveFenceHeader(_inclusion, json);
    TavMapCircle::saveToJson(json);
}

bool TavFenceCircle::loadFromJson(const QJsonObject& json, QString& errorString)
{
    errorString.clear();
    bool inclusion = true;
    if (!TavMapShape::loadFenceHeader(json, tr("GeoFence Circle only supports version %1"), inclusion, errorString) ||
        !TavMapCircle::loadFromJson(json, errorString)) {
        return false;
    }
    // Taken over last, so that a refused header or circle leaves the flag as it was.
    setInclusion(inclusion);
    return true;
}
