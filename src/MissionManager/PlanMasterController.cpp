#include "PlanMasterController.h"

#include "AppSettings.h"
#include "BlankPlanCreator.h"
#include "CorridorScanPlanCreator.h"
#include "FirmwarePlugin.h"
#include "GeoFenceManager.h"
#include "LinkInterface.h"
#include "MissionCommandTree.h"
#include "MissionItem.h"
#include "MissionManager.h"
#include "MultiVehicleManager.h"
#include "PlanUploadCheck.h"
#include "QmlObjectListModel.h"
#include "RallyPointManager.h"
#include "SettingsManager.h"
#include "StructureScanPlanCreator.h"
#include "SurveyPlanCreator.h"
#include "TavApplication.h"
#include "TavFenceCircle.h"
#include "TavFencePolygon.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <utility>

TAV_LOGGING_CATEGORY(PlanMasterControllerLog, "PlanMasterControllerLog")

namespace {

// Firmware type and vehicle type -1: the vehicle follows the offline-editing settings.
constexpr int followSettings = -1;
// Blank, survey and corridor scan; a structure scan is offered to all but fixed wings.
constexpr int allPlanCreatorsCount = 4;

const char* const planFileExtension = "plan";
const char* const kmlFileExtensionText = "kml";

} // namespace

// The offline vehicle serves as manager vehicle from the outset, so _managerVehicle can be
// dereferenced without a null check even before start(). Its initialiser reads _controllerVehicle,
// which therefore has to be declared earlier in the class: members are initialised in declaration
// order, not in the order written here.
PlanMasterController::PlanMasterController(QObject* parent)
    : QObject(parent)
    , _multiVehicleManager(tavApp()->toolbox()->multiVehicleManager())
    , _controllerVehicle(
          new Vehicle(followSettings, followSettings, tavApp()->toolbox()->firmwarePluginManager(), this))
    , _managerVehicle(_controllerVehicle)
    , _missionController(this)
    , _geoFenceController(this)
    , _rallyPointController(this)
{
    // Dirty changes pass through _elementDirtyChanged, which reports the plan as a whole. The
    // other two signals are forwarded directly and stem from one list alone; containsItems() and
    // syncInProgress() combine the three.
    for (PlanElementController* element : _elementControllers()) {
        connect(element, &PlanElementController::dirtyChanged, this, &PlanMasterController::_elementDirtyChanged);
        connect(element, &PlanElementController::containsItemsChanged, this,
                &PlanMasterController::containsItemsChanged);
        connect(element, &PlanElementController::syncInProgressChanged, this,
                &PlanMasterController::syncInProgressChanged);
    }
    // A type change of the offline vehicle decides whether a structure scan is offered, so the
    // creators list has to be worked out again.
    connect(_controllerVehicle, &Vehicle::vehicleTypeChanged, this,
            &PlanMasterController::_updatePlanCreatorsList);
    connect(&_missionController, &MissionController::loadFinished, this,
            &PlanMasterController::_missionLoadFinished);
    // Before the vehicle is deleted, and for a plan bound to it too.
    connect(_multiVehicleManager, &MultiVehicleManager::vehicleRemoved, this,
            &PlanMasterController::_vehicleRemoved);
    connect(&_missionController, &MissionController::terrainHeightsFailed, this,
            [](const QString& message) { tavApp()->showAppMessage(message); });
}

// The pointers lead to members of this object, so a caller must not delete them. The order matches
// that of the transfer legs.
QList<PlanElementController*> PlanMasterController::_elementControllers()
{
    return {&_missionController, &_geoFenceController, &_rallyPointController};
}

void PlanMasterController::start()
{
    // The lists are started before a vehicle is bound, because binding one may show its plan in
    // them at once.
    for (PlanElementController* element : _elementControllers()) {
        element->start(_flyView);
    }
    // Called directly, since the signal connected below reports later changes only. Without an
    // active vehicle this passes null, which differs from the offline vehicle held so far, so the
    // offline branch runs in full.
    _activeVehicleChanged(_multiVehicleManager->activeVehicle());
    connect(_multiVehicleManager, &MultiVehicleManager::activeVehicleChanged, this,
            &PlanMasterController::_activeVehicleChanged);
    _updatePlanCreatorsList();
}

// Binds the plan to one given vehicle. Unlike start(), it does not connect to
// activeVehicleChanged, so the plan stays with that vehicle when the user switches to another.
// With deleteWhenSendCompleted the controller deletes itself after the upload ends or is refused,
// so the caller must not keep a plain pointer to it beyond that.
void PlanMasterController::startStaticActiveVehicle(Vehicle* vehicle, bool deleteWhenSendCompleted)
{
    _flyView = true;
    _deleteWhenSendCompleted = deleteWhenSendCompleted;
    for (PlanElementController* element : _elementControllers()) {
        element->start(_flyView);
    }
    _activeVehicleChanged(vehicle);
}

