#include "TavMapCircle.h"

TavMapCircle::TavMapCircle(QObject* parent)
    : QObject(parent)
{
}

void TavMapCircle::setCenter(const QGeoCoordinate& center)
{
    if (center == _center) {
        return;
    }
    _center = center;
    emit centerChanged(center);
}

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
