#pragma once

#include "PlanManager.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(GeoFenceManagerLog)

// The vehicle's geofence.
class GeoFenceManager : public PlanManager
{
    Q_OBJECT

public:
    GeoFenceManager(Vehicle* vehicle, QObject* parent);

signals:
    void loadComplete();
};
