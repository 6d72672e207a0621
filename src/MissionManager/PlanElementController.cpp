#include "PlanElementController.h"

#include "PlanMasterController.h"

PlanElementController::PlanElementController(PlanMasterController* masterController, QObject* parent)
    : QObject(parent)
    , _masterController(masterController)
{
}

void PlanElementController::start(bool flyView)
{
    _flyView = flyView;
}

void PlanElementController::setDirty(bool dirty)
{
    _setListDirty(dirty);
    _listDirtyChanged();
}

void PlanElementController::startVehicleRead()
{
    _vehicleReadRunning = true;
    _listDirtyChanged();
}

// A list that came was cleaned by its own load: its mark now tells only the
// edits made since. It is set while the read still holds the list unsaved,
// so that the end tells one change at most.
void PlanElementController::endVehicleRead(bool cameWhole)
{
    if (!cameWhole) {
        _setListDirty(true);
    }
    _vehicleReadRunning = false;
    _listDirtyChanged();
}

void PlanElementController::_listDirtyChanged()
{
    const bool isDirty = dirty();
    if (isDirty == _toldDirty) {
        return;
    }
    _toldDirty = isDirty;
    emit dirtyChanged(isDirty);
}
