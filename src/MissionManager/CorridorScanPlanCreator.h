#pragma once

#include "PlanCreator.h"

// A new plan that starts with a corridor scan.
class CorridorScanPlanCreator : public PlanCreator
{
    Q_OBJECT

public:
    CorridorScanPlanCreator(PlanMasterController* planMasterController, QObject* parent);
};
