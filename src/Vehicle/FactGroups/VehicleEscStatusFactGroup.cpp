/*
 * Shows the speed, current and voltage of four ESCs from the latest ESC_STATUS message. The facts
 * lie in three parallel arrays, in which the same position means the same ESC, and one loop fills
 * them together with the index that tells which four they are.
 */
#include "VehicleEscStatusFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

namespace {

using Type = FactMetaData::ValueType_t;

} // namespace

// The facts are built in place within the arrays, so each array needs one entry per ESC of a
// message.
VehicleEscStatusFactGroup::VehicleEscStatusFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/EscStatusFactGroup.json"), parent)
    , _indexFact(0, QStringLiteral("index"), Type::Uint8, this)
    , _rpmFacts{{0, QStringLiteral("rpm1"), Type::Float, this},
                {0, QStringLiteral("rpm2"), Type::Float, this},
                {0, QStringLiteral("rpm3"), Type::Float, this},
                {0, QStringLiteral("rpm4"), Type::Float, this}}
    , _currentFacts{{0, QStringLiteral("current1"), Type::Float, this},
                    {0, QStringLiteral("current2"), Type::Float, this},
                    {0, QStringLiteral("current3"), Type::Float, this},
                    {0, QStringLiteral("current4"), Type::Float, this}}
    , _voltageFacts{{0, QStringLiteral("voltage1"), Type::Float, this},
                    {0, QStringLiteral("voltage2"), Type::Float, this},
                    {0, QStringLiteral("voltage3"), Type::Float, this},
                    {0, QStringLiteral("voltage4"), Type::Float, this}}
{
    _addFact(&_indexFact, _indexFact.name());
    // The arrays become plain pointers in this list and lose their length, which is why the inner
    // loop counts by _escsPerMessage.
    for (Fact* facts : {_rpmFacts, _currentFacts, _voltageFacts}) {
        for (int esc = 0; esc < _escsPerMessage; ++esc) {
            _addFact(&facts[esc], facts[esc].name());
        }
    }
}

void VehicleEscStatusFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_ESC_STATUS) {
        return;
    }
    mavlink_esc_status_t escStatus;
    mavlink_msg_esc_status_decode(&message, &escStatus);
    TelemetryFacts::setValue(_indexFact, escStatus.index);
    // Slots are relative to the index: with index 4, slot 0 holds the fifth ESC, and its values
    // replace those of the first.
    for (int esc = 0; esc < _escsPerMessage; ++esc) {
        TelemetryFacts::setValue(_rpmFacts[esc], escStatus.rpm[esc]);
        TelemetryFacts::setValue(_currentFacts[esc], escStatus.current[esc]);
        TelemetryFacts::setValue(_voltageFacts[esc], escStatus.voltage[esc]);
    }
}