void PlanMasterController::_activeVehicleChanged(Vehicle* activeVehicle)
{
    // Null never equals _managerVehicle, so a change to no vehicle goes on to the offline branch
    // even if the plan is offline already.
    if (activeVehicle == _managerVehicle) {
        return;
    }
    // The old managers are disconnected before the chains are cut, so a late completion from them
    // cannot move a chain of the new vehicle on. The null signal and slot match every connection
    // from that manager to this object, the lambdas included, as they were connected with this as
    // their context.
    disconnect(_managerVehicle->missionManager(), nullptr, this, nullptr);
    disconnect(_managerVehicle->geoFenceManager(), nullptr, this, nullptr);
    disconnect(_managerVehicle->rallyPointManager(), nullptr, this, nullptr);
    // This has to come before the plan is shown below. A chain still marked as running would make
    // removeAll() refuse, and a cut upload marks the plan dirty, which outside the Fly view leads
    // to the prompt instead of a silent replacement.
    _cutChainsForVehicleLoss();
    if (activeVehicle) {
        _managerVehicle = activeVehicle;
        _offline = false;
        _followOfflineEditingSettings(activeVehicle);
        _connectManagerVehicle(activeVehicle);
    } else {
        _managerVehicle = _controllerVehicle;
        _offline = true;
    }
    // Vehicle and offline flag are both set by now, so a listener to either signal sees a matching
    // pair.
    emit offlineChanged(_offline);
    emit managerVehicleChanged(_managerVehicle);

    _showPlanForVehicleChange();

    // The answers may differ with the new vehicle without a list having signalled it, so they are
    // announced here once more.
    emit containsItemsChanged(containsItems());
    emit syncInProgressChanged();
    _elementDirtyChanged();
    _updatePlanCreatorsList();
}

// The offline-editing vehicle plans for the vehicle that was last active.
void PlanMasterController::_followOfflineEditingSettings(Vehicle* vehicle)
{
    // The settings hold classes, so the exact firmware and vehicle types are reduced to theirs
    // first. They belong to the whole application, and the offline vehicle, created with
    // followSettings, takes its type from them.
    AppSettings* appSettings = tavApp()->toolbox()->settingsManager()->appSettings();
    appSettings->offlineEditingFirmwareClass()->setRawValue(TavMAVLink::firmwareClass(vehicle->firmwareType()));
    appSettings->offlineEditingVehicleClass()->setRawValue(TavMAVLink::vehicleClass(vehicle->vehicleType()));
}

// What a completion carries is not looked at: a failed step still moves its chain on.
void PlanMasterController::_connectManagerVehicle(Vehicle* vehicle)
{
    // Connects the completion and failure signals that drive the chains. Transfers that this plan
    // did not start raise them too, so the slots compare the signal's leg with the current one
    // before they act.
    MissionManager* missionManager = vehicle->missionManager();
    GeoFenceManager* geoFenceManager = vehicle->geoFenceManager();
    RallyPointManager* rallyPointManager = vehicle->rallyPointManager();
    connect(missionManager, &MissionManager::newMissionItemsAvailable, this,
            &PlanMasterController::_loadMissionComplete);
    connect(geoFenceManager, &GeoFenceManager::loadComplete, this, &PlanMasterController::_loadGeoFenceComplete);
    connect(rallyPointManager, &RallyPointManager::loadComplete, this,
            &PlanMasterController::_loadRallyPointsComplete);
    // The failure signal does not tell which list it belongs to, so each connection carries its
    // own leg.
    const std::pair<PlanManager*, ChainLeg> readLegs[] = {
        {missionManager, ChainLeg::Mission}, {geoFenceManager, ChainLeg::Fence}, {rallyPointManager, ChainLeg::Rally}};
    for (const auto& [manager, leg] : readLegs) {
        // The copies in the capture list are needed: C++17 does not let a lambda capture
        // structured bindings by name, and the lambda outlives the loop. The manager pointer is
        // valid when used, because the lambda runs on that manager's own signal.
        connect(manager, &PlanManager::readFailed, this, [this, manager = manager, leg = leg](const QString& error) {
            _loadLegFailed(leg, Vehicle::planTransferFailure(manager->planType(), error));
        });
    }
    connect(missionManager, &MissionManager::sendComplete, this, &PlanMasterController::_sendMissionComplete);
    connect(geoFenceManager, &GeoFenceManager::sendComplete, this, &PlanMasterController::_sendGeoFenceComplete);
    connect(rallyPointManager, &RallyPointManager::sendComplete, this,
            &PlanMasterController::_sendRallyPointsComplete);
    // While this plan's clear of a list runs, no other transfer of it can.
    connect(missionManager, &PlanManager::removeAllComplete, this,
            [this] { _clearing.removeOne(ChainLeg::Mission); });
    // removeOne() changes nothing when the leg is not listed, so the end of a clear that was not
    // recorded here has no effect.
    connect(geoFenceManager, &GeoFenceManager::removeAllComplete, this,
            [this] { _clearing.removeOne(ChainLeg::Fence); });
    connect(rallyPointManager, &RallyPointManager::removeAllComplete, this,
            [this] { _clearing.removeOne(ChainLeg::Rally); });
}

// Chooses between the vehicle's plan, an empty one and the user's. The Fly view mirrors the
// vehicle without asking: its plan if there is one, nothing otherwise. Elsewhere an empty plan
// gives way to the vehicle's, a dirty one is left for the user to decide on, and a clean one is
// replaced or, offline, cleared.
void PlanMasterController::_showPlanForVehicleChange()
{
    const bool haveVehicle = !_offline;
    if (_flyView) {
        if (haveVehicle) {
            _showPlanOfManagerVehicle();
        } else {
            removeAll();
        }
        return;
    }
    // Tested before dirty(), so a plan the user has emptied counts as nothing to lose and is
    // replaced without a prompt, even if it is marked dirty.
    if (!containsItems()) {
        if (haveVehicle) {
            _showPlanOfManagerVehicle();
        }
        return;
    }
    if (dirty()) {
        // The plan is the user's work: they decide whether the vehicle's replaces it.
        emit promptForPlanUsageOnVehicleChange();
    } else if (haveVehicle) {
        _showPlanOfManagerVehicle();
    } else {
        // _offline is already true here, so removeAll() forgets the current file as well and the
        // user starts from a blank plan.
        removeAll();
    }
}

