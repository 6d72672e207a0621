/*
 * Runs a dialogue of three phases that matches motors to outputs. initAssignment() collects the
 * output-function parameters of each group, checks them and asks for confirmation; start() writes
 * a first assignment if one is needed and arms the timer. From then on spinTimeout() turns one
 * motor and selectMotor() records the click and arms the timer again, until the last click
 * rewrites the functions. The number of recorded clicks is the only progress counter: it picks the
 * next function to spin. A refused command or cancel() ends the run early.
 */
#include "MotorAssignment.h"

#include "ActuatorCommand.h"
#include "ActuatorOutput.h"
#include "Fact.h"
#include "QmlObjectListModel.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"

#include <QVector>

#include <algorithm>

namespace {

constexpr float spinThrust = 0.15f;
constexpr float spinSeconds = 0.5f;

} // namespace

MotorAssignment::MotorAssignment(QObject* parent, Vehicle* vehicle, QmlObjectListModel* actuatorOutputs)
    : QObject(parent)
    , _vehicle(vehicle)
    , _actuatorOutputs(actuatorOutputs)
{
    _spinTimer.setSingleShot(true);
    // Only a starting value: start() and selectMotor() pass their own delay to the timer, so
    // delays set after construction still apply.
    _spinTimer.setInterval(_delays.nextMotorMs);
    connect(&_spinTimer, &QTimer::timeout, this, &MotorAssignment::spinTimeout);
}

int MotorAssignment::_functionOf(const Fact* fact)
{
    return fact->rawValue().toInt();
}

// Half-open range: with first function 101 and 4 motors, 101 to 104 match. Before an assignment is
// confirmed _motorCount is 0 and nothing matches.
bool MotorAssignment::_isMotorFunction(int function) const
{
    return function >= _firstMotorFunction && function < _firstMotorFunction + _motorCount;
}

