#include "SurveyComplexItem.h"

SurveyComplexItem::SurveyComplexItem(PlanMasterController* masterController, bool flyView,
                                     const QString& /*kmlOrShpFile*/)
    : TransectStyleComplexItem(masterController, flyView, QStringLiteral("Survey"))
{
}
