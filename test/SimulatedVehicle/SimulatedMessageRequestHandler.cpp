/*
 * Sends the message a ground station has asked for by command, with the content the test gave
 * beforehand. The command handler decides whether a received message is such a request and
 * accepted; the command's first parameter then selects the message and the second the mode.
 * Answers go out at once, except that modes can be collected while held and sent later in the
 * order they were asked for.
 */
#include "SimulatedMessageRequestHandler.h"
#include "SimulatedCommandHandler.h"
#include "SimulatedMavlinkEndpoint.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t mavlink1Version = 100;

} // namespace

SimulatedMessageRequestHandler::SimulatedMessageRequestHandler(SimulatedMavlinkEndpoint& endpoint,
                                                               const SimulatedCommandHandler& commands)
    : _endpoint(endpoint)
    , _commands(commands)
{
}

void SimulatedMessageRequestHandler::handleMessage(const mavlink_message_t& message)
{
    mavlink_command_long_t command;
    if (!_commands.isAcceptedMessageRequest(message, command)) {
        return;
    }
    // Parameters travel as floats, which hold every 24-bit message id exactly.
    _sendRequested(static_cast<uint32_t>(command.param1), static_cast<int>(command.param2));
}

void SimulatedMessageRequestHandler::_sendRequested(uint32_t msgid, int param2)
{
    switch (msgid) {
    case MAVLINK_MSG_ID_AUTOPILOT_VERSION:
        if (_autopilotVersion) {
            _endpoint.send(MAVLINK_MSG_ID_AUTOPILOT_VERSION, *_autopilotVersion);
        }
        break;
    case MAVLINK_MSG_ID_PROTOCOL_VERSION:
        if (_protocolMaxVersion) {
            mavlink_protocol_version_t version{};
            version.version = *_protocolMaxVersion;
            version.min_version = mavlink1Version;
            version.max_version = *_protocolMaxVersion;
            _endpoint.send(MAVLINK_MSG_ID_PROTOCOL_VERSION, version);
        }
        break;
    case MAVLINK_MSG_ID_AVAILABLE_MODES:
        _sendMode(param2);
        break;
    default:
        break;
    }
}

void SimulatedMessageRequestHandler::_sendMode(int modeIndex)
{
    // Indexes count from 1: with three modes, 1 to 3 read places 0 to 2 of the list, and 0 or 4
    // gets no answer.
    if (modeIndex < 1 || modeIndex > _modes.count()) {
        return;
    }
    const SimulatedMode& mode = _modes.at(modeIndex - 1);
    mavlink_available_modes_t availableModes{};
    availableModes.custom_mode = mode.customMode;
    availableModes.properties = mode.properties;
    availableModes.number_modes =
        static_cast<uint8_t>(_reportedModeCount < 0 ? _modes.count() : _reportedModeCount);
    availableModes.mode_index = static_cast<uint8_t>(modeIndex);
    availableModes.standard_mode = mode.standardMode;
    const QByteArray name = mode.name.toUtf8();
    std::memcpy(availableModes.mode_name, name.constData(),
                std::min(static_cast<size_t>(name.size()), sizeof(availableModes.mode_name)));
    // Held back only when fully built, so a later change of the modes or of the claimed count does
    // not reach it.
    if (_modesHeld) {
        _heldModes.append(availableModes);
        return;
    }
    _endpoint.send(MAVLINK_MSG_ID_AVAILABLE_MODES, availableModes);
}

void SimulatedMessageRequestHandler::releaseModes()
{
    // Cleared before the loop, so a request that arrives during it is sent directly and not
    // appended to the list being walked.
    _modesHeld = false;
    for (const mavlink_available_modes_t& availableModes : qAsConst(_heldModes)) {
        _endpoint.send(MAVLINK_MSG_ID_AVAILABLE_MODES, availableModes);
    }
    _heldModes.clear();
}
