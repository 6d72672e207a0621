/*
 * Declares a group whose facts read their stored values on first access, not when the group is
 * built.
 */
#pragma once

#include "SettingsGroup.h"

// Preferences of the mission editor.
class PlanViewSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit PlanViewSettings(QObject* parent);

    TAV_SETTING_FACT(displayPresetsTabFirst)
    TAV_SETTING_FACT(showMissionItemStatus)
    TAV_SETTING_FACT(takeoffItemNotRequired)
    TAV_SETTING_FACT(useConditionGate)
    TAV_SETTING_FACT(showGimbalOnlyWhenSet)
    TAV_SETTING_FACT(vtolTransitionDistance)
};
