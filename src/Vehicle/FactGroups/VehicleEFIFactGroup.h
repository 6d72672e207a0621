/*
 * Declares the group of engine facts, each held as a member and offered to views through a
 * constant property. The property yields the same Fact pointer for the group's whole life, and
 * handleMessage renews the value inside it.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

// The combustion engine's electronic fuel injection state, published as the
// vehicle's "efi". It never reports telemetry as available.
class VehicleEFIFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* health READ health CONSTANT)
    Q_PROPERTY(Fact* ecuIndex READ ecuIndex CONSTANT)
    Q_PROPERTY(Fact* rpm READ rpm CONSTANT)
    Q_PROPERTY(Fact* fuelConsumed READ fuelConsumed CONSTANT)
    Q_PROPERTY(Fact* fuelFlow READ fuelFlow CONSTANT)
    Q_PROPERTY(Fact* engineLoad READ engineLoad CONSTANT)
    Q_PROPERTY(Fact* throttlePos READ throttlePos CONSTANT)
    Q_PROPERTY(Fact* sparkTime READ sparkTime CONSTANT)
    Q_PROPERTY(Fact* baroPress READ baroPress CONSTANT)
    Q_PROPERTY(Fact* intakePress READ intakePress CONSTANT)
    Q_PROPERTY(Fact* intakeTemp READ intakeTemp CONSTANT)
    Q_PROPERTY(Fact* cylinderTemp READ cylinderTemp CONSTANT)
    Q_PROPERTY(Fact* ignTime READ ignTime CONSTANT)
    Q_PROPERTY(Fact* injTime READ injTime CONSTANT)
    Q_PROPERTY(Fact* exGasTemp READ exGasTemp CONSTANT)
    Q_PROPERTY(Fact* throttleOut READ throttleOut CONSTANT)
    Q_PROPERTY(Fact* ptComp READ ptComp CONSTANT)

public:
    // Leaves the group ready to show: the facts are registered and hold noValue until the first
    // message.
    explicit VehicleEFIFactGroup(QObject* parent = nullptr);

    // The pointers lead into this object, so they must not be deleted or kept beyond its life.
    Fact* health() { return &_healthFact; }
    Fact* ecuIndex() { return &_ecuIndexFact; }
    Fact* rpm() { return &_rpmFact; }
    Fact* fuelConsumed() { return &_fuelConsumedFact; }
    Fact* fuelFlow() { return &_fuelFlowFact; }
    Fact* engineLoad() { return &_engineLoadFact; }
    // Filled from the message's throttle_position, unlike throttleOut, which comes from
    // throttle_out.
    Fact* throttlePos() { return &_throttlePosFact; }
    // Filled from spark_dwell_time.
    Fact* sparkTime() { return &_sparkTimeFact; }
    // Barometric pressure; intakePress is the pressure in the intake manifold.
    Fact* baroPress() { return &_baroPressFact; }
    Fact* intakePress() { return &_intakePressFact; }
    Fact* intakeTemp() { return &_intakeTempFact; }
    // Temperature of the cylinder head.
    Fact* cylinderTemp() { return &_cylinderTempFact; }
    // Filled from ignition_timing, whereas injTime comes from injection_time.
    Fact* ignTime() { return &_ignTimeFact; }
    Fact* injTime() { return &_injTimeFact; }
    Fact* exGasTemp() { return &_exGasTempFact; }
    Fact* throttleOut() { return &_throttleOutFact; }
    Fact* ptComp() { return &_ptCompFact; }

    // The message's ignition voltage and fuel pressure are not shown.
    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

private:
    // C++ constructs members in the order of declaration, whatever the initialiser list says, so
    // the two are kept alike.
    Fact _healthFact;
    Fact _ecuIndexFact;
    Fact _rpmFact;
    Fact _fuelConsumedFact;
    Fact _fuelFlowFact;
    Fact _engineLoadFact;
    Fact _throttlePosFact;
    Fact _sparkTimeFact;
    Fact _baroPressFact;
    Fact _intakePressFact;
    Fact _intakeTempFact;
    Fact _cylinderTempFact;
    Fact _ignTimeFact;
    Fact _injTimeFact;
    Fact _exGasTempFact;
    Fact _throttleOutFact;
    Fact _ptCompFact;
};
