#include "TavPositionManager.h"

TavPositionManager::TavPositionManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
