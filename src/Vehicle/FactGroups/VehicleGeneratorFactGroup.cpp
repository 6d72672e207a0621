/*
 * Copies each GENERATOR_STATUS message into the generator's facts and expands its status bitmask
 * into a list of ones and zeros. Readings equal to their field's unknown marker are replaced by
 * noValue before they reach a fact. The flags list is handled apart from the facts: _updateFlags()
 * rebuilds it and signals only when the flags differ from the last ones, or when no list exists
 * yet.
 */
#include "VehicleGeneratorFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

namespace {

// Sets the length of the published list, one entry for each bit from 0 to 22. Higher bits still
// show in the status fact but get no entry.
constexpr int flagCount = 23;
// The status bitmask has no marker of its own; 0xFFFF stands for "not known".
constexpr uint64_t unknownStatus = UINT16_MAX;
constexpr uint16_t unknownSpeed = UINT16_MAX;
constexpr uint32_t unknownRuntime = UINT32_MAX;
// The largest value serves as the marker because negative ones are meaningful: they say that
// maintenance is overdue.
constexpr int32_t unknownTimeUntilMaintenance = INT32_MAX;

using Type = FactMetaData::ValueType_t;

} // namespace

VehicleGeneratorFactGroup::VehicleGeneratorFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/GeneratorFact.json"), parent)
    , _statusFact(0, QStringLiteral("status"), Type::Uint64, this)
    , _genSpeedFact(0, QStringLiteral("genSpeed"), Type::Uint16, this)
    , _batteryCurrentFact(0, QStringLiteral("batteryCurrent"), Type::Float, this)
    , _loadCurrentFact(0, QStringLiteral("loadCurrent"), Type::Float, this)
    , _powerGeneratedFact(0, QStringLiteral("powerGenerated"), Type::Float, this)
    , _busVoltageFact(0, QStringLiteral("busVoltage"), Type::Float, this)
    , _batCurrentSetpointFact(0, QStringLiteral("batCurrentSetpoint"), Type::Float, this)
    , _rectifierTempFact(0, QStringLiteral("rectifierTemp"), Type::Int16, this)
    , _genTempFact(0, QStringLiteral("genTemp"), Type::Int16, this)
    , _runtimeFact(0, QStringLiteral("runtime"), Type::Uint32, this)
    , _timeMaintenanceFact(0, QStringLiteral("timeMaintenance"), Type::Int32, this)
{
    // The flags list is left empty here, which _updateFlags() relies on to recognise the first
    // message.
    for (Fact* fact :
         {&_statusFact, &_genSpeedFact, &_batteryCurrentFact, &_loadCurrentFact, &_powerGeneratedFact, &_busVoltageFact,
          &_batCurrentSetpointFact, &_rectifierTempFact, &_genTempFact, &_runtimeFact, &_timeMaintenanceFact}) {
        _addFact(fact, fact->name());
        TelemetryFacts::setValue(*fact, TelemetryFacts::noValue);
    }
}

void VehicleGeneratorFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_GENERATOR_STATUS) {
        return;
    }
    mavlink_generator_status_t generator;
    mavlink_msg_generator_status_decode(&message, &generator);

    // The whole 64-bit value is compared, so 0xFFFF alone counts as unknown, while 0x1FFFF is a
    // known status. The later cast to 32 bits loses no listed flag, since the highest is bit 22.
    const bool statusKnown = generator.status != unknownStatus;
    // Wrapping both branches in QVariant keeps the conditional from bringing the status and
    // noValue to one common arithmetic type.
    TelemetryFacts::setValue(_statusFact,
                             statusKnown ? QVariant::fromValue(generator.status) : QVariant(TelemetryFacts::noValue));
    // Without a known status no flag is known to be set.
    _updateFlags(statusKnown ? static_cast<uint32_t>(generator.status) : 0);
    TelemetryFacts::setValue(_genSpeedFact, TelemetryFacts::valueOrNoValue(generator.generator_speed, unknownSpeed));
    // The float readings pass straight through: MAVLink marks a missing float with NaN, so there
    // is no integer marker to replace.
    TelemetryFacts::setValue(_batteryCurrentFact, generator.battery_current);
    TelemetryFacts::setValue(_loadCurrentFact, generator.load_current);
    TelemetryFacts::setValue(_powerGeneratedFact, generator.power_generated);
    TelemetryFacts::setValue(_busVoltageFact, generator.bus_voltage);
    TelemetryFacts::setValue(_rectifierTempFact, TelemetryFacts::valueOrNoValue(generator.rectifier_temperature,
                                                                                TelemetryFacts::unknownTemperature));
    TelemetryFacts::setValue(_batCurrentSetpointFact, generator.bat_current_setpoint);
    TelemetryFacts::setValue(_genTempFact, TelemetryFacts::valueOrNoValue(generator.generator_temperature,
                                                                          TelemetryFacts::unknownTemperature));
    TelemetryFacts::setValue(_runtimeFact, TelemetryFacts::valueOrNoValue(generator.runtime, unknownRuntime));
    TelemetryFacts::setValue(
        _timeMaintenanceFact,
        TelemetryFacts::valueOrNoValue(generator.time_until_maintenance, unknownTimeUntilMaintenance));
}

// The first message always builds the list, even for flags equal to the
// initial 0.
void VehicleGeneratorFactGroup::_updateFlags(uint32_t flags)
{
    // Testing the flags alone would not do: a first message with flags 0 equals the initial
    // _lastFlags, and the list would stay empty.
    if (!_flagsListGenerator.isEmpty() && flags == _lastFlags) {
        return;
    }
    _lastFlags = flags;
    _flagsListGenerator.clear();
    for (int bit = 0; bit < flagCount; ++bit) {
        // Bit 0 comes first, so flags of 5 give 1, 0, 1 and then twenty zeros.
        _flagsListGenerator.append((flags >> bit) & 1u ? 1 : 0);
    }
    // Emitted after the list is complete, so a slot that reads flagsListGenerator() gets all 23
    // entries. The status fact is already up to date by then, but the readings that follow it in
    // handleMessage() are not.
    emit flagsListGeneratorChanged();
}
