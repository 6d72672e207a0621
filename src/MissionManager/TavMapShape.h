#pragma once

#include <QGeoCoordinate>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantList>

class QJsonObject;

// What the editable map shapes share: their flat local plane about the
// first vertex, great-circle splits, edge offsets and the JSON header of
// geofence shapes. Nothing here keeps state.
namespace TavMapShape {

// x east, y north, in metres about the first coordinate (which is (0, 0)).
QList<QPointF> nedPoints(const QList<QGeoCoordinate>& coordinates);
// The way back from a point of that plane, on the origin's ground.
QGeoCoordinate fromNedPoint(const QPointF& point, const QGeoCoordinate& origin);

// Halfway along the great circle between both, at the first one's altitude.
QGeoCoordinate greatCircleMidpoint(const QGeoCoordinate& from, const QGeoCoordinate& to);

// The edge moved by distance at right angles, positive to its left as seen
// travelling from its start to its end.
QLineF offsetEdge(const QPointF& from, const QPointF& to, double distance);

QList<QGeoCoordinate> coordinateList(const QVariantList& path);

// The keys a geofence shape writes before its own: "version" and "inclusion".
constexpr int fenceJsonVersion = 1;
void saveFenceHeader(bool inclusion, QJsonObject& json);
// versionError names the shape and holds %1 for the supported version.
bool loadFenceHeader(const QJsonObject& json, const QString& versionError, bool& inclusion, QString& errorString);

} // namespace TavMapShape
