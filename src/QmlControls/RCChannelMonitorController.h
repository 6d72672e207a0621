#pragma once

#include "FactPanelController.h"

#include <QVector>

// Turns the RC channel reports of the vehicle bound at construction into one
// signal per channel, for a live RC monitor. GUI thread.
class RCChannelMonitorController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(int channelCount READ channelCount NOTIFY channelCountChanged)

public:
    RCChannelMonitorController();

    int channelCount() const { return _channelCount; }

signals:
    void channelCountChanged(int channelCount);
    void channelRCValueChanged(int channel, int rcValue);

public slots:
    void _rcChannelsChanged(int channelCount, const QVector<int>& pwmValues);

private:
    int _channelCount = 0;
};
