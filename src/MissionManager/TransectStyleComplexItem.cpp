#include "TransectStyleComplexItem.h"

#include "CameraCalc.h"

TransectStyleComplexItem::TransectStyleComplexItem(PlanMasterController* masterController, bool flyView,
                                                   const QString& settingsGroup)
    : ComplexMissionItem(masterController, flyView)
    , _cameraCalc(new CameraCalc(masterController, settingsGroup, this))
{
}