bool MotorAssignment::initAssignment(int outputIndex, int firstMotorFunction, int motorCount,
                                     const QList<int>& drawnMotors)
{
    if (_phase != Phase::Inactive) {
        qCWarning(ActuatorsConfigLog) << "Already init/running";
    }
    if (outputIndex < 0 || outputIndex >= _actuatorOutputs->count()) {
        qCWarning(ActuatorsConfigLog) << "No output group at" << outputIndex;
        return false;
    }
    // Motor k spins function first + k and a click on motor m writes
    // first + m: only when the image shows exactly the geometry's motors 0 to
    // n-1 does every motor spin, every spin have a motor to click and every
    // click a function to write. Checked against the geometry, not among the
    // drawn ones alone, so an unplaced last motor is not left out.
    QList<int> motors = drawnMotors;
    // Sorting makes the drawing order irrelevant, and comparing each entry with its position also
    // catches duplicates. With three motors, {2, 0, 1} passes, {0, 1, 1} fails at k = 2 and {0, 1}
    // fails on the count.
    std::sort(motors.begin(), motors.end());
    bool everyMotor = motorCount > 0 && motors.count() == motorCount;
    for (int k = 0; k < motors.count() && everyMotor; ++k) {
        everyMotor = motors[k] == k;
    }
    if (!everyMotor) {
        _setMessage(tr("The image does not show every motor. Give each motor a position before the motors are "
                       "identified."));
        return false;
    }

    _functionFacts.clear();
    for (int i = 0; i < _actuatorOutputs->count(); ++i) {
        QList<Fact*> facts;
        _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(i)->forEachOutputFunction(
            [&facts](auto*, auto*, Fact* fact) { facts.append(fact); });
        _functionFacts.append(facts);
    }

    // Read against the new range; the running assignment keeps its own
    // until this one is confirmed below.
    const auto isMotor = [firstMotorFunction, motorCount](int function) {
        return function >= firstMotorFunction && function < firstMotorFunction + motorCount;
    };
    // One flag per motor function, so a function set on two channels counts once and the totals
    // below are numbers of distinct motors.
    QVector<bool> assignedHere(motorCount, false);
    QVector<bool> assignedAnywhere(motorCount, false);
    for (int group = 0; group < _functionFacts.count(); ++group) {
        for (const Fact* fact : qAsConst(_functionFacts[group])) {
            const int function = _functionOf(fact);
            if (!isMotor(function)) {
                continue;
            }
            assignedAnywhere[function - firstMotorFunction] = true;
            if (group == outputIndex) {
                assignedHere[function - firstMotorFunction] = true;
            }
        }
    }
    const int anywhereCount = static_cast<int>(assignedAnywhere.count(true));
    const int hereCount = static_cast<int>(assignedHere.count(true));

    const QString groupLabel = _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(outputIndex)->label();
    const bool roomForAll = _functionFacts[outputIndex].count() >= motorCount;
    QString extraText;
    _assignFirst = false;
    // With 4 motors and enough channels here: none assigned, or some assigned but none here, leads
    // to a fresh assignment in start(). With 3 of 4 assigned, at least one of them here, the call
    // is refused. With 2 here and 2 on another group all four are assigned, so the run goes ahead
    // and keeps the outputs as they are. A group with too few channels never gets the fresh
    // assignment.
    if (anywhereCount == 0 && roomForAll) {
        _assignFirst = true;
        extraText = tr("<br />No motors are assigned yet.\nBy saying yes, all motors will be assigned to the first "
                       "%1 channels of the selected output (%2)\n (you can also first assign all motors, then "
                       "start the identification).<br />")
                        .arg(motorCount)
                        .arg(groupLabel);
    } else if (anywhereCount > 0 && hereCount == 0 && roomForAll) {
        _assignFirst = true;
        extraText = tr("<br />Motors are currently assigned to a different output.\nBy saying yes, all motors will be "
                       "reassigned to the first %1 channels of the selected output (%2).<br />")
                        .arg(motorCount)
                        .arg(groupLabel);
    } else if (anywhereCount < motorCount) {
        _setMessage(tr("Not all motors are assigned yet. Either clear all existing assignments or assign all motors "
                       "to an output."));
        return false;
    }

    _setMessage(tr("This will automatically spin individual motors at 15% thrust.<br /><br />\n<b>Warning: Only "
                   "proceed if you removed all propellers</b>.<br />\n%1\n<br />\nThe procedure is as "
                   "following:<br />\n- After confirming, the first motor starts to spin for 0.5 seconds.<br />\n- "
                   "Then click on the motor that was spinning.<br />\n- The above steps are repeated for all "
                   "motors.<br />\n- The motor output functions will automatically be reassigned by the selected "
                   "order.<br />\n<br />\nDo you wish to proceed?")
                    .arg(extraText));
    // Stored only after the checks have passed, as _isMotorFunction() and spinTimeout() work with
    // this range.
    _outputIndex = outputIndex;
    _firstMotorFunction = firstMotorFunction;
    _motorCount = motorCount;
    _selectedMotors.clear();
    _setPhase(Phase::Confirming);
    return true;
}

void MotorAssignment::start()
{
    if (_phase != Phase::Confirming) {
        qCWarning(ActuatorsConfigLog) << "Invalid state";
        return;
    }
    // Motor functions are cleared in all groups before the new ones are written. The other order
    // would wipe the values just set, and without clearing, a motor function could remain on a
    // second output. Whatever else the first _motorCount channels of the selected group held is
    // overwritten.
    if (_assignFirst) {
        for (const QList<Fact*>& facts : qAsConst(_functionFacts)) {
            for (Fact* fact : facts) {
                if (_isMotorFunction(_functionOf(fact))) {
                    fact->setRawValue(0);
                }
            }
        }
        const QList<Fact*>& selected = _functionFacts[_outputIndex];
        for (int i = 0; i < _motorCount && i < selected.count(); ++i) {
            selected[i]->setRawValue(_firstMotorFunction + i);
        }
    }
    _setPhase(Phase::Identifying);
    // The longer wait applies when the functions have just been written; otherwise the first spin
    // follows after the normal delay.
    _spinTimer.start(_assignFirst ? _delays.afterAssignMs : _delays.nextMotorMs);
}

