#include "MAVLinkLogManager.h"

MAVLinkLogManager::MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
