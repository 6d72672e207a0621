#pragma once

#include "ComplexMissionItem.h"

// The VTOL landing pattern: a loiter, the transition, then the vertical landing.
class VTOLLandingComplexItem : public ComplexMissionItem
{
    Q_OBJECT

public:
    VTOLLandingComplexItem(PlanMasterController* masterController, bool flyView);

    static constexpr const char* name = "VTOL Landing";

    QString patternName() const override { return QString::fromLatin1(name); }
};
