#include "VTOLLandingComplexItem.h"

#include "MissionItem.h"

VTOLLandingComplexItem::VTOLLandingComplexItem(PlanMasterController* masterController, bool flyView)
    : LandingComplexItem(masterController, flyView)
{
}

// The pattern does not build its mission items yet, so it owns no landing.
bool VTOLLandingComplexItem::_isValidLandItem(const MissionItem& /*missionItem*/)
{
    return false;
}

LandingComplexItem* VTOLLandingComplexItem::_createItem(PlanMasterController* masterController, bool flyView)
{
    return new VTOLLandingComplexItem(masterController, flyView);
}
