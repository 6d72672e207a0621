#pragma once

#include "FirmwarePluginFactory.h"

class APMFirmwarePlugin;

// Hands out the ArduPilot plugins, one object per vehicle kind, made on the
// first request for the kind and kept for the rest of the run: vehicles
// hold them until the process ends.
class APMFirmwarePluginFactory : public FirmwarePluginFactory
{
    Q_OBJECT

public:
    APMFirmwarePluginFactory();

    FirmwarePlugin* firmwarePluginForAutopilot(int autopilotType, int vehicleType) override;
    QList<int> supportedFirmwareClasses() const override;

private:
    template<typename Plugin>
    static FirmwarePlugin* _pluginOf(APMFirmwarePlugin*& plugin);

    APMFirmwarePlugin* _copterPlugin = nullptr;
    APMFirmwarePlugin* _planePlugin = nullptr;
    APMFirmwarePlugin* _roverPlugin = nullptr;
    APMFirmwarePlugin* _subPlugin = nullptr;
};
