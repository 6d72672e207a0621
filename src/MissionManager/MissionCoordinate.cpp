#include "MissionCoordinate.h"

#include "MAVLinkLib.h"
#include "Tav.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

constexpr double maxLatitude = 90.0;
constexpr double maxLongitude = 180.0;

// Enough digits that 180.0001 does not read as 180.
constexpr int reportedDigits = 12;

QString tr(const char* text)
{
    return QCoreApplication::translate("MissionCoordinate", text);
}

QString reported(double value)
{
    return QString::number(value, 'g', reportedDigits);
}

} // namespace

namespace MissionCoordinate {

bool isGlobalFrame(int frame)
{
    switch (frame) {
    case MAV_FRAME_GLOBAL:
    case MAV_FRAME_GLOBAL_RELATIVE_ALT:
    case MAV_FRAME_GLOBAL_INT:
    case MAV_FRAME_GLOBAL_RELATIVE_ALT_INT:
    case MAV_FRAME_GLOBAL_TERRAIN_ALT:
    case MAV_FRAME_GLOBAL_TERRAIN_ALT_INT:
        return true;
    default:
        return false;
    }
}

std::optional<int32_t> encode(double value, int frame)
{
    return Tav::checkedIntegral<int32_t>(frame == MAV_FRAME_MISSION ? value : value * Tav::degreesE7);
}

std::optional<int32_t> encodeItem(double value, int frame)
{
    if (std::isnan(value)) {
        return frame == MAV_FRAME_MISSION ? 0 : unsetPosition;
    }
    return encode(value, frame);
}

double decode(int32_t value, int frame)
{
    if (frame == MAV_FRAME_MISSION) {
        return value;
    }
    return value == unsetPosition ? std::numeric_limits<double>::quiet_NaN() : value / Tav::degreesE7;
}

QString refusal(int frame, double x, double y, double z, bool positionOptional)
{
    if (isGlobalFrame(frame)) {
        // NaN is "no position", which only some commands may mean: a
        // waypoint without one would send the vehicle to INT32_MAX.
        if (!positionOptional && (std::isnan(x) || std::isnan(y))) {
            return tr("no latitude and longitude are given");
        }
        if (std::fabs(x) > maxLatitude) {
            return tr("latitude %1 is not a valid latitude").arg(reported(x));
        }
        if (std::fabs(y) > maxLongitude) {
            return tr("longitude %1 is not a valid longitude").arg(reported(y));
        }
        // NaN, "no altitude", is what a float carries for a breach return
        // point or a position to keep; beyond a float there is no altitude.
        if (std::isinf(z) || std::fabs(z) > std::numeric_limits<float>::max()) {
            return tr("altitude %1 is not a valid altitude").arg(reported(z));
        }
        return QString();
    }
    if (!encode(x, frame) && !std::isnan(x)) {
        return tr("parameter 5 (%1) cannot be sent").arg(reported(x));
    }
    if (!encode(y, frame) && !std::isnan(y)) {
        return tr("parameter 6 (%1) cannot be sent").arg(reported(y));
    }
    return QString();
}

} // namespace MissionCoordinate
