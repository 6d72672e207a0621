#pragma once

#include <QObject>

// What the ArduPilot plugin keeps for one live vehicle; a child of the
// vehicle, installed as its firmware-plugin instance data. Times are
// milliseconds of the plugin's monotonic clock.
class APMFirmwarePluginInstanceData : public QObject
{
    Q_OBJECT

public:
    explicit APMFirmwarePluginInstanceData(QObject* parent);

    qint64 batteryStatusSeenAtMs = 0;
    qint64 homePositionSeenAtMs = 0;
    // How the vehicle answered the first conclusive MAV_CMD_DO_REPOSITION.
    bool repositionAccepted = false;
    bool repositionRejected = false;
};
