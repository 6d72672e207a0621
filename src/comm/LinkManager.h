#pragma once

#include "TavTool.h"

class LinkManager : public TavTool
{
    Q_OBJECT

public:
    LinkManager(TavApplication* app, TavToolbox* toolbox);

    void loadLinkConfigurationList();
    void startAutoConnectedLinks();
};
