/*
 * Collects up to three temperatures from five kinds of message. Each of the three scaled pressure
 * messages feeds the fact of its own number, and both high latency messages feed the first one.
 * The first fact thus has several sources, and whichever message came last decides its value.
 * Messages that match no case leave both the facts and the availability untouched.
 */
#include "VehicleTemperatureFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

namespace {

constexpr double centiDegreesPerDegree = 100.0;

} // namespace

VehicleTemperatureFactGroup::VehicleTemperatureFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/TemperatureFact.json"), parent)
    , _temperature1Fact(0, QStringLiteral("temperature1"), FactMetaData::ValueType_t::Double, this)
    , _temperature2Fact(0, QStringLiteral("temperature2"), FactMetaData::ValueType_t::Double, this)
    , _temperature3Fact(0, QStringLiteral("temperature3"), FactMetaData::ValueType_t::Double, this)
{
    for (Fact* fact : {&_temperature1Fact, &_temperature2Fact, &_temperature3Fact}) {
        _addFact(fact, fact->name());
        fact->setRawValue(TelemetryFacts::noValue);
    }
}

void VehicleTemperatureFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    switch (message.msgid) {
    // Each case needs its own braces, because the decoded records are locals and three of them
    // share the name pressure with different types.
    case MAVLINK_MSG_ID_SCALED_PRESSURE: {
        mavlink_scaled_pressure_t pressure;
        mavlink_msg_scaled_pressure_decode(&message, &pressure);
        // The raw value is an integer in hundredths of a degree. The double divisor keeps the
        // fraction: 2345 gives 23.45 and -50 gives -0.5.
        TelemetryFacts::setValue(_temperature1Fact, pressure.temperature / centiDegreesPerDegree);
        break;
    }
    case MAVLINK_MSG_ID_SCALED_PRESSURE2: {
        mavlink_scaled_pressure2_t pressure;
        mavlink_msg_scaled_pressure2_decode(&message, &pressure);
        TelemetryFacts::setValue(_temperature2Fact, pressure.temperature / centiDegreesPerDegree);
        break;
    }
    case MAVLINK_MSG_ID_SCALED_PRESSURE3: {
        mavlink_scaled_pressure3_t pressure;
        mavlink_msg_scaled_pressure3_decode(&message, &pressure);
        TelemetryFacts::setValue(_temperature3Fact, pressure.temperature / centiDegreesPerDegree);
        break;
    }
    case MAVLINK_MSG_ID_HIGH_LATENCY: {
        mavlink_high_latency_t highLatency;
        mavlink_msg_high_latency_decode(&message, &highLatency);
        // Already in whole degrees, so it must not be divided by 100 as the pressure messages'
        // values are.
        TelemetryFacts::setValue(_temperature1Fact, highLatency.temperature_air);
        break;
    }
    case MAVLINK_MSG_ID_HIGH_LATENCY2: {
        mavlink_high_latency2_t highLatency2;
        mavlink_msg_high_latency2_decode(&message, &highLatency2);
        TelemetryFacts::setValue(_temperature1Fact, highLatency2.temperature_air);
        break;
    }
    default:
        return;
    }
    // Reached by each handled message, so one temperature is enough to mark the group as available
    // while the other facts may still hold noValue.
    _setTelemetryAvailable(true);
}
