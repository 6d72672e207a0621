#pragma once

#include "TavMAVLink.h"

#include <QList>
#include <QObject>

class FirmwarePlugin;

// Hands out the plugins of one autopilot family. Each family keeps one
// static factory, which registers itself before main runs; the plugins it
// makes live as long as the program.
class FirmwarePluginFactory : public QObject
{
    Q_OBJECT

public:
    FirmwarePluginFactory();

    // The same plugin object on every request for it; null when the family
    // has no plugin for the autopilot and vehicle type.
    virtual FirmwarePlugin* firmwarePluginForAutopilot(int autopilotType, int vehicleType) = 0;
    // MAV_AUTOPILOT values.
    virtual QList<int> supportedFirmwareClasses() const = 0;
    virtual QList<VehicleClass_t> supportedVehicleClasses() const;
};
