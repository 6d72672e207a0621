#include "FollowMe.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(FollowMeLog, "FollowMeLog")

FollowMe::FollowMe(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
