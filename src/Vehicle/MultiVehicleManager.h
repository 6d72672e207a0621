#pragma once

#include "QmlObjectListModel.h"
#include "TavTool.h"

#include <QGeoCoordinate>
#include <QList>
#include <QPointer>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QTimer>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(MultiVehicleManagerLog)

class FirmwarePluginManager;
class JoystickManager;
class LinkInterface;
class MAVLinkProtocol;
class Vehicle;

// Turns heartbeats into vehicles: one live vehicle per MAVLink system whose
// autopilot speaks (another autopilot or class on its id replaces it on the
// vehicle's own link and is ignored on any other), the links a vehicle's
// heartbeat is heard on, the
// active vehicle, removal in two delayed phases when a
// vehicle's last link goes, the offline-editing vehicle, and the ground
// station's own heartbeat once a second. Lives on the GUI thread.
class MultiVehicleManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(bool activeVehicleAvailable READ activeVehicleAvailable NOTIFY activeVehicleAvailableChanged)
    Q_PROPERTY(bool parameterReadyVehicleAvailable READ parameterReadyVehicleAvailable NOTIFY
                   parameterReadyVehicleAvailableChanged)
    Q_PROPERTY(Vehicle* activeVehicle READ activeVehicle WRITE setActiveVehicle NOTIFY activeVehicleChanged)
    Q_PROPERTY(QmlObjectListModel* vehicles READ vehicles CONSTANT)
    Q_PROPERTY(bool gcsHeartBeatEnabled READ gcsHeartbeatEnabled WRITE setGcsHeartbeatEnabled NOTIFY
                   gcsHeartBeatEnabledChanged)
    Q_PROPERTY(Vehicle* offlineEditingVehicle READ offlineEditingVehicle CONSTANT)
    Q_PROPERTY(QGeoCoordinate lastKnownLocation READ lastKnownLocation NOTIFY lastKnownLocationChanged)

public:
    MultiVehicleManager(TavApplication* app, TavToolbox* toolbox);
    ~MultiVehicleManager() override;

    // Live vehicles past this many are refused, unless one of them has lost
    // its communication: a flood of heartbeats with made-up system ids must
    // neither exhaust the ground station nor keep real vehicles out.
    static constexpr int maxVehicles = 64;
    static constexpr int gcsHeartbeatIntervalMs = 1000;

    void setToolbox(TavToolbox* toolbox) override;

    Q_INVOKABLE void saveSetting(const QString& key, const QString& value);
    Q_INVOKABLE QString loadSetting(const QString& key, const QString& defaultValue);
    Q_INVOKABLE Vehicle* getVehicleById(int vehicleId);

    bool activeVehicleAvailable() const { return _activeVehicleAvailable; }
    bool parameterReadyVehicleAvailable() const { return _parameterReadyVehicleAvailable; }
    Vehicle* activeVehicle() const { return _activeVehicle; }
    void setActiveVehicle(Vehicle* vehicle);
    // The live vehicles in creation order; the list does not own them.
    QmlObjectListModel* vehicles() { return &_vehicles; }
    bool gcsHeartbeatEnabled() const { return _gcsHeartbeatEnabled; }
    void setGcsHeartbeatEnabled(bool gcsHeartbeatEnabled);
    Vehicle* offlineEditingVehicle() const { return _offlineEditingVehicle; }
    // When set, the command acknowledgement time-out a live vehicle starts
    // with in place of its own: its bring-up sends its first commands while
    // it is made, before anyone could set its timing.
    std::optional<int> vehicleAckTimeoutMsecs() const { return _vehicleAckTimeoutMsecs; }
    void setVehicleAckTimeoutMsecs(std::optional<int> msecs) { _vehicleAckTimeoutMsecs = msecs; }
    QGeoCoordinate lastKnownLocation() const { return _lastKnownLocation; }

    // How long each of the two phases waits for QML to let go.
    static constexpr int phaseDelayMs = 20;

signals:
    void vehicleAdded(Vehicle* vehicle);
    void vehicleRemoved(Vehicle* vehicle);
    void activeVehicleAvailableChanged(bool activeVehicleAvailable);
    void parameterReadyVehicleAvailableChanged(bool parameterReadyVehicleAvailable);
    void activeVehicleChanged(Vehicle* activeVehicle);
    void gcsHeartBeatEnabledChanged(bool gcsHeartBeatEnabled);
    void lastKnownLocationChanged();

public slots:
    void _deleteVehiclePhase1(Vehicle* vehicle);
    void _deleteVehiclePhase2();
    void _setActiveVehiclePhase2();
    void _sendGCSHeartbeat();
    void _vehicleParametersReadyChanged(bool parametersReady);
    void _vehicleHeartbeatInfo(LinkInterface* link, int vehicleId, int componentId, int vehicleFirmwareType,
                               int vehicleType);
    void _requestProtocolVersion(unsigned version);
    void _coordinateChanged(const QGeoCoordinate& coordinate);

private:
    static bool _namesItsVehicle(int vehicleFirmwareType, int vehicleType);
    void _heardOnHeldSystemId(Vehicle* held, LinkInterface* link, bool anotherVehicle, int componentId,
                              int vehicleFirmwareType, int vehicleType);
    void _ignoreAnotherVehicleOn(Vehicle* held, LinkInterface* link);
    bool _acceptsHeartbeat(LinkInterface* link, int vehicleId, int componentId, int vehicleType);
    void _replaceVehicle(Vehicle* held, LinkInterface* link, int componentId, int vehicleFirmwareType,
                         int vehicleType);
    bool _freeSlotOfLostVehicle();
    void _addVehicle(LinkInterface* link, int vehicleId, int componentId, int vehicleFirmwareType, int vehicleType);
    void _announceWhenHeardAgain(Vehicle* vehicle);
    void _makeActive(Vehicle* vehicle);
    void _setActiveVehicleAvailable(bool available);
    void _setParameterReadyVehicleAvailable(bool available);
    void _followCoordinateOf(Vehicle* vehicle);

    bool _activeVehicleAvailable = false;
    bool _parameterReadyVehicleAvailable = false;
    Vehicle* _activeVehicle = nullptr;
    Vehicle* _offlineEditingVehicle = nullptr;
    QList<Vehicle*> _vehiclesBeingDeleted;
    // Held vehicles another vehicle on their system id replaces on the
    // event loop's next turn.
    QList<QPointer<Vehicle>> _vehiclesBeingReplaced;
    Vehicle* _vehicleBeingSetActive = nullptr;
    // One timer, so that choices made in quick succession end in one change.
    QTimer _setActiveTimer;
    QmlObjectListModel _vehicles;
    FirmwarePluginManager* _firmwarePluginManager = nullptr;
    JoystickManager* _joystickManager = nullptr;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    QGeoCoordinate _lastKnownLocation;
    QTimer _gcsHeartbeatTimer;
    bool _gcsHeartbeatEnabled = true;
    std::optional<int> _vehicleAckTimeoutMsecs;
    // The vehicle whose coordinate the last known location follows.
    Vehicle* _locationVehicle = nullptr;
    // Systems refused for the vehicle limit, each reported once.
    QSet<int> _refusedVehicleIds;
};