// Each list the vehicle's managers know whole is shown, whichever list
// still waits. One whose items the plan keeps of its own is unsaved, so the
// plan is never marked saved as part the vehicle's and part the pilot's; a
// read under way that brings it makes it the vehicle's.
void PlanMasterController::_showPlanOfManagerVehicle()
{
    if (!_managerVehicle->initialPlanRequestComplete() && !syncInProgress()) {
        // Nothing is being read: the plan shown is all the vehicle will deliver.
        qCDebug(PlanMasterControllerLog) << "_showPlanOfManagerVehicle forcing initial plan request complete";
        _managerVehicle->forceInitialPlanRequestComplete();
    }
    for (PlanElementController* element : _elementControllers()) {
        // The order of the two calls matters: the first one runs for each list, and
        // containsItems() then looks at what the list holds afterwards. An empty list has no items
        // of the plan's own to keep, so it is not marked.
        if (element->showPlanFromManagerVehicle() && element->containsItems()) {
            element->setDirty(true);
        }
    }
}

// Offline there is no vehicle plan to show, so the request leaves an empty plan, unless a running
// transfer makes removeAll() refuse.
void PlanMasterController::showPlanFromManagerVehicle()
{
    if (_offline) {
        removeAll();
    } else {
        _showPlanOfManagerVehicle();
    }
}

// Only the high latency case is told to the user, in the caller's words. A lost link returns false
// without a message, and a caller that wants one has to show it itself.
bool PlanMasterController::_transferAllowed(const QString& highLatencyMessage) const
{
    const ChainStop stop = _linkStop();
    if (stop == ChainStop::HighLatencyLink) {
        tavApp()->showAppMessage(highLatencyMessage);
    }
    return stop == ChainStop::None;
}

PlanMasterController::ChainStop PlanMasterController::_linkStop() const
{
    // The vehicle may drop its link at any moment. Locking the weak pointer yields null if it has
    // gone, and otherwise keeps the link alive until this check is done.
    const SharedLinkInterfacePtr link = _managerVehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        return ChainStop::NoLink;
    }
    // The mission protocol's step time-outs are far shorter than such a
    // link's answers, and each retry costs the link's scarce capacity.
    if (VehicleLinkManager::isHighLatency(link.get())) {
        return ChainStop::HighLatencyLink;
    }
    return ChainStop::None;
}

// Runs start only when the list is carried and the link can take a transfer, so a refused leg has
// sent nothing. The first obstacle found is the one reported: a list that is not carried gives
// Mavlink1Link without a look at the link. A start that returns false is taken to mean that the
// list is busy.
PlanMasterController::ChainStop PlanMasterController::_startLeg(bool listCarried,
                                                                 const std::function<bool()>& start) const
{
    if (!listCarried) {
        return ChainStop::Mavlink1Link;
    }
    const ChainStop stop = _linkStop();
    if (stop != ChainStop::None) {
        return stop;
    }
    return start() ? ChainStop::None : ChainStop::ListBusy;
}

// The texts go in after a colon in the middle of a sentence, hence no capital and no full stop.
// VehicleLost yields an empty string because both cut methods word that case themselves. With no
// default branch, a compiler can warn when a new ChainStop value is not handled.
QString PlanMasterController::_stopCause(ChainStop stop)
{
    switch (stop) {
    case ChainStop::NoLink:
        return tr("the vehicle has no link left");
    case ChainStop::HighLatencyLink:
        return tr("the vehicle's link is now a high latency link, over which plans are not transferred");
    case ChainStop::ListBusy:
        return tr("another transfer with the vehicle used the same list");
    case ChainStop::Mavlink1Link:
        return tr("the vehicle's link fell back to MAVLink 1, which carries no geofence or rally points");
    case ChainStop::None:
    case ChainStop::VehicleLost:
        break;
    }
    return QString();
}

// Starts the download with the mission; the other lists follow from _loadNextLeg(). The call
// returns before the items have come, and the outcome shows in the lists or in a message.
void PlanMasterController::loadFromVehicle()
{
    if (!_transferAllowed(tr("Download not supported on high latency links."))) {
        return;
    }
    if (_offline) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::loadFromVehicle called while offline";
        return;
    }
    if (_flyView) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::loadFromVehicle called from Fly view";
        return;
    }
    // Both questions are needed: syncInProgress() asks the three lists, while _transferRunning()
    // also knows of a chain between two legs and of transfers the vehicle's managers run.
    if (syncInProgress() || _transferRunning()) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::loadFromVehicle called while syncInProgress";
        tavApp()->showAppMessage(tr("Nothing was read: the plan is still being transferred or opened."));
        return;
    }
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::loadFromVehicle calling "
                                        "_missionController.loadFromVehicle";
    // Set before the first request, because the completion slots drop a signal whose leg is not
    // the current one.
    _loadLeg = ChainLeg::Mission;
    // Support is noted as the read begins. _loadNextLeg() clears a list that had none then, but
    // keeps one that loses support on the way.
    _loadFence = _geoFenceController.supported();
    _loadRallyPoints = _rallyPointController.supported();
    _loadFailures.clear();
    // Each startVehicleRead() is paired with an endVehicleRead() in _endVehicleReads(), which both
    // the normal end and a cut of the chain reach.
    for (PlanElementController* element : _elementControllers()) {
        element->startVehicleRead();
    }
    // Either MAVLink version carries the mission.
    const ChainStop stop = _startLeg(true, [this] { return _missionController.loadFromVehicle(); });
    // With the mission leg refused nothing has come, so the message lists the mission and the
    // other supported lists as kept.
    if (stop != ChainStop::None) {
        _cutLoadChain(stop);
    }
}

