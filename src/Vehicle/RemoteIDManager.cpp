#include "RemoteIDManager.h"

#include "Vehicle.h"

RemoteIDManager::RemoteIDManager(Vehicle* vehicle)
    : QObject(vehicle)
{
}

void RemoteIDManager::_handleArmStatus(const mavlink_message_t& /*message*/)
{
    // The arm status is tracked by the Remote ID service.
}
