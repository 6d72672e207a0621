#pragma once

#include "PlanManager.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(MissionManagerLog)

// The vehicle's mission: transfers and the current mission item.
class MissionManager : public PlanManager
{
    Q_OBJECT

public:
    explicit MissionManager(Vehicle* vehicle);

signals:
    void currentIndexChanged(int currentIndex);
};
