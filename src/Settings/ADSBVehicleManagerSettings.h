#pragma once

#include "SettingsGroup.h"

// The ADS-B SBS server the ADS-B manager connects to.
class ADSBVehicleManagerSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit ADSBVehicleManagerSettings(QObject* parent);

    TAV_SETTING_FACT(adsbServerConnectEnabled)
    TAV_SETTING_FACT(adsbServerHostAddress)
    TAV_SETTING_FACT(adsbServerPort)
};
