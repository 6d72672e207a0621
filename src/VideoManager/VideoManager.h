#pragma once

#include "TavTool.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(VideoManagerLog)

class VideoManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(bool isTaisync READ isTaisync WRITE setIsTaisync NOTIFY isTaisyncChanged)

public:
    VideoManager(TavApplication* app, TavToolbox* toolbox);

    void _initVideo();

    // The route planner stops the video when it closes.
    Q_INVOKABLE void stopVideo();

    // True when the active vehicle's camera supplies the stream address.
    bool hasAutoConfiguredStream() const;

    // A Taisync radio carries the video itself: cameras are then not asked
    // for their streams.
    bool isTaisync() const { return _isTaisync; }
    void setIsTaisync(bool isTaisync);

signals:
    void isTaisyncChanged();

private:
    bool _isTaisync = false;
};
