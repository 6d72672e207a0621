#pragma once

#include "PlanCreator.h"

// A new plan of take-off, a structure scan in its guided set-up, and landing.
class StructureScanPlanCreator : public PlanCreator
{
    Q_OBJECT

public:
    StructureScanPlanCreator(PlanMasterController* planMasterController, QObject* parent);

    void createPlan(const QGeoCoordinate& mapCenterCoord) override;
};
