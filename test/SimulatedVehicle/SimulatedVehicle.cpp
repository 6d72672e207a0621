/*
 * Assembles the simulated autopilot from its telemetry and protocol handlers and ties them to one
 * link. A start function opens a transport, and _start() then hands the identity to the parts,
 * gives the link to the endpoint and starts the heartbeat and the further components. Incoming
 * messages come from the endpoint to _handleMessage(), which records them, emits them and offers
 * them to the handlers in a fixed order. Many of the other methods only forward a test's settings
 * to the part concerned.
 */
#include "SimulatedVehicle.h"
#include "SimulatedCamera.h"
#include "SimulatedCommandHandler.h"
#include "SimulatedComponent.h"
#include "SimulatedComponentMetadataHandler.h"
#include "SimulatedEventHandler.h"
#include "SimulatedFlightControl.h"
#include "SimulatedFtpServer.h"
#include "SimulatedGimbalManager.h"
#include "SimulatedLogHandler.h"
#include "SimulatedLogStreamer.h"
#include "SimulatedMavlinkEndpoint.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedOpenDroneId.h"
#include "SimulatedParameterHandler.h"
#include "SimulatedPtyLink.h"
#include "SimulatedRtcmHandler.h"
#include "SimulatedShell.h"
#include "SimulatedTcpLink.h"
#include "SimulatedTelemetry.h"
#include "SimulatedTerrain.h"
#include "SimulatedUdpLink.h"

namespace {

// The vehicle types ArduCopter flies.
bool isCopter(MAV_TYPE vehicleType)
{
    switch (vehicleType) {
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_COAXIAL:
    case MAV_TYPE_HELICOPTER:
    case MAV_TYPE_HEXAROTOR:
    case MAV_TYPE_OCTOROTOR:
    case MAV_TYPE_TRICOPTER:
    case MAV_TYPE_DECAROTOR:
    case MAV_TYPE_DODECAROTOR:
        return true;
    // A plane or rover running ArduPilot ends up here, so _start() does not switch on the
    // ArduCopter behaviour for it.
    default:
        return false;
    }
}

} // namespace

// Members are built in the order the header declares them, whatever the order written here. That
// order matters: the endpoint comes first because the others take a reference to it, telemetry and
// parameters come before the missions, and the command handler before those that build on it. The
// parts given this as parent are deleted by QObject, the rest by their unique_ptr.
SimulatedVehicle::SimulatedVehicle(QObject* parent)
    : QObject(parent)
    , _endpoint(new SimulatedMavlinkEndpoint(this))
    , _telemetry(new SimulatedTelemetry(*_endpoint, this))
    , _parameters(new SimulatedParameterHandler(*_endpoint, this))
    , _ftpServer(new SimulatedFtpServer(*_endpoint, this))
    , _missions(new SimulatedMissionHandler(*_endpoint, *_telemetry, *_parameters, this))
    , _logs(new SimulatedLogHandler(*_endpoint, this))
    , _commands(std::make_unique<SimulatedCommandHandler>(*_endpoint))
    , _componentMetadata(std::make_unique<SimulatedComponentMetadataHandler>(*_endpoint, *_commands))
    , _events(std::make_unique<SimulatedEventHandler>(*_endpoint))
    , _messageRequests(std::make_unique<SimulatedMessageRequestHandler>(*_endpoint, *_commands))
    , _flightControl(std::make_unique<SimulatedFlightControl>(*_endpoint, *_commands, *_telemetry))
    , _terrain(std::make_unique<SimulatedTerrain>(*_endpoint))
    , _openDroneId(new SimulatedOpenDroneId(*_endpoint, this))
    , _rtcm(std::make_unique<SimulatedRtcmHandler>())
    , _shell(std::make_unique<SimulatedShell>(*_endpoint))
    , _logStreamer(new SimulatedLogStreamer(*_endpoint, *_commands, this))
{
    // Lets the message type travel through queued connections and be recorded by QSignalSpy, which
    // need it registered at run time.
    qRegisterMetaType<mavlink_message_t>("mavlink_message_t");
    // The order of dispatch, with the command handler ahead of the log streamer, which follows its
    // answers. The pointers do not own anything. A new handler has to be entered here to be given
    // messages.
    _handlers = {_commands.get(), _componentMetadata.get(), _events.get(), _messageRequests.get(),
                 _flightControl.get(), _parameters, _ftpServer, _missions, _logs, _logStreamer, _terrain.get(),
                 _rtcm.get(), _shell.get()};
    connect(_endpoint, &SimulatedMavlinkEndpoint::messageReceived, this, &SimulatedVehicle::_handleMessage);
}

// Defined here because unique_ptr needs the complete handler types to delete them, and the header
// only forward-declares several. These members go before the child objects that QObject deletes,
// so the endpoint still exists while they are destroyed.
SimulatedVehicle::~SimulatedVehicle() = default;

void SimulatedVehicle::setAutopilot(MAV_AUTOPILOT autopilot)
{
    _autopilot = autopilot;
    // The log handler learns the autopilot at once; telemetry, commands, parameters and missions
    // are told in _start(), so a change after the start does not reach them.
    _logs->setArduPilotNumbering(autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA);
}

