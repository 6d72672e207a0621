#pragma once

#include "PlanElementController.h"
#include "QmlObjectListModel.h"

#include <QGeoCoordinate>
#include <QList>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(RallyPointControllerLog)

class RallyPoint;
class RallyPointManager;
class Vehicle;

// The plan's rally points: the list the plan view edits with its current
// point, the "rallyPoints" block of plan files, and the transfers through
// the manager vehicle's rally point manager. The controller is clean only
// while its points are those of the plan file or of the vehicle. GUI thread.
class RallyPointController : public PlanElementController
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* points READ points CONSTANT)
    Q_PROPERTY(QString editorQml READ editorQml CONSTANT)
    Q_PROPERTY(QObject* currentRallyPoint READ currentRallyPoint WRITE setCurrentRallyPoint NOTIFY
                   currentRallyPointChanged)

public:
    explicit RallyPointController(PlanMasterController* masterController, QObject* parent = nullptr);

    Q_INVOKABLE void addPoint(const QGeoCoordinate& point);
    Q_INVOKABLE void removePoint(QObject* rallyPoint);

    QmlObjectListModel* points() { return &_points; }
    QString editorQml() const { return QStringLiteral("qrc:/FirmwarePlugin/RallyPointEditor.qml"); }
    QObject* currentRallyPoint() const { return _currentRallyPoint; }
    // The points as they go to a vehicle.
    QList<QGeoCoordinate> coordinates() const;
    void setCurrentRallyPoint(QObject* rallyPoint);

    void start(bool flyView) override;
    void save(QJsonObject& json) override;
    bool load(const QJsonObject& json, QString& errorString) override;
    bool loadFromVehicle() override;
    void removeAll() override;
    bool showPlanFromManagerVehicle() override;
    bool supported() const override;
    bool containsItems() const override { return _points.count() > 0; }
    bool syncInProgress() const override;
    bool sendToVehicle() override;
    // Sends these points as they are, whatever the list holds meanwhile.
    bool sendToVehicle(const QList<QGeoCoordinate>& points);
    bool removeAllFromVehicle() override;

signals:
    void currentRallyPointChanged(QObject* rallyPoint);
    void loadComplete();

protected:
    bool _listDirty() const override { return _dirty; }
    void _setListDirty(bool dirty) override;

private slots:
    void _managerLoadComplete();
    void _managerSendComplete(bool error);
    void _managerRemoveAllComplete(bool error);
    void _setFirstPointCurrent();
    void _updateContainsItems();
    void _managerVehicleChanged(Vehicle* managerVehicle);

private:
    // True, with a warning naming the operation, when the vehicle may not
    // be asked now.
    bool _refusesVehicleOperation(const char* operation) const;
    // Replaces the points in one model reset; the old ones go later.
    void _replacePoints(const QList<QGeoCoordinate>& coordinates);
    // Moving the point makes the plan dirty.
    RallyPoint* _newPoint(const QGeoCoordinate& coordinate);

    Vehicle* _managerVehicle = nullptr;
    RallyPointManager* _rallyPointManager = nullptr;
    bool _dirty = false;
    QmlObjectListModel _points;
    QObject* _currentRallyPoint = nullptr;
    bool _itemsRequested = false;
};
