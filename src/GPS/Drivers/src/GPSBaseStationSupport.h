#pragma once

#include "GPSHelper.h"

// A driver whose receiver can serve as an RTK base station: the owner sets
// the base position's source before configure().
class GPSBaseStationSupport : public GPSHelper
{
public:
    enum class BaseSettingsType : uint8_t {
        SurveyIn = 0,
        FixedPosition = 1,
    };

    using GPSHelper::GPSHelper;

    // accuracy in 0.1 mm, duration in s.
    void setSurveyInSpecs(uint32_t accuracyLimit, uint32_t minimumDuration);
    // degrees, m, accuracy in mm.
    void setBasePosition(double latitude, double longitude, float altitude, float positionAccuracy);

protected:
    struct SurveyInSettings {
        uint32_t accuracyLimit;
        uint32_t minimumDuration;
    };
    struct FixedPositionSettings {
        double latitude;
        double longitude;
        float altitude;
        float positionAccuracy;
    };

    BaseSettingsType _baseSettingsType = BaseSettingsType::SurveyIn;
    union {
        SurveyInSettings surveyIn;
        FixedPositionSettings fixedPosition;
    } _baseSettings{};
};
