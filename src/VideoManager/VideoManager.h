#pragma once

#include "TavTool.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(VideoManagerLog)

class VideoManager : public TavTool
{
    Q_OBJECT

public:
    VideoManager(TavApplication* app, TavToolbox* toolbox);

    void _initVideo();

    // The route planner stops the video when it closes.
    Q_INVOKABLE void stopVideo();

    // True when the active vehicle's camera supplies the stream address.
    bool hasAutoConfiguredStream() const;
};