void PlanMasterController::_loadMissionComplete()
{
    // Outside a download _loadLeg is None, so a read that something else started ends here without
    // setting off a chain.
    if (_loadLeg == ChainLeg::Mission) {
        _loadNextLeg();
    }
}

void PlanMasterController::_loadGeoFenceComplete()
{
    if (_loadLeg == ChainLeg::Fence) {
        _loadNextLeg();
    }
}

void PlanMasterController::_loadRallyPointsComplete()
{
    if (_loadLeg == ChainLeg::Rally) {
        _loadNextLeg();
    }
}

// The lists after a failed one are still read: each stands on its own.
void PlanMasterController::_loadLegFailed(ChainLeg leg, const QString& failure)
{
    // Since a failure moves the chain on, a second signal for the same leg, be it a failure or a
    // completion, no longer matches and cannot skip the next list.
    if (_loadLeg != leg) {
        return;
    }
    // Noted before moving on: after the last leg, _loadNextLeg() ends the chain and reads the
    // failures at once.
    _loadFailures.insert(leg, failure);
    _loadNextLeg();
}

// The fence and the rally points follow the mission in turn; a list the
// vehicle did not take when the read began is cleared from the plan
// instead. One the link no longer carries (it fell back to MAVLink 1 while
// the mission came) ends the read with the plan's list kept: the vehicle
// may well hold one.
void PlanMasterController::_loadNextLeg()
{
    // The steps are separate ifs, not an else chain, so one call can pass over several legs. If
    // neither fence nor rally points were supported at the start, _loadLeg goes from Mission
    // through Fence and Rally to None within this one call.
    if (_loadLeg == ChainLeg::Mission) {
        _loadLeg = ChainLeg::Fence;
        if (_loadFence) {
            qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadMissionComplete calling "
                                                "_geoFenceController.loadFromVehicle";
            // Support is asked again here and may differ from _loadFence. On success the chain
            // waits for the fence's completion; otherwise it has been cut. Either way this call
            // has to return without touching the rally leg.
            const ChainStop stop = _startLeg(_geoFenceController.supported(),
                                             [this] { return _geoFenceController.loadFromVehicle(); });
            if (stop != ChainStop::None) {
                _cutLoadChain(stop);
            }
            return;
        }
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadMissionComplete GeoFence not supported "
                                            "skipping";
        _geoFenceController.removeAll();
        // The vehicle holds none: the empty list is its own.
        _geoFenceController.setDirty(false);
    }
    if (_loadLeg == ChainLeg::Fence) {
        _loadLeg = ChainLeg::Rally;
        if (_loadRallyPoints) {
            qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadGeoFenceComplete calling "
                                                "_rallyPointController.loadFromVehicle";
            const ChainStop stop = _startLeg(_rallyPointController.supported(),
                                             [this] { return _rallyPointController.loadFromVehicle(); });
            if (stop != ChainStop::None) {
                _cutLoadChain(stop);
            }
            return;
        }
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadMissionComplete Rally Points not "
                                            "supported skipping";
        _rallyPointController.removeAll();
        // The vehicle holds none: the empty list is its own.
        _rallyPointController.setDirty(false);
    }
    _loadLeg = ChainLeg::None;
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadRallyPointsComplete";
    _endVehicleReads(ChainLeg::None);
    if (_loadFailures.isEmpty()) {
        return;
    }
    // If only the fence failed, the message is the fence's failure, then "Read from the vehicle:
    // mission, rally points." and "Not read, kept as they were: geofence."
    const QStringList message = _loadFailures.values() + _readAndKept(ChainLeg::None);
    qCWarning(PlanMasterControllerLog) << "download failed in part:" << message;
    tavApp()->showAppMessage(message.join(QLatin1Char(' ')));
}

bool PlanMasterController::_legCame(ChainLeg leg, ChainLeg stoppedAt) const
{
    // Relies on ChainLeg declaring Mission, Fence and Rally in transfer order. With stoppedAt
    // Fence and no failures, the mission came but the fence and the rally points did not; with
    // None the chain ran to its end and only the failures count.
    return (stoppedAt == ChainLeg::None || leg < stoppedAt) && !_loadFailures.contains(leg);
}

// A list the read left as it was, or part the vehicle's, is not what the
// vehicle holds: the plan is saved only when every list came whole.
void PlanMasterController::_endVehicleReads(ChainLeg stoppedAt)
{
    const std::pair<PlanElementController*, ChainLeg> lists[] = {
        {&_missionController, ChainLeg::Mission},
        {&_geoFenceController, ChainLeg::Fence},
        {&_rallyPointController, ChainLeg::Rally}};
    // A list skipped for lack of support has no failure entry, so once the chain has passed it, it
    // counts as having come: it was emptied to match the vehicle.
    for (const auto& [element, leg] : lists) {
        element->endVehicleRead(_legCame(leg, stoppedAt));
    }
}

