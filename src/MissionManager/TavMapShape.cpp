/*
 * Converts between coordinates and a flat east/north plane, builds midpoints and shifted edges in
 * support of the map shapes, and writes and checks the header of fence JSON. The plane has no
 * memory of its origin: a caller going back through fromNedPoint must pass the first coordinate it
 * gave to nedPoints.
 */
#include "TavMapShape.h"

#include "JsonHelper.h"
#include "TavGeo.h"

#include <QJsonObject>
#include <QJsonValue>

namespace TavMapShape {

namespace {

const char* const jsonVersionKey = "version";
const char* const jsonInclusionKey = "inclusion";

} // namespace

QList<QPointF> nedPoints(const QList<QGeoCoordinate>& coordinates)
{
    QList<QPointF> points;
    if (coordinates.isEmpty()) {
        return points;
    }
    const QGeoCoordinate origin = coordinates.first();
    for (const QGeoCoordinate& coordinate : coordinates) {
        double north = 0;
        double east = 0;
        double down = 0;
        TavGeo::convertGeoToNed(coordinate, origin, north, east, down);
        // The conversion yields north first, while x is east here, so the two are swapped. The
        // down value is dropped, and with it any difference in altitude.
        points.append(QPointF(east, north));
    }
    return points;
}

QGeoCoordinate fromNedPoint(const QPointF& point, const QGeoCoordinate& origin)
{
    QGeoCoordinate coordinate;
    // Swaps back: y is north and x is east.
    TavGeo::convertNedToGeo(point.y(), point.x(), 0, origin, coordinate);
    return coordinate;
}

QGeoCoordinate greatCircleMidpoint(const QGeoCoordinate& from, const QGeoCoordinate& to)
{
    return from.atDistanceAndAzimuth(from.distanceTo(to) / 2, from.azimuthTo(to));
}

QLineF offsetEdge(const QPointF& from, const QPointF& to, double distance)
{
    const QLineF unit = QLineF(from, to).unitVector();
    // The left normal of (dx, dy) is (-dy, dx). Travelling east, (1, 0), with distance 10 gives
    // (0, 10), a shift to the north; a negative distance shifts to the right.
    const QPointF left(-unit.dy() * distance, unit.dx() * distance);
    return QLineF(from + left, to + left);
}

QList<QGeoCoordinate> coordinateList(const QVariantList& path)
{
    QList<QGeoCoordinate> coordinates;
    for (const QVariant& vertex : path) {
        // Each entry yields one coordinate, so indices in the result match those of the path.
        coordinates.append(vertex.value<QGeoCoordinate>());
    }
    return coordinates;
}

void saveFenceHeader(bool inclusion, QJsonObject& json)
{
    json.insert(QLatin1String(jsonVersionKey), fenceJsonVersion);
    json.insert(QLatin1String(jsonInclusionKey), inclusion);
}

bool loadFenceHeader(const QJsonObject& json, const QString& versionError, bool& inclusion, QString& errorString)
{
    const QList<JsonHelper::KeyValidateInfo> keys = {
        {QLatin1String(jsonVersionKey), QJsonValue::Double, true},
        {QLatin1String(jsonInclusionKey), QJsonValue::Bool, true},
    };
    if (!JsonHelper::validateKeys(json, keys, errorString)) {
        return false;
    }
    // A fraction or null is no version at all.
    if (json.value(QLatin1String(jsonVersionKey)).toInt() != fenceJsonVersion) {
        errorString = versionError.arg(fenceJsonVersion);
        return false;
    }
    // Written after both checks have passed; on failure the caller's value is untouched.
    inclusion = json.value(QLatin1String(jsonInclusionKey)).toBool();
    return true;
}

} // namespace TavMapShape
