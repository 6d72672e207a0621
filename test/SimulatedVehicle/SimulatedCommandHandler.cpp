/*
 * Plays the command side of an autopilot: a command is answered at once with a COMMAND_ACK, starts
 * a script whose steps are sent over time, or is taken by the compass-motor run. _runningSteps and
 * _nextStep hold the script's position, and the step it stands on helps _busy decide whether new
 * commands are handled or queued. The work timer, releaseHold or an acknowledgement from the
 * ground station moves past a waiting step and calls _continueScript. Once the vehicle is no
 * longer busy, _answerWaitingCommands takes up the queue.
 */
#include "SimulatedCommandHandler.h"
#include "SimulatedMavlinkEndpoint.h"

#include "Tav.h"

#include <cstring>
#include <limits>

namespace {

const char* const workNotice = "Initialising ArduPilot";

// The message a MAV_CMD_REQUEST_MESSAGE asks for; an id no message has when
// param 1 holds none.
uint32_t requestedMessage(float param1)
{
    return Tav::checkedIntegral<uint32_t>(param1).value_or(std::numeric_limits<uint32_t>::max());
}

} // namespace

SimulatedCommandHandler::SimulatedCommandHandler(SimulatedMavlinkEndpoint& endpoint)
    : _endpoint(endpoint)
    , _compassMotorRun(endpoint, [this] { _answerWaitingCommands(); })
{
    _workTimer.setSingleShot(true);
    QObject::connect(&_workTimer, &QTimer::timeout, &_workTimer, [this] { _endWork(); });
    QObject::connect(&_workNoticeTimer, &QTimer::timeout, &_workNoticeTimer, [this] { _sendWorkNotice(); });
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

void SimulatedCommandHandler::setMessageRequestResult(uint32_t msgid, MAV_RESULT result)
{
    _messageRequestResults.insert(msgid, result);
}

void SimulatedCommandHandler::setScript(uint16_t command, const SimulatedCommandScript& script)
{
    _scripts.insert(command, script);
}

void SimulatedCommandHandler::clearScript(uint16_t command)
{
    _scripts.remove(command);
    if (_runningCommand != command || !_busy()) {
        return;
    }
    // A work timer left running would later call _endWork and step over a wait of whichever script
    // runs by then.
    _workTimer.stop();
    _workNoticeTimer.stop();
    _runningSteps.clear();
    _nextStep = 0;
    _waitingCommands.clear();
}

void SimulatedCommandHandler::releaseHold()
{
    // Does nothing unless a hold is the current step. The step is passed first, since
    // _continueScript would stop at the same hold again.
    if (_nextStep < _runningSteps.size() &&
        _runningSteps.at(_nextStep).kind == SimulatedCommandScript::Step::Kind::Hold) {
        ++_nextStep;
        _continueScript();
    }
}

MAV_RESULT SimulatedCommandHandler::resultFor(uint16_t command) const
{
    // Going unanswered outranks a set result, which stays stored and counts again once the command
    // is answered.
    if (_unanswered.contains(command)) {
        return MAV_RESULT_ENUM_END;
    }
    return _results.value(command, MAV_RESULT_ACCEPTED);
}

MAV_RESULT SimulatedCommandHandler::_resultFor(uint16_t command, uint32_t requestedMsgid) const
{
    // The command's own result comes first: a message set to accepted still gets MAV_RESULT_DENIED
    // if the command is set to that. Messages without an entry are accepted.
    const MAV_RESULT result = resultFor(command);
    if (command != MAV_CMD_REQUEST_MESSAGE || result != MAV_RESULT_ACCEPTED) {
        return result;
    }
    return _messageRequestResults.value(requestedMsgid, MAV_RESULT_ACCEPTED);
}

bool SimulatedCommandHandler::isAcceptedMessageRequest(const mavlink_message_t& message,
                                                       mavlink_command_long_t& command) const
{
    if (message.msgid != MAVLINK_MSG_ID_COMMAND_LONG) {
        return false;
    }
    // Any COMMAND_LONG overwrites the caller's command, even when the method returns false, so its
    // contents count only after true.
    mavlink_msg_command_long_decode(&message, &command);
    return command.command == MAV_CMD_REQUEST_MESSAGE &&
           _endpoint.isForUs(command.target_system, command.target_component) &&
           _resultFor(MAV_CMD_REQUEST_MESSAGE, requestedMessage(command.param1)) == MAV_RESULT_ACCEPTED;
}

void SimulatedCommandHandler::handleMessage(const mavlink_message_t& message)
{
    const bool command = message.msgid == MAVLINK_MSG_ID_COMMAND_LONG || message.msgid == MAVLINK_MSG_ID_COMMAND_INT;
    // Other messages are handled even while busy. Target ids are checked when a command leaves the
    // queue, so commands for other systems take places too; a 65th waiting command is dropped.
    if (command && _busy()) {
        if (_waitingCommands.size() < _waitingCommandCapacity) {
            _waitingCommands.append(message);
        }
        return;
    }
    _handleCommand(message);
}

void SimulatedCommandHandler::_handleCommand(const mavlink_message_t& message)
{
    if (message.msgid == MAVLINK_MSG_ID_COMMAND_LONG) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (_endpoint.isForUs(command.target_system, command.target_component) && !_runTakes(message, command)) {
            _answer(message, command.command, requestedMessage(command.param1));
        }
    } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK && _compassMotorRun.going()) {
        // The run comes before a waiting script: while it is going, an acknowledgement ends it and
        // does not advance the script. Which command was acknowledged is not read in either case.
        _compassMotorRun.end();
    } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_INT) {
        mavlink_command_int_t command;
        mavlink_msg_command_int_decode(&message, &command);
        if (_endpoint.isForUs(command.target_system, command.target_component)) {
            _answer(message, command.command, requestedMessage(command.param1));
        }
    } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK && _nextStep < _runningSteps.size() &&
               _runningSteps.at(_nextStep).kind == SimulatedCommandScript::Step::Kind::AwaitGroundStationAck) {
        ++_nextStep;
        _continueScript();
    }
}