// Sorts the lists for the message to the user. It reads _loadFailures and the two support flags,
// so it has to run before another download resets them.
QStringList PlanMasterController::_readAndKept(ChainLeg stoppedAt) const
{
    QStringList read;
    QStringList kept;
    for (const ChainLeg leg : {ChainLeg::Mission, ChainLeg::Fence, ChainLeg::Rally}) {
        // A list that was not supported when the read began was not asked for, so it appears in
        // neither sentence.
        if ((leg == ChainLeg::Fence && !_loadFence) || (leg == ChainLeg::Rally && !_loadRallyPoints)) {
            continue;
        }
        (_legCame(leg, stoppedAt) ? read : kept).append(_legName(leg));
    }
    QStringList sentences;
    if (!read.isEmpty()) {
        sentences.append(tr("Read from the vehicle: %1.").arg(read.join(QStringLiteral(", "))));
    }
    if (!kept.isEmpty()) {
        sentences.append(tr("Not read, kept as they were: %1.").arg(kept.join(QStringLiteral(", "))));
    }
    return sentences;
}

// Ends the download early. If the link goes after the mission was read, the text runs: "The
// download stopped before the geofence came in: the vehicle has no link left. Read from the
// vehicle: mission. Not read, kept as they were: geofence, rally points."
void PlanMasterController::_cutLoadChain(ChainStop stop)
{
    const QString stoppedAt = _legName(_loadLeg);
    const QString reason =
        stop == ChainStop::VehicleLost
            ? tr("The download was cut: the plan lost its vehicle while the %1 came in.").arg(stoppedAt)
            : tr("The download stopped before the %1 came in: %2.").arg(stoppedAt, _stopCause(stop));
    // Built while _loadLeg still names the leg that stopped; after the reset below, the lists not
    // reached would count as read.
    const QStringList message = _loadFailures.values() + QStringList{reason} + _readAndKept(_loadLeg);
    _endVehicleReads(_loadLeg);
    _loadLeg = ChainLeg::None;
    qCWarning(PlanMasterControllerLog) << "download cut:" << message;
    tavApp()->showAppMessage(message.join(QLatin1Char(' ')));
}

// Checks the whole plan before the first list goes out, so a fault in the rally points also holds
// back the mission. The fence and the rally points are taken now and kept in _planToSend: the
// later legs send these, not what the editor holds by then.
void PlanMasterController::sendToVehicle()
{
    if (!_transferAllowed(tr("Upload not supported on high latency links."))) {
        // Told already, or the vehicle has no link left to be told about.
        _refuseSend(QString());
        return;
    }
    if (_offline) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle called while offline";
        return;
    }
    if (syncInProgress() || _transferRunning()) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle called while syncInProgress";
        _refuseSend(tr("Nothing was sent: the plan is still being transferred or opened."));
        return;
    }
    // Owns the converted items until the mission manager takes them.
    QObject missionItemOwner;
    // On a refusal the local owner goes out of scope and deletes its children, so the converted
    // items do not leak.
    const QList<MissionItem*> missionItems = _missionController.missionItemsToSend(&missionItemOwner);
    auto planToSend = std::make_unique<PlanToSend>();
    planToSend->sendFence = _geoFenceController.supported();
    if (planToSend->sendFence) {
        planToSend->fence = _geoFenceController.fenceToSend();
    }
    planToSend->sendRallyPoints = _rallyPointController.supported();
    if (planToSend->sendRallyPoints) {
        planToSend->rallyPoints = _rallyPointController.coordinates();
    }
    // An item that names what cannot go is the more useful message.
    QString refusal = _sendRefusal(missionItems, *planToSend);
    if (refusal.isEmpty() && readyForSaveState() != VisualMissionItem::ReadyForSave) {
        refusal = tr("The plan is not ready: an item is incomplete or still waits for terrain heights. Nothing was "
                     "sent.");
    }
    if (!refusal.isEmpty()) {
        _refuseSend(refusal);
        return;
    }
    // The plan's state as the upload begins. _endSendChain() compares it with the plan at the end
    // to notice edits made in between.
    planToSend->planJson = saveToJson().object();
    // From here on the upload counts as running: _transferRunning() returns true, and
    // _endSendLeg() accepts the completion of the leg it waits for.
    _planToSend = std::move(planToSend);
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle start mission sendToVehicle";
    // Either MAVLink version carries the mission.
    _startSendLeg(true, [this, &missionItems] { return _missionController.sendToVehicle(missionItems); });
}

// An empty refusal means that the user needs no further message, and only the clean-up is done.
void PlanMasterController::_refuseSend(const QString& refusal)
{
    // Nothing goes: the vehicle keeps its whole plan rather than holding
    // part of this one.
    if (!refusal.isEmpty()) {
        qCWarning(PlanMasterControllerLog) << "sendToVehicle refused:" << refusal;
        tavApp()->showAppMessage(refusal);
    }
    // A refusal may also come while an earlier upload still runs. The controller must then live
    // on, and _endSendChain() deletes it when that upload is over.
    if (_deleteWhenSendCompleted && !_planToSend) {
        deleteLater();
    }
}

