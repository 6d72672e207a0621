#pragma once

#include "Fact.h"
#include "GeoFenceManager.h"
#include "PlanElementController.h"
#include "QmlObjectListModel.h"

#include <QGeoCoordinate>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(GeoFenceControllerLog)

class GeoFenceManager;
class TavFenceCircle;
class TavFencePolygon;
class Vehicle;

// The plan's geofence: inclusion and exclusion polygons and circles for the
// map, and the breach return point with its altitude above home; the
// "geoFence" block of plan files; the vehicle's circular fence for display;
// the transfer through the manager vehicle's geofence manager. The plan
// counts as clean only once a transfer has succeeded or the plan was saved.
// GUI thread.
class GeoFenceController : public PlanElementController
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* polygons READ polygons CONSTANT)
    Q_PROPERTY(QmlObjectListModel* circles READ circles CONSTANT)
    Q_PROPERTY(QGeoCoordinate breachReturnPoint READ breachReturnPoint WRITE setBreachReturnPoint NOTIFY
                   breachReturnPointChanged)
    Q_PROPERTY(Fact* breachReturnAltitude READ breachReturnAltitude CONSTANT)
    Q_PROPERTY(double paramCircularFence READ paramCircularFence NOTIFY paramCircularFenceChanged)

public:
    explicit GeoFenceController(PlanMasterController* masterController, QObject* parent = nullptr);

    static constexpr int jsonVersion = 2;

    // New shapes fill three quarters of the visible map area, at most this
    // far from their centre in each direction.
    static constexpr double maxNewShapeExtent = 1500;

    // Given the map view's corners.
    Q_INVOKABLE void addInclusionPolygon(const QGeoCoordinate& topLeft, const QGeoCoordinate& bottomRight);
    Q_INVOKABLE void addInclusionCircle(const QGeoCoordinate& topLeft, const QGeoCoordinate& bottomRight);
    // An index outside the list is ignored.
    Q_INVOKABLE void deletePolygon(int index);
    Q_INVOKABLE void deleteCircle(int index);
    Q_INVOKABLE void clearAllInteractive();

    QmlObjectListModel* polygons() { return &_polygons; }
    QmlObjectListModel* circles() { return &_circles; }
    QGeoCoordinate breachReturnPoint() const { return _breachReturnPoint; }
    void setBreachReturnPoint(const QGeoCoordinate& breachReturnPoint);
    Fact* breachReturnAltitude() { return &_breachReturnAltitudeFact; }
    // The circular fence radius the vehicle's parameters set, 0 for none.
    double paramCircularFence() const;
    // A copy of the fence as it stands, to be sent as it is.
    GeoFenceManager::Fence fenceToSend() const;
    bool sendToVehicle(GeoFenceManager::Fence fence);

    void start(bool flyView) override;
    void save(QJsonObject& json) override;
    bool load(const QJsonObject& json, QString& errorString) override;
    bool loadFromVehicle() override;
    void removeAll() override;
    bool showPlanFromManagerVehicle() override;
    bool supported() const override;
    bool containsItems() const override;
    bool syncInProgress() const override;
    bool sendToVehicle() override;
    bool removeAllFromVehicle() override;

signals:
    void breachReturnPointChanged(QGeoCoordinate breachReturnPoint);
    void loadComplete();
    void paramCircularFenceChanged();

protected:
    bool _listDirty() const override { return _dirty; }
    void _setListDirty(bool dirty) override;

private slots:
    void _polygonDirtyChanged(bool dirty);
    void _setDirty();
    void _managerLoadComplete();
    void _updateContainsItems();
    void _managerSendComplete(bool error);
    void _managerRemoveAllComplete(bool error);
    void _parametersReady();
    void _managerVehicleChanged(Vehicle* managerVehicle);

private:
    // Fills the plan with what the manager holds, as the vehicle has it.
    void _takeOverManagerFence();
    void _setFenceFromManager(const std::vector<TavFencePolygon>& polygons, const std::vector<TavFenceCircle>& circles);
    void _setReturnPointFromManager(const QGeoCoordinate& breachReturnPoint);
    bool _fenceEmpty() const;
    // False, with the refusal logged, while offline or transferring.
    bool _vehicleTransferAllowed(const char* operation) const;
    void _releaseParameterFacts();
    // The parameters that set the vehicle's circular fence; none offline.
    QList<const char*> _circularFenceParameterNames() const;
    bool _circularFenceParametersExist() const;
    bool _loadShapes(const QJsonObject& json, QString& errorString);

    Vehicle* _managerVehicle;
    GeoFenceManager* _geoFenceManager;
    bool _dirty = false;
    QmlObjectListModel _polygons;
    QmlObjectListModel _circles;
    QGeoCoordinate _breachReturnPoint;
    Fact _breachReturnAltitudeFact;
    const double _defaultReturnAltitude;
    bool _itemsRequested = false;
    // The vehicle owns them.
    QList<QPointer<Fact>> _parameterFacts;
};
