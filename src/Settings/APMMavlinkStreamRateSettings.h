#pragma once

#include "SettingsGroup.h"

#include <QVariant>

#include <cstdint>
#include <functional>

// Rates, in Hz, at which ArduPilot vehicles are asked to send their telemetry
// streams; -1 leaves a stream's rate to the vehicle. A changed rate goes to
// the active vehicle at once, through the requester the vehicle manager
// gives the group.
class APMMavlinkStreamRateSettings : public SettingsGroup
{
    Q_OBJECT

public:
    // Asks the active vehicle, if any, for a MAV_DATA_STREAM at a rate.
    using StreamRequester = std::function<void(int streamId, uint16_t rate)>;

    explicit APMMavlinkStreamRateSettings(QObject* parent);

    void setStreamRequester(StreamRequester requester) { _streamRequester = std::move(requester); }

    TAV_SETTING_FACT(streamRateRawSensors)
    TAV_SETTING_FACT(streamRateExtendedStatus)
    TAV_SETTING_FACT(streamRateRCChannels)
    TAV_SETTING_FACT(streamRatePosition)
    TAV_SETTING_FACT(streamRateExtra1)
    TAV_SETTING_FACT(streamRateExtra2)
    TAV_SETTING_FACT(streamRateExtra3)

private slots:
    void _updateStreamRateRawSensors(const QVariant& value);
    void _updateStreamRateExtendedStatus(const QVariant& value);
    void _updateStreamRateRCChannels(const QVariant& value);
    void _updateStreamRatePosition(const QVariant& value);
    void _updateStreamRateExtra1(const QVariant& value);
    void _updateStreamRateExtra2(const QVariant& value);
    void _updateStreamRateExtra3(const QVariant& value);

private:
    void _requestStream(int streamId, const QVariant& value);

    StreamRequester _streamRequester;
};
