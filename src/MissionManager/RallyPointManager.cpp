#include "RallyPointManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(RallyPointManagerLog, "RallyPointManagerLog")

RallyPointManager::RallyPointManager(Vehicle* vehicle, QObject* parent)
    : PlanManager(vehicle, MAV_MISSION_TYPE_RALLY, parent)
{
    connect(this, &PlanManager::newMissionItemsAvailable, this, &RallyPointManager::loadComplete);
}
