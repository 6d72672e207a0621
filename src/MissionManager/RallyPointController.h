#pragma once

#include "PlanElementController.h"

// The plan's rally points.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class RallyPointController : public PlanElementController
{
    Q_OBJECT

public:
    explicit RallyPointController(PlanMasterController* masterController, QObject* parent = nullptr)
        : PlanElementController(masterController, parent)
    {
    }
};
