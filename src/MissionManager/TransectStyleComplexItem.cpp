#include "TransectStyleComplexItem.h"

#include "CameraCalc.h"

TransectStyleComplexItem::TransectStyleComplexItem(PlanMasterController* masterController, bool flyView)
    : ComplexMissionItem(masterController, flyView)
    , _cameraCalc(new CameraCalc(this))
{
}
