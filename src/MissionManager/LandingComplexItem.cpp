#include "LandingComplexItem.h"

LandingComplexItem::LandingComplexItem(PlanMasterController* masterController, bool flyView)
    : ComplexMissionItem(masterController, flyView)
{
}

bool LandingComplexItem::_scanForItem(QmlObjectListModel* /*visualItems*/, bool /*flyView*/,
                                      PlanMasterController* /*masterController*/,
                                      const IsValidLandItemFunc& /*isValidLandItem*/,
                                      const CreateItemFunc& /*createItem*/)
{
    return false;
}
