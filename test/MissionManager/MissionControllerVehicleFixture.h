#pragma once

#include "ConnectedSimulatedVehicle.h"
#include "PlanMasterController.h"
#include "PlanStepTimeouts.h"
#include "SharedPlanVehicle.h"
#include "TavMAVLink.h"

#include <QGeoCoordinate>
#include <QList>
#include <QObject>

#include <memory>

class MissionController;
class MissionManager;
class SimulatedMissionHandler;

// The mission controller with a vehicle, for the test classes that split
// its cases by concern: CTest runs them side by side. The cases of a class
// share one vehicle while they leave it idle.
class MissionControllerVehicleFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

protected:
    using Reuse = SharedPlanVehicle::Reuse;

    static constexpr int transferWaitMsecs = PlanStepTimeouts::transferWaitMsecs;
    // PX4's custom mode: main mode in byte 2, sub mode in byte 3.
    static constexpr uint32_t px4AutoMissionMode = (4u << 16) | (4u << 24);
    static constexpr uint32_t px4PositionMode = 3u << 16;
    static constexpr uint32_t arduCopterAutoMode = 3;
    static constexpr double missionDegreesToE7 = 1e7;
    static const QGeoCoordinate plannedHome;
    // The landing of the camera-and-landing plan, as the fixture file writes it.
    static const QGeoCoordinate landingPoint;
    static const QGeoCoordinate approachPoint;
    static const char* const cameraAndLandingFile;

    static QGeoCoordinate north(int metres);
    // Waypoints 20 m apart from the planned home on, after ArduPilot's home as
    // item 0 (south of it).
    static QList<mavlink_mission_item_int_t> vehicleMission(MAV_AUTOPILOT autopilot, int waypoints, int firstCommand);

    // The cases that change the vehicle's mode, current item or home ask
    // for a new one.
    bool _connect(MAV_AUTOPILOT autopilot, Reuse reuse = Reuse::IfIdle) { return _vehicle.connect(autopilot, reuse); }
    // A plan on the connected vehicle (or offline without one).
    void _startPlan(MAV_AUTOPILOT autopilot, bool flyView);
    // The vehicle's mission read through the controller of a new plan.
    bool _showVehicleMission(MAV_AUTOPILOT autopilot, int waypoints, bool flyView);
    void _sendHeartbeatMode(uint32_t customMode, bool armed);
    void _buildEditedPlan();
    // Take-off, waypoints, a speed change and a jump back to the first waypoint.
    void _buildFullMission();
    // A waypoint whose camera section sets the survey mode, a nadir gimbal
    // and photos every 25 m, then a fixed-wing landing.
    void _buildCameraAndLanding();
    // The plan holds that waypoint and landing again, not their flat items.
    void _verifyCameraAndLanding(bool cameraStops);
    MissionManager* _manager() const;
    SimulatedMissionHandler* _simulated() const;

    SharedPlanVehicle _vehicle;
    ConnectedSimulatedVehicle& _connection = _vehicle.connection();
    std::unique_ptr<PlanMasterController> _plan;
    MissionController* _mission = nullptr;
};