// ArduCopter is armed during the run: it refuses every calibration start.
bool SimulatedCommandHandler::_runTakes(const mavlink_message_t& message, const mavlink_command_long_t& command)
{
    if (!_arduCopter || command.command != MAV_CMD_PREFLIGHT_CALIBRATION) {
        return false;
    }
    if (_compassMotorRun.going()) {
        _compassMotorRun.refuseStart(message.sysid, message.compid);
        return true;
    }
    constexpr float compassMotor = 1.0f;
    // A script or another result set by the test takes precedence over the run; false sends the
    // command on to _answer.
    if (command.param6 != compassMotor || _scripts.contains(MAV_CMD_PREFLIGHT_CALIBRATION) ||
        resultFor(MAV_CMD_PREFLIGHT_CALIBRATION) != MAV_RESULT_ACCEPTED) {
        return false;
    }
    _compassMotorRun.start(message.sysid, message.compid);
    return true;
}

void SimulatedCommandHandler::_answer(const mavlink_message_t& message, uint16_t command, uint32_t requestedMsgid)
{
    const auto script = _scripts.constFind(command);
    if (script != _scripts.constEnd()) {
        // The run works on its own list of steps, so a later setScript does not change it. The
        // sender is kept because later steps are sent when the message is gone.
        _runningSteps = script->steps();
        _nextStep = 0;
        _runningCommand = command;
        _runningTargetSystem = message.sysid;
        _runningTargetComponent = message.compid;
        _continueScript();
        return;
    }
    const MAV_RESULT result = _resultFor(command, requestedMsgid);
    if (result == MAV_RESULT_ENUM_END) {
        return;
    }
    _sendAck(command, result, 0, message.sysid, message.compid);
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

// Acknowledgement and message steps go out in one pass; a waiting step returns with _nextStep
// still on it, where _busy reads it. For an acknowledgement, 500 ms of work and a second
// acknowledgement, the first call stops at step 1; _endWork moves to 2, and the second pass sends
// the rest and finishes at 3, the size of the list.
void SimulatedCommandHandler::_continueScript()
{
    using Kind = SimulatedCommandScript::Step::Kind;
    for (; _nextStep < _runningSteps.size(); ++_nextStep) {
        const SimulatedCommandScript::Step& step = _runningSteps.at(_nextStep);
        switch (step.kind) {
        case Kind::AwaitGroundStationAck:
            // This wait leaves the vehicle free, so queued commands are answered now. One of them
            // may start a script and replace _runningSteps, so step must not be used afterwards.
            _answerWaitingCommands();
            return;
        case Kind::Work:
            _workTimer.start(step.workMsecs);
            if (step.noticeEveryMsecs > 0) {
                _workNoticeTimer.start(step.noticeEveryMsecs);
            }
            return;
        case Kind::Hold:
            return;
        case Kind::Ack:
            _sendAck(_runningCommand, step.result, step.progress, _runningTargetSystem, _runningTargetComponent);
            break;
        case Kind::Message:
            _endpoint.sendPayload(step.msgid, step.payload.constData(), size_t(step.payload.size()));
            break;
        }
    }
    _answerWaitingCommands();
}

void SimulatedCommandHandler::_endWork()
{
    _workNoticeTimer.stop();
    ++_nextStep;
    _continueScript();
}

void SimulatedCommandHandler::_sendWorkNotice()
{
    mavlink_statustext_t notice{};
    notice.severity = MAV_SEVERITY_INFO;
    // The text fits with its terminator; strncpy fills the rest with zeros and would cut a text
    // longer than the field.
    std::strncpy(notice.text, workNotice, sizeof(notice.text));
    _endpoint.send(MAVLINK_MSG_ID_STATUSTEXT, notice);
}

bool SimulatedCommandHandler::_busy() const
{
    if (_compassMotorRun.leaving()) {
        return true;
    }
    if (_nextStep >= _runningSteps.size()) {
        return false;
    }
    const auto kind = _runningSteps.at(_nextStep).kind;
    return kind == SimulatedCommandScript::Step::Kind::Work || kind == SimulatedCommandScript::Step::Kind::Hold;
}

// Each command may start a script that keeps the vehicle busy again; the
// rest then wait for that one.
void SimulatedCommandHandler::_answerWaitingCommands()
{
    // The command is taken out before it is handled because a script that ends at once calls this
    // method again from inside, which must find only the rest. If the first of three starts a work
    // step, the other two stay queued.
    while (!_busy() && !_waitingCommands.isEmpty()) {
        _handleCommand(_waitingCommands.takeFirst());
    }
}
