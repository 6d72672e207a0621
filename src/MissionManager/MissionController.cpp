#include "MissionController.h"

#include "MissionManager.h"
#include "PlanMasterController.h"
#include "Vehicle.h"

MissionController::MissionController(PlanMasterController* masterController, QObject* parent)
    : PlanElementController(masterController, parent)
{
}

QGeoCoordinate MissionController::plannedHomePosition() const
{
    return QGeoCoordinate();
}

void MissionController::setGlobalAltitudeMode(TavrionQmlGlobal::AltMode altMode)
{
    if (altMode == _globalAltitudeMode) {
        return;
    }
    _globalAltitudeMode = altMode;
    emit globalAltitudeModeChanged();
}

TavrionQmlGlobal::AltMode MissionController::globalAltitudeModeDefault() const
{
    return _globalAltitudeMode == TavrionQmlGlobal::AltitudeModeMixed ? TavrionQmlGlobal::AltitudeModeRelative
                                                                      : _globalAltitudeMode;
}

void MissionController::save(QJsonObject& /*json*/)
{
}

bool MissionController::load(const QJsonObject& /*json*/, QString& errorString)
{
    errorString = tr("Mission: %1").arg(tr("Loading a mission is not available."));
    return false;
}

void MissionController::loadFromVehicle()
{
}

void MissionController::removeAll()
{
}

bool MissionController::showPlanFromManagerVehicle()
{
    return false;
}

bool MissionController::syncInProgress() const
{
    return _masterController->managerVehicle()->missionManager()->inProgress();
}

void MissionController::setDirty(bool /*dirty*/)
{
}

void MissionController::sendToVehicle()
{
}

void MissionController::removeAllFromVehicle()
{
}

#include "moc_MissionController.cpp"
