/*
 * Moves a run through two flags and two timers. start() raises the going flag and the status
 * timer; end() swaps going for leaving and starts the one-shot leave timer; _leave() then sends
 * the closing answer and the outcome text and calls the handler given at construction. Command
 * answers pass through _sendAck(), the one place where answers are lost, so texts and status
 * reports still go out.
 */
#include "SimulatedCompassMotorRun.h"

#include "SimulatedMavlinkEndpoint.h"

#include <algorithm>
#include <cstring>
#include <utility>

SimulatedCompassMotorRun::SimulatedCompassMotorRun(SimulatedMavlinkEndpoint& endpoint, LeftHandler left)
    : _endpoint(endpoint)
    , _left(std::move(left))
{
    _statusTimer.setInterval(defaultStatusIntervalMsecs);
    // This class is no QObject, so the timer serves as the context object; being a member, it
    // takes the connection with it when the run object is destroyed.
    QObject::connect(&_statusTimer, &QTimer::timeout, &_statusTimer, [this] { _sendStatus(); });
    _leaveTimer.setSingleShot(true);
    _leaveTimer.setInterval(defaultLeaveMsecs);
    QObject::connect(&_leaveTimer, &QTimer::timeout, &_leaveTimer, [this] { _leave(); });
}

void SimulatedCompassMotorRun::start(uint8_t targetSystem, uint8_t targetComponent)
{
    _going = true;
    // A throttle already up before the start counts: setThrottle(300) followed by start() succeeds
    // even if the throttle then drops to 0.
    _highestThrottle = _throttle;
    // Kept because the closing answer goes out later, from _leave(), and must reach whoever
    // started the run.
    _targetSystem = targetSystem;
    _targetComponent = targetComponent;
    _sendAck(MAV_RESULT_ACCEPTED, targetSystem, targetComponent);
    _sendText(MAV_SEVERITY_INFO, "Starting calibration");
    _statusTimer.start();
}

void SimulatedCompassMotorRun::refuseStart(uint8_t targetSystem, uint8_t targetComponent)
{
    _sendAck(MAV_RESULT_FAILED, targetSystem, targetComponent);
    _sendText(MAV_SEVERITY_NOTICE, "Disarm to allow calibration");
}

void SimulatedCompassMotorRun::end()
{
    // Ending twice, or without a run, changes nothing, so the leave timer is not started afresh.
    if (!_going) {
        return;
    }
    _going = false;
    _leaving = true;
    _statusTimer.stop();
    if (!_leavingHeld) {
        _leaveTimer.start();
    }
}

void SimulatedCompassMotorRun::setThrottle(uint16_t permille)
{
    _throttle = permille;
    if (_going) {
        _highestThrottle = std::max(_highestThrottle, permille);
    }
}

void SimulatedCompassMotorRun::setStatusInterval(int msecs)
{
    _statusTimer.setInterval(msecs);
}

void SimulatedCompassMotorRun::setOutcomeFirst(bool outcomeFirst)
{
    _outcomeFirst = outcomeFirst;
}

void SimulatedCompassMotorRun::holdLeaving()
{
    // This must come before end(): a leave timer that is already running is not stopped here.
    _leavingHeld = true;
}

void SimulatedCompassMotorRun::releaseLeaving()
{
    _leavingHeld = false;
    // Released before the run has ended, this only clears the hold, and a later end() uses the
    // timer again.
    if (_leaving) {
        _leave();
    }
}

void SimulatedCompassMotorRun::loseAnswers(int count)
{
    _answersToLose = count;
}

void SimulatedCompassMotorRun::reset()
{
    _statusTimer.stop();
    _statusTimer.setInterval(defaultStatusIntervalMsecs);
    _leaveTimer.stop();
    // Read before the flags are cleared; the handler runs last, so it finds the run neither going
    // nor leaving, and it is not called when there was no run.
    const bool wasBusy = _going || _leaving;
    _going = false;
    _leaving = false;
    _leavingHeld = false;
    _outcomeFirst = false;
    _answersToLose = 0;
    _throttle = 0;
    _highestThrottle = 0;
    if (wasBusy) {
        _left();
    }
}

void SimulatedCompassMotorRun::_sendStatus()
{
    mavlink_compassmot_status_t status{};
    status.throttle = _throttle;
    // Integer division: a throttle of 505 reports an interference of 50.
    status.interference = _throttle / 10;
    _endpoint.send(MAVLINK_MSG_ID_COMPASSMOT_STATUS, status);
}

// The compensation is computed only from samples taken with the throttle up.
void SimulatedCompassMotorRun::_leave()
{
    // releaseLeaving() can arrive while the timer still runs; without the stop, the closing answer
    // would go out a second time.
    _leaveTimer.stop();
    _leaving = false;
    if (!_outcomeFirst) {
        _sendAck(MAV_RESULT_ACCEPTED, _targetSystem, _targetComponent);
    }
    if (_highestThrottle > 0) {
        _sendText(MAV_SEVERITY_INFO, "Calibration successful");
    } else {
        _sendText(MAV_SEVERITY_NOTICE, "Failed");
    }
    if (_outcomeFirst) {
        _sendAck(MAV_RESULT_ACCEPTED, _targetSystem, _targetComponent);
    }
    _left();
}

void SimulatedCompassMotorRun::_sendAck(MAV_RESULT result, uint8_t targetSystem, uint8_t targetComponent)
{
    // With loseAnswers(1) set before start(), the acceptance is lost and the closing answer still
    // goes out.
    if (_answersToLose > 0) {
        --_answersToLose;
        return;
    }
    mavlink_command_ack_t ack{};
    ack.command = MAV_CMD_PREFLIGHT_CALIBRATION;
    ack.result = static_cast<uint8_t>(result);
    ack.target_system = targetSystem;
    ack.target_component = targetComponent;
    _endpoint.send(MAVLINK_MSG_ID_COMMAND_ACK, ack);
}

void SimulatedCompassMotorRun::_sendText(MAV_SEVERITY severity, const char* text)
{
    mavlink_statustext_t statusText{};
    statusText.severity = static_cast<uint8_t>(severity);
    std::strncpy(statusText.text, text, sizeof(statusText.text));
    _endpoint.send(MAVLINK_MSG_ID_STATUSTEXT, statusText);
}
