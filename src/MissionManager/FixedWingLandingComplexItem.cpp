#include "FixedWingLandingComplexItem.h"

#include "MissionItem.h"

FixedWingLandingComplexItem::FixedWingLandingComplexItem(PlanMasterController* masterController, bool flyView)
    : LandingComplexItem(masterController, flyView)
{
}

// The pattern does not build its mission items yet, so it owns no landing.
bool FixedWingLandingComplexItem::_isValidLandItem(const MissionItem& /*missionItem*/)
{
    return false;
}

LandingComplexItem* FixedWingLandingComplexItem::_createItem(PlanMasterController* masterController, bool flyView)
{
    return new FixedWingLandingComplexItem(masterController, flyView);
}
