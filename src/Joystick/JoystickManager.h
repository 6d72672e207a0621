#pragma once

#include "TavTool.h"

class JoystickManager : public TavTool
{
    Q_OBJECT

public:
    JoystickManager(TavApplication* app, TavToolbox* toolbox);

public slots:
    void init();
};
