#pragma once

#include "SettingsGroup.h"

// Choices of the firmware upgrade page, and where the ArduPilot frame
// parameter files are fetched from (always over https).
class FirmwareUpgradeSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit FirmwareUpgradeSettings(QObject* parent);

    TAV_SETTING_FACT(defaultFirmwareType)
    TAV_SETTING_FACT(apmChibiOS)
    TAV_SETTING_FACT(apmVehicleType)
    TAV_SETTING_FACT(frameParamsContentsHost)
    TAV_SETTING_FACT(frameParamsRawHost)
};
