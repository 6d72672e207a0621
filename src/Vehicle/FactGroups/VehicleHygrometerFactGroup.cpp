/*
 * Fills three facts from HYGROMETER_SENSOR messages: two scaled readings and the id of the sensor
 * that sent them. There is one set of facts, so with several sensors the latest message replaces
 * the readings and the id together.
 */
#include "VehicleHygrometerFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

namespace {

// Both readings come in hundredths: centi-degrees and centi-percent.
constexpr float hygrometerCentiUnitsPerUnit = 100.0f;

} // namespace

VehicleHygrometerFactGroup::VehicleHygrometerFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/HygrometerFact.json"), parent)
    , _temperatureFact(0, QStringLiteral("temperature"), FactMetaData::ValueType_t::Double, this)
    , _humidityFact(0, QStringLiteral("humidity"), FactMetaData::ValueType_t::Double, this)
    , _hygrometerIdFact(0, QStringLiteral("hygrometerid"), FactMetaData::ValueType_t::Uint16, this)
{
    for (Fact* fact : {&_temperatureFact, &_humidityFact, &_hygrometerIdFact}) {
        _addFact(fact, fact->name());
    }
    _temperatureFact.setRawValue(TelemetryFacts::noValue);
    _humidityFact.setRawValue(TelemetryFacts::noValue);
    // An id is an integer with no reading to leave blank, so it starts at 0 and not at noValue.
    _hygrometerIdFact.setRawValue(0);
}

void VehicleHygrometerFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_HYGROMETER_SENSOR) {
        return;
    }
    mavlink_hygrometer_sensor_t hygrometer;
    mavlink_msg_hygrometer_sensor_decode(&message, &hygrometer);
    // The raw field is an integer. The float divisor keeps the fraction, so 2356 gives 23.56
    // degrees, where an integer division would give 23.
    TelemetryFacts::setValue(_temperatureFact, hygrometer.temperature / hygrometerCentiUnitsPerUnit);
    TelemetryFacts::setValue(_humidityFact, hygrometer.humidity / hygrometerCentiUnitsPerUnit);
    TelemetryFacts::setValue(_hygrometerIdFact, hygrometer.id);
}
