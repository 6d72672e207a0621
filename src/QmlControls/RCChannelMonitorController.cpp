#include "RCChannelMonitorController.h"

#include "Vehicle.h"

namespace {

// The vehicle's mark for a channel without a value.
constexpr int noChannelValue = -1;

} // namespace

RCChannelMonitorController::RCChannelMonitorController()
{
    connect(_vehicle, &Vehicle::rcChannelsChanged, this, &RCChannelMonitorController::_rcChannelsChanged);
}

void RCChannelMonitorController::_rcChannelsChanged(int channelCount, const QVector<int>& pwmValues)
{
    // A report never holds more values than the vehicle's array of channels.
    const int count = qMin(channelCount, pwmValues.count());
    for (int channel = 0; channel < count; ++channel) {
        if (channelCount != _channelCount) {
            _channelCount = channelCount;
            emit channelCountChanged(_channelCount);
        }
        if (pwmValues.at(channel) != noChannelValue) {
            emit channelRCValueChanged(channel, pwmValues.at(channel));
        }
    }
}
