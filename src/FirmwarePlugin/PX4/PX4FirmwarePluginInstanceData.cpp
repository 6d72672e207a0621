/*
 * Parents this object to its vehicle, which deletes it on destruction.
 */
#include "PX4FirmwarePluginInstanceData.h"

#include "Vehicle.h"

PX4FirmwarePluginInstanceData::PX4FirmwarePluginInstanceData(Vehicle* vehicle)
    : QObject(vehicle)
{
}
