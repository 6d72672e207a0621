#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class PlanMasterController;

// Base of the plan's mission, geofence and rally-point controllers: what the
// plan master calls to start them, load and save their parts of a plan file,
// run the vehicle read and send chains and combine their states.
class PlanElementController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PlanMasterController* masterController READ masterController CONSTANT)
    Q_PROPERTY(bool supported READ supported NOTIFY supportedChanged)
    Q_PROPERTY(bool containsItems READ containsItems NOTIFY containsItemsChanged)
    Q_PROPERTY(bool syncInProgress READ syncInProgress NOTIFY syncInProgressChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)

public:
    explicit PlanElementController(PlanMasterController* masterController, QObject* parent = nullptr);

    PlanMasterController* masterController() const { return _masterController; }

    virtual void start(bool flyView);
    virtual void save(QJsonObject& json) = 0;
    virtual bool load(const QJsonObject& json, QString& errorString) = 0;
    // The transfers with the manager vehicle return false when they cannot
    // start (offline, or the manager busy): nothing started and nothing
    // will be signalled for them.
    virtual bool loadFromVehicle() = 0;
    virtual void removeAll() = 0;
    // True stops the master from asking the next element controller.
    virtual bool showPlanFromManagerVehicle() = 0;
    virtual bool supported() const = 0;
    virtual bool containsItems() const = 0;
    virtual bool syncInProgress() const = 0;
    virtual bool dirty() const = 0;
    virtual void setDirty(bool dirty) = 0;
    virtual bool sendToVehicle() = 0;
    virtual bool removeAllFromVehicle() = 0;

signals:
    void supportedChanged(bool supported);
    void containsItemsChanged(bool containsItems);
    void syncInProgressChanged(bool syncInProgress);
    void dirtyChanged(bool dirty);
    void sendComplete();
    void removeAllComplete();

protected:
    PlanMasterController* const _masterController;
    bool _flyView = false;
};
