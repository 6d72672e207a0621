#pragma once

#include "MAVLinkLib.h"

#include <QGeoCoordinate>
#include <QList>

// Rally points for the rally tests, as the plan holds them and as the
// simulated vehicle stores them.
namespace RallyTestPoints {

QList<QGeoCoordinate> threePoints();

// The vehicle's item with the command at the point, in relative altitude.
mavlink_mission_item_int_t vehicleItem(int command, const QGeoCoordinate& point);
QGeoCoordinate pointOf(const mavlink_mission_item_int_t& item);

// Equal as far as the protocol carries them: positions as 1e-7 degree
// integers, altitudes as floats. Tells the first difference.
bool samePoints(const QList<QGeoCoordinate>& actual, const QList<QGeoCoordinate>& expected);

} // namespace RallyTestPoints
