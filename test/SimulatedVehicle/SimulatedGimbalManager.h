#pragma once

#include "SimulatedMessageHandler.h"

#include <QList>
#include <QMap>
#include <QObject>

class QTimer;
class SimulatedComponent;

// A gimbal manager as a further component of the simulated system, for one
// or more gimbal devices it is responsible for. It describes itself when
// asked, streams its status and the devices' attitudes once their intervals
// are set, hands primary control to whoever asks through
// DO_GIMBAL_MANAGER_CONFIGURE and records the pitch/yaw commands. The test
// sets each device's attitude, flags and the station in control (another
// one included). Its heartbeat and command answers are the component's.
class SimulatedGimbalManager : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    struct Device {
        float rollDegrees = 0.0f;
        float pitchDegrees = 0.0f;
        float yawDegrees = 0.0f;
        uint16_t flags = 0;
        uint8_t primaryControlSysid = 0;
        uint8_t primaryControlCompid = 0;
    };
    struct PitchYaw {
        float pitch;
        float yaw;
        uint32_t flags;
        float deviceId;
    };

    SimulatedGimbalManager(SimulatedComponent& component, const QList<uint8_t>& deviceIds);

    SimulatedComponent& component() const { return _component; }

    Device device(uint8_t deviceId) const { return _devices.value(deviceId); }
    void setDevice(uint8_t deviceId, const Device& device);
    // Requests for GIMBAL_MANAGER_INFORMATION are acknowledged but not answered.
    void setInformationWithheld(bool withheld) { _informationWithheld = withheld; }

    // What the manager sends, unasked, at the moment the test chooses.
    void sendInformation(uint8_t deviceId);
    void sendStatus(uint8_t deviceId);
    void sendAttitude(uint8_t deviceId);

    // Every command addressed to the manager so far, answered or not.
    const QList<mavlink_command_long_t>& commands() const { return _commands; }
    const QList<PitchYaw>& pitchYawCommands() const { return _pitchYaw; }

    void handleMessage(const mavlink_message_t& message) override;

signals:
    void commandReceived();

private:
    void _setInterval(float msgidParam, float intervalUs);
    void _configure(const mavlink_command_long_t& command);
    void _sendAll(uint32_t msgid);

    SimulatedComponent& _component;
    QMap<uint8_t, Device> _devices;
    bool _informationWithheld = false;
    QTimer* _statusTimer;
    QTimer* _attitudeTimer;
    QList<mavlink_command_long_t> _commands;
    QList<PitchYaw> _pitchYaw;
};
