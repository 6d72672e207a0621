#pragma once

#include "GeoFenceController.h"
#include "MissionController.h"
#include "RallyPointController.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(PlanMasterControllerLog)

class MissionItem;
class MultiVehicleManager;
class QmlObjectListModel;
class Vehicle;

// One plan: its mission, geofence and rally points, bound to the active
// vehicle (or to its own offline-editing vehicle while none is active). It
// reads and sends the three in one chain each, clears them locally or on the
// vehicle, combines their dirty, contents and sync states, and loads and
// saves plan, mission and waypoint files. GUI thread.
class PlanMasterController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool flyView MEMBER _flyView)
    Q_PROPERTY(Vehicle* controllerVehicle READ controllerVehicle CONSTANT)
    Q_PROPERTY(Vehicle* managerVehicle READ managerVehicle NOTIFY managerVehicleChanged)
    Q_PROPERTY(MissionController* missionController READ missionController CONSTANT)
    Q_PROPERTY(GeoFenceController* geoFenceController READ geoFenceController CONSTANT)
    Q_PROPERTY(RallyPointController* rallyPointController READ rallyPointController CONSTANT)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(bool containsItems READ containsItems NOTIFY containsItemsChanged)
    Q_PROPERTY(bool syncInProgress READ syncInProgress NOTIFY syncInProgressChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(QString fileExtension READ fileExtension CONSTANT)
    Q_PROPERTY(QString kmlFileExtension READ kmlFileExtension CONSTANT)
    Q_PROPERTY(QString currentPlanFile READ currentPlanFile NOTIFY currentPlanFileChanged)
    Q_PROPERTY(QStringList loadNameFilters READ loadNameFilters CONSTANT)
    Q_PROPERTY(QStringList saveNameFilters READ saveNameFilters CONSTANT)
    Q_PROPERTY(QmlObjectListModel* planCreators MEMBER _planCreators NOTIFY planCreatorsChanged)
    Q_PROPERTY(QVariantMap velkaSettings READ velkaSettings WRITE setVelkaSettings NOTIFY velkaSettingsChanged)

public:
    explicit PlanMasterController(QObject* parent = nullptr);

    // Starts the element controllers and follows the active vehicle from now on.
    Q_INVOKABLE void start();
    // A fly-view plan bound to this vehicle only; with deleteWhenSendCompleted
    // the controller deletes itself once its send chain has ended.
    Q_INVOKABLE void startStaticActiveVehicle(Vehicle* vehicle, bool deleteWhenSendCompleted = false);
    // 0 when every mission item is ready to be saved, else the first item's VisualMissionItem::ReadyForSaveState.
    Q_INVOKABLE int readyForSaveState();
    Q_INVOKABLE void showPlanFromManagerVehicle();
    // Reads and sends run as chains of mission, fence and rally points.
    // Every chain ends sent (read), refused or failed with a message: one
    // asked for while another transfer runs, or on a high latency link, is
    // refused, and one whose next list is taken by another transfer, whose
    // link turns high latency or whose vehicle goes ends there with the user
    // told why and which lists the vehicle and the plan now hold. So does a
    // read or upload whose link falls back to MAVLink 1 before its fence or
    // rally points. A list whose read fails stays in the plan as it was, the
    // lists after it are still read, and the user is told the vehicle's
    // error with which lists came and which the plan kept. The plan reads
    // unsaved while the read runs and is saved after it only when every
    // list came whole.
    Q_INVOKABLE void loadFromVehicle();
    // Builds the mission, fence and rally lists once, checks them whole and
    // sends exactly that copy, whatever happens to the plan meanwhile. A
    // plan that is not ready to be saved is not sent either.
    Q_INVOKABLE void sendToVehicle();
    // While the plan goes to or comes from the vehicle, opening, loading
    // and clearing are refused with a message and change nothing: the plan
    // is never half one and half another.
    // True when the plan now holds the file. A plan document's route settings
    // are first handed to settingsCheck, when given: a check that throws
    // refuses the file with its message before anything of the plan changes.
    Q_INVOKABLE bool loadFromFile(const QString& filename, const QJSValue& settingsCheck = QJSValue());
    // Opens the file as loadFromFile does, the mission of a plan document
    // read in steps that hand the event loop back; syncInProgress holds
    // meanwhile, so nothing edits a half-read plan. False when the file is
    // refused at once; else fileOpened tells how it ended. Opening or
    // loading another file drops the one still being read.
    Q_INVOKABLE bool openFile(const QString& filename, const QJSValue& settingsCheck = QJSValue());
    Q_INVOKABLE void saveToCurrent();
    Q_INVOKABLE void saveToFile(const QString& filename);
    Q_INVOKABLE void saveToKml(const QString& filename);
    // False when refused during a transfer.
    Q_INVOKABLE bool removeAll();
    // False when offline or refused during a transfer: a list cleared while
    // the transfer's chain still has it to come would leave the vehicle a mix.
    Q_INVOKABLE bool removeAllFromVehicle();

    QJsonDocument saveToJson();

    bool flyView() const { return _flyView; }
    void setFlyView(bool flyView) { _flyView = flyView; }
    // The plan is edited for this vehicle's firmware and type while no
    // vehicle is active; it follows the offline-editing settings.
    Vehicle* controllerVehicle() const { return _controllerVehicle; }
    // The active vehicle, or the controller vehicle while offline.
    Vehicle* managerVehicle() const { return _managerVehicle; }
    MissionController* missionController() { return &_missionController; }
    GeoFenceController* geoFenceController() { return &_geoFenceController; }
    RallyPointController* rallyPointController() { return &_rallyPointController; }
    bool offline() const { return _offline; }
    bool containsItems() const;
    bool syncInProgress() const;
    bool dirty() const;
    void setDirty(bool dirty);
    QString fileExtension() const;
    QString kmlFileExtension() const;
    QString currentPlanFile() const { return _currentPlanFile; }
    QStringList loadNameFilters() const;
    QStringList saveNameFilters() const;
    QmlObjectListModel* planCreators() const { return _planCreators; }
    // The route planner's own settings, saved with the plan and never read here.
    QVariantMap velkaSettings() const { return _velkaSettings; }
    void setVelkaSettings(const QVariantMap& velkaSettings);

signals:
    void velkaSettingsChanged();
    void containsItemsChanged(bool containsItems);
    void syncInProgressChanged();
    void dirtyChanged(bool dirty);
    void offlineChanged(bool offlineEditing);
    void currentPlanFileChanged();
    void planCreatorsChanged(QmlObjectListModel* planCreators);
    void managerVehicleChanged(Vehicle* managerVehicle);
    // A dirty plan met a newly active vehicle: the user decides which plan stays.
    void promptForPlanUsageOnVehicleChange();
    void fileOpened(bool loaded);

private slots:
    void _activeVehicleChanged(Vehicle* activeVehicle);
    void _loadMissionComplete();
    void _loadGeoFenceComplete();
    void _loadRallyPointsComplete();
    void _sendMissionComplete(bool error);
    void _sendGeoFenceComplete(bool error);
    void _sendRallyPointsComplete(bool error);
    void _vehicleRemoved(Vehicle* vehicle);
    void _updatePlanCreatorsList();
    void _missionLoadFinished(bool loaded, const QString& loadError);
    // dirtyChanged follows once for each change of the plan's dirty state,
    // however many of its lists changed.
    void _elementDirtyChanged();

private:
    QList<PlanElementController*> _elementControllers();
    void _connectManagerVehicle(Vehicle* vehicle);
    void _followOfflineEditingSettings(Vehicle* vehicle);
    void _showPlanForVehicleChange();
    void _showPlanOfManagerVehicle();
    // Why a read or send chain does not start or goes no further. A link
    // that fell back to MAVLink 1 stops a chain before its fence or rally
    // points: their count would go without its list type, which the
    // vehicle then takes for a mission count.
    enum class ChainStop { None, VehicleLost, NoLink, HighLatencyLink, ListBusy, Mavlink1Link };
    // The primary link of the manager vehicle allows a transfer; else the user is told why not.
    bool _transferAllowed(const QString& highLatencyMessage) const;
    // Whether the manager vehicle's link stops a transfer, at its start and
    // before each leg alike: the link may change while a chain runs.
    ChainStop _linkStop() const;
    // Starts a leg unless its list is no longer carried (the link fell back
    // to MAVLink 1) or the link stops it. With the vehicle and its link
    // checked, a leg that cannot start has its list taken by another transfer.
    ChainStop _startLeg(bool listCarried, const std::function<bool()>& start) const;
    // The cause of a stop before a leg, as a clause of the message.
    static QString _stopCause(ChainStop stop);
    // A read or send chain, or a transfer of the manager vehicle, runs. A
    // file being read is not one: another file replaces it.
    bool _transferRunning() const;
    // True, with the user told, when a transfer runs; operation names the
    // refused call in the log.
    bool _refusedDuringTransfer(const char* operation) const;
    // The lists of the read and send chains, in the order they go.
    enum class ChainLeg { None, Mission, Fence, Rally };
    static QString _legName(ChainLeg leg);
    // The fence and rally points of an upload, copied when it starts and
    // sent in their turn as they were checked; a list the vehicle did not
    // take when the upload started stays out of it. It lives as long as its
    // chain: each completion ends the running leg only.
    struct PlanToSend {
        bool sendFence = false;
        GeoFenceManager::Fence fence;
        bool sendRallyPoints = false;
        QList<QGeoCoordinate> rallyPoints;
        // The plan as it was checked: one edited while it went stays dirty.
        QJsonObject planJson;
        ChainLeg leg = ChainLeg::Mission;
        // The legs before the running one, by their outcome.
        QList<ChainLeg> accepted;
        QList<ChainLeg> failed;
    };
    // Why the plan cannot go to the manager vehicle, naming the list and the
    // item; empty when every list it takes can.
    QString _sendRefusal(const QList<MissionItem*>& missionItems, const PlanToSend& planToSend) const;
    // The upload is not begun, the user told why unless refusal is empty;
    // a running chain goes on, and a plan that deletes itself when sent and
    // sends nothing goes.
    void _refuseSend(const QString& refusal);
    // True when the completion is of the running leg: the vehicle's managers
    // also report transfers that others started.
    bool _endSendLeg(ChainLeg leg, bool error);
    void _sendNextLeg();
    // Starts the running leg of the send chain; the chain is cut there when
    // the vehicle's link no longer supports the list, the link stops the
    // leg or another transfer holds the list.
    void _startSendLeg(bool listSupported, const std::function<bool()>& start);
    // A chain cut or with a failed leg leaves the plan dirty, a cut one with
    // the user told why.
    // A plan that deletes itself when sent goes.
    void _endSendChain(const QString& cut = QString());
    // Ends the send chain at its running leg, which could not start or lost
    // its vehicle; the user is told why, which lists the vehicle holds new,
    // which may be old or incomplete, and which it holds as before.
    void _cutSendChain(ChainStop stop);
    // A read of the running leg ended without the whole list, as failure
    // tells the user: the plan keeps its own and the chain goes on.
    void _loadLegFailed(ChainLeg leg, const QString& failure);
    void _loadNextLeg();
    // Which lists of the read chain came whole and which the plan kept, as
    // the sentences the user is told; the legs from stoppedAt on were not
    // read, None when the chain ran to its end.
    QStringList _readAndKept(ChainLeg stoppedAt) const;
    // Whether the list of the leg came whole in a read chain that stopped
    // at stoppedAt, None when it ran to its end.
    bool _legCame(ChainLeg leg, ChainLeg stoppedAt) const;
    // Ends the read on every list, as it came.
    void _endVehicleReads(ChainLeg stoppedAt);
    // The same for the read chain: the user is told why, which lists came
    // and which the plan kept; a plan part the vehicle's, part its own is dirty.
    void _cutLoadChain(ChainStop stop);
    // The manager vehicle is gone or no longer this plan's: its completions
    // will not come. The user is told what each cut transfer may have left.
    void _cutChainsForVehicleLoss();

    // Plan files, PlanMasterControllerFiles.cpp.
    // What a plan file replaces, so that a file failing part-way changes nothing.
    struct PlanSnapshot {
        QJsonObject mission;
        QJsonObject geoFence;
        QJsonObject rallyPoints;
        bool missionDirty;
        bool geoFenceDirty;
        bool rallyPointsDirty;
    };
    enum class LoadResult {
        Refused, // the file was not read: the plan and its file name stay
        Failed,  // the file was read but a part failed to load
        Loaded,
        Pending, // the mission is being read in steps
    };
    // A plan document whose blocks are being loaded.
    struct PlanLoad {
        QString filename;
        QJsonObject json;
        QVariantMap velkaSettings;
        PlanSnapshot snapshot;
    };
    LoadResult _loadFile(const QString& filename, const QJSValue& settingsCheck, bool stepped, QString& errorString);
    LoadResult _loadPlanJson(const QString& filename, const QByteArray& bytes, const QJSValue& settingsCheck,
                             bool stepped, QString& errorString);
    bool _settingsPassCheck(const QVariantMap& settings, const QJSValue& settingsCheck, QString& errorString);
    // The blocks after the mission; a block that fails puts back the plan
    // as it was: a plan is never left half from one file and half from another.
    LoadResult _completePlanLoad(const PlanLoad& load, bool missionLoaded, QString& errorString);
    // What the user is told and which file the plan is now; true when loaded.
    bool _endFileLoad(const QString& filename, LoadResult result, const QString& errorString);
    // The end of openFile: a failed file counts as a refused one.
    bool _endOpen(const QString& filename, LoadResult result, const QString& errorString);
    void _dropPendingLoad();
    PlanSnapshot _takePlanSnapshot();
    void _restorePlanSnapshot(const PlanSnapshot& snapshot);
    static QString _targetName(const QString& filename, const QString& extension);

    QVariantMap _velkaSettings;
    MultiVehicleManager* const _multiVehicleManager;
    Vehicle* const _controllerVehicle;
    Vehicle* _managerVehicle;
    bool _flyView = true;
    bool _offline = true;
    MissionController _missionController;
    GeoFenceController _geoFenceController;
    RallyPointController _rallyPointController;
    // The leg of the running read chain.
    ChainLeg _loadLeg = ChainLeg::None;
    // The lists after the mission the running read asks for: those the
    // vehicle took when it began.
    bool _loadFence = false;
    bool _loadRallyPoints = false;
    // The lists of the running read that failed, with what the user is told
    // of each, in the chain's order.
    QMap<ChainLeg, QString> _loadFailures;
    // What dirtyChanged told last.
    bool _toldDirty = false;
    // The lists whose clear on the vehicle this plan started, until each ends.
    QList<ChainLeg> _clearing;
    QString _currentPlanFile;
    bool _deleteWhenSendCompleted = false;
    QmlObjectListModel* _planCreators = nullptr;
    std::unique_ptr<PlanLoad> _pendingLoad;
    // Held while the send chain runs.
    std::unique_ptr<PlanToSend> _planToSend;
};
