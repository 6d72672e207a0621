#include "RallyPointManager.h"

RallyPointManager::RallyPointManager(Vehicle* vehicle, QObject* parent)
    : PlanManager(vehicle, MAV_MISSION_TYPE_RALLY, parent)
{
    connect(this, &PlanManager::newMissionItemsAvailable, this, &RallyPointManager::loadComplete);
}
