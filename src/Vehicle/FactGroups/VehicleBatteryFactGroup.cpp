/*
 * Turns battery telemetry from MAVLink messages into facts, one group for each battery id.
 * groupForBatteryId finds or makes the group in an ordered list, and handleMessage then passes a
 * message to the handler of its type, which drops it if it belongs to another battery. The
 * handlers translate each field's own marker for "unknown" into the shared noValue before scaling
 * it to display units. The text of the remaining time is not written by the handlers: it follows
 * the timeRemaining fact through a signal.
 */
#include "VehicleBatteryFactGroup.h"

#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"
#include "Tav.h"
#include "TelemetryFacts.h"

#include <cmath>
#include <cstring>

namespace {

// A double, so that cellSum divides in floating point: 3850 mV gives 3.85 V, where an integer
// division would give 3.
constexpr double millivoltsPerVolt = 1000.0;
// The markers have the types of the message fields they are compared with, and they are compared
// with the raw field, before any scaling.
constexpr int16_t unknownCurrent = -1;
constexpr int32_t unknownConsumed = -1;
constexpr int8_t unknownRemaining = -1;
// Zero stands for an unknown time here, so a reported 0 seconds is shown as unknown, not as an
// empty battery.
constexpr int32_t unknownTimeRemaining = 0;
// HIGH_LATENCY sends the remaining charge unsigned and so cannot use -1; HIGH_LATENCY2 sends it
// signed and shares unknownRemaining.
constexpr uint8_t highLatencyUnknownRemaining = UINT8_MAX;

// Volts of the cells before the first missing one.
template <size_t cellCount>
double cellSum(const uint16_t (&cells)[cellCount])
{
    double sum = 0;
    for (const uint16_t cell : cells) {
        // Adding the marker itself would count 65.535 V for a cell that is not there. With 4200,
        // 4100 and then noCell, the sum stops at 8.3 V.
        if (cell == VehicleBatteryFactGroup::noCell) {
            break;
        }
        sum += cell / millivoltsPerVolt;
    }
    return sum;
}

// The whole battery's voltage; unknown when not even the first cell is known.
double totalVoltage(const mavlink_battery_status_t& batteryStatus)
{
    // The packed record may place the cell arrays unaligned: copy them out.
    uint16_t cells[sizeof(batteryStatus.voltages) / sizeof(uint16_t)];
    // Both sizes come from the message fields, so cellSum deduces the right cell count for each
    // array.
    uint16_t extensionCells[sizeof(batteryStatus.voltages_ext) / sizeof(uint16_t)];
    std::memcpy(cells, batteryStatus.voltages, sizeof(cells));
    std::memcpy(extensionCells, batteryStatus.voltages_ext, sizeof(extensionCells));
    // Without this check a battery with no known cell would sum to 0 V and look empty instead of
    // unknown.
    if (cells[0] == VehicleBatteryFactGroup::noCell) {
        return TelemetryFacts::noValue;
    }
    // Each array stops at its own first missing cell, so a gap in the first one does not keep the
    // extension cells out. Extension cells sent as 0 add nothing.
    return cellSum(cells) + cellSum(extensionCells);
}

} // namespace

