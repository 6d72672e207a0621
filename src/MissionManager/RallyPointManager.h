#pragma once

#include "PlanManager.h"

// The vehicle's rally points.
class RallyPointManager : public PlanManager
{
    Q_OBJECT

public:
    RallyPointManager(Vehicle* vehicle, QObject* parent);

signals:
    void loadComplete();
};
