#include "ADSBVehicleManager.h"

ADSBVehicleManager::ADSBVehicleManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
