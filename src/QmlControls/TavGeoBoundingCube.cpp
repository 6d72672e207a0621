/*
 * Holds two corners and derives centre, outline and sizes from them at each call, so nothing has
 * to be updated when an owner moves a corner. Every derived value first checks isValid and falls
 * back to an invalid coordinate, an empty list or 0. Distances are measured over the ground and
 * ignore altitude.
 */
#include "TavGeoBoundingCube.h"

#include <cmath>

TavGeoBoundingCube::TavGeoBoundingCube(QObject* parent)
    : QObject(parent)
{
    reset();
}

TavGeoBoundingCube::TavGeoBoundingCube(const QGeoCoordinate& northWest, const QGeoCoordinate& southEast)
    : QObject(nullptr)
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
    // Each value lies at the far end of its range, so the first point compared replaces it.
    // Widening with minimum and maximum leaves the lowest altitude in pointNW and the highest in
    // pointSE.
    pointNW = QGeoCoordinate(-90, 180, maxAltitude);
    pointSE = QGeoCoordinate(90, -180, -maxAltitude);
}

bool TavGeoBoundingCube::isValid() const
{
    // A coordinate without altitude holds NaN, which fails both altitude comparisons, so corners
    // need an altitude for the cube to be valid.
    return pointNW.isValid() && pointSE.isValid() && pointNW.latitude() != -90 && pointSE.latitude() != 90 &&
           pointNW.longitude() != 180 && pointSE.longitude() != -180 && pointNW.altitude() < maxAltitude &&
           pointSE.altitude() > -maxAltitude;
}

QGeoCoordinate TavGeoBoundingCube::center() const
{
    if (!isValid()) {
        return QGeoCoordinate();
    }
    // Averages on a scale shifted to start at 0: latitudes 48 and 46 give (138 + 136) / 2 - 90 =
    // 47.
    const double latitude = ((pointNW.latitude() + 90) + (pointSE.latitude() + 90)) / 2 - 90;
    const double longitude = ((pointNW.longitude() + 180) + (pointSE.longitude() + 180)) / 2 - 180;
    const double altitude = (pointNW.altitude() + pointSE.altitude()) / 2;
    return QGeoCoordinate(latitude, longitude, altitude);
}

QList<QGeoCoordinate> TavGeoBoundingCube::polygon2D(double clipTo) const
{
    if (!isValid()) {
        return {};
    }
    if (clipTo > 0 && clipTo < area()) {
        const QGeoCoordinate centre = center();
        // Side and half diagonal are in kilometres, hence the factor 1000 below. A clipTo of 4
        // gives a side of 2 and a half diagonal of about 1.414, so the corners lie some 1414 m
        // north-west (315°) and south-east (135°) of the centre.
        const double side = std::sqrt(clipTo);
        const double halfDiagonal = std::sqrt(2 * std::pow(side / 2, 2));
        const QGeoCoordinate topLeft = centre.atDistanceAndAzimuth(halfDiagonal * 1000, 315);
        const QGeoCoordinate bottomRight = centre.atDistanceAndAzimuth(halfDiagonal * 1000, 135);
        const double altitude = bottomRight.altitude();
        return {
            QGeoCoordinate(topLeft.latitude(), topLeft.longitude(), altitude),
            QGeoCoordinate(topLeft.latitude(), bottomRight.longitude(), altitude),
            QGeoCoordinate(bottomRight.latitude(), bottomRight.longitude(), altitude),
            QGeoCoordinate(bottomRight.latitude(), topLeft.longitude(), altitude),
            QGeoCoordinate(topLeft.latitude(), topLeft.longitude(), altitude),
        };
    }
    const double altitude = pointSE.altitude();
    return {
        QGeoCoordinate(pointNW.latitude(), pointNW.longitude(), altitude),
        QGeoCoordinate(pointNW.latitude(), pointSE.longitude(), altitude),
        QGeoCoordinate(pointSE.latitude(), pointSE.longitude(), altitude),
        QGeoCoordinate(pointSE.latitude(), pointNW.longitude(), altitude),
        QGeoCoordinate(pointNW.latitude(), pointNW.longitude(), altitude),
    };
}

double TavGeoBoundingCube::width() const
{
    if (!isValid()) {
        return 0;
    }
    // Measured along the northern edge; the southern one differs in length, because meridians
    // converge towards the poles.
    return pointNW.distanceTo(QGeoCoordinate(pointNW.latitude(), pointSE.longitude()));
}

double TavGeoBoundingCube::height() const
{
    if (!isValid()) {
        return 0;
    }
    return pointNW.distanceTo(QGeoCoordinate(pointSE.latitude(), pointNW.longitude()));
}

double TavGeoBoundingCube::area() const
{
    if (!isValid()) {
        return 0;
    }
    // Each length is turned into kilometres: 2000 m by 3000 m gives 6.
    return width() / 1000 * height() / 1000;
}

double TavGeoBoundingCube::radius() const
{
    if (!isValid()) {
        return 0;
    }
    return pointNW.distanceTo(pointSE) / 2;
}
