#pragma once

#include "TavTool.h"

class VideoManager : public TavTool
{
    Q_OBJECT

public:
    VideoManager(TavApplication* app, TavToolbox* toolbox);

    void _initVideo();
};
