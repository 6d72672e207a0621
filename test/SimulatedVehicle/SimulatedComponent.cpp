/*
 * Joins an endpoint, a command handler, a parameter handler and a heartbeat timer into one
 * component. Each message from the endpoint goes first to this class's own signal, then to the
 * command handler, the parameter handler and the added handlers in the order they were added.
 * Heartbeats need both start() and the enabled flag; a choice made before start() is only
 * remembered and applied there.
 */
#include "SimulatedComponent.h"
#include "SimulatedCommandHandler.h"
#include "SimulatedMavlinkEndpoint.h"
#include "SimulatedParameterHandler.h"
#include "SimulatedVehicleLink.h"

#include <QTimer>

// Members are initialised in the order they are declared, so the endpoint exists before the
// parameter and command handlers take a reference to it.
SimulatedComponent::SimulatedComponent(uint8_t systemId, uint8_t componentId, MAV_TYPE type, QObject* parent)
    : QObject(parent)
    , _type(type)
    , _endpoint(new SimulatedMavlinkEndpoint(this))
    , _parameters(new SimulatedParameterHandler(*_endpoint, this))
    , _commands(std::make_unique<SimulatedCommandHandler>(*_endpoint))
    , _heartbeatTimer(new QTimer(this))
{
    _endpoint->setIds(systemId, componentId);
    // No autopilot: values travel byte-wise, as the Wi-Fi bridge sends them.
    _parameters->setAutopilot(MAV_AUTOPILOT_INVALID);
    _heartbeatTimer->setInterval(heartbeatIntervalMs);
    connect(_heartbeatTimer, &QTimer::timeout, this, &SimulatedComponent::_sendHeartbeat);
    connect(_endpoint, &SimulatedMavlinkEndpoint::messageReceived, this, &SimulatedComponent::_handleMessage);
}

// Defined here because the unique_ptr needs the complete command handler type, which the header
// only forward-declares. The command handler is destroyed as a member, before QObject deletes the
// child endpoint it refers to.
SimulatedComponent::~SimulatedComponent() = default;

uint8_t SimulatedComponent::componentId() const
{
    return _endpoint->componentId();
}

void SimulatedComponent::start(SimulatedVehicleLink* link)
{
    _endpoint->setLink(link);
    connect(link, &SimulatedVehicleLink::peerConnected, this, &SimulatedComponent::_greetPeer);
    _started = true;
    // Applies the remembered choice, so a component silenced before its start stays silent.
    setHeartbeatEnabled(_heartbeatEnabled);
}

void SimulatedComponent::setHeartbeatEnabled(bool enabled)
{
    _heartbeatEnabled = enabled;
    if (!_started) {
        return;
    }
    if (!enabled) {
        _heartbeatTimer->stop();
    } else if (!_heartbeatTimer->isActive()) {
        _heartbeatTimer->start();
        // The first heartbeat goes out on the next pass of the event loop instead of a full
        // interval later. Enabling a component whose timer already runs sends nothing extra.
        QTimer::singleShot(0, this, &SimulatedComponent::_sendHeartbeat);
    }
}

void SimulatedComponent::setHeartbeatInterval(int milliseconds)
{
    _heartbeatTimer->setInterval(milliseconds);
}

bool SimulatedComponent::isHeartbeatEnabled() const
{
    return _heartbeatEnabled;
}

void SimulatedComponent::addHandler(SimulatedMessageHandler* handler)
{
    // Only the pointer is kept, so the handler must stay alive as long as messages can arrive.
    _handlers.append(handler);
}

void SimulatedComponent::setParameters(const QList<SimulatedParameter>& parameters)
{
    _parameters->setParameters(parameters);
}

std::optional<double> SimulatedComponent::parameterValue(const QString& name) const
{
    return _parameters->value(name);
}

void SimulatedComponent::setCommandResult(uint16_t command, MAV_RESULT result)
{
    _commands->setResult(command, result);
}

void SimulatedComponent::_greetPeer()
{
    // An active timer means both started and enabled, so a silent component does not greet.
    if (_heartbeatTimer->isActive()) {
        _sendHeartbeat();
    }
}

void SimulatedComponent::_sendHeartbeat()
{
    // A heartbeat already queued when the component fell silent stays unsent.
    if (!_heartbeatEnabled) {
        return;
    }
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = _type;
    heartbeat.autopilot = MAV_AUTOPILOT_INVALID;
    heartbeat.system_status = MAV_STATE_ACTIVE;
    heartbeat.mavlink_version = MAVLINK_VERSION;
    _endpoint->send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);
}

void SimulatedComponent::_handleMessage(const mavlink_message_t& message)
{
    emit messageReceived(message);
    _commands->handleMessage(message);
    _parameters->handleMessage(message);
    // qAsConst keeps the loop from detaching the shared list.
    for (SimulatedMessageHandler* handler : qAsConst(_handlers)) {
        handler->handleMessage(message);
    }
}
