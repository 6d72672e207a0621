/*
 * Turns three kinds of MAVLink message into one set of GPS facts. handleMessage() picks a handler
 * by message id, the handler decodes the message and writes the facts it can supply, and control
 * then returns to mark telemetry as available. GPS_RAW_INT goes through _setRawFix(), which
 * derived groups share, while the high latency handlers write a smaller set directly. Facts that a
 * message does not supply keep their earlier values.
 */
#include "VehicleGPSFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

namespace {

constexpr double degreesPerE7 = 1e-7;
constexpr double e7PerDegree = 1e7;
// Marks eph, epv or cog as not known. It is compared with the raw integer, before any scaling.
constexpr uint16_t unknownUint16 = UINT16_MAX;
constexpr uint8_t unknownSatelliteCount = UINT8_MAX;

} // namespace

VehicleGPSFactGroup::VehicleGPSFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/GPSFact.json"), parent)
    , _latFact(0, QStringLiteral("lat"), FactMetaData::ValueType_t::Double, this)
    , _lonFact(0, QStringLiteral("lon"), FactMetaData::ValueType_t::Double, this)
    , _mgrsFact(0, QStringLiteral("mgrs"), FactMetaData::ValueType_t::String, this)
    , _hdopFact(0, QStringLiteral("hdop"), FactMetaData::ValueType_t::Double, this)
    , _vdopFact(0, QStringLiteral("vdop"), FactMetaData::ValueType_t::Double, this)
    , _courseOverGroundFact(0, QStringLiteral("courseOverGround"), FactMetaData::ValueType_t::Double, this)
    , _lockFact(0, QStringLiteral("lock"), FactMetaData::ValueType_t::Int32, this)
    , _countFact(0, QStringLiteral("count"), FactMetaData::ValueType_t::Int32, this)
{
    // Registering under fact->name() keeps the registered name and the fact's own name from
    // drifting apart.
    for (Fact* fact :
         {&_latFact, &_lonFact, &_mgrsFact, &_hdopFact, &_vdopFact, &_courseOverGroundFact, &_lockFact, &_countFact}) {
        _addFact(fact, fact->name());
    }
    // The floating-point readings start without a value, so that 0 degrees is not mistaken for a
    // real position. Lock and count are not set here, and mgrs, a string, starts empty below.
    for (Fact* fact : {&_latFact, &_lonFact, &_hdopFact, &_vdopFact, &_courseOverGroundFact}) {
        fact->setRawValue(TelemetryFacts::noValue);
    }
    _mgrsFact.setRawValue(QString());
}

void VehicleGPSFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_GPS_RAW_INT:
        _handleGpsRawInt(message);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY:
        _handleHighLatency(message);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY2:
        _handleHighLatency2(message);
        break;
    default:
        // Returning here skips the call below, so an unrelated message cannot mark the GPS
        // telemetry as available.
        return;
    }
    _setTelemetryAvailable(true);
}

void VehicleGPSFactGroup::_setRawFix(int32_t latitudeE7, int32_t longitudeE7, uint8_t satellitesVisible, uint16_t eph,
                                     uint16_t epv, uint16_t cog, uint8_t fixType)
{
    // The product is computed in double: 123456789 becomes 12.3456789 degrees. A float, with about
    // seven significant digits, would lose the last decimals, which is a matter of metres on the
    // ground.
    TelemetryFacts::setValue(_latFact, latitudeE7 * degreesPerE7);
    TelemetryFacts::setValue(_lonFact, longitudeE7 * degreesPerE7);
    _setSatelliteCount(satellitesVisible);
    // The unknown marker must be caught before the division, as 65535 divided by 100 would pass
    // for a dilution of 655.35. A raw eph of 121 gives 1.21.
    TelemetryFacts::setValue(_hdopFact,
                             TelemetryFacts::valueOrNoValue(eph, unknownUint16) / TelemetryFacts::centiUnitsPerUnit);
    TelemetryFacts::setValue(_vdopFact,
                             TelemetryFacts::valueOrNoValue(epv, unknownUint16) / TelemetryFacts::centiUnitsPerUnit);
    // Course arrives in hundredths of a degree, so 27050 becomes 270.5; the same marker check
    // applies.
    TelemetryFacts::setValue(_courseOverGroundFact,
                             TelemetryFacts::valueOrNoValue(cog, unknownUint16) / TelemetryFacts::centiUnitsPerUnit);
    // The fix type is stored as the number the message carries, with no translation.
    TelemetryFacts::setValue(_lockFact, fixType);
}

// An unknown number of satellites shows as none.
void VehicleGPSFactGroup::_setSatelliteCount(uint8_t satellitesVisible)
{
    // A raw 255 shows as 0, and 14 stays 14. Both branches promote to int, which suits the Int32
    // fact.
    TelemetryFacts::setValue(_countFact, satellitesVisible == unknownSatelliteCount ? 0 : satellitesVisible);
}

void VehicleGPSFactGroup::_handleGpsRawInt(const mavlink_message_t& message)
{
    mavlink_gps_raw_int_t gpsRawInt;
    mavlink_msg_gps_raw_int_decode(&message, &gpsRawInt);
    _setRawFix(gpsRawInt.lat, gpsRawInt.lon, gpsRawInt.satellites_visible, gpsRawInt.eph, gpsRawInt.epv, gpsRawInt.cog,
               gpsRawInt.fix_type);
}

// HIGH_LATENCY reports its satellites and fix type too, in the units of
// GPS_RAW_INT.
void VehicleGPSFactGroup::_handleHighLatency(const mavlink_message_t& message)
{
    mavlink_high_latency_t highLatency;
    mavlink_msg_high_latency_decode(&message, &highLatency);
    // Dividing by 1e7 gives degrees just as multiplying by 1e-7 does elsewhere. The dilutions and
    // the course are not written here and keep what an earlier GPS_RAW_INT gave them.
    TelemetryFacts::setValue(_latFact, highLatency.latitude / e7PerDegree);
    TelemetryFacts::setValue(_lonFact, highLatency.longitude / e7PerDegree);
    _setSatelliteCount(highLatency.gps_nsat);
    TelemetryFacts::setValue(_lockFact, highLatency.gps_fix_type);
}

// HIGH_LATENCY2 has no satellite count, and its eph and epv are position
// errors in decimetres, not dilutions of precision: the dilutions keep
// their last values.
void VehicleGPSFactGroup::_handleHighLatency2(const mavlink_message_t& message)
{
    mavlink_high_latency2_t highLatency2;
    mavlink_msg_high_latency2_decode(&message, &highLatency2);
    TelemetryFacts::setValue(_latFact, highLatency2.latitude * degreesPerE7);
    TelemetryFacts::setValue(_lonFact, highLatency2.longitude * degreesPerE7);
    // Zero is also what _setSatelliteCount() shows for an unknown count, so both cases look alike
    // to a reader. Lock and course are not written here and hold their previous values.
    TelemetryFacts::setValue(_countFact, 0);
}
