#pragma once

#include "LandingComplexItem.h"

// The fixed-wing landing pattern: a loiter, then the glide slope to the landing point.
class FixedWingLandingComplexItem : public LandingComplexItem
{
    Q_OBJECT

public:
    FixedWingLandingComplexItem(PlanMasterController* masterController, bool flyView);

    static constexpr const char* name = "Fixed Wing Landing";

    QString patternName() const override { return QString::fromLatin1(name); }

    // The pair by which a loaded list is scanned for this pattern.
    static bool _isValidLandItem(const MissionItem& missionItem);
    static LandingComplexItem* _createItem(PlanMasterController* masterController, bool flyView);
};
