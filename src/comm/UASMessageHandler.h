#pragma once

#include "TavTool.h"

class UASMessageHandler : public TavTool
{
    Q_OBJECT

public:
    UASMessageHandler(TavApplication* app, TavToolbox* toolbox);

    // From now on vehicle messages of severity error or worse are raised to
    // the user as critical vehicle messages.
    void showErrorsInToolbar() { _showErrorsInToolbar = true; }

private:
    bool _showErrorsInToolbar = false;
};
