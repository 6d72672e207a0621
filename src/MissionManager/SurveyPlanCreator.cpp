/*
 * Supplies the survey's pattern name and picture to the base class and hands plan creation to
 * _createPatternPlan, with wizard mode not forced.
 */
#include "SurveyPlanCreator.h"

#include "SurveyComplexItem.h"

SurveyPlanCreator::SurveyPlanCreator(PlanMasterController* planMasterController, QObject* parent)
    : PlanCreator(planMasterController, QString::fromLatin1(SurveyComplexItem::name),
                  QStringLiteral("/qmlimages/PlanCreator/SurveyPlanCreator.png"), parent)
{
}

void SurveyPlanCreator::createPlan(const QGeoCoordinate& mapCenterCoord)
{
    _createPatternPlan(mapCenterCoord, false /* forceWizardMode */);
}
