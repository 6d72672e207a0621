#pragma once

#include <QLoggingCategory>

// Declares a logging category in a source file: the category object is made
// on first use, and its name enters the register before main runs so the
// logging filters can switch it on.
#define TAV_LOGGING_CATEGORY(name, categoryName)                          \
    static const TavLoggingCategory name##Registration(categoryName);    \
    Q_LOGGING_CATEGORY(name, categoryName)

// Registers a category name that has no category object of its own.
#define TAV_LOGGING_CATEGORY_NAME_ONLY(tag, categoryName) \
    static const TavLoggingCategory tag##Registration(categoryName)

// The categories several areas share.
Q_DECLARE_LOGGING_CATEGORY(FirmwareUpgradeLog)
Q_DECLARE_LOGGING_CATEGORY(FirmwareUpgradeVerboseLog)
Q_DECLARE_LOGGING_CATEGORY(MissionCommandsLog)
Q_DECLARE_LOGGING_CATEGORY(ParameterManagerLog)
Q_DECLARE_LOGGING_CATEGORY(GeotaggingLog)
Q_DECLARE_LOGGING_CATEGORY(RTKGPSLog)
Q_DECLARE_LOGGING_CATEGORY(GuidedActionsControllerLog)
Q_DECLARE_LOGGING_CATEGORY(ADSBVehicleManagerLog)
Q_DECLARE_LOGGING_CATEGORY(LocalizationLog)
Q_DECLARE_LOGGING_CATEGORY(JoystickLog)
// Every class of the actuator setup logs here, so one switch shows a whole parse.
Q_DECLARE_LOGGING_CATEGORY(ActuatorsConfigLog)

class TavLoggingCategory
{
public:
    explicit TavLoggingCategory(const char* categoryName);
};
