#pragma once

#include "MissionController.h"

#include <QObject>

class MultiVehicleManager;
class Vehicle;

// One plan with its mission, its files and its transfer. So far it holds
// what the plan items and element controllers read of it: its own
// offline-editing vehicle, the manager vehicle that follows the active
// vehicle, the view mode and the mission controller. GUI thread.
class PlanMasterController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool flyView MEMBER _flyView)
    Q_PROPERTY(Vehicle* controllerVehicle READ controllerVehicle CONSTANT)
    Q_PROPERTY(Vehicle* managerVehicle READ managerVehicle NOTIFY managerVehicleChanged)
    Q_PROPERTY(MissionController* missionController READ missionController CONSTANT)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)

public:
    explicit PlanMasterController(QObject* parent = nullptr);

    // Starts the element controllers and follows the active vehicle from now on.
    Q_INVOKABLE void start();

    bool flyView() const { return _flyView; }
    void setFlyView(bool flyView) { _flyView = flyView; }
    // The plan is edited for this vehicle's firmware and type while no
    // vehicle is active; it follows the offline-editing settings.
    Vehicle* controllerVehicle() const { return _controllerVehicle; }
    // The active vehicle, or the controller vehicle while offline.
    Vehicle* managerVehicle() const { return _managerVehicle; }
    MissionController* missionController() { return &_missionController; }
    bool offline() const { return _offline; }

signals:
    void offlineChanged(bool offlineEditing);
    void managerVehicleChanged(Vehicle* managerVehicle);

private slots:
    void _activeVehicleChanged(Vehicle* activeVehicle);

private:
    MultiVehicleManager* const _multiVehicleManager;
    Vehicle* const _controllerVehicle;
    Vehicle* _managerVehicle;
    bool _flyView = true;
    bool _offline = true;
    MissionController _missionController;
};
