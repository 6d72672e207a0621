#pragma once

#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class LinkInterface;
class MAVLinkProtocol;
class MultiVehicleManager;
class TavMAVLinkSystem;
class Vehicle;

// The MAVLink inspector: every message the ground station receives, by
// system, message id and component, with its rate and decoded fields.
class MAVLinkInspectorController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList systemNames READ systemNames NOTIFY systemsChanged)
    Q_PROPERTY(QmlObjectListModel* systems READ systems NOTIFY systemsChanged)
    Q_PROPERTY(TavMAVLinkSystem* activeSystem READ activeSystem NOTIFY activeSystemChanged)

public:
    // Listens to the toolbox's vehicles and MAVLink traffic.
    explicit MAVLinkInspectorController(QObject* parent = nullptr);
    MAVLinkInspectorController(MultiVehicleManager* vehicles, MAVLinkProtocol* protocol, QObject* parent = nullptr);

    QStringList systemNames() const { return _systemNames; }
    QmlObjectListModel* systems() { return &_systems; }
    TavMAVLinkSystem* activeSystem() const { return _activeSystem; }

    Q_INVOKABLE void setActiveSystem(int systemId);

signals:
    void systemsChanged();
    void activeSystemChanged();

public slots:
    void _receiveMessage(LinkInterface* link, mavlink_message_t message);
    void _vehicleAdded(Vehicle* vehicle);
    void _vehicleRemoved(Vehicle* vehicle);
    void _setActiveVehicle(Vehicle* vehicle);
    void _refreshFrequency();

private:
    TavMAVLinkSystem* _findSystem(int systemId) const;
    TavMAVLinkSystem* _addSystem(quint8 systemId);

    static constexpr int _refreshIntervalMs = 1000;

    QStringList _systemNames;
    QmlObjectListModel _systems;
    TavMAVLinkSystem* _activeSystem = nullptr;
    QTimer _refreshTimer;
};
