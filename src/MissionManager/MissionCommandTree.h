#pragma once

#include "TavTool.h"

class MissionCommandTree : public TavTool
{
    Q_OBJECT

public:
    MissionCommandTree(TavApplication* app, TavToolbox* toolbox);
};