QString PlanMasterController::_sendRefusal(const QList<MissionItem*>& missionItems,
                                           const PlanToSend& planToSend) const
{
    // Gathers what would really go to the vehicle and returns the reason against it, or an empty
    // string if there is none. With five mission items and a firmware that does not take home,
    // items 1 to 4 are checked and the planned home is left out.
    const bool homeIsItemZero = _managerVehicle->firmwarePlugin()->sendHomePositionToVehicle();
    PlanUploadCheck::Plan plan;
    // Without home as item 0 on the vehicle the planned home does not go.
    for (int i = homeIsItemZero ? 0 : 1; i < missionItems.count(); ++i) {
        plan.missionItems.append(missionItems[i]);
    }
    const MissionCommandTree* commandTree = tavApp()->toolbox()->missionCommandTree();
    // The flag and the tree pointer are captured by value, so the function stored in the plan does
    // not refer to this method's local variables.
    plan.positionOptional = [homeIsItemZero, commandTree](const MissionItem& item) {
        return PlanUploadCheck::missionPositionOptional(*commandTree, homeIsItemZero, item);
    };
    // An unsupported fence stays out of the check, so a flaw in it cannot hold back a mission that
    // goes without it. Rally points need no such test below, as their list was filled only if they
    // are supported.
    if (planToSend.sendFence) {
        for (const TavFencePolygon& polygon : planToSend.fence.polygons) {
            plan.polygons.append(polygon.coordinateList());
        }
        for (const TavFenceCircle& circle : planToSend.fence.circles) {
            plan.circles.append({circle.center(), circle.radius()->rawValue().toDouble()});
        }
        plan.breachReturn = planToSend.fence.breachReturn;
    }
    plan.rallyPoints = planToSend.rallyPoints;
    return PlanUploadCheck::refusal(plan);
}

void PlanMasterController::_sendMissionComplete(bool error)
{
    if (_endSendLeg(ChainLeg::Mission, error)) {
        _sendNextLeg();
    }
}

void PlanMasterController::_sendGeoFenceComplete(bool error)
{
    if (_endSendLeg(ChainLeg::Fence, error)) {
        _sendNextLeg();
    }
}

void PlanMasterController::_sendRallyPointsComplete(bool error)
{
    if (_endSendLeg(ChainLeg::Rally, error)) {
        _sendNextLeg();
    }
}

bool PlanMasterController::_endSendLeg(ChainLeg leg, bool error)
{
    // Drops completions of transfers outside an upload, when _planToSend is null, and those of
    // another list than the one now awaited. The null test has to come first.
    if (!_planToSend || _planToSend->leg != leg) {
        return false;
    }
    // A transfer that failed on the way moves the chain on.
    (error ? _planToSend->failed : _planToSend->accepted).append(leg);
    return true;
}

// The fence and the rally points follow the mission in turn, as far as the
// vehicle takes them. A leg that cannot start ends the chain: the lists
// after it would go without it. Whether the vehicle takes a list was
// decided as the upload began, but the link may fall back to MAVLink 1
// while the mission goes (a failed protocol version request does that),
// so each list's support is asked again as its leg starts.
void PlanMasterController::_sendNextLeg()
{
    // The reference holds only until the chain ends. _startSendLeg() may cut the chain and destroy
    // the plan, which is why each branch returns right after it.
    PlanToSend& plan = *_planToSend;
    if (plan.leg == ChainLeg::Mission) {
        plan.leg = ChainLeg::Fence;
        if (plan.sendFence) {
            qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle start GeoFence sendToVehicle";
            // The fence may be moved out because its leg starts at most once per upload, and the
            // move happens only if _startLeg() really calls the lambda.
            _startSendLeg(_geoFenceController.supported(),
                          [this, &plan] { return _geoFenceController.sendToVehicle(std::move(plan.fence)); });
            return;
        }
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle GeoFence not supported skipping";
    }
    // Also reached in the same call when the fence was skipped: with rally points supported but no
    // fence, the completion of the mission starts the rally leg directly.
    if (plan.leg == ChainLeg::Fence) {
        plan.leg = ChainLeg::Rally;
        if (plan.sendRallyPoints) {
            qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle start rally sendToVehicle";
            _startSendLeg(_rallyPointController.supported(),
                          [this, &plan] { return _rallyPointController.sendToVehicle(plan.rallyPoints); });
            return;
        }
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle Rally Points not support skipping";
    }
    _endSendChain();
}

// start is called before this returns or not at all, so the callers' lambdas may capture local
// variables by reference.
void PlanMasterController::_startSendLeg(bool listSupported, const std::function<bool()>& start)
{
    const ChainStop stop = _startLeg(listSupported, start);
    if (stop != ChainStop::None) {
        _cutSendChain(stop);
    }
}

// Each upload that got under way ends here, with cut empty if the chain ran through its legs. A
// failed leg alone does not count as a cut, but it still leaves the plan dirty.
void PlanMasterController::_endSendChain(const QString& cut)
{
    // Moving the pointer out sets _planToSend to null first, so code that runs from the message or
    // the dirty signals sees no upload running. The local keeps the record alive for the
    // comparison below.
    const std::unique_ptr<PlanToSend> sent = std::move(_planToSend);
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle send chain ended" << cut;
    if (!cut.isEmpty()) {
        qCWarning(PlanMasterControllerLog) << "upload cut:" << cut;
        tavApp()->showAppMessage(cut);
    }
    // Only a plan that reached the vehicle whole, as it still is, is clean.
    // Each list its leg sent has cleaned itself already, also one edited
    // while it went, so a chain that did not end whole must not leave the
    // plan to pass for what the vehicle holds.
    setDirty(!cut.isEmpty() || !sent->failed.isEmpty() || saveToJson().object() != sent->planJson);
    // Deletion is deferred to the event loop, because this may run inside a slot called by one of
    // the vehicle's managers and the callers up the stack still have to return.
    if (_deleteWhenSendCompleted) {
        deleteLater();
    }
}

