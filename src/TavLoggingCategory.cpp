/*
 * Defines the logging categories that several areas share and enters their names in the register.
 * The registration objects are static, so the constructor at the end runs for each of them during
 * static initialisation, in the order written here. A name-only entry adds its name without a
 * category to log to.
 */
#include "TavLoggingCategory.h"

#include "TavLoggingCategoryRegister.h"

TAV_LOGGING_CATEGORY(FirmwareUpgradeLog, "FirmwareUpgradeLog");
TAV_LOGGING_CATEGORY(FirmwareUpgradeVerboseLog, "FirmwareUpgradeVerboseLog");
TAV_LOGGING_CATEGORY(MissionCommandsLog, "MissionCommandsLog");
TAV_LOGGING_CATEGORY_NAME_ONLY(MissionItemLog, "MissionItemLog");
TAV_LOGGING_CATEGORY(ParameterManagerLog, "ParameterManagerLog");
TAV_LOGGING_CATEGORY(GeotaggingLog, "GeotaggingLog");
TAV_LOGGING_CATEGORY(RTKGPSLog, "RTKGPSLog");
TAV_LOGGING_CATEGORY(GuidedActionsControllerLog, "GuidedActionsControllerLog");
TAV_LOGGING_CATEGORY(ADSBVehicleManagerLog, "ADSBVehicleManagerLog");
TAV_LOGGING_CATEGORY(LocalizationLog, "LocalizationLog");
// Not a category of its own: a switch that enables the video categories.
TAV_LOGGING_CATEGORY_NAME_ONLY(VideoAllLog, "VideoAllLog");
TAV_LOGGING_CATEGORY(JoystickLog, "JoystickLog");
TAV_LOGGING_CATEGORY(ActuatorsConfigLog, "ActuatorsConfigLog");

TavLoggingCategory::TavLoggingCategory(const char* categoryName)
{
    TavLoggingCategoryRegister::instance()->registerCategory(QString::fromLatin1(categoryName));
}
