#pragma once

#include "TavTool.h"

class FirmwarePluginManager : public TavTool
{
    Q_OBJECT

public:
    FirmwarePluginManager(TavApplication* app, TavToolbox* toolbox);
};
