#pragma once

#include "QmlObjectListModel.h"
#include "TavTool.h"

class MultiVehicleManager : public TavTool
{
    Q_OBJECT

public:
    MultiVehicleManager(TavApplication* app, TavToolbox* toolbox);

    // The live vehicles in creation order; the list does not own them.
    QmlObjectListModel* vehicles() { return &_vehicles; }

private:
    QmlObjectListModel _vehicles;
};