void PlanMasterController::_cutSendChain(ChainStop stop)
{
    // Sorts the supported lists by what the vehicle now holds. If the vehicle is lost while the
    // fence goes out after an accepted mission, the mission is new, the fence possibly incomplete
    // and the rally points unchanged. If the link stops the fence leg instead, nothing of the
    // fence was sent, so it counts as unchanged.
    const PlanToSend& plan = *_planToSend;
    const QString stoppedAt = _legName(plan.leg);
    const bool vehicleLost = stop == ChainStop::VehicleLost;
    const QString reason =
        vehicleLost ? tr("The upload was cut: the plan lost its vehicle while the %1 went out.").arg(stoppedAt)
                    : tr("The upload stopped before the %1 went out: %2.").arg(stoppedAt, _stopCause(stop));
    QStringList sent;
    QStringList unsure;
    QStringList unchanged;
    for (const ChainLeg leg : {ChainLeg::Mission, ChainLeg::Fence, ChainLeg::Rally}) {
        if ((leg == ChainLeg::Fence && !plan.sendFence) || (leg == ChainLeg::Rally && !plan.sendRallyPoints)) {
            continue;
        }
        const QString name = _legName(leg);
        if (plan.accepted.contains(leg)) {
            sent.append(name);
        } else if (plan.failed.contains(leg) || (leg == plan.leg && vehicleLost)) {
            // A write that failed or was cut on the way may have left the
            // vehicle anything from its old list to part of the new one.
            unsure.append(name);
        } else {
            unchanged.append(name);
        }
    }
    const QString separator = QStringLiteral(", ");
    QStringList message = {reason};
    if (!sent.isEmpty()) {
        message.append(tr("New on the vehicle: %1.").arg(sent.join(separator)));
    }
    if (!unsure.isEmpty()) {
        message.append(tr("Possibly old or incomplete on the vehicle: %1.").arg(unsure.join(separator)));
    }
    if (!unchanged.isEmpty()) {
        message.append(tr("Unchanged on the vehicle: %1.").arg(unchanged.join(separator)));
    }
    // _endSendChain() destroys the record that plan refers to, so nothing may read plan after this
    // call.
    _endSendChain(message.join(QLatin1Char(' ')));
}

// Only cuts what runs; binding to another vehicle is left to _activeVehicleChanged(). If that
// follows, it finds the chains already ended and does not tell the user twice.
void PlanMasterController::_vehicleRemoved(Vehicle* vehicle)
{
    if (vehicle == _managerVehicle) {
        _cutChainsForVehicleLoss();
    }
}

// Each part resets its own state as it reports, so a second call has no effect.
void PlanMasterController::_cutChainsForVehicleLoss()
{
    if (_planToSend) {
        _cutSendChain(ChainStop::VehicleLost);
    }
    if (_loadLeg != ChainLeg::None) {
        _cutLoadChain(ChainStop::VehicleLost);
    }
    if (!_clearing.isEmpty()) {
        QStringList lists;
        // qAsConst keeps the range-for from detaching, and so copying, the implicitly shared list.
        for (const ChainLeg leg : qAsConst(_clearing)) {
            lists.append(_legName(leg));
        }
        // What is still listed are the clears whose completion has not come in. The vehicle may
        // have carried them out all the same, hence "possibly" in the message.
        _clearing.clear();
        const QString message =
            tr("Clearing the vehicle was cut: the plan lost its vehicle. Possibly not cleared on the vehicle: %1.")
                .arg(lists.join(QStringLiteral(", ")));
        qCWarning(PlanMasterControllerLog) << message;
        tavApp()->showAppMessage(message);
    }
}

// The names are put into the middle of sentences, so they are in lower case. None gives an empty
// string.
QString PlanMasterController::_legName(ChainLeg leg)
{
    switch (leg) {
    case ChainLeg::Mission:
        return tr("mission");
    case ChainLeg::Fence:
        return tr("geofence");
    case ChainLeg::Rally:
        return tr("rally points");
    case ChainLeg::None:
        break;
    }
    return QString();
}

// Empties the plan here and sends nothing to the vehicle. Returns false, with the plan untouched,
// while a transfer runs.
bool PlanMasterController::removeAll()
{
    if (_refusedDuringTransfer("removeAll")) {
        return false;
    }
    for (PlanElementController* element : _elementControllers()) {
        element->removeAll();
    }
    // Offline an empty plan is a fresh start, so it is clean and belongs to no file. With a
    // vehicle the dirty state stays as the lists have set it, since the vehicle may still hold the
    // old plan.
    if (_offline) {
        for (PlanElementController* element : _elementControllers()) {
            element->setDirty(false);
        }
        _currentPlanFile.clear();
        emit currentPlanFileChanged();
    }
    return true;
}

// Asks the vehicle to clear its lists. True means that the request was not refused as a whole; it
// does not wait for the vehicle, and it does not tell whether each clear started.
bool PlanMasterController::removeAllFromVehicle()
{
    if (_offline) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::removeAllFromVehicle called while offline";
        return false;
    }
    if (_refusedDuringTransfer("removeAllFromVehicle")) {
        return false;
    }
    // No transfer runs: each list's clear starts.
    _clearing.clear();
    // Only a clear that reports a start is recorded, so that a later loss of the vehicle names
    // just the lists still in doubt.
    if (_missionController.removeAllFromVehicle()) {
        _clearing.append(ChainLeg::Mission);
    }
    if (_geoFenceController.supported() && _geoFenceController.removeAllFromVehicle()) {
        _clearing.append(ChainLeg::Fence);
    }
    if (_rallyPointController.supported() && _rallyPointController.removeAllFromVehicle()) {
        _clearing.append(ChainLeg::Rally);
    }
    setDirty(false);
    return true;
}

bool PlanMasterController::containsItems() const
{
    return _missionController.containsItems() || _geoFenceController.containsItems() ||
           _rallyPointController.containsItems();
}

