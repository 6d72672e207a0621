/*
 * Holds one coordinate and reports real changes only. A new value is stored before
 * coordinateChanged goes out, and the dirty flag follows last; an equal value emits nothing and
 * leaves the flag alone.
 */
#include "TavQGeoCoordinate.h"

#include <QQmlEngine>

TavQGeoCoordinate::TavQGeoCoordinate(const QGeoCoordinate& coordinate, QObject* parent)
    : QObject(parent)
    , _coordinate(coordinate)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void TavQGeoCoordinate::setCoordinate(const QGeoCoordinate& coordinate)
{
    if (coordinate == _coordinate) {
        return;
    }
    _coordinate = coordinate;
    emit coordinateChanged(coordinate);
    setDirty(true);
}

void TavQGeoCoordinate::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}
