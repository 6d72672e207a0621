#include "FollowMe.h"

FollowMe::FollowMe(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}
