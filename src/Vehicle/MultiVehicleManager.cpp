#include "MultiVehicleManager.h"

MultiVehicleManager::MultiVehicleManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
