/*
 * Declares facts that are created on first access, through the base class and its metadata.
 */
#pragma once

#include "SettingsGroup.h"

// Preferences of the fly view and its guided actions.
class FlyViewSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit FlyViewSettings(QObject* parent);

    // Each macro ends in a private section, so a plain member added below needs its own access
    // label.
    TAV_SETTING_FACT(guidedMinimumAltitude)
    TAV_SETTING_FACT(guidedMaximumAltitude)
    TAV_SETTING_FACT(showLogReplayStatusBar)
    TAV_SETTING_FACT(alternateInstrumentPanel)
    TAV_SETTING_FACT(showAdditionalIndicatorsCompass)
    TAV_SETTING_FACT(lockNoseUpCompass)
    TAV_SETTING_FACT(keepMapCenteredOnVehicle)
    TAV_SETTING_FACT(showSimpleCameraControl)
    TAV_SETTING_FACT(showObstacleDistanceOverlay)
    TAV_SETTING_FACT(maxGoToLocationDistance)
    TAV_SETTING_FACT(updateHomePosition)
    TAV_SETTING_FACT(enableCustomActions)
    TAV_SETTING_FACT(customActionDefinitions)
};
