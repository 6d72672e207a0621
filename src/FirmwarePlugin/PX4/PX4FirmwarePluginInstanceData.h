#pragma once

#include <QObject>

class Vehicle;

// What the PX4 plugin keeps for one vehicle; a child of that vehicle.
class PX4FirmwarePluginInstanceData : public QObject {
    Q_OBJECT

public:
    explicit PX4FirmwarePluginInstanceData(Vehicle* vehicle);

    // The too-old-firmware message was shown for this vehicle.
    bool versionWarningShown = false;
};
