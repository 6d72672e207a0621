#pragma once

#include "ComplexMissionItem.h"

// The fixed-wing landing pattern: a loiter, then the glide slope to the landing point.
class FixedWingLandingComplexItem : public ComplexMissionItem
{
    Q_OBJECT

public:
    FixedWingLandingComplexItem(PlanMasterController* masterController, bool flyView);

    static constexpr const char* name = "Fixed Wing Landing";

    QString patternName() const override { return QString::fromLatin1(name); }
};
