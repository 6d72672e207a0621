#pragma once

#include "SettingsGroup.h"

// Choices of the firmware upgrade page.
class FirmwareUpgradeSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit FirmwareUpgradeSettings(QObject* parent);

    TAV_SETTING_FACT(defaultFirmwareType)
    TAV_SETTING_FACT(apmChibiOS)
    TAV_SETTING_FACT(apmVehicleType)
};
