#include "LinkManager.h"

LinkManager::LinkManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void LinkManager::loadLinkConfigurationList()
{
}

void LinkManager::startAutoConnectedLinks()
{
}
