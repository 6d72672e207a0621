#pragma once

#include "FirmwarePluginFactory.h"

#include <memory>

class PX4FirmwarePlugin;

// Hands out the one PX4 plugin, made on the first request.
class PX4FirmwarePluginFactory : public FirmwarePluginFactory {
    Q_OBJECT

public:
    PX4FirmwarePluginFactory();
    ~PX4FirmwarePluginFactory() override;

    FirmwarePlugin* firmwarePluginForAutopilot(int autopilotType, int vehicleType) override;
    QList<int> supportedFirmwareClasses() const override;

private:
    std::unique_ptr<PX4FirmwarePlugin> _plugin;
};
