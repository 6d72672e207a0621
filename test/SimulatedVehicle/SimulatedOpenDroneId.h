#pragma once

#include "MAVLinkLib.h"

#include <QObject>
#include <QString>
#include <QTimer>

class SimulatedMavlinkEndpoint;

// A Remote ID transmitter reporting through the simulated autopilot: once
// started it sends OPEN_DRONE_ID_ARM_STATUS every second from the chosen
// component, with the status and error text set last, until stopped. The
// Open Drone ID messages the ground station sends are among those the
// vehicle records.
class SimulatedOpenDroneId : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedOpenDroneId(SimulatedMavlinkEndpoint& endpoint, QObject* parent = nullptr);

    // Sends the first report at once.
    void startArmStatus(uint8_t componentId, MAV_ODID_ARM_STATUS status, const QString& error = QString());
    void stopArmStatus();

    static constexpr int armStatusIntervalMs = 1000;

private:
    void _sendArmStatus();

    SimulatedMavlinkEndpoint& _endpoint;
    QTimer _timer;
    uint8_t _componentId = MAV_COMP_ID_AUTOPILOT1;
    mavlink_open_drone_id_arm_status_t _armStatus{};
};
