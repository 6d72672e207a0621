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
    // Shows the list the manager vehicle's last whole transfer left; true
    // while the plan keeps its own instead: offline, while a transfer runs
    // or while the vehicle's list is not known. A read under way brings it.
    virtual bool showPlanFromManagerVehicle() = 0;
    virtual bool supported() const = 0;
    virtual bool containsItems() const = 0;
    virtual bool syncInProgress() const = 0;
    // Unsaved while the plan's read from the vehicle runs, whatever the list
    // holds meanwhile: what came so far may be all the plan gets.
    bool dirty() const { return _vehicleReadRunning || _listDirty(); }
    void setDirty(bool dirty);
    // The plan's read from the vehicle, over all its lists: from its start
    // to its end each reads unsaved and tells no change, and at its end a
    // list is clean only when it came whole and was not edited since.
    void startVehicleRead();
    void endVehicleRead(bool cameWhole);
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
    // The list's own mark, which edits, files and transfers set.
    virtual bool _listDirty() const = 0;
    virtual void _setListDirty(bool dirty) = 0;
    // Where the list's own mark may have changed: dirtyChanged follows once
    // for each change of what dirty answers.
    void _listDirtyChanged();

    PlanMasterController* const _masterController;
    bool _flyView = false;

private:
    bool _vehicleReadRunning = false;
    bool _toldDirty = false;
};
