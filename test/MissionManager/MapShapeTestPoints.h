#pragma once

#include <QGeoCoordinate>
#include <QList>

class QmlObjectListModel;

// Vertices for the map shape tests, placed in metres on the local plane
// about a fixed origin, so expected results can be written as distances.
namespace MapShapeTestPoints {

using Vertices = QList<QGeoCoordinate>;

// Closer than this counts as the same place.
constexpr double metreTolerance = 0.01;

// The point north and east of the origin (47° N, 8° E), in metres.
QGeoCoordinate at(double north, double east);

bool near(const QGeoCoordinate& a, const QGeoCoordinate& b);
bool allNear(const Vertices& actual, const Vertices& expected);

// The coordinates of a shape's vertex handles, in model order.
Vertices handleCoordinates(QmlObjectListModel* model);

} // namespace MapShapeTestPoints
