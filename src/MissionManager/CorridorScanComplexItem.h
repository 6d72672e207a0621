#pragma once

#include "TransectStyleComplexItem.h"

// The corridor scan pattern: transects along a polyline.
class CorridorScanComplexItem : public TransectStyleComplexItem
{
    Q_OBJECT

public:
    // kmlOrShpFile: the file the pattern's shape is read from, empty for none;
    // reading it comes with the pattern work.
    CorridorScanComplexItem(PlanMasterController* masterController, bool flyView, const QString& kmlOrShpFile);

    static constexpr const char* name = "Corridor Scan";

    QString patternName() const override { return QString::fromLatin1(name); }

protected:
    void _rebuildTransectsPhase1() override {}
    void _recalcCameraShots() override {}
};
