/*
 * Chooses the ArduPilot plugin for a vehicle in two steps. A foreign autopilot type is turned away
 * first, then the vehicle type is reduced to a vehicle class, and the class selects one of four
 * member pointers, which is filled on its first use. Fixed-wing and VTOL vehicles share the plane
 * plugin, so both get the same object.
 */
#include "APMFirmwarePluginFactory.h"

#include "ArduCopterFirmwarePlugin.h"
#include "ArduPlaneFirmwarePlugin.h"
#include "ArduRoverFirmwarePlugin.h"
#include "ArduSubFirmwarePlugin.h"

APMFirmwarePluginFactory::APMFirmwarePluginFactory() = default;

// The pointer comes in by reference so that the new object is stored in the factory's member and
// found again by the next request.
template<typename Plugin>
FirmwarePlugin* APMFirmwarePluginFactory::_pluginOf(APMFirmwarePlugin*& plugin)
{
    if (!plugin) {
        plugin = new Plugin;
    }
    return plugin;
}

FirmwarePlugin* APMFirmwarePluginFactory::firmwarePluginForAutopilot(int autopilotType, int vehicleType)
{
    if (autopilotType != MAV_AUTOPILOT_ARDUPILOTMEGA) {
        return nullptr;
    }
    switch (TavMAVLink::vehicleClass(vehicleType)) {
    case TavMAVLink::VehicleClassFixedWing:
    case TavMAVLink::VehicleClassVTOL:
        return _pluginOf<ArduPlaneFirmwarePlugin>(_planePlugin);
    case TavMAVLink::VehicleClassMultiRotor:
        return _pluginOf<ArduCopterFirmwarePlugin>(_copterPlugin);
    case TavMAVLink::VehicleClassRoverBoat:
        return _pluginOf<ArduRoverFirmwarePlugin>(_roverPlugin);
    case TavMAVLink::VehicleClassSub:
        return _pluginOf<ArduSubFirmwarePlugin>(_subPlugin);
    // Classes without a plugin, the generic one among them, get null, so the caller has to test
    // the result.
    default:
        return nullptr;
    }
}

QList<int> APMFirmwarePluginFactory::supportedFirmwareClasses() const
{
    return {MAV_AUTOPILOT_ARDUPILOTMEGA};
}

// Registers itself with the factory register before main runs.
static APMFirmwarePluginFactory apmFirmwarePluginFactory;
