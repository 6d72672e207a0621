/*
 * Supplies an empty component list and no prerequisites.
 */
#include "GenericAutoPilotPlugin.h"

GenericAutoPilotPlugin::GenericAutoPilotPlugin(Vehicle* vehicle, QObject* parent)
    : AutoPilotPlugin(vehicle, parent)
{
}

const QVariantList& GenericAutoPilotPlugin::vehicleComponents()
{
    // Static because the caller gets a reference, which must outlive the call.
    static const QVariantList noComponents;
    return noComponents;
}

QString GenericAutoPilotPlugin::prerequisiteSetup(VehicleComponent* /*component*/) const
{
    return QString();
}
