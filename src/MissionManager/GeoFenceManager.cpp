#include "GeoFenceManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(GeoFenceManagerLog, "GeoFenceManagerLog")

GeoFenceManager::GeoFenceManager(Vehicle* vehicle, QObject* parent)
    : PlanManager(vehicle, MAV_MISSION_TYPE_FENCE, parent)
{
    connect(this, &PlanManager::newMissionItemsAvailable, this, &GeoFenceManager::loadComplete);
}
