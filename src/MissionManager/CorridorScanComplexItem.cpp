#include "CorridorScanComplexItem.h"

CorridorScanComplexItem::CorridorScanComplexItem(PlanMasterController* masterController, bool flyView,
                                                 const QString& /*kmlOrShpFile*/)
    : TransectStyleComplexItem(masterController, flyView, QStringLiteral("CorridorScan"))
{
}
