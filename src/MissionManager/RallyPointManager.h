#pragma once

#include "PlanManager.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(RallyPointManagerLog)

// The vehicle's rally points.
class RallyPointManager : public PlanManager
{
    Q_OBJECT

public:
    RallyPointManager(Vehicle* vehicle, QObject* parent);

signals:
    void loadComplete();
};
