#include "VideoManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(VideoManagerLog, "VideoManagerLog")

VideoManager::VideoManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void VideoManager::_initVideo()
{
}

void VideoManager::stopVideo()
{
    // No receiver is made yet, so there is no stream to stop.
}

bool VideoManager::hasAutoConfiguredStream() const
{
    // Vehicles carry no camera manager yet, so there is never an active
    // vehicle whose camera supplies a stream.
    return false;
}

void VideoManager::setIsTaisync(bool isTaisync)
{
    if (isTaisync == _isTaisync) {
        return;
    }
    _isTaisync = isTaisync;
    emit isTaisyncChanged();
}
