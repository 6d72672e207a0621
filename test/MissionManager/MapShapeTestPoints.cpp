/*
 * Turns metres north and east of a fixed origin into coordinates and compares coordinates by
 * distance, since the conversion to degrees and back is not exact.
 */
#include "MapShapeTestPoints.h"

#include "QmlObjectListModel.h"
#include "TavGeo.h"
#include "TavQGeoCoordinate.h"

namespace MapShapeTestPoints {

QGeoCoordinate at(double north, double east)
{
    static const QGeoCoordinate origin(47.0, 8.0);
    QGeoCoordinate coordinate;
    TavGeo::convertNedToGeo(north, east, 0, origin, coordinate);
    return coordinate;
}

bool near(const QGeoCoordinate& a, const QGeoCoordinate& b)
{
    return a.distanceTo(b) < metreTolerance;
}

// Order matters. The counts are compared first, which keeps expected[i] in range; two empty lists
// count as near.
bool allNear(const Vertices& actual, const Vertices& expected)
{
    if (actual.count() != expected.count()) {
        return false;
    }
    for (int i = 0; i < actual.count(); ++i) {
        if (!near(actual[i], expected[i])) {
            return false;
        }
    }
    return true;
}

Vertices handleCoordinates(QmlObjectListModel* model)
{
    Vertices coordinates;
    for (int i = 0; i < model->count(); ++i) {
        coordinates.append(model->value<TavQGeoCoordinate>(i)->coordinate());
    }
    return coordinates;
}

} // namespace MapShapeTestPoints
