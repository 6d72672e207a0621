/*
 * Turns a button press into one MAV_CMD_CONFIGURE_ACTUATOR command and follows it to its result.
 * trigger() sets _commandInProgress, which blocks further presses until _ackHandler() clears it,
 * so a button has at most one command under way.
 */
#include "ActuatorAction.h"

#include "ActuatorCommand.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"

namespace ActuatorActions {

Action::Action(QObject* parent, const QString& label, int outputFunction, ActionType type, Vehicle* vehicle)
    : QObject(parent)
    , _label(label)
    , _outputFunction(outputFunction)
    , _type(type)
    , _vehicle(vehicle)
{
}

void Action::trigger()
{
    if (_commandInProgress) {
        return;
    }
    qCDebug(ActuatorsConfigLog) << "Sending actuator action, function:" << _outputFunction
                                << "type:" << static_cast<int>(_type);
    // Marked first: a command the queue refuses is answered within the call.
    _commandInProgress = true;
    // The type travels as param1, so Beep is sent as 1. The lambda captures this, which holds
    // because a result is dropped once the sender, here the action itself, is gone.
    ActuatorCommand::send(_vehicle, this, MAV_CMD_CONFIGURE_ACTUATOR, static_cast<float>(_type), 0.0f,
                          _outputFunction, [this](int result, Vehicle::MavCmdResultFailureCode_t failure) {
                              _ackHandler(result, failure != Vehicle::MavCmdFailureNoResponse);
                          });
}

void Action::_ackHandler(int result, bool answered)
{
    // Cleared whatever the outcome: left set, it would make every later trigger() return early.
    _commandInProgress = false;
    // A command that got no response ends the wait without this message.
    if (answered && result != MAV_RESULT_ACCEPTED) {
        tavApp()->showAppMessage(tr("Actuator action command failed"));
    }
}

} // namespace ActuatorActions
