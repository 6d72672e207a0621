#include "RemoteIDManager.h"

#include "TavLoggingCategory.h"
#include "Vehicle.h"

TAV_LOGGING_CATEGORY(RemoteIDManagerLog, "RemoteIDManagerLog")

RemoteIDManager::RemoteIDManager(Vehicle* vehicle)
    : QObject(vehicle)
{
}

void RemoteIDManager::_handleArmStatus(const mavlink_message_t& /*message*/)
{
    // The arm status is tracked by the Remote ID service.
}