void MotorAssignment::spinTimeout()
{
    if (_phase != Phase::Identifying) {
        qCDebug(ActuatorsConfigLog) << "Not running";
        return;
    }
    if (_commandInProgress) {
        return;
    }
    // The slot is public and can be called before the timer is due; stopping it keeps the pending
    // timeout from spinning the same motor again.
    _spinTimer.stop();
    // No click yet gives the first motor function, two clicks give the third.
    const int function = _firstMotorFunction + static_cast<int>(_selectedMotors.count());
    qCDebug(ActuatorsConfigLog) << "Sending actuator test function:" << function << "value:" << spinThrust;
    _sendMavlinkRequest(function, spinThrust);
}

void MotorAssignment::_sendMavlinkRequest(int function, float value)
{
    // Marked first: a command the queue refuses is answered within the call.
    _commandInProgress = true;
    ActuatorCommand::send(_vehicle, this, MAV_CMD_ACTUATOR_TEST, value, spinSeconds, function,
                          [this](int result, Vehicle::MavCmdResultFailureCode_t failure) {
                              _onSpinResult(result, failure != Vehicle::MavCmdFailureNoResponse);
                          });
}

// Clears the flag on every outcome so that the next spin can be sent. Only an answer other than
// accepted ends the run: when no response came, the motor may have turned all the same, and the
// user can still click it.
void MotorAssignment::_onSpinResult(int result, bool answered)
{
    _commandInProgress = false;
    if (answered && result != MAV_RESULT_ACCEPTED) {
        cancel();
        tavApp()->showAppMessage(tr("Actuator test command failed"));
    }
}

void MotorAssignment::selectMotor(int motorIndex)
{
    if (_phase != Phase::Identifying) {
        qCDebug(ActuatorsConfigLog) << "Not running";
        return;
    }
    // Each motor's function goes to exactly one output.
    if (motorIndex < 0 || motorIndex >= _motorCount || _selectedMotors.contains(motorIndex)) {
        qCDebug(ActuatorsConfigLog) << "Not a motor left to select:" << motorIndex;
        return;
    }
    _selectedMotors.append(motorIndex);
    if (_selectedMotors.count() < _motorCount) {
        // The next spin waits for this click, so the user has as long as needed to find the motor.
        _spinTimer.start(_delays.nextMotorMs);
        return;
    }
    // Entry k of _selectedMotors is the motor that turned when function first + k was spun, so the
    // output holding that function gets the function of the clicked motor. With first function 101
    // and clicks 2, 0, 3, 1, the output on 101 changes to 103 and the one on 102 to 101. Each
    // parameter is read just before its own write, so the swap needs no temporary values.
    for (const QList<Fact*>& facts : qAsConst(_functionFacts)) {
        for (Fact* fact : facts) {
            const int function = _functionOf(fact);
            if (_isMotorFunction(function)) {
                fact->setRawValue(_firstMotorFunction + _selectedMotors[function - _firstMotorFunction]);
            }
        }
    }
    _setPhase(Phase::Inactive);
}

// onAbort tells an early end from a completed run, which only emits activeChanged. Functions
// already written by start() are not restored.
void MotorAssignment::cancel()
{
    _setPhase(Phase::Inactive);
    emit onAbort();
}

void MotorAssignment::_setPhase(Phase phase)
{
    // A spin is due only while identifying.
    if (phase != Phase::Identifying) {
        _spinTimer.stop();
    }
    // Set before the signal, so that a slot reading active() or phase() sees the new value.
    _phase = phase;
    emit activeChanged();
}

void MotorAssignment::_setMessage(const QString& message)
{
    _message = message;
    emit messageChanged();
}
