#include "PX4AutoPilotPlugin.h"

PX4AutoPilotPlugin::PX4AutoPilotPlugin(Vehicle* vehicle, QObject* parent)
    : AutoPilotPlugin(vehicle, parent)
{
}

const QVariantList& PX4AutoPilotPlugin::vehicleComponents()
{
    return _components;
}

QString PX4AutoPilotPlugin::prerequisiteSetup(VehicleComponent* /*component*/) const
{
    return QString();
}
