/*
 * Holds the chosen source of the base position; each setter writes the type tag together with its
 * union member, so the last call wins.
 */
#include "GPSBaseStationSupport.h"

void GPSBaseStationSupport::setSurveyInSpecs(uint32_t accuracyLimit, uint32_t minimumDuration)
{
    _baseSettingsType = BaseSettingsType::SurveyIn;
    _baseSettings.surveyIn = {accuracyLimit, minimumDuration};
}

void GPSBaseStationSupport::setBasePosition(double latitude, double longitude, float altitude, float positionAccuracy)
{
    _baseSettingsType = BaseSettingsType::FixedPosition;
    _baseSettings.fixedPosition = {latitude, longitude, altitude, positionAccuracy};
}
