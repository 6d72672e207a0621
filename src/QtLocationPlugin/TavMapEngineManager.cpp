#include "TavMapEngineManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(TavMapEngineManagerLog, "TavMapEngineManagerLog")

TavMapEngineManager::TavMapEngineManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
