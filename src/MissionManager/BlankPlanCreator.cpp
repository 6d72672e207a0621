#include "BlankPlanCreator.h"

BlankPlanCreator::BlankPlanCreator(PlanMasterController* planMasterController, QObject* parent)
    : PlanCreator(planMasterController, QStringLiteral("Blank"),
                  QStringLiteral("/qmlimages/PlanCreator/BlankPlanCreator.png"), parent)
{
}
