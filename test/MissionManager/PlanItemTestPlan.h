#pragma once

#include "PlanMasterController.h"

#include <memory>

class SimpleMissionItem;

// A plan for item tests. Its offline vehicle follows the offline-editing
// settings, which are set first, so the plan is edited for that firmware
// (MAV_AUTOPILOT) and vehicle type (MAV_TYPE). The items it makes are its
// children and go with it.
namespace PlanItemTestPlan {

std::unique_ptr<PlanMasterController> create(int firmwareType, int vehicleType);

// The same, started in the plan view: its mission holds the settings item.
std::unique_ptr<PlanMasterController> started(int firmwareType, int vehicleType);

// A new waypoint at the coordinate, in relative altitude, made clean.
SimpleMissionItem* waypoint(PlanMasterController& plan, const QGeoCoordinate& coordinate);

} // namespace PlanItemTestPlan
