#pragma once

#include "TavTool.h"

// The tool that makes the fact system's types known to QML.
class FactSystem : public TavTool
{
    Q_OBJECT

public:
    FactSystem(TavApplication* app, TavToolbox* toolbox);

    void setToolbox(TavToolbox* toolbox) override;
};
