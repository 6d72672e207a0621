#pragma once

#include "TavTool.h"

class AudioOutput : public TavTool
{
    Q_OBJECT

public:
    AudioOutput(TavApplication* app, TavToolbox* toolbox);
};
