#include "SettingsManager.h"

#include "AppSettings.h"

SettingsManager::SettingsManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void SettingsManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    _appSettings = new AppSettings(this);
}
