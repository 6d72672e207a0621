#pragma once

#include "SettingsGroup.h"

// Rates, in Hz, at which ArduPilot vehicles are asked to send their telemetry
// streams; -1 leaves a stream's rate to the vehicle.
class APMMavlinkStreamRateSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit APMMavlinkStreamRateSettings(QObject* parent);

    TAV_SETTING_FACT(streamRateRawSensors)
    TAV_SETTING_FACT(streamRateExtendedStatus)
    TAV_SETTING_FACT(streamRateRCChannels)
    TAV_SETTING_FACT(streamRatePosition)
    TAV_SETTING_FACT(streamRateExtra1)
    TAV_SETTING_FACT(streamRateExtra2)
    TAV_SETTING_FACT(streamRateExtra3)
};
