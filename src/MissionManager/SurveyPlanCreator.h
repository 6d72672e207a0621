#pragma once

#include "PlanCreator.h"

// A new plan of take-off, a survey, and landing.
class SurveyPlanCreator : public PlanCreator
{
    Q_OBJECT

public:
    SurveyPlanCreator(PlanMasterController* planMasterController, QObject* parent);

    void createPlan(const QGeoCoordinate& mapCenterCoord) override;
};
