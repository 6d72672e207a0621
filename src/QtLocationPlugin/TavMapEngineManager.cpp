#include "TavMapEngineManager.h"

TavMapEngineManager::TavMapEngineManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
