#pragma once

#include "SettingsGroup.h"

// Survey-in and fixed base position of the RTK base station; read when the base station starts.
class RTKSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit RTKSettings(QObject* parent);

    TAV_SETTING_FACT(surveyInAccuracyLimit)
    TAV_SETTING_FACT(surveyInMinObservationDuration)
    TAV_SETTING_FACT(useFixedBasePosition)
    TAV_SETTING_FACT(fixedBasePositionLatitude)
    TAV_SETTING_FACT(fixedBasePositionLongitude)
    TAV_SETTING_FACT(fixedBasePositionAltitude)
    TAV_SETTING_FACT(fixedBasePositionAccuracy)
};
