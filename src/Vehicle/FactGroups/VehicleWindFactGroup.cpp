#include "VehicleWindFactGroup.h"

#include "MAVLinkLib.h"
#include "Tav.h"
#include "TelemetryFacts.h"

#include <cmath>

namespace {

// HIGH_LATENCY2 sends the wind heading in units of 2 degrees and the wind
// speed in units of 0.2 m/s.
constexpr double highLatency2DegreesPerHeadingUnit = 2.0;
constexpr double highLatency2SpeedUnitsPerMetreSecond = 5.0;

// Headings from 0 to 360 degrees.
double positiveDegrees(double degrees)
{
    return degrees < 0 ? degrees + Tav::fullCircleDegrees : degrees;
}

} // namespace

VehicleWindFactGroup::VehicleWindFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/WindFact.json"), parent)
    , _directionFact(0, QStringLiteral("direction"), FactMetaData::ValueType_t::Double, this)
    , _speedFact(0, QStringLiteral("speed"), FactMetaData::ValueType_t::Double, this)
    , _verticalSpeedFact(0, QStringLiteral("verticalSpeed"), FactMetaData::ValueType_t::Double, this)
{
    for (Fact* fact : {&_directionFact, &_speedFact, &_verticalSpeedFact}) {
        _addFact(fact, fact->name());
        fact->setRawValue(TelemetryFacts::noValue);
    }
}

// HIGH_LATENCY carries no wind: its airspeed field is the vehicle's speed
// through the air.
void VehicleWindFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_WIND:
        _handleWind(message);
        break;
    case MAVLINK_MSG_ID_WIND_COV:
        _handleWindCov(message);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY2:
        _handleHighLatency2(message);
        break;
    default:
        return;
    }
    _setTelemetryAvailable(true);
}

void VehicleWindFactGroup::_handleWind(const mavlink_message_t& message)
{
    mavlink_wind_t wind;
    mavlink_msg_wind_decode(&message, &wind);
    TelemetryFacts::setValue(_directionFact, positiveDegrees(wind.direction));
    TelemetryFacts::setValue(_speedFact, wind.speed);
    TelemetryFacts::setValue(_verticalSpeedFact, wind.speed_z);
}

// WIND_COV gives the velocity of the air, which blows towards atan2(east,
// north); the direction shown is the one it comes from, as WIND reports it.
void VehicleWindFactGroup::_handleWindCov(const mavlink_message_t& message)
{
    mavlink_wind_cov_t windCov;
    mavlink_msg_wind_cov_decode(&message, &windCov);
    const double north = windCov.wind_x;
    const double east = windCov.wind_y;
    const double towardsDegrees = std::atan2(east, north) * Tav::degreesPerRadian;
    TelemetryFacts::setValue(_directionFact,
                             std::fmod(towardsDegrees + Tav::halfCircleDegrees, Tav::fullCircleDegrees));
    TelemetryFacts::setValue(_speedFact, std::sqrt(north * north + east * east));
    TelemetryFacts::setValue(_verticalSpeedFact, 0.0);
}

void VehicleWindFactGroup::_handleHighLatency2(const mavlink_message_t& message)
{
    mavlink_high_latency2_t highLatency2;
    mavlink_msg_high_latency2_decode(&message, &highLatency2);
    TelemetryFacts::setValue(_directionFact, highLatency2.wind_heading * highLatency2DegreesPerHeadingUnit);
    TelemetryFacts::setValue(_speedFact, highLatency2.windspeed / highLatency2SpeedUnitsPerMetreSecond);
}
