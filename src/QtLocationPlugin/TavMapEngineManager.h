#pragma once

#include "TavTool.h"

class TavMapEngineManager : public TavTool
{
    Q_OBJECT

public:
    TavMapEngineManager(TavApplication* app, TavToolbox* toolbox);
};
