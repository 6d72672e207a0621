#include "FactSystem.h"

FactSystem::FactSystem(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
