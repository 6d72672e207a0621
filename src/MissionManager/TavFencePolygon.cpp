/*
 * Adds the inclusion flag and the versioned fence header to a map polygon, whose base class does
 * the vertex work. A changed flag marks the polygon dirty. Loading goes through the header, the
 * vertices and the vertex count before it takes over the flag.
 */
#include "TavFencePolygon.h"

#include "TavMapShape.h"

TavFencePolygon::TavFencePolygon(bool inclusion, QObject* parent)
    : TavMapPolygon(parent)
    , _inclusion(inclusion)
{
    _init();
}

TavFencePolygon::TavFencePolygon(const TavFencePolygon& other, QObject* parent)
    : TavMapPolygon(parent)
    , _inclusion(other._inclusion)
{
    TavMapPolygon::operator=(other);
    _init();
}

void TavFencePolygon::_init()
{
    connect(this, &TavFencePolygon::inclusionChanged, this, &TavFencePolygon::_setDirty);
}

// Drops the signal's argument: connected straight to setDirty(bool), inclusionChanged(false) would
// clear the dirty flag just when a zone turns into an exclusion.
void TavFencePolygon::_setDirty()
{
    setDirty(true);
}

void TavFencePolygon::setInclusion(bool inclusion)
{
    if (inclusion == _inclusion) {
        return;
    }
    _inclusion = inclusion;
    emit inclusionChanged(inclusion);
}

void TavFencePolygon::saveToJson(QJsonObject& json)
{
    TavMapShape::saveFenceHeader(_inclusion, json);
    TavMapPolygon::saveToJson(json);
}

bool TavFencePolygon::loadFromJson(const QJsonObject& json, QString& errorString)
{
    errorString.clear();
    bool inclusion = true;
    if (!TavMapShape::loadFenceHeader(json, tr("GeoFence Polygon only supports version %1"), inclusion, errorString) ||
        !TavMapPolygon::loadFromJson(json, errorString)) {
        return false;
    }
    if (count() < minimumVertexCount) {
        // The message needs the count before clear() brings it to 0.
        errorString = tr("GeoFence Polygon has %1 vertices; a polygon needs at least %2")
                          .arg(count())
                          .arg(minimumVertexCount);
        clear();
        return false;
    }
    setInclusion(inclusion);
    return true;
}
