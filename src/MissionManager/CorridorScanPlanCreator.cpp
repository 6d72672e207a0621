/*
 * Passes the corridor scan's name and picture to PlanCreator and leaves the building of the plan
 * to the base's shared pattern routine.
 */
#include "CorridorScanPlanCreator.h"

#include "CorridorScanComplexItem.h"

CorridorScanPlanCreator::CorridorScanPlanCreator(PlanMasterController* planMasterController, QObject* parent)
    : PlanCreator(planMasterController, QString::fromLatin1(CorridorScanComplexItem::name),
                  QStringLiteral("/qmlimages/PlanCreator/CorridorScanPlanCreator.png"), parent)
{
}

void CorridorScanPlanCreator::createPlan(const QGeoCoordinate& mapCenterCoord)
{
    _createPatternPlan(mapCenterCoord, false /* forceWizardMode */);
}
