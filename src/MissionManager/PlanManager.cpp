#include "PlanManager.h"

PlanManager::PlanManager(Vehicle* vehicle, MAV_MISSION_TYPE planType, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _planType(planType)
{
}

void PlanManager::_mavlinkMessageReceived(const mavlink_message_t& /*message*/)
{
    // The transfer state machine comes with plan transfer.
}
