#pragma once

#include "PlanElementController.h"

// The plan's mission: the visual items, their editing and their transfer.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class MissionController : public PlanElementController
{
    Q_OBJECT

public:
    explicit MissionController(QObject* parent = nullptr)
        : PlanElementController(parent)
    {
    }
};
