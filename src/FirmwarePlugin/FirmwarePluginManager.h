#pragma once

#include "TavTool.h"

#include <memory>

class FirmwarePlugin;

// Picks the firmware plugin of a vehicle. Plugins are shared by all
// vehicles of their family: callers keep the pointer but never delete it.
class FirmwarePluginManager : public TavTool
{
    Q_OBJECT

public:
    FirmwarePluginManager(TavApplication* app, TavToolbox* toolbox);
    ~FirmwarePluginManager() override;

    // Never null: an autopilot that no family claims gets the generic plugin.
    FirmwarePlugin* firmwarePluginForAutopilot(int firmwareType, int vehicleType);

private:
    std::unique_ptr<FirmwarePlugin> _genericPlugin;
};
