#include "GPSManager.h"

GPSManager::GPSManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