VehicleBatteryFactGroup::VehicleBatteryFactGroup(uint8_t batteryId, QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/BatteryFact.json"), parent)
    , _idFact(0, QStringLiteral("id"), FactMetaData::ValueType_t::Uint8, this)
    , _batteryFunctionFact(0, QStringLiteral("batteryFunction"), FactMetaData::ValueType_t::Uint8, this)
    , _batteryTypeFact(0, QStringLiteral("batteryType"), FactMetaData::ValueType_t::Uint8, this)
    , _voltageFact(0, QStringLiteral("voltage"), FactMetaData::ValueType_t::Double, this)
    , _currentFact(0, QStringLiteral("current"), FactMetaData::ValueType_t::Double, this)
    , _mahConsumedFact(0, QStringLiteral("mahConsumed"), FactMetaData::ValueType_t::Double, this)
    , _temperatureFact(0, QStringLiteral("temperature"), FactMetaData::ValueType_t::Double, this)
    , _percentRemainingFact(0, QStringLiteral("percentRemaining"), FactMetaData::ValueType_t::Double, this)
    , _timeRemainingFact(0, QStringLiteral("timeRemaining"), FactMetaData::ValueType_t::Double, this)
    , _timeRemainingStrFact(0, QStringLiteral("timeRemainingStr"), FactMetaData::ValueType_t::String, this)
    , _chargeStateFact(0, QStringLiteral("chargeState"), FactMetaData::ValueType_t::Uint8, this)
    , _instantPowerFact(0, QStringLiteral("instantPower"), FactMetaData::ValueType_t::Double, this)
{
    // Registers each fact under its own name, so the name given in the initialiser list is the one
    // the group knows it by.
    for (Fact* fact : {&_idFact, &_batteryFunctionFact, &_batteryTypeFact, &_voltageFact, &_currentFact,
                       &_mahConsumedFact, &_temperatureFact, &_percentRemainingFact, &_timeRemainingFact,
                       &_timeRemainingStrFact, &_chargeStateFact, &_instantPowerFact}) {
        _addFact(fact, fact->name());
    }
    // Connected first, so that the text shows an unknown time from the start.
    connect(&_timeRemainingFact, &Fact::rawValueChanged, this, &VehicleBatteryFactGroup::_timeRemainingChanged);
    // The fact is the only place the id is kept: _batteryId reads it back for list order and
    // message matching, so it must not change after this.
    _idFact.setRawValue(batteryId);
    // These are small unsigned codes, which have no room for noValue; in MAVLink 0 is the unknown
    // or undefined code of all three.
    for (Fact* fact : {&_batteryFunctionFact, &_batteryTypeFact, &_chargeStateFact}) {
        fact->setRawValue(0);
    }
    // timeRemainingStr is left out because setting timeRemaining fills it through the connection
    // above.
    for (Fact* fact : {&_voltageFact, &_currentFact, &_mahConsumedFact, &_temperatureFact, &_percentRemainingFact,
                       &_timeRemainingFact, &_instantPowerFact}) {
        fact->setRawValue(TelemetryFacts::noValue);
    }
}

// Walks the list up to the first id that is not smaller. With ids 0, 2 and 5, a request for 3
// stops at index 2 and the new group goes between 2 and 5. For an empty list, or an id above all
// others, the index ends at the count and the group is appended.
VehicleBatteryFactGroup* VehicleBatteryFactGroup::groupForBatteryId(QmlObjectListModel* batteries, uint8_t batteryId,
                                                                    const AddToVehicle& addToVehicle)
{
    int index = 0;
    for (; index < batteries->count(); ++index) {
        VehicleBatteryFactGroup* group = batteries->value<VehicleBatteryFactGroup>(index);
        if (group->_batteryId() == batteryId) {
            return group;
        }
        // The ascending order means no later entry can match, and this index is where the new
        // group belongs.
        if (group->_batteryId() > batteryId) {
            break;
        }
    }
    auto* group = new VehicleBatteryFactGroup(batteryId, batteries);
    batteries->insert(index, group);
    // Called after the insertion, so the callback already finds the group in the list.
    addToVehicle(group, QStringLiteral("battery%1").arg(batteryId));
    return group;
}

uint8_t VehicleBatteryFactGroup::_batteryId() const
{
    // Narrowing loses nothing, since the constructor stored a uint8_t.
    return static_cast<uint8_t>(_idFact.rawValue().toUInt());
}

// Only picks the handler by message type; each handler checks for itself whether the message
// concerns this battery.
void VehicleBatteryFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_BATTERY_STATUS:
        _handleBatteryStatus(message);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY:
        _handleHighLatency(message);
        break;
    case MAVLINK_MSG_ID_HIGH_LATENCY2:
        _handleHighLatency2(message);
        break;
    default:
        break;
    }
}

