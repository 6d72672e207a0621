#include "PlanCreator.h"

PlanCreator::PlanCreator(PlanMasterController* planMasterController, const QString& name,
                         const QString& imageResource, QObject* parent)
    : QObject(parent)
    , _planMasterController(planMasterController)
    , _name(name)
    , _imageResource(imageResource)
{
}
