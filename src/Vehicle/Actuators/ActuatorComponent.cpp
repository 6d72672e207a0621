/*
 * Offers the actuator setup page for a vehicle whose actuator model can be used, and counts setup
 * as complete while no required function is unset.
 */
#include "ActuatorComponent.h"

#include "Actuators.h"
#include "Vehicle.h"

ActuatorComponent::ActuatorComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, Actuators* actuators,
                                     QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Actuators"))
    , _actuators(actuators)
{
    // setupCompleteTriggerList() names no parameters, so a change in completeness is announced
    // from this signal.
    connect(_actuators, &Actuators::hasUnsetRequiredFunctionsChanged, this, [this] { _triggerUpdated(QVariant()); });
}

VehicleComponent* ActuatorComponent::createFor(Vehicle* vehicle, AutoPilotPlugin* autopilot)
{
    Actuators* actuators = vehicle->actuators();
    if (actuators == nullptr) {
        return nullptr;
    }
    // Runs before the checks below, so that they judge the model after its initialization.
    actuators->init();
    if (!actuators->initialized() || !actuators->showUi()) {
        return nullptr;
    }
    return new ActuatorComponent(vehicle, autopilot, actuators, autopilot);
}

bool ActuatorComponent::setupComplete() const
{
    return !_actuators->hasUnsetRequiredFunctions();
}
