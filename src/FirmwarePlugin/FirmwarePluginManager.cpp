#include "FirmwarePluginManager.h"

#include "FirmwarePlugin.h"

FirmwarePluginManager::FirmwarePluginManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

FirmwarePluginManager::~FirmwarePluginManager() = default;

FirmwarePlugin* FirmwarePluginManager::firmwarePluginForAutopilot(int /*firmwareType*/, int /*vehicleType*/)
{
    // The autopilot families bring their own plugins with their factories.
    if (!_genericPlugin) {
        _genericPlugin = std::make_unique<FirmwarePlugin>();
    }
    return _genericPlugin.get();
}
