#include "StructureScanComplexItem.h"

StructureScanComplexItem::StructureScanComplexItem(PlanMasterController* masterController, bool flyView,
                                                   const QString& /*kmlOrShpFile*/)
    : ComplexMissionItem(masterController, flyView)
{
}
