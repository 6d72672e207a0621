#include "TavGeoBoundingCube.h"

#include <cmath>

namespace {

const QGeoCoordinate resetNorthWest(-90, 180, TavGeoBoundingCube::maxAltitude);
const QGeoCoordinate resetSouthEast(90, -180, -TavGeoBoundingCube::maxAltitude);

bool altitudeInRange(const QGeoCoordinate& coordinate)
{
    return std::abs(coordinate.altitude()) <= TavGeoBoundingCube::maxAltitude;
}

} // namespace

TavGeoBoundingCube::TavGeoBoundingCube(QObject* parent)
    : QObject(parent)
{
    reset();
}

TavGeoBoundingCube::TavGeoBoundingCube(const QGeoCoordinate& northWest, const QGeoCoordinate& southEast,
                                       QObject* parent)
    : QObject(parent)
    , pointNW(northWest)
    , pointSE(southEast)
{
}

TavGeoBoundingCube::TavGeoBoundingCube(const TavGeoBoundingCube& other)
    : QObject(nullptr)
    , pointNW(other.pointNW)
    , pointSE(other.pointSE)
{
}

TavGeoBoundingCube& TavGeoBoundingCube::operator=(const TavGeoBoundingCube& other)
{
    pointNW = other.pointNW;
    pointSE = other.pointSE;
    return *this;
}

bool TavGeoBoundingCube::operator==(const TavGeoBoundingCube& other) const
{
    return pointNW == other.pointNW && pointSE == other.pointSE;
}

void TavGeoBoundingCube::reset()
{
    pointNW = resetNorthWest;
    pointSE = resetSouthEast;
}

bool TavGeoBoundingCube::isValid() const
{
    return pointNW.isValid() && pointSE.isValid() && pointNW != resetNorthWest && pointSE != resetSouthEast &&
           altitudeInRange(pointNW) && altitudeInRange(pointSE);
}
