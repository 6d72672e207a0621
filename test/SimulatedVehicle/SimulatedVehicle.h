#pragma once

#include "SimulatedMessageRequestHandler.h"
#include "SimulatedPacketLoss.h"
#include "SimulatedParameter.h"
#include "SimulatedVehicleState.h"

#include "MAVLinkLib.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class SimulatedCamera;
class SimulatedCommandHandler;
class SimulatedCommandScript;
class SimulatedCompassMotorRun;
class SimulatedComponent;
class SimulatedComponentMetadataHandler;
class SimulatedEventHandler;
class SimulatedFlightControl;
class SimulatedFtpServer;
class SimulatedGimbalManager;
class SimulatedLogHandler;
class SimulatedLogStreamer;
class SimulatedMavlinkEndpoint;
class SimulatedMessageHandler;
class SimulatedMissionHandler;
class SimulatedOpenDroneId;
class SimulatedParameterHandler;
class SimulatedPtyLink;
class SimulatedRtcmHandler;
class SimulatedShell;
class SimulatedTcpLink;
class SimulatedTelemetry;
class SimulatedTerrain;
class SimulatedUdpLink;
class SimulatedVehicleLink;

// A small autopilot that speaks real MAVLink to the code under test, over
// UDP or TCP on 127.0.0.1 or over a pseudo-terminal. It lives on the thread
// that creates it and works from that thread's event loop.
//
// Identity (autopilot, vehicle type, ids) is set before one of the start
// functions; everything else may change at any time. It sends a heartbeat
// as soon as the event loop runs after the start, then every second, telemetry at the rates set, answers
// commands, the parameter, mission, events and log-download protocols and MAVLink FTP, rebuilds the RTCM corrections
// sent to it, and records every message it receives.
class SimulatedVehicle : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedVehicle(QObject* parent = nullptr);
    ~SimulatedVehicle() override;

    void setAutopilot(MAV_AUTOPILOT autopilot);
    MAV_AUTOPILOT autopilot() const { return _autopilot; }
    void setVehicleType(MAV_TYPE vehicleType);
    void setIds(uint8_t systemId, uint8_t componentId);

    // Each start function answers false, with errorString(), when the
    // transport cannot be opened.
    bool startUdp();
    bool startTcpServer();
    bool startPty();
    QString errorString() const { return _errorString; }
    // The UDP or TCP port on 127.0.0.1.
    quint16 port() const;
    // The device path of the pseudo-terminal for the ground station's serial link.
    QString ptyPortName() const;
    // A UDP peer that gets every packet even before it has sent one.
    void addUdpPeer(const QHostAddress& address, quint16 port);

    // MAVLink 1 framing for everything sent (ids above 255 still go as MAVLink 2).
    void setMavlink1(bool mavlink1);
    // Losses drawn on the packets of the named messages alone fall on the
    // same packets of a protocol on every run, however many heartbeats and
    // telemetry packets the link carries meanwhile; none named draws on all.
    void setSendLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages = {});
    void setReceiveLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages = {});
    // Packets lost so far, both ways.
    int packetsLost() const;
    void setSendDelay(int milliseconds);

    SimulatedVehicleState state() const;
    void setState(const SimulatedVehicleState& state);
    // 0 stops the heartbeat.
    void setHeartbeatInterval(int milliseconds);
    // One heartbeat now, besides the periodic ones: a test that changed the
    // state need not wait for the next beat to have it told.
    void sendHeartbeat();
    // ATTITUDE, GLOBAL_POSITION_INT, SYS_STATUS, GPS_RAW_INT, VFR_HUD,
    // HOME_POSITION, BATTERY_STATUS, WIND or RC_CHANNELS at the rate (0 stops it);
    // answers false for any other message.
    bool setTelemetryRate(uint32_t msgid, double hertz);
    // The position moves to the next point of the path every stepMs.
    void setPath(const QList<SimulatedPathPoint>& path, int stepMs);

    void setCommandResult(uint16_t command, MAV_RESULT result);
    void setCommandUnanswered(uint16_t command, bool unanswered);
    // MAV_CMD_REQUEST_MESSAGE for this message gets the result, as from an
    // autopilot that refuses a message it does not support.
    void setMessageRequestResult(uint32_t msgid, MAV_RESULT result);
    // The command is answered by the script from now on, until cleared;
    // clearing also ends a routine of its script that still runs, and drops
    // the commands that waited behind it.
    void setCommandScript(uint16_t command, const SimulatedCommandScript& script);
    void clearCommandScript(uint16_t command);
    // The running script goes on past the hold step it waits in.
    void releaseCommandScript();
    // On by default: accepted mode and arming requests change the state.
    void setFollowsModeAndArming(bool follows);
    // ArduCopter's compass-motor run (an ArduPilot multirotor only): the
    // throttle it sees, its end by the vehicle itself, its pace.
    SimulatedCompassMotorRun* compassMotorRun() const;

    // What MAV_CMD_REQUEST_MESSAGE gets: identity, protocol version and the
    // flight modes. Until given here, the request is acknowledged but the
    // message never sent.
    void setAutopilotVersion(const mavlink_autopilot_version_t& version);
    // From now on AUTOPILOT_VERSION requests go unanswered again.
    void clearAutopilotVersion();
    void setProtocolMaxVersion(uint16_t maxVersion);
    // reportedCount -1 reports the list's own size.
    void setAvailableModes(const QList<SimulatedMode>& modes, int reportedCount = -1);
    // Keeps the modes asked for back until released: an answer that comes
    // after the ground station stopped waiting, however slow the machine.
    void holdAvailableModes();
    // Sends the modes kept back; later requests are answered at once.
    void releaseAvailableModes();

    void setParameters(const QList<SimulatedParameter>& parameters);
    // Announces the new parameter as ArduPilot and PX4 do when one appears.
    void addParameter(const SimulatedParameter& parameter);
    std::optional<double> parameterValue(const QString& name) const;

    // The parameter protocol's faults and the hash it announces.
    SimulatedParameterHandler* parameterHandler() const { return _parameters; }
    // MAVLink FTP: its files, the component it answers for and its faults.
    SimulatedFtpServer* ftpServer() const { return _ftpServer; }
    // The mission protocol: the plan lists, the current item and the faults.
    SimulatedMissionHandler* missionHandler() const { return _missions; }
    // Where the vehicle says its general component metadata lies.
    SimulatedComponentMetadataHandler* componentMetadata() const { return _componentMetadata.get(); }
    // The events it sends, keeps and sends again on request.
    SimulatedEventHandler* events() const { return _events.get(); }
    // The logs on its storage for the log-download protocol, and its faults.
    SimulatedLogHandler* logHandler() const { return _logs; }
    // The ULog it streams on MAV_CMD_LOGGING_START, and the acks it got.
    SimulatedLogStreamer* logStreamer() const { return _logStreamer; }
    // Its terrain requests and reports, and the heights it was sent.
    SimulatedTerrain* terrain() const { return _terrain.get(); }
    // Its Remote ID transmitter's arm status reports.
    SimulatedOpenDroneId* openDroneId() const { return _openDroneId; }

    // A further component of this system on the same link, with its own
    // heartbeat, parameters and command answers; the system id is the
    // vehicle's at this call. Owned by the vehicle.
    SimulatedComponent* addComponent(uint8_t componentId, MAV_TYPE type);
    // A MAVLink camera as such a component (ids 100 to 105), with a
    // MAV_TYPE_CAMERA heartbeat.
    SimulatedCamera* addCamera(uint8_t componentId);
    // A gimbal manager as such a component (usually 154, MAV_COMP_ID_GIMBAL),
    // with a MAV_TYPE_GIMBAL heartbeat, for the gimbal devices of these ids.
    SimulatedGimbalManager* addGimbalManager(uint8_t componentId, const QList<uint8_t>& deviceIds);
    // The RTCM3 corrections rebuilt from GPS_RTCM_DATA.
    SimulatedRtcmHandler* rtcm() const { return _rtcm.get(); }
    // The shell on SERIAL_CONTROL and its scripted answers.
    SimulatedShell* shell() const { return _shell.get(); }

    // Sends any message record, for what the built-in protocols do not cover.
    template<typename Payload>
    void sendMessage(uint32_t msgid, const Payload& payload)
    {
        _sendPayload(msgid, &payload, sizeof(Payload));
    }

    QList<mavlink_message_t> receivedMessages() const { return _received; }
    QList<mavlink_message_t> receivedMessages(uint32_t msgid) const;
    // The COMMAND_LONGs of this command, in order. The station sends other
    // commands of its own at any time (message requests, intervals), so a
    // test that counts or indexes commands counts only the one it drives.
    QList<mavlink_command_long_t> receivedCommands(uint16_t command) const;
    void clearReceivedMessages() { _received.clear(); }