void SimulatedVehicle::setVehicleType(MAV_TYPE vehicleType)
{
    _vehicleType = vehicleType;
}

void SimulatedVehicle::setIds(uint8_t systemId, uint8_t componentId)
{
    _endpoint->setIds(systemId, componentId);
}

bool SimulatedVehicle::startUdp()
{
    auto link = new SimulatedUdpLink(this);
    if (!link->open(_errorString)) {
        // The member stays null after a failure, so port() does not ask a link that never opened;
        // the reason is left in _errorString and the caller may try again.
        link->deleteLater();
        return false;
    }
    _udpLink = link;
    _start(link);
    return true;
}

bool SimulatedVehicle::startTcpServer()
{
    auto link = new SimulatedTcpLink(this);
    if (!link->open(_errorString)) {
        link->deleteLater();
        return false;
    }
    _tcpLink = link;
    _start(link);
    return true;
}

bool SimulatedVehicle::startPty()
{
    auto link = new SimulatedPtyLink(this);
    if (!link->open(_errorString)) {
        link->deleteLater();
        return false;
    }
    _ptyLink = link;
    _start(link);
    return true;
}

void SimulatedVehicle::_start(SimulatedVehicleLink* link)
{
    // The identity goes out first and the link is set before the telemetry starts, so that the
    // first heartbeat carries the right types and has somewhere to go.
    _telemetry->setIdentity(_autopilot, _vehicleType);
    // Both conditions are needed: a quadrotor under PX4 is no ArduCopter, nor is a fixed wing
    // under ArduPilot.
    _commands->setArduCopter(_autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA && isCopter(_vehicleType));
    _parameters->setAutopilot(_autopilot);
    _missions->setAutopilot(_autopilot);
    _missions->setVehicleType(_vehicleType);
    _endpoint->setLink(link);
    _link = link;
    connect(link, &SimulatedVehicleLink::peerConnected, _telemetry, &SimulatedTelemetry::greetPeer);
    _telemetry->start();
    // Components added before the start have been waiting in the list for a link; those added
    // later are started by addComponent().
    for (SimulatedComponent* component : qAsConst(_components)) {
        component->start(link);
    }
}

SimulatedComponent* SimulatedVehicle::addComponent(uint8_t componentId, MAV_TYPE type)
{
    auto* component = new SimulatedComponent(_endpoint->systemId(), componentId, type, this);
    _components.append(component);
    // A vehicle that already runs starts the component on its link right away; otherwise _start()
    // does so later.
    if (_link != nullptr) {
        component->start(_link);
    }
    return component;
}

SimulatedCamera* SimulatedVehicle::addCamera(uint8_t componentId)
{
    // The component belongs to this vehicle and is in its list; the camera works on it by
    // reference and is not itself recorded here.
    return new SimulatedCamera(*addComponent(componentId, MAV_TYPE_CAMERA));
}

SimulatedGimbalManager* SimulatedVehicle::addGimbalManager(uint8_t componentId, const QList<uint8_t>& deviceIds)
{
    return new SimulatedGimbalManager(*addComponent(componentId, MAV_TYPE_GIMBAL), deviceIds);
}

quint16 SimulatedVehicle::port() const
{
    // UDP takes precedence if both transports were started. Before a start, or with a
    // pseudo-terminal alone, the answer is 0.
    if (_udpLink != nullptr) {
        return _udpLink->port();
    }
    return _tcpLink != nullptr ? _tcpLink->port() : 0;
}

QString SimulatedVehicle::ptyPortName() const
{
    return _ptyLink != nullptr ? _ptyLink->portName() : QString();
}

void SimulatedVehicle::addUdpPeer(const QHostAddress& address, quint16 port)
{
    // Without an open UDP link the peer is dropped, not remembered, so call this after startUdp().
    // Done right after it, the peer still gets the first heartbeat, which waits for the event
    // loop.
    if (_udpLink != nullptr) {
        _udpLink->addPeer(address, port);
    }
}

void SimulatedVehicle::setMavlink1(bool mavlink1)
{
    _endpoint->setMavlink1(mavlink1);
}

void SimulatedVehicle::setSendLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages)
{
    _endpoint->setSendLoss(loss, messages);
}

void SimulatedVehicle::setReceiveLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages)
{
    _endpoint->setReceiveLoss(loss, messages);
}

int SimulatedVehicle::packetsLost() const
{
    return _endpoint->packetsLost();
}

void SimulatedVehicle::setSendDelay(int milliseconds)
{
    _endpoint->setSendDelay(milliseconds);
}

SimulatedVehicleState SimulatedVehicle::state() const
{
    // Returns a copy: to change one field, read the state, alter it and give it back through
    // setState().
    return _telemetry->state();
}

void SimulatedVehicle::setState(const SimulatedVehicleState& state)
{
    // Replaces the whole state, including the position and yaw a running path has reached. Nothing
    // is sent by this; the next heartbeat or stream message shows the change.
    _telemetry->setState(state);
}

