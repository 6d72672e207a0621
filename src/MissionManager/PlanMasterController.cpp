#include "PlanMasterController.h"

#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

namespace {

// Firmware type and vehicle type -1: the vehicle follows the offline-editing settings.
constexpr int followSettings = -1;

} // namespace

PlanMasterController::PlanMasterController(QObject* parent)
    : QObject(parent)
    , _multiVehicleManager(tavApp()->toolbox()->multiVehicleManager())
    , _controllerVehicle(
          new Vehicle(followSettings, followSettings, tavApp()->toolbox()->firmwarePluginManager(), this))
    , _managerVehicle(_controllerVehicle)
    , _missionController(this)
{
}

void PlanMasterController::start()
{
    _missionController.start(_flyView);
    _activeVehicleChanged(_multiVehicleManager->activeVehicle());
    connect(_multiVehicleManager, &MultiVehicleManager::activeVehicleChanged, this,
            &PlanMasterController::_activeVehicleChanged);
}

void PlanMasterController::_activeVehicleChanged(Vehicle* activeVehicle)
{
    if (activeVehicle == _managerVehicle) {
        return;
    }
    if (activeVehicle) {
        _managerVehicle = activeVehicle;
        _offline = false;
    } else {
        _managerVehicle = _controllerVehicle;
        _offline = true;
    }
    emit offlineChanged(_offline);
    emit managerVehicleChanged(_managerVehicle);
}

#include "moc_PlanMasterController.cpp"
