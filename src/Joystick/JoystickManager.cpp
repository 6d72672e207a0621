#include "JoystickManager.h"

#include "Joystick.h"
#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(JoystickManagerLog, "JoystickManagerLog")

JoystickManager::JoystickManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void JoystickManager::init()
{
}

void JoystickManager::addJoystick(Joystick* joystick)
{
    joystick->setParent(this);
    _joysticks.append(joystick);
}

void JoystickManager::setActiveJoystick(Joystick* joystick)
{
    if (joystick == _activeJoystick || (joystick && !_joysticks.contains(joystick))) {
        return;
    }
    _activeJoystick = joystick;
    emit activeJoystickChanged(_activeJoystick);
}
