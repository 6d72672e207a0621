/*
 * Decides whether the flight mode step is needed and whether it is done. Both answers first ask
 * PX4RadioComponent::joystickOnly(), so a vehicle flown by joystick alone needs no mode switch.
 */
#include "FlightModesComponent.h"

#include "Fact.h"
#include "PX4RadioComponent.h"
#include "ParameterManager.h"
#include "Vehicle.h"

FlightModesComponent::FlightModesComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Flight Modes"))
{
}

QString FlightModesComponent::description() const
{
    return tr("Flight Modes Setup is used to configure the transmitter switches associated with Flight Modes.");
}

bool FlightModesComponent::requiresSetup() const
{
    return !PX4RadioComponent::joystickOnly(_vehicle);
}

bool FlightModesComponent::setupComplete() const
{
    if (PX4RadioComponent::joystickOnly(_vehicle)) {
        return true;
    }
    ParameterManager* parameters = _vehicle->parameterManager();
    const QLatin1String modeChannel(FlightModesComponent::modeChannelParameter);
    // The existence test comes first and guards getParameter(). A channel of 5 gives true; 0 or a
    // missing parameter gives false.
    return parameters->parameterExists(ParameterManager::defaultComponentId, modeChannel) &&
           parameters->getParameter(ParameterManager::defaultComponentId, modeChannel)->rawValue().toInt() != 0;
}

QStringList FlightModesComponent::setupCompleteTriggerList() const
{
    // setupComplete() depends on the mode channel, so that name must stay in this list.
    return {QStringLiteral("RC_MAP_MODE_SW"), QLatin1String(FlightModesComponent::modeChannelParameter)};
}
