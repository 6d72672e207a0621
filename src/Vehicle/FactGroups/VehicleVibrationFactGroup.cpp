/*
 * Turns each MAVLink VIBRATION message into values of the group's facts. The constructor registers
 * every fact with the base class under its own name, and handleMessage() then decodes the message
 * and writes all six in one go.
 */
#include "VehicleVibrationFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

VehicleVibrationFactGroup::VehicleVibrationFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/VibrationFact.json"), parent)
    , _xAxisFact(0, QStringLiteral("xAxis"), FactMetaData::ValueType_t::Double, this)
    , _yAxisFact(0, QStringLiteral("yAxis"), FactMetaData::ValueType_t::Double, this)
    , _zAxisFact(0, QStringLiteral("zAxis"), FactMetaData::ValueType_t::Double, this)
    , _clipCount1Fact(0, QStringLiteral("clipCount1"), FactMetaData::ValueType_t::Uint32, this)
    , _clipCount2Fact(0, QStringLiteral("clipCount2"), FactMetaData::ValueType_t::Uint32, this)
    , _clipCount3Fact(0, QStringLiteral("clipCount3"), FactMetaData::ValueType_t::Uint32, this)
{
    // The fact's own name serves as its key, so a name is written once, in the initialiser list
    // above.
    for (Fact* fact : {&_xAxisFact, &_yAxisFact, &_zAxisFact, &_clipCount1Fact, &_clipCount2Fact, &_clipCount3Fact}) {
        _addFact(fact, fact->name());
    }
    // Only the three levels start out as "no value"; the unsigned clipping counters begin at 0.
    for (Fact* fact : {&_xAxisFact, &_yAxisFact, &_zAxisFact}) {
        fact->setRawValue(TelemetryFacts::noValue);
    }
}

// The message's sensor id is not read: every accelerometer writes the same facts.
void VehicleVibrationFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    // Other messages return here, before the group is marked available, so it becomes available
    // with the first VIBRATION message.
    if (message.msgid != MAVLINK_MSG_ID_VIBRATION) {
        return;
    }
    mavlink_vibration_t vibration;
    mavlink_msg_vibration_decode(&message, &vibration);
    TelemetryFacts::setValue(_xAxisFact, vibration.vibration_x);
    TelemetryFacts::setValue(_yAxisFact, vibration.vibration_y);
    TelemetryFacts::setValue(_zAxisFact, vibration.vibration_z);
    TelemetryFacts::setValue(_clipCount1Fact, vibration.clipping_0);
    TelemetryFacts::setValue(_clipCount2Fact, vibration.clipping_1);
    TelemetryFacts::setValue(_clipCount3Fact, vibration.clipping_2);
    _setTelemetryAvailable(true);
}
