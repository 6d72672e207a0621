#pragma once

#include "SimulatedParameter.h"

#include "MAVLinkLib.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class QTimer;
class SimulatedCommandHandler;
class SimulatedMavlinkEndpoint;
class SimulatedMessageHandler;
class SimulatedParameterHandler;
class SimulatedVehicleLink;

// A further component of a simulated vehicle's system (a Wi-Fi bridge, a
// gimbal, a camera) on the vehicle's link: its own heartbeat, parameter
// table and command answers, with sequence numbers of its own, as a real
// component has. It answers only what is addressed to its component id (or
// to all).
class SimulatedComponent : public QObject
{
    Q_OBJECT

public:
    SimulatedComponent(uint8_t systemId, uint8_t componentId, MAV_TYPE type, QObject* parent = nullptr);
    ~SimulatedComponent() override;

    uint8_t componentId() const;
    // Starts the heartbeat on the link the vehicle opened.
    void start(SimulatedVehicleLink* link);

    void setParameters(const QList<SimulatedParameter>& parameters);
    std::optional<double> parameterValue(const QString& name) const;
    void setCommandResult(uint16_t command, MAV_RESULT result);
    SimulatedParameterHandler* parameterHandler() const { return _parameters; }
    SimulatedCommandHandler& commands() const { return *_commands; }
    SimulatedMavlinkEndpoint& endpoint() const { return *_endpoint; }
    // A component that falls silent, and one that comes back.
    void setHeartbeatEnabled(bool enabled);
    void setHeartbeatInterval(int milliseconds);
    bool isHeartbeatEnabled() const;
    // A further protocol of this component, offered each message after the
    // command answers; the caller keeps it.
    void addHandler(SimulatedMessageHandler* handler);

    static constexpr int heartbeatIntervalMs = 1000;

signals:
    void messageReceived(const mavlink_message_t& message);

private slots:
    void _sendHeartbeat();
    // A peer that has just connected hears a heartbeat at once.
    void _greetPeer();
    void _handleMessage(const mavlink_message_t& message);

private:
    MAV_TYPE _type;
    SimulatedMavlinkEndpoint* _endpoint;
    SimulatedParameterHandler* _parameters;
    std::unique_ptr<SimulatedCommandHandler> _commands;
    QTimer* _heartbeatTimer;
    QList<SimulatedMessageHandler*> _handlers;
    bool _heartbeatEnabled = true;
    bool _started = false;
};
