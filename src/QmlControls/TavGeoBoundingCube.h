#pragma once

#include <QGeoCoordinate>
#include <QObject>

// A north-west/south-east box with an altitude range: the extent of an item
// or a mission. Items hold one by value, so it copies its corners (never its
// parent).
class TavGeoBoundingCube : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate pointNW MEMBER pointNW CONSTANT)
    Q_PROPERTY(QGeoCoordinate pointSE MEMBER pointSE CONSTANT)

public:
    // The empty cube.
    explicit TavGeoBoundingCube(QObject* parent = nullptr);
    TavGeoBoundingCube(const QGeoCoordinate& northWest, const QGeoCoordinate& southEast, QObject* parent = nullptr);
    TavGeoBoundingCube(const TavGeoBoundingCube& other);

    TavGeoBoundingCube& operator=(const TavGeoBoundingCube& other);
    bool operator==(const TavGeoBoundingCube& other) const;
    bool operator!=(const TavGeoBoundingCube& other) const { return !(*this == other); }

    static constexpr double maxAltitude = 1000000;

    // Back to the empty cube's corners.
    void reset();
    // Both corners valid, not the empty cube's, altitudes within ±maxAltitude.
    bool isValid() const;

    QGeoCoordinate pointNW;
    QGeoCoordinate pointSE;
};
