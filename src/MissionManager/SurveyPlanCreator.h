#pragma once

#include "PlanCreator.h"

// A new plan that starts with a survey.
class SurveyPlanCreator : public PlanCreator
{
    Q_OBJECT

public:
    SurveyPlanCreator(PlanMasterController* planMasterController, QObject* parent);
};