signals:
    void messageReceived(const mavlink_message_t& message);

private slots:
    void _handleMessage(const mavlink_message_t& message);

private:
    void _start(SimulatedVehicleLink* link);
    void _sendPayload(uint32_t msgid, const void* payload, size_t size);

    SimulatedMavlinkEndpoint* _endpoint;
    SimulatedTelemetry* _telemetry;
    SimulatedParameterHandler* _parameters;
    SimulatedFtpServer* _ftpServer;
    SimulatedMissionHandler* _missions;
    SimulatedLogHandler* _logs;
    std::unique_ptr<SimulatedCommandHandler> _commands;
    std::unique_ptr<SimulatedComponentMetadataHandler> _componentMetadata;
    std::unique_ptr<SimulatedEventHandler> _events;
    std::unique_ptr<SimulatedMessageRequestHandler> _messageRequests;
    std::unique_ptr<SimulatedFlightControl> _flightControl;
    std::unique_ptr<SimulatedTerrain> _terrain;
    SimulatedOpenDroneId* _openDroneId;
    QList<SimulatedComponent*> _components;
    SimulatedVehicleLink* _link = nullptr;
    std::unique_ptr<SimulatedRtcmHandler> _rtcm;
    std::unique_ptr<SimulatedShell> _shell;
    // After the command handler, whose answers it follows.
    SimulatedLogStreamer* _logStreamer;
    std::vector<SimulatedMessageHandler*> _handlers;
    SimulatedUdpLink* _udpLink = nullptr;
    SimulatedTcpLink* _tcpLink = nullptr;
    SimulatedPtyLink* _ptyLink = nullptr;
    MAV_AUTOPILOT _autopilot = MAV_AUTOPILOT_PX4;
    MAV_TYPE _vehicleType = MAV_TYPE_QUADROTOR;
    QString _errorString;
    QList<mavlink_message_t> _received;
};
