#pragma once

#include "TavMAVLink.h"
#include "TavTool.h"

#include <QList>

#include <memory>

class FirmwarePlugin;
class FirmwarePluginFactory;

// Picks the firmware plugin of a vehicle from the registered factories.
// Plugins are shared by all vehicles of their family: callers keep the
// pointer but never delete it.
class FirmwarePluginManager : public TavTool
{
    Q_OBJECT

public:
    FirmwarePluginManager(TavApplication* app, TavToolbox* toolbox);
    ~FirmwarePluginManager() override;

    // The registered families' MAV_AUTOPILOT values, then generic.
    QList<int> supportedFirmwareClasses();
    QList<VehicleClass_t> supportedVehicleClasses(int firmwareClass);
    // Never null: an autopilot that no family claims gets the generic plugin.
    FirmwarePlugin* firmwarePluginForAutopilot(int autopilotType, int vehicleType);

private:
    FirmwarePluginFactory* _findPluginFactory(int firmwareClass) const;

    std::unique_ptr<FirmwarePlugin> _genericPlugin;
    QList<int> _firmwareClassCache;
};
