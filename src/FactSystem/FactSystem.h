#pragma once

#include "TavTool.h"

class FactSystem : public TavTool
{
    Q_OBJECT

public:
    FactSystem(TavApplication* app, TavToolbox* toolbox);
};
