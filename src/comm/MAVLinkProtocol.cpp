#include "MAVLinkProtocol.h"

MAVLinkProtocol::MAVLinkProtocol(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void MAVLinkProtocol::checkForLostLogFiles()
{
}
