#pragma once

#include "TavTool.h"

class TavPositionManager : public TavTool
{
    Q_OBJECT

public:
    TavPositionManager(TavApplication* app, TavToolbox* toolbox);
};
