/*
 * Copies the fields of an EFI_STATUS message into facts of the same meaning. The constructor
 * registers the facts and sets them to noValue, and from then on each message overwrites all of
 * them together. Health is the one field whose marker for "unknown" is translated; the others are
 * handed on as they come, without any scaling.
 */
#include "VehicleEFIFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

namespace {

// Compared with the raw health field before it is stored, so that the marker is not shown as a
// health value.
constexpr uint8_t unknownHealth = 127;

using Type = FactMetaData::ValueType_t;

} // namespace

// Health is the only integer fact; the ECU index is a float because the message sends it as one.
VehicleEFIFactGroup::VehicleEFIFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/EFIFact.json"), parent)
    , _healthFact(0, QStringLiteral("health"), Type::Int8, this)
    , _ecuIndexFact(0, QStringLiteral("ecuIndex"), Type::Float, this)
    , _rpmFact(0, QStringLiteral("rpm"), Type::Float, this)
    , _fuelConsumedFact(0, QStringLiteral("fuelConsumed"), Type::Float, this)
    , _fuelFlowFact(0, QStringLiteral("fuelFlow"), Type::Float, this)
    , _engineLoadFact(0, QStringLiteral("engineLoad"), Type::Float, this)
    , _throttlePosFact(0, QStringLiteral("throttlePos"), Type::Float, this)
    , _sparkTimeFact(0, QStringLiteral("sparkTime"), Type::Float, this)
    , _baroPressFact(0, QStringLiteral("baroPress"), Type::Float, this)
    , _intakePressFact(0, QStringLiteral("intakePress"), Type::Float, this)
    , _intakeTempFact(0, QStringLiteral("intakeTemp"), Type::Float, this)
    , _cylinderTempFact(0, QStringLiteral("cylinderTemp"), Type::Float, this)
    , _ignTimeFact(0, QStringLiteral("ignTime"), Type::Float, this)
    , _injTimeFact(0, QStringLiteral("injTime"), Type::Float, this)
    , _exGasTempFact(0, QStringLiteral("exGasTemp"), Type::Float, this)
    , _throttleOutFact(0, QStringLiteral("throttleOut"), Type::Float, this)
    , _ptCompFact(0, QStringLiteral("ptComp"), Type::Float, this)
{
    // The order of registration differs slightly from that of declaration: sparkTime comes before
    // throttlePos, and exGasTemp before injTime.
    for (Fact* fact :
         {&_healthFact, &_ecuIndexFact, &_rpmFact, &_fuelConsumedFact, &_fuelFlowFact, &_engineLoadFact,
          &_sparkTimeFact, &_throttlePosFact, &_baroPressFact, &_intakePressFact, &_intakeTempFact, &_cylinderTempFact,
          &_ignTimeFact, &_exGasTempFact, &_injTimeFact, &_throttleOutFact, &_ptCompFact}) {
        _addFact(fact, fact->name());
        // Done in the same loop as the registration, so a fact added to the list also gets its
        // starting value.
        TelemetryFacts::setValue(*fact, TelemetryFacts::noValue);
    }
}

void VehicleEFIFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    // Other message types must leave before the decoding, which would read their payload as engine
    // data.
    if (message.msgid != MAVLINK_MSG_ID_EFI_STATUS) {
        return;
    }
    mavlink_efi_status_t efi;
    mavlink_msg_efi_status_decode(&message, &efi);
    // A health of 127 becomes noValue; other values, such as 1, pass unchanged.
    TelemetryFacts::setValue(_healthFact, TelemetryFacts::valueOrNoValue(efi.health, unknownHealth));
    TelemetryFacts::setValue(_ecuIndexFact, efi.ecu_index);
    TelemetryFacts::setValue(_rpmFact, efi.rpm);
    TelemetryFacts::setValue(_fuelConsumedFact, efi.fuel_consumed);
    TelemetryFacts::setValue(_fuelFlowFact, efi.fuel_flow);
    TelemetryFacts::setValue(_engineLoadFact, efi.engine_load);
    // The position of the throttle; the output sent to it is stored separately in throttleOut
    // below.
    TelemetryFacts::setValue(_throttlePosFact, efi.throttle_position);
    // The dwell time of the spark, not its timing, which goes to ignTime.
    TelemetryFacts::setValue(_sparkTimeFact, efi.spark_dwell_time);
    TelemetryFacts::setValue(_baroPressFact, efi.barometric_pressure);
    TelemetryFacts::setValue(_intakePressFact, efi.intake_manifold_pressure);
    TelemetryFacts::setValue(_intakeTempFact, efi.intake_manifold_temperature);
    TelemetryFacts::setValue(_cylinderTempFact, efi.cylinder_head_temperature);
    TelemetryFacts::setValue(_ignTimeFact, efi.ignition_timing);
    TelemetryFacts::setValue(_injTimeFact, efi.injection_time);
    TelemetryFacts::setValue(_exGasTempFact, efi.exhaust_gas_temperature);
    TelemetryFacts::setValue(_throttleOutFact, efi.throttle_out);
    TelemetryFacts::setValue(_ptCompFact, efi.pt_compensation);
}
