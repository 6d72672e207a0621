#pragma once

#include "PlanElementController.h"

// The plan's geofence: inclusion and exclusion polygons and circles, and the breach return point.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class GeoFenceController : public PlanElementController
{
    Q_OBJECT

public:
    explicit GeoFenceController(PlanMasterController* masterController, QObject* parent = nullptr)
        : PlanElementController(masterController, parent)
    {
    }
};
