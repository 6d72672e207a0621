#include "VideoManager.h"

VideoManager::VideoManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void VideoManager::_initVideo()
{
}
