#include "MissionManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(MissionManagerLog, "MissionManagerLog")

MissionManager::MissionManager(Vehicle* vehicle)
    : PlanManager(vehicle, MAV_MISSION_TYPE_MISSION, nullptr)
{
}
