#include "FirmwarePluginManager.h"

FirmwarePluginManager::FirmwarePluginManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
