#include "MAVLinkLogManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(MAVLinkLogManagerLog, "MAVLinkLogManagerLog")

MAVLinkLogManager::MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
