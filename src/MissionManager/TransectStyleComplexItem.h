#pragma once

#include "ComplexMissionItem.h"

class CameraCalc;

// Base of the patterns flown as parallel transects over an area or along a
// path, each photographed by the camera its calculator describes. So far it
// holds only the calculator; the transects come with the pattern work.
class TransectStyleComplexItem : public ComplexMissionItem
{
    Q_OBJECT
    Q_PROPERTY(CameraCalc* cameraCalc READ cameraCalc CONSTANT)

public:
    // settingsGroup: the pattern's, under which its calculator keeps its values.
    TransectStyleComplexItem(PlanMasterController* masterController, bool flyView, const QString& settingsGroup);

    CameraCalc* cameraCalc() const { return _cameraCalc; }

private:
    CameraCalc* const _cameraCalc;
};
