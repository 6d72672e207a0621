#pragma once

#include "PlanCreator.h"

// A new plan that starts empty.
class BlankPlanCreator : public PlanCreator
{
    Q_OBJECT

public:
    BlankPlanCreator(PlanMasterController* planMasterController, QObject* parent);

    void createPlan(const QGeoCoordinate& mapCenterCoord) override;
};
