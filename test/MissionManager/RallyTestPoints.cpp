/*
 * Supplies the rally points shared by the tests and converts between coordinates and MAVLink
 * mission items. samePoints() compares with a tolerance, because a position loses precision on its
 * way through whole 1e-7 degree steps.
 */
#include "RallyTestPoints.h"

#include <QDebug>

namespace {

constexpr double coordinateScale = 1e7;
// The sender truncates to whole 1e-7 degrees.
constexpr double positionTolerance = 2e-7;
// The altitude travels as a 32-bit float in metres, so it may come back slightly different from
// the double.
constexpr double altitudeTolerance = 1e-4;

} // namespace

namespace RallyTestPoints {

QList<QGeoCoordinate> threePoints()
{
    return {QGeoCoordinate(47.3977419, 8.5455939, 35), QGeoCoordinate(47.3981234, 8.5461234, 42.5),
            QGeoCoordinate(47.3969876, 8.5449876, 60)};
}

mavlink_mission_item_int_t vehicleItem(int command, const QGeoCoordinate& point)
{
    mavlink_mission_item_int_t item{};
    item.command = static_cast<uint16_t>(command);
    item.frame = MAV_FRAME_GLOBAL_RELATIVE_ALT;
    // 47.3977419 degrees becomes 473977419. Even 180 degrees gives 1800000000, which still fits
    // into 32 bits.
    item.x = static_cast<int32_t>(qRound(point.latitude() * coordinateScale));
    item.y = static_cast<int32_t>(qRound(point.longitude() * coordinateScale));
    item.z = static_cast<float>(point.altitude());
    item.mission_type = MAV_MISSION_TYPE_RALLY;
    return item;
}

QGeoCoordinate pointOf(const mavlink_mission_item_int_t& item)
{
    return QGeoCoordinate(item.x / coordinateScale, item.y / coordinateScale, double(item.z));
}

bool samePoints(const QList<QGeoCoordinate>& actual, const QList<QGeoCoordinate>& expected)
{
    // Checked first because the loop below indexes both lists by the count of one.
    if (actual.count() != expected.count()) {
        qWarning() << "point counts differ" << actual.count() << expected.count();
        return false;
    }
    for (int i = 0; i < actual.count(); ++i) {
        if (qAbs(actual[i].latitude() - expected[i].latitude()) > positionTolerance ||
            qAbs(actual[i].longitude() - expected[i].longitude()) > positionTolerance ||
            qAbs(actual[i].altitude() - expected[i].altitude()) > altitudeTolerance) {
            qWarning() << "point" << i << "differs:" << actual[i] << expected[i];
            return false;
        }
    }
    return true;
}

} // namespace RallyTestPoints
