/*
 * Builds the plans and waypoints that the item tests work on. The plan reads its vehicle from
 * application-wide settings, so create changes those for later plans too, and started builds on
 * create.
 */
#include "PlanItemTestPlan.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

namespace PlanItemTestPlan {

std::unique_ptr<PlanMasterController> create(int firmwareType, int vehicleType)
{
    AppSettings* settings = tavApp()->toolbox()->settingsManager()->appSettings();
    settings->offlineEditingFirmwareClass()->setRawValue(firmwareType);
    settings->offlineEditingVehicleClass()->setRawValue(vehicleType);
    return std::make_unique<PlanMasterController>();
}

std::unique_ptr<PlanMasterController> started(int firmwareType, int vehicleType)
{
    auto plan = create(firmwareType, vehicleType);
    plan->setFlyView(false);
    plan->start();
    return plan;
}

SimpleMissionItem* waypoint(PlanMasterController& plan, const QGeoCoordinate& coordinate)
{
    auto* item = new SimpleMissionItem(&plan, false /* flyView */, false /* forLoad */);
    item->setCoordinate(coordinate);
    // Comes last, so that placing the waypoint does not count as an edit when a test looks at
    // dirty.
    item->setDirty(false);
    return item;
}

} // namespace PlanItemTestPlan
