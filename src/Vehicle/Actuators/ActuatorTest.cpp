/*
 * Turns slider moves into a paced series of test commands. Callers only change the state of an
 * actuator; _sendNext picks the next state that needs a command, and _ackHandler updates that
 * state and schedules the next pick. _states runs parallel to the _actuators model, and
 * _currentState names the entry whose command is in flight. An actuator goes from Active through
 * StopRequest and Stopping to NotActive, and a refusal takes it to NotActive directly.
 */
#include "ActuatorTest.h"

#include "ActuatorCommand.h"
#include "ActuatorTestingActuator.h"
#include "QmlObjectListModel.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"

#include <limits>

namespace ActuatorTesting {

namespace {

// Seconds the vehicle holds a commanded value without a new command.
constexpr float holdTimeoutS = 1.0f;

} // namespace

// The watchdog repeats for the whole life of the object, even with nothing active. The pace timer
// is single-shot and is started by each send.
ActuatorTest::ActuatorTest(Vehicle* vehicle, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _actuators(new QmlObjectListModel(this))
{
    _watchdogTimer.setObjectName(QStringLiteral("watchdogTimer"));
    _watchdogTimer.setInterval(watchdogIntervalMs);
    connect(&_watchdogTimer, &QTimer::timeout, this, &ActuatorTest::_watchdogTimeout);
    _watchdogTimer.start();
    _paceTimer.setObjectName(QStringLiteral("paceTimer"));
    _paceTimer.setSingleShot(true);
    connect(&_paceTimer, &QTimer::timeout, this, &ActuatorTest::_sendNext);
}

// Does not clear _commandInProgress: a command sent for the old actuators still blocks new ones
// until its result arrives.
void ActuatorTest::updateFunctions(const QList<Actuator*>& actuators)
{
    _actuators->deleteAllAndClear();
    if (_allMotorsActuator) {
        _allMotorsActuator->deleteLater();
        _allMotorsActuator = nullptr;
    }

    const Actuator* lastMotor = nullptr;
    for (Actuator* actuator : actuators) {
        actuator->setParent(this);
        _actuators->append(actuator);
        if (actuator->isMotor()) {
            lastMotor = actuator;
        }
    }
    // Takes its range, default and function from the last motor in the list. It is not part of
    // _actuators, so it has no state or index of its own; without a motor it stays null.
    if (lastMotor) {
        _allMotorsActuator = new Actuator(this, tr("All Motors"), lastMotor->min(), lastMotor->max(),
                                          lastMotor->defaultValue(), lastMotor->function(), true);
    }

    // Rebuilt with one entry per actuator, since one index is used for both lists. Every new
    // actuator starts as NotActive.
    _states = QList<ActuatorState>();
    for (int i = 0; i < _actuators->count(); ++i) {
        _states.append(ActuatorState());
    }
    // Makes the next search start at index 0, and keeps a late result for an old actuator from
    // changing a new one's state.
    _currentState = -1;
    emit actuatorsChanged();
}

// Switching off asks every active actuator to stop. That works whatever _active says, because
// stopControl does not test it.
void ActuatorTest::setActive(bool active)
{
    qCDebug(ActuatorsConfigLog) << "setting active: " << active;
    if (!active) {
        stopControl(-1);
    }
    _active = active;
}

// Ignored while the test is inactive or when the index is out of range. Each call also restarts
// the time the watchdog measures, so a held slider must keep calling it even with an unchanged
// value.
void ActuatorTest::setChannelTo(int index, float value)
{
    if (!_active || index < 0 || index >= _states.count()) {
        return;
    }
    qCDebug(ActuatorsConfigLog) << "setting actuator: index:" << index << "value:" << value;
    ActuatorState& state = _states[index];
    state.value = value;
    // Overrides a pending stop as well: a StopRequest that has not gone out yet is dropped in
    // favour of the new value.
    state.state = ActuatorState::State::Active;
    state.lastUpdated.start();
    _sendNext();
}

// An index of -1 stops all actuators. Only Active entries change, so repeated calls do not send a
// second stop for one that is already stopping.
void ActuatorTest::stopControl(int index)
{
    if (index < -1 || index >= _states.count()) {
        return;
    }
    qCDebug(ActuatorsConfigLog) << "stop actuator control: index:" << index;
    for (int i = 0; i < _states.count(); ++i) {
        if ((index == -1 || index == i) && _states[i].state == ActuatorState::State::Active) {
            _states[i].state = ActuatorState::State::StopRequest;
        }
    }
    _sendNext();
}

// Sends at most one command per call and starts looking after the entry served last, so one busy
// slider cannot starve the others. With three entries and _currentState 1, it tries 2, 0 and then
// 1.
void ActuatorTest::_sendNext()
{
    if (_commandInProgress) {
        return;
    }
    // With no actuators the loop body never runs, which also avoids a modulo by zero.
    for (int i = 0; i < _states.count(); ++i) {
        _currentState = (_currentState + 1) % _states.count();
        ActuatorState& state = _states[_currentState];
        const int function = _actuators->value<Actuator>(_currentState)->function();
        // Values wait for the pace timer; a stop goes out at once, and once.
        if (state.state == ActuatorState::State::Active && !_paceTimer.isActive()) {
            _sendMavlinkRequest(function, state.value, holdTimeoutS);
            return;
        }
        if (state.state == ActuatorState::State::StopRequest) {
            // Set before the send, because the result may arrive within the call and _ackHandler
            // must already find Stopping there.
            state.state = ActuatorState::State::Stopping;
            _sendMavlinkRequest(function, std::numeric_limits<float>::quiet_NaN(), 0.0f);
            return;
        }
    }
}

void ActuatorTest::_sendMavlinkRequest(int function, float value, float timeout)
{
    qCDebug(ActuatorsConfigLog) << "Sending actuator test function:" << function << "value:" << value;
    // Marked first: a command the queue refuses is answered within the call.
    _commandInProgress = true;
    // An unanswered command is retried on the vehicle's own acknowledgement
    // time; held sliders follow the same pace instead of every loop turn.
    _paceTimer.start(_vehicle->commandTiming().ackTimeoutMsecs);
    ActuatorCommand::send(_vehicle, this, MAV_CMD_ACTUATOR_TEST, value, timeout, function,
                          [this](int result, Vehicle::MavCmdResultFailureCode_t failure) {
                              // Only a missing response counts as unanswered; every other failure
                              // is handled as an answer with its result code.
                              _ackHandler(result, failure != Vehicle::MavCmdFailureNoResponse);
                          });
}

// Without an answer the state stays as it was: an Active value is sent again once the pace timer
// has run out, while a Stopping entry is not sent again.
void ActuatorTest::_ackHandler(int result, bool answered)
{
    _commandInProgress = false;
    if (answered) {
        // The vehicle has answered, so the next value need not wait out the rest of the
        // acknowledgement time.
        _paceTimer.stop();
        // False when updateFunctions replaced the actuators while the command was in flight.
        const bool served = _currentState >= 0 && _currentState < _states.count();
        if (result != MAV_RESULT_ACCEPTED) {
            if (served) {
                // Ends the repetition of a refused value; the actuator is driven again only after
                // another setChannelTo.
                _states[_currentState].state = ActuatorState::State::NotActive;
            }
            // The user is told once per object, as _hadFailure is never reset; otherwise a held
            // slider could raise a message for each refused command.
            if (!_hadFailure) {
                QString message;
                switch (result) {
                case MAV_RESULT_TEMPORARILY_REJECTED:
                    message = tr("Actuator test command temporarily rejected");
                    break;
                case MAV_RESULT_DENIED:
                    message = tr("Actuator test command denied");
                    break;
                case MAV_RESULT_UNSUPPORTED:
                    message = tr("Actuator test command not supported");
                    break;
                default:
                    message = tr("Actuator test command failed");
                    break;
                }
                tavApp()->showAppMessage(message);
                _hadFailure = true;
                emit hadFailureChanged();
            }
        } else if (served && _states[_currentState].state == ActuatorState::State::Stopping) {
            // Reached only if the entry is still Stopping. If setChannelTo made it Active during
            // the stop, it stays Active and its new value goes out next.
            _states[_currentState].state = ActuatorState::State::NotActive;
        }
    }
    // The result may come from within the send (no link, a refused
    // duplicate): the next command waits for the event loop. After no
    // answer the values wait for the pace timer, or without a link they
    // would go out once per turn of the event loop.
    QTimer::singleShot(0, this, &ActuatorTest::_sendNext);
}

// Checks come every 100 ms, so a quiet slider is stopped roughly 100 to 200 ms after its last
// update. Updated 30 ms after one check, it is 70 ms old at the next and kept, then 170 ms old and
// stopped.
void ActuatorTest::_watchdogTimeout()
{
    for (int i = 0; i < _states.count(); ++i) {
        ActuatorState& state = _states[i];
        if (state.state == ActuatorState::State::Active && state.lastUpdated.elapsed() > watchdogIntervalMs) {
            qCWarning(ActuatorsConfigLog) << "Stopping actuator due to timeout:" << i;
            state.state = ActuatorState::State::StopRequest;
        }
    }
    // Called even if nothing timed out; it returns at once while a command is in flight.
    _sendNext();
}

} // namespace ActuatorTesting
