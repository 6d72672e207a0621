#pragma once

#include "PlanManager.h"

// The vehicle's geofence.
class GeoFenceManager : public PlanManager
{
    Q_OBJECT

public:
    GeoFenceManager(Vehicle* vehicle, QObject* parent);

signals:
    void loadComplete();
};
