#pragma once

#include "TavTool.h"

class FollowMe : public TavTool
{
    Q_OBJECT

public:
    FollowMe(TavApplication* app, TavToolbox* toolbox);
};
