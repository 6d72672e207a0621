/*
 * Puts each new factory into the process-wide register and offers all vehicle classes unless a
 * family overrides that.
 */
#include "FirmwarePluginFactory.h"

#include "FirmwarePluginFactoryRegister.h"

FirmwarePluginFactory::FirmwarePluginFactory()
{
    FirmwarePluginFactoryRegister::instance()->add(this);
}

QList<VehicleClass_t> FirmwarePluginFactory::supportedVehicleClasses() const
{
    return TavMAVLink::allVehicleClasses();
}
