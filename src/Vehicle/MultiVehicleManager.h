#pragma once

#include "TavTool.h"

class MultiVehicleManager : public TavTool
{
    Q_OBJECT

public:
    MultiVehicleManager(TavApplication* app, TavToolbox* toolbox);
};