void VehicleBatteryFactGroup::_handleBatteryStatus(const mavlink_message_t& message)
{
    mavlink_battery_status_t batteryStatus;
    mavlink_msg_battery_status_decode(&message, &batteryStatus);
    // Another battery's status must not touch these facts, nor mark this group as available.
    if (batteryStatus.id != _batteryId()) {
        return;
    }
    // Computed once, since both the voltage and the power need it.
    const double voltage = totalVoltage(batteryStatus);
    TelemetryFacts::setValue(_batteryFunctionFact, batteryStatus.battery_function);
    TelemetryFacts::setValue(_batteryTypeFact, batteryStatus.type);
    TelemetryFacts::setValue(_temperatureFact, TelemetryFacts::valueOrNoValue(batteryStatus.temperature,
                                                                              TelemetryFacts::unknownTemperature) /
                                                   TelemetryFacts::centiUnitsPerUnit);
    TelemetryFacts::setValue(_voltageFact, voltage);
    // The marker is replaced before the division, as -1 divided first would pass for a real
    // current of -0.01 A. A raw 1250 becomes 12.5 A.
    TelemetryFacts::setValue(_currentFact,
                             TelemetryFacts::valueOrNoValue(batteryStatus.current_battery, unknownCurrent) /
                                 TelemetryFacts::centiUnitsPerUnit);
    TelemetryFacts::setValue(_mahConsumedFact,
                             TelemetryFacts::valueOrNoValue(batteryStatus.current_consumed, unknownConsumed));
    TelemetryFacts::setValue(_percentRemainingFact,
                             TelemetryFacts::valueOrNoValue(batteryStatus.battery_remaining, unknownRemaining));
    TelemetryFacts::setValue(_timeRemainingFact,
                             TelemetryFacts::valueOrNoValue(batteryStatus.time_remaining, unknownTimeRemaining));
    TelemetryFacts::setValue(_chargeStateFact, batteryStatus.charge_state);
    // Reads back the current stored above, so it must come after that step. 12.5 A at 16 V gives
    // 200 W; an unknown current or voltage makes the power unknown too.
    TelemetryFacts::setValue(_instantPowerFact, _currentFact.rawValue().toDouble() * voltage);
    _setTelemetryAvailable(true);
}

// Updates the remaining charge alone; the other facts keep what the last BATTERY_STATUS gave them.
void VehicleBatteryFactGroup::_handleHighLatency(const mavlink_message_t& message)
{
    if (_batteryId() != highLatencyBatteryId) {
        return;
    }
    mavlink_high_latency_t highLatency;
    mavlink_msg_high_latency_decode(&message, &highLatency);
    TelemetryFacts::setValue(
        _percentRemainingFact,
        TelemetryFacts::valueOrNoValue(highLatency.battery_remaining, highLatencyUnknownRemaining));
    _setTelemetryAvailable(true);
}

// Like _handleHighLatency, but with the signed field and its -1 marker.
void VehicleBatteryFactGroup::_handleHighLatency2(const mavlink_message_t& message)
{
    if (_batteryId() != highLatencyBatteryId) {
        return;
    }
    mavlink_high_latency2_t highLatency2;
    mavlink_msg_high_latency2_decode(&message, &highLatency2);
    TelemetryFacts::setValue(_percentRemainingFact,
                             TelemetryFacts::valueOrNoValue(highLatency2.battery, unknownRemaining));
    _setTelemetryAvailable(true);
}

void VehicleBatteryFactGroup::_timeRemainingChanged(const QVariant& value)
{
    const double seconds = value.toDouble();
    // An unknown time arrives as NaN and has to be caught before the cast below, because
    // converting NaN to int is undefined.
    if (std::isnan(seconds)) {
        _timeRemainingStrFact.setRawValue(QStringLiteral("--:--:--"));
        return;
    }
    // Drops fractions of a second. 3725 seconds become 01H:02M:05S. Hours are not wrapped into
    // days, so 360000 seconds give 100H:00M:00S.
    const int wholeSeconds = static_cast<int>(seconds);
    _timeRemainingStrFact.setRawValue(QString::asprintf("%02dH:%02dM:%02dS", wholeSeconds / Tav::secondsPerHour,
                                                        (wholeSeconds % Tav::secondsPerHour) / Tav::secondsPerMinute,
                                                        wholeSeconds % Tav::secondsPerMinute));
}
