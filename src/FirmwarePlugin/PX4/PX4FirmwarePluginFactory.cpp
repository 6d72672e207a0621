/*
 * Maps the PX4 autopilot type to one shared plugin object and answers null for other autopilots,
 * ignoring the vehicle type. The static instance at the end owns that plugin, so callers must not
 * delete it.
 */
#include "PX4FirmwarePluginFactory.h"

#include "MAVLinkLib.h"
#include "PX4FirmwarePlugin.h"

PX4FirmwarePluginFactory::PX4FirmwarePluginFactory() = default;

PX4FirmwarePluginFactory::~PX4FirmwarePluginFactory() = default;

FirmwarePlugin* PX4FirmwarePluginFactory::firmwarePluginForAutopilot(int autopilotType, int /*vehicleType*/)
{
    if (autopilotType != MAV_AUTOPILOT_PX4) {
        return nullptr;
    }
    if (!_plugin) {
        _plugin = std::make_unique<PX4FirmwarePlugin>();
    }
    return _plugin.get();
}

QList<int> PX4FirmwarePluginFactory::supportedFirmwareClasses() const
{
    return {MAV_AUTOPILOT_PX4};
}

// Registers itself with the factory register before main runs.
static PX4FirmwarePluginFactory px4FirmwarePluginFactory;