bool PlanMasterController::syncInProgress() const
{
    return _missionController.syncInProgress() || _geoFenceController.syncInProgress() ||
           _rallyPointController.syncInProgress();
}

// The two chain states cover the moment between legs, when no manager is busy. The managers' own
// answers cover transfers that did not start here, and clears.
bool PlanMasterController::_transferRunning() const
{
    return _loadLeg != ChainLeg::None || _planToSend || _managerVehicle->missionManager()->inProgress() ||
           _managerVehicle->geoFenceManager()->inProgress() || _managerVehicle->rallyPointManager()->inProgress();
}

// The operation name goes to the log only; the user gets the same translated sentence whatever was
// refused.
bool PlanMasterController::_refusedDuringTransfer(const char* operation) const
{
    if (!_transferRunning()) {
        return false;
    }
    qCWarning(PlanMasterControllerLog) << operation << "refused while a transfer runs";
    tavApp()->showAppMessage(tr("The plan is being transferred with the vehicle: it cannot be opened, loaded or "
                                "cleared until the transfer ends."));
    return true;
}

bool PlanMasterController::dirty() const
{
    return _missionController.dirty() || _geoFenceController.dirty() || _rallyPointController.dirty();
}

// Turns the three lists' signals into one for the plan, sent only when the combined answer
// changes. If setDirty(true) meets three clean lists, the first one triggers the signal and the
// other two do not; setDirty(false) on three dirty lists signals after the last.
void PlanMasterController::_elementDirtyChanged()
{
    const bool isDirty = dirty();
    if (isDirty == _toldDirty) {
        return;
    }
    // Stored before the signal, so a listener that changes the dirty state in turn is compared
    // with the new value.
    _toldDirty = isDirty;
    emit dirtyChanged(isDirty);
}

void PlanMasterController::setDirty(bool dirty)
{
    for (PlanElementController* element : _elementControllers()) {
        element->setDirty(dirty);
    }
}

// Returns the state of the first mission item that is not ready, so the order of the items decides
// which reason is reported. An empty mission is ready. The fence and the rally points are not
// asked.
int PlanMasterController::readyForSaveState()
{
    QmlObjectListModel* visualItems = _missionController.visualItems();
    for (int index = 0; index < visualItems->count(); ++index) {
        const int state = visualItems->value<VisualMissionItem>(index)->readyForSaveState();
        if (state != VisualMissionItem::ReadyForSave) {
            return state;
        }
    }
    return VisualMissionItem::ReadyForSave;
}

// Without the dot; the name filters add it themselves.
QString PlanMasterController::fileExtension() const
{
    return QString::fromLatin1(planFileExtension);
}

QString PlanMasterController::kmlFileExtension() const
{
    return QString::fromLatin1(kmlFileExtensionText);
}

QStringList PlanMasterController::loadNameFilters() const
{
    // The first filter comes out as "Supported types (*.plan *.mission *.waypoints *.txt)", so
    // files of other types can be picked for loading than those offered for saving.
    return {
        tr("Supported types (*.%1 *.%2 *.%3 *.%4)")
            .arg(fileExtension(), QStringLiteral("mission"), QStringLiteral("waypoints"), QStringLiteral("txt")),
        tr("All Files (*)")};
}

QStringList PlanMasterController::saveNameFilters() const
{
    return {tr("Plan Files (*.%1)").arg(fileExtension()), tr("All Files (*)")};
}

// Not compared: the route planner writes the map just before every save.
void PlanMasterController::setVelkaSettings(const QVariantMap& velkaSettings)
{
    // Signals and marks the plan dirty even if the map equals the one held, so a call that changes
    // nothing still leaves the plan unsaved.
    _velkaSettings = velkaSettings;
    emit velkaSettingsChanged();
    setDirty(true);
}

void PlanMasterController::saveToCurrent()
{
    // A plan that has not been tied to a file has nowhere to go, and the call does nothing; the
    // caller has to choose a file and use saveToFile().
    if (!_currentPlanFile.isEmpty()) {
        saveToFile(_currentPlanFile);
    }
}

// Builds the list on first use and afterwards only adds or removes the structure scan. It can be
// called repeatedly: a list that already fits the vehicle type stays as it is. In the Fly view no
// list is created.
void PlanMasterController::_updatePlanCreatorsList()
{
    if (_flyView) {
        return;
    }
    if (!_planCreators) {
        _planCreators = new QmlObjectListModel(this);
        _planCreators->append(new BlankPlanCreator(this, this));
        _planCreators->append(new SurveyPlanCreator(this, this));
        _planCreators->append(new CorridorScanPlanCreator(this, this));
        emit planCreatorsChanged(_planCreators);
    }
    // Fixed-wing plans offer no structure scan.
    if (TavMAVLink::vehicleClass(_controllerVehicle->vehicleType()) == TavMAVLink::VehicleClassFixedWing) {
        // The structure scan is only ever appended, so with four entries it is the last one.
        // Changing to a fixed wing takes the list from four to three; changing back appends a new
        // one. A creator added to the first three has to raise allPlanCreatorsCount too, or this
        // test removes the wrong entry.
        if (_planCreators->count() == allPlanCreatorsCount) {
            _planCreators->removeAt(_planCreators->count() - 1)->deleteLater();
        }
    } else if (_planCreators->count() != allPlanCreatorsCount) {
        _planCreators->append(new StructureScanPlanCreator(this, this));
    }
}

#include "moc_PlanMasterController.cpp"
