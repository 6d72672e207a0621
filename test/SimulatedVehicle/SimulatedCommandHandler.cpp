#include "SimulatedCommandHandler.h"
#include "SimulatedMavlinkEndpoint.h"

SimulatedCommandHandler::SimulatedCommandHandler(SimulatedMavlinkEndpoint& endpoint)
    : _endpoint(endpoint)
{
}

void SimulatedCommandHandler::setResult(uint16_t command, MAV_RESULT result)
{
    _results.insert(command, result);
}

void SimulatedCommandHandler::setUnanswered(uint16_t command, bool unanswered)
{
    if (unanswered) {
        _unanswered.insert(command);
    } else {
        _unanswered.remove(command);
    }
}

void SimulatedCommandHandler::setScript(uint16_t command, const SimulatedCommandScript& script)
{
    _scripts.insert(command, script);
}

void SimulatedCommandHandler::clearScript(uint16_t command)
{
    _scripts.remove(command);
}

MAV_RESULT SimulatedCommandHandler::resultFor(uint16_t command) const
{
    if (_unanswered.contains(command)) {
        return MAV_RESULT_ENUM_END;
    }
    return _results.value(command, MAV_RESULT_ACCEPTED);
}

bool SimulatedCommandHandler::isAcceptedMessageRequest(const mavlink_message_t& message,
                                                       mavlink_command_long_t& command) const
{
    if (message.msgid != MAVLINK_MSG_ID_COMMAND_LONG) {
        return false;
    }
    mavlink_msg_command_long_decode(&message, &command);
    return command.command == MAV_CMD_REQUEST_MESSAGE &&
           _endpoint.isForUs(command.target_system, command.target_component) &&
           resultFor(MAV_CMD_REQUEST_MESSAGE) == MAV_RESULT_ACCEPTED &&
           !_isRefusedMessageRequest(command.command, command.param1);
}

void SimulatedCommandHandler::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid == MAVLINK_MSG_ID_COMMAND_LONG) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (_endpoint.isForUs(command.target_system, command.target_component)) {
            _answer(message, command.command, command.param1);
        }
    } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_INT) {
        mavlink_command_int_t command;
        mavlink_msg_command_int_decode(&message, &command);
        if (_endpoint.isForUs(command.target_system, command.target_component)) {
            _answer(message, command.command, command.param1);
        }
    } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK && _nextStep < _runningSteps.size() &&
               _runningSteps.at(_nextStep).kind == SimulatedCommandScript::Step::Kind::AwaitGroundStationAck) {
        ++_nextStep;
        _continueScript();
    }
}

bool SimulatedCommandHandler::_isRefusedMessageRequest(uint16_t command, float param1) const
{
    return command == MAV_CMD_REQUEST_MESSAGE && param1 >= 0.0f &&
           _refusedMessages.contains(static_cast<uint32_t>(param1));
}

void SimulatedCommandHandler::_answer(const mavlink_message_t& message, uint16_t command, float param1)
{
    const auto script = _scripts.constFind(command);
    if (script != _scripts.constEnd()) {
        _runningSteps = script->steps();
        _nextStep = 0;
        _runningCommand = command;
        _runningTargetSystem = message.sysid;
        _runningTargetComponent = message.compid;
        _continueScript();
        return;
    }
    const MAV_RESULT result = resultFor(command);
    if (result == MAV_RESULT_ENUM_END) {
        return;
    }
    _sendAck(command, _isRefusedMessageRequest(command, param1) ? MAV_RESULT_UNSUPPORTED : result, 0, message.sysid,
             message.compid);
}

void SimulatedCommandHandler::_sendAck(uint16_t command, MAV_RESULT result, uint8_t progress, uint8_t targetSystem,
                                       uint8_t targetComponent)
{
    mavlink_command_ack_t ack{};
    ack.command = command;
    ack.result = static_cast<uint8_t>(result);
    ack.progress = progress;
    ack.target_system = targetSystem;
    ack.target_component = targetComponent;
    _endpoint.send(MAVLINK_MSG_ID_COMMAND_ACK, ack);
}

void SimulatedCommandHandler::_continueScript()
{
    using Kind = SimulatedCommandScript::Step::Kind;
    for (; _nextStep < _runningSteps.size(); ++_nextStep) {
        const SimulatedCommandScript::Step& step = _runningSteps.at(_nextStep);
        switch (step.kind) {
        case Kind::AwaitGroundStationAck:
            return;
        case Kind::Ack:
            _sendAck(_runningCommand, step.result, step.progress, _runningTargetSystem, _runningTargetComponent);
            break;
        case Kind::Message:
            _endpoint.sendPayload(step.msgid, step.payload.constData(), size_t(step.payload.size()));
            break;
        }
    }
}
