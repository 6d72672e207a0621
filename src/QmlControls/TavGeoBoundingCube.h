#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QObject>

// A north-west/south-east box with an altitude range: the extent of an item
// or a mission. Items hold one by value, so it copies its corners (never its
// parent). Owners widen it point by point from the empty cube, whose corners
// are the worst possible ones.
class TavGeoBoundingCube : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate pointNW MEMBER pointNW CONSTANT)
    Q_PROPERTY(QGeoCoordinate pointSE MEMBER pointSE CONSTANT)

public:
    // The empty cube.
    explicit TavGeoBoundingCube(QObject* parent = nullptr);
    TavGeoBoundingCube(const QGeoCoordinate& northWest, const QGeoCoordinate& southEast);
    TavGeoBoundingCube(const TavGeoBoundingCube& other);

    TavGeoBoundingCube& operator=(const TavGeoBoundingCube& other);
    bool operator==(const TavGeoBoundingCube& other) const;
    bool operator!=(const TavGeoBoundingCube& other) const { return !(*this == other); }

    static constexpr double maxAltitude = 1000000;

    // Back to the empty cube's corners.
    Q_INVOKABLE void reset();
    // False while a corner is invalid or still holds any one of the empty cube's values.
    Q_INVOKABLE bool isValid() const;
    Q_INVOKABLE QGeoCoordinate center() const;
    // The closed outline, clockwise from the north-west corner. A clipTo (km²)
    // smaller than the area gives a square of that area around the centre.
    Q_INVOKABLE QList<QGeoCoordinate> polygon2D(double clipTo = 0.0) const;
    // Metres.
    Q_INVOKABLE double width() const;
    Q_INVOKABLE double height() const;
    // Square kilometres.
    Q_INVOKABLE double area() const;
    // Metres: half the diagonal.
    Q_INVOKABLE double radius() const;

    QGeoCoordinate pointNW;
    QGeoCoordinate pointSE;
};
