#pragma once

#include "SimulatedMessageHandler.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class SimulatedCommandHandler;
class SimulatedMavlinkEndpoint;

// One flight mode the simulated vehicle describes with AVAILABLE_MODES.
struct SimulatedMode {
    uint32_t customMode = 0;
    uint8_t standardMode = 0; // MAV_STANDARD_MODE
    uint32_t properties = 0;  // MAV_MODE_PROPERTY bits
    QString name;
};

// Sends the message that an accepted MAV_CMD_REQUEST_MESSAGE asks for:
// AUTOPILOT_VERSION, PROTOCOL_VERSION and AVAILABLE_MODES (param2 the
// 1-based mode index), each only once a test has given its content. A
// message without content is acknowledged by the command handler but never
// sent.
class SimulatedMessageRequestHandler : public SimulatedMessageHandler
{
public:
    SimulatedMessageRequestHandler(SimulatedMavlinkEndpoint& endpoint, const SimulatedCommandHandler& commands);

    void setAutopilotVersion(const mavlink_autopilot_version_t& version) { _autopilotVersion = version; }
    void clearAutopilotVersion() { _autopilotVersion.reset(); }
    void setProtocolMaxVersion(uint16_t maxVersion) { _protocolMaxVersion = maxVersion; }
    // An empty list: the vehicle does not know AVAILABLE_MODES.
    void setModes(const QList<SimulatedMode>& modes) { _modes = modes; }
    // The mode count the vehicle claims; -1 reports the list's own size.
    void setReportedModeCount(int count) { _reportedModeCount = count; }
    // While held, the modes asked for are kept back; releasing sends them.
    void holdModes() { _modesHeld = true; }
    void releaseModes();

    void handleMessage(const mavlink_message_t& message) override;

private:
    void _sendRequested(uint32_t msgid, int param2);
    void _sendMode(int modeIndex);

    SimulatedMavlinkEndpoint& _endpoint;
    const SimulatedCommandHandler& _commands;
    std::optional<mavlink_autopilot_version_t> _autopilotVersion;
    std::optional<uint16_t> _protocolMaxVersion;
    QList<SimulatedMode> _modes;
    int _reportedModeCount = -1;
    bool _modesHeld = false;
    QList<mavlink_available_modes_t> _heldModes;
};
