/*
 * Starts a new plan around a structure scan by handing the map centre to the shared pattern
 * builder, with the guided set-up forced on.
 */
#include "StructureScanPlanCreator.h"

#include "StructureScanComplexItem.h"

StructureScanPlanCreator::StructureScanPlanCreator(PlanMasterController* planMasterController, QObject* parent)
    : PlanCreator(planMasterController, QString::fromLatin1(StructureScanComplexItem::name),
                  QStringLiteral("/qmlimages/PlanCreator/StructureScanPlanCreator.png"), parent)
{
}

void StructureScanPlanCreator::createPlan(const QGeoCoordinate& mapCenterCoord)
{
    _createPatternPlan(mapCenterCoord, true /* forceWizardMode */);
}
