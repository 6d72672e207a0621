#pragma once

#include "LandingComplexItem.h"

// The VTOL landing pattern: a loiter, the transition, then the vertical landing.
class VTOLLandingComplexItem : public LandingComplexItem
{
    Q_OBJECT

public:
    VTOLLandingComplexItem(PlanMasterController* masterController, bool flyView);

    static constexpr const char* name = "VTOL Landing";

    QString patternName() const override { return QString::fromLatin1(name); }

    // The pair by which a loaded list is scanned for this pattern.
    static bool _isValidLandItem(const MissionItem& missionItem);
    static LandingComplexItem* _createItem(PlanMasterController* masterController, bool flyView);
};
