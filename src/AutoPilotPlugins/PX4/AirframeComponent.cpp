/*
 * Reports the airframe step as done once SYS_AUTOSTART is not 0, reading the parameter afresh on
 * each call.
 */
#include "AirframeComponent.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Vehicle.h"

AirframeComponent::AirframeComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Airframe"))
{
}

QString AirframeComponent::description() const
{
    return tr("Airframe Setup is used to select the airframe that matches your vehicle. This will in turn set up the "
              "various tuning values for flight parameters.");
}

bool AirframeComponent::setupComplete() const
{
    // An id of 4001 gives true, 0 gives false. The parameter has to exist by now, as its fact is
    // dereferenced at once.
    return _vehicle->parameterManager()
               ->getParameter(ParameterManager::defaultComponentId, QStringLiteral("SYS_AUTOSTART"))
               ->rawValue()
               .toInt() != 0;
}
