#pragma once

#include "ComplexMissionItem.h"

// The structure scan pattern: layers of orbits around a structure's outline.
class StructureScanComplexItem : public ComplexMissionItem
{
    Q_OBJECT

public:
    // kmlOrShpFile: the file the pattern's shape is read from, empty for none;
    // reading it comes with the pattern work.
    StructureScanComplexItem(PlanMasterController* masterController, bool flyView, const QString& kmlOrShpFile);

    static constexpr const char* name = "Structure Scan";

    QString patternName() const override { return QString::fromLatin1(name); }
};
