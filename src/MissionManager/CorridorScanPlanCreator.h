#pragma once

#include "PlanCreator.h"

// A new plan of take-off, a corridor scan, and landing.
class CorridorScanPlanCreator : public PlanCreator
{
    Q_OBJECT

public:
    CorridorScanPlanCreator(PlanMasterController* planMasterController, QObject* parent);

    void createPlan(const QGeoCoordinate& mapCenterCoord) override;
};
