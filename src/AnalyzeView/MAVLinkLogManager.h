#pragma once

#include "TavTool.h"

class MAVLinkLogManager : public TavTool
{
    Q_OBJECT

public:
    MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox);
};
