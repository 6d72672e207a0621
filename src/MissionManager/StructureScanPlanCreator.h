#pragma once

#include "PlanCreator.h"

// A new plan that starts with a structure scan.
class StructureScanPlanCreator : public PlanCreator
{
    Q_OBJECT

public:
    StructureScanPlanCreator(PlanMasterController* planMasterController, QObject* parent);
};
