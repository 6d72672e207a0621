#pragma once

#include "Condition.h"

#include <QSet>
#include <QString>

namespace ActuatorActions {

// The values of param1 of MAV_CMD_CONFIGURE_ACTUATOR.
enum class ActionType {
    None = 0,
    Beep = 1,
    ThreeDModeOn = 2,
    ThreeDModeOff = 3,
    SetSpinDirection1 = 4,
    SetSpinDirection2 = 5,
};

// One action an output subgroup supports, as the metadata describes it.
struct ActionSpec {
    ActionType type = ActionType::None;
    Condition condition;
    // Empty: every actuator type.
    QSet<QString> actuatorTypes;
};

} // namespace ActuatorActions
