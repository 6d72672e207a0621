/*
 * Declares settings that each become a constant QML property; the property is constant, but the
 * value inside the fact can change.
 */
#pragma once

#include "SettingsGroup.h"

// Operator, self and basic identification that the Remote ID manager sends.
class RemoteIDSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit RemoteIDSettings(QObject* parent);

    // Each name is also looked up in the group's JSON metadata. Renaming one here alone ends the
    // program when that setting is first read.
    TAV_SETTING_FACT(enable)
    TAV_SETTING_FACT(operatorID)
    TAV_SETTING_FACT(operatorIDValid)
    TAV_SETTING_FACT(operatorIDType)
    TAV_SETTING_FACT(sendOperatorID)
    TAV_SETTING_FACT(selfIDFree)
    TAV_SETTING_FACT(selfIDEmergency)
    TAV_SETTING_FACT(selfIDExtended)
    TAV_SETTING_FACT(selfIDType)
    TAV_SETTING_FACT(sendSelfID)
    TAV_SETTING_FACT(basicID)
    TAV_SETTING_FACT(basicIDType)
    TAV_SETTING_FACT(basicIDUaType)
    TAV_SETTING_FACT(sendBasicID)
    TAV_SETTING_FACT(region)
    TAV_SETTING_FACT(locationType)
    TAV_SETTING_FACT(latitudeFixed)
    TAV_SETTING_FACT(longitudeFixed)
    TAV_SETTING_FACT(altitudeFixed)
    TAV_SETTING_FACT(classificationType)
    TAV_SETTING_FACT(categoryEU)
    TAV_SETTING_FACT(classEU)
};
