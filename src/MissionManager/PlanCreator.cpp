/*
 * Builds a new plan around one map position: once the plan master has cleared the old plan, the
 * mission controller appends a take-off, the named pattern and a landing, none of them made
 * current on insertion. The take-off is selected at the end, when the whole skeleton is in place.
 */
#include "PlanCreator.h"

#include "MissionController.h"
#include "PlanMasterController.h"
#include "TakeoffMissionItem.h"

namespace {

constexpr int appendIndex = -1;

} // namespace

PlanCreator::PlanCreator(PlanMasterController* planMasterController, const QString& name,
                         const QString& imageResource, QObject* parent)
    : QObject(parent)
    , _planMasterController(planMasterController)
    , _missionController(planMasterController->missionController())
    , _name(name)
    , _imageResource(imageResource)
{
}

void PlanCreator::_createPatternPlan(const QGeoCoordinate& mapCenterCoord, bool forceWizardMode)
{
    // A plan that cannot be cleared now is not replaced either.
    if (!_planMasterController->removeAll()) {
        return;
    }
    TakeoffMissionItem* takeoffItem =
        _missionController->insertTakeoffItem(mapCenterCoord, appendIndex, false /* makeCurrentItem */);
    VisualMissionItem* pattern =
        _missionController->insertComplexMissionItem(_name, mapCenterCoord, appendIndex, false /* makeCurrentItem */);
    if (forceWizardMode) {
        pattern->setWizardMode(true);
    }
    _missionController->insertLandItem(mapCenterCoord, appendIndex, false /* makeCurrentItem */);
    // Read after all three insertions, so this is the take-off's number in the finished plan.
    _missionController->setCurrentPlanViewSeqNum(takeoffItem->sequenceNumber(), true /* force */);
}
