#pragma once

#include "TavTool.h"

class ADSBVehicleManager : public TavTool
{
    Q_OBJECT

public:
    ADSBVehicleManager(TavApplication* app, TavToolbox* toolbox);
};
