#pragma once

#include "TavTool.h"

class MAVLinkProtocol : public TavTool
{
    Q_OBJECT

public:
    MAVLinkProtocol(TavApplication* app, TavToolbox* toolbox);

public slots:
    void checkForLostLogFiles();
};
