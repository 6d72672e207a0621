/*
 * Finds the plugin, firmware classes and vehicle classes of an autopilot by walking the registered
 * factories, where the first one listing the firmware class wins. When no factory supplies a
 * plugin, a generic one made on demand steps in. The constructor lends these lookups to
 * CompInfoParam as callbacks bound to this object, and the destructor takes them back. The
 * firmware classes are cached on the first request, so a factory registered later would be missing
 * from that list.
 */
#include "FirmwarePluginManager.h"

#include "CompInfoParam.h"

#include "FirmwarePlugin.h"
#include "FirmwarePluginFactory.h"
#include "FirmwarePluginFactoryRegister.h"
#include "MAVLinkLib.h"

FirmwarePluginManager::FirmwarePluginManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
    // Parameter metadata holders choose their XML file through the plugins.
    CompInfoParam::FirmwarePluginAccess access;
    access.supportedVehicleClasses = [this](int firmwareClass) { return supportedVehicleClasses(firmwareClass); };
    // The result is used without a null check because firmwarePluginForAutopilot falls back to the
    // generic plugin.
    access.internalParameterMetaDataFile = [this](int firmwareType, int vehicleClass, Vehicle* vehicle) {
        return firmwarePluginForAutopilot(firmwareType, vehicleClass)->_internalParameterMetaDataFile(vehicle);
    };
    access.parameterMetaDataVersionInfo = [this](int firmwareType, int vehicleClass, const QString& metaDataFile,
                                                 int& majorVersion, int& minorVersion) {
        firmwarePluginForAutopilot(firmwareType, vehicleClass)
            ->getParameterMetaDataVersionInfo(metaDataFile, majorVersion, minorVersion);
    };
    CompInfoParam::setFirmwarePluginAccess(access);
}

FirmwarePluginManager::~FirmwarePluginManager()
{
    // The callbacks capture this, so leaving them in place would let CompInfoParam call into a
    // destroyed manager.
    CompInfoParam::setFirmwarePluginAccess({});
}

QList<int> FirmwarePluginManager::supportedFirmwareClasses()
{
    // Empty stands for "not filled yet". That works because the generic class is appended even
    // when no factory is registered.
    if (_firmwareClassCache.isEmpty()) {
        for (const FirmwarePluginFactory* factory : FirmwarePluginFactoryRegister::instance()->factories()) {
            _firmwareClassCache.append(factory->supportedFirmwareClasses());
        }
        _firmwareClassCache.append(MAV_AUTOPILOT_GENERIC);
    }
    return _firmwareClassCache;
}

QList<VehicleClass_t> FirmwarePluginManager::supportedVehicleClasses(int firmwareClass)
{
    // Factories are asked first, so a family that claimed the generic autopilot would override the
    // answer below.
    if (const FirmwarePluginFactory* factory = _findPluginFactory(firmwareClass)) {
        return factory->supportedVehicleClasses();
    }
    if (firmwareClass == MAV_AUTOPILOT_GENERIC) {
        QList<VehicleClass_t> vehicleClasses = TavMAVLink::allVehicleClasses();
        vehicleClasses.removeAll(TavMAVLink::VehicleClassGeneric);
        return vehicleClasses;
    }
    qCWarning(FirmwarePluginLog) << "Request for unknown firmware plugin factory" << firmwareClass;
    return QList<VehicleClass_t>();
}

FirmwarePlugin* FirmwarePluginManager::firmwarePluginForAutopilot(int autopilotType, int vehicleType)
{
    // The families' firmware classes are their MAV_AUTOPILOT values.
    if (FirmwarePluginFactory* factory = _findPluginFactory(autopilotType)) {
        // A family may claim the autopilot and still have no plugin for this vehicle type; the
        // null then leads on to the generic plugin.
        if (FirmwarePlugin* plugin = factory->firmwarePluginForAutopilot(autopilotType, vehicleType)) {
            return plugin;
        }
    }
    if (!_genericPlugin) {
        // Owned by the manager, so unlike the plugins of the factories it dies with the manager.
        _genericPlugin = std::make_unique<FirmwarePlugin>();
    }
    return _genericPlugin.get();
}

FirmwarePluginFactory* FirmwarePluginManager::_findPluginFactory(int firmwareClass) const
{
    for (FirmwarePluginFactory* factory : FirmwarePluginFactoryRegister::instance()->factories()) {
        if (factory->supportedFirmwareClasses().contains(firmwareClass)) {
            return factory;
        }
    }
    return nullptr;
}
