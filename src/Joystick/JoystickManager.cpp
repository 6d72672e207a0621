#include "JoystickManager.h"

JoystickManager::JoystickManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void JoystickManager::init()
{
}