void SimulatedVehicle::setHeartbeatInterval(int milliseconds)
{
    _telemetry->setHeartbeatInterval(milliseconds);
}

void SimulatedVehicle::sendHeartbeat()
{
    _telemetry->sendHeartbeat();
}

bool SimulatedVehicle::setTelemetryRate(uint32_t msgid, double hertz)
{
    return _telemetry->setRate(msgid, hertz);
}

void SimulatedVehicle::setPath(const QList<SimulatedPathPoint>& path, int stepMs)
{
    _telemetry->setPath(path, stepMs);
}

void SimulatedVehicle::setCommandResult(uint16_t command, MAV_RESULT result)
{
    _commands->setResult(command, result);
}

void SimulatedVehicle::setCommandUnanswered(uint16_t command, bool unanswered)
{
    _commands->setUnanswered(command, unanswered);
}

void SimulatedVehicle::setMessageRequestResult(uint32_t msgid, MAV_RESULT result)
{
    _commands->setMessageRequestResult(msgid, result);
}

void SimulatedVehicle::setCommandScript(uint16_t command, const SimulatedCommandScript& script)
{
    _commands->setScript(command, script);
}

void SimulatedVehicle::clearCommandScript(uint16_t command)
{
    _commands->clearScript(command);
}

void SimulatedVehicle::releaseCommandScript()
{
    _commands->releaseHold();
}

SimulatedCompassMotorRun* SimulatedVehicle::compassMotorRun() const
{
    return _commands->compassMotorRun();
}

void SimulatedVehicle::setFollowsModeAndArming(bool follows)
{
    _flightControl->setEnabled(follows);
}

void SimulatedVehicle::setAutopilotVersion(const mavlink_autopilot_version_t& version)
{
    _messageRequests->setAutopilotVersion(version);
}

void SimulatedVehicle::clearAutopilotVersion()
{
    _messageRequests->clearAutopilotVersion();
}

void SimulatedVehicle::setProtocolMaxVersion(uint16_t maxVersion)
{
    _messageRequests->setProtocolMaxVersion(maxVersion);
}

void SimulatedVehicle::setAvailableModes(const QList<SimulatedMode>& modes, int reportedCount)
{
    _messageRequests->setModes(modes);
    // Set on every call, so a call without a count passes -1 and takes back a count given earlier.
    // A count of 5 with a list of 3 announces more modes than the list holds.
    _messageRequests->setReportedModeCount(reportedCount);
}

void SimulatedVehicle::holdAvailableModes()
{
    _messageRequests->holdModes();
}

void SimulatedVehicle::releaseAvailableModes()
{
    _messageRequests->releaseModes();
}

void SimulatedVehicle::setParameters(const QList<SimulatedParameter>& parameters)
{
    _parameters->setParameters(parameters);
}

void SimulatedVehicle::addParameter(const SimulatedParameter& parameter)
{
    _parameters->addParameter(parameter);
}

std::optional<double> SimulatedVehicle::parameterValue(const QString& name) const
{
    return _parameters->value(name);
}

QList<mavlink_message_t> SimulatedVehicle::receivedMessages(uint32_t msgid) const
{
    QList<mavlink_message_t> messages;
    // Searches everything recorded since the last clearReceivedMessages(), in order of arrival,
    // and returns copies that a later clear does not affect.
    for (const mavlink_message_t& message : _received) {
        if (message.msgid == msgid) {
            messages.append(message);
        }
    }
    return messages;
}

QList<mavlink_command_long_t> SimulatedVehicle::receivedCommands(uint16_t command) const
{
    QList<mavlink_command_long_t> commands;
    for (const mavlink_message_t& message : _received) {
        // The id is tested first, because the command field can only be read from a COMMAND_LONG.
        // Commands sent as COMMAND_INT are not counted here; receivedMessages() finds them.
        if (message.msgid == MAVLINK_MSG_ID_COMMAND_LONG && mavlink_msg_command_long_get_command(&message) == command) {
            mavlink_command_long_t decoded;
            mavlink_msg_command_long_decode(&message, &decoded);
            commands.append(decoded);
        }
    }
    return commands;
}

void SimulatedVehicle::_sendPayload(uint32_t msgid, const void* payload, size_t size)
{
    // The untyped end of the sendMessage() template, which keeps the endpoint's definition out of
    // the header. The size is that of the whole record passed in.
    _endpoint->sendPayload(msgid, payload, size);
}

void SimulatedVehicle::_handleMessage(const mavlink_message_t& message)
{
    // Recorded before the signal, so a directly connected slot already finds the message in
    // receivedMessages(). The signal in turn comes before the handlers, so such a slot can still
    // change a result or the state that the answer to this very message depends on.
    _received.append(message);
    emit messageReceived(message);
    // No handler can claim a message for itself: all of them see it, and several may act on the
    // same one.
    for (SimulatedMessageHandler* handler : _handlers) {
        handler->handleMessage(message);
    }
}
