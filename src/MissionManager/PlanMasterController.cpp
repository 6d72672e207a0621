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

TAV_LOGGING_CATEGORY(PlanMasterControllerLog, "PlanMasterControllerLog")

namespace {

// Firmware type and vehicle type -1: the vehicle follows the offline-editing settings.
constexpr int followSettings = -1;
// Blank, survey and corridor scan; a structure scan is offered to all but fixed wings.
constexpr int allPlanCreatorsCount = 4;

const char* const planFileExtension = "plan";
const char* const kmlFileExtensionText = "kml";

} // namespace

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
    for (PlanElementController* element : _elementControllers()) {
        connect(element, &PlanElementController::dirtyChanged, this, &PlanMasterController::dirtyChanged);
        connect(element, &PlanElementController::containsItemsChanged, this,
                &PlanMasterController::containsItemsChanged);
        connect(element, &PlanElementController::syncInProgressChanged, this,
                &PlanMasterController::syncInProgressChanged);
    }
    connect(_controllerVehicle, &Vehicle::vehicleTypeChanged, this,
            &PlanMasterController::_updatePlanCreatorsList);
    connect(&_missionController, &MissionController::loadFinished, this,
            &PlanMasterController::_missionLoadFinished);
    connect(&_missionController, &MissionController::terrainHeightsFailed, this,
            [](const QString& message) { tavApp()->showAppMessage(message); });
}

QList<PlanElementController*> PlanMasterController::_elementControllers()
{
    return {&_missionController, &_geoFenceController, &_rallyPointController};
}

void PlanMasterController::start()
{
    for (PlanElementController* element : _elementControllers()) {
        element->start(_flyView);
    }
    _activeVehicleChanged(_multiVehicleManager->activeVehicle());
    connect(_multiVehicleManager, &MultiVehicleManager::activeVehicleChanged, this,
            &PlanMasterController::_activeVehicleChanged);
    _updatePlanCreatorsList();
}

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
    if (activeVehicle == _managerVehicle) {
        return;
    }
    disconnect(_managerVehicle->missionManager(), nullptr, this, nullptr);
    disconnect(_managerVehicle->geoFenceManager(), nullptr, this, nullptr);
    disconnect(_managerVehicle->rallyPointManager(), nullptr, this, nullptr);
    // The old vehicle's completions no longer reach this plan: its chains end here.
    _loadGeoFence = false;
    _loadRallyPoints = false;
    _sendGeoFence = false;
    _sendRallyPoints = false;
    _sendRallyPointsPending = false;
    _planToSend.reset();
    if (activeVehicle) {
        _managerVehicle = activeVehicle;
        _offline = false;
        _followOfflineEditingSettings(activeVehicle);
        _connectManagerVehicle(activeVehicle);
    } else {
        _managerVehicle = _controllerVehicle;
        _offline = true;
    }
    emit offlineChanged(_offline);
    emit managerVehicleChanged(_managerVehicle);

    _showPlanForVehicleChange();

    emit containsItemsChanged(containsItems());
    emit syncInProgressChanged();
    emit dirtyChanged(dirty());
    _updatePlanCreatorsList();
}

// The offline-editing vehicle plans for the vehicle that was last active.
void PlanMasterController::_followOfflineEditingSettings(Vehicle* vehicle)
{
    AppSettings* appSettings = tavApp()->toolbox()->settingsManager()->appSettings();
    appSettings->offlineEditingFirmwareClass()->setRawValue(TavMAVLink::firmwareClass(vehicle->firmwareType()));
    appSettings->offlineEditingVehicleClass()->setRawValue(TavMAVLink::vehicleClass(vehicle->vehicleType()));
}

// What a completion carries is not looked at: a failed step still moves its chain on.
void PlanMasterController::_connectManagerVehicle(Vehicle* vehicle)
{
    MissionManager* missionManager = vehicle->missionManager();
    GeoFenceManager* geoFenceManager = vehicle->geoFenceManager();
    RallyPointManager* rallyPointManager = vehicle->rallyPointManager();
    connect(missionManager, &MissionManager::newMissionItemsAvailable, this,
            &PlanMasterController::_loadMissionComplete);
    connect(geoFenceManager, &GeoFenceManager::loadComplete, this, &PlanMasterController::_loadGeoFenceComplete);
    connect(rallyPointManager, &RallyPointManager::loadComplete, this,
            &PlanMasterController::_loadRallyPointsComplete);
    connect(missionManager, &MissionManager::sendComplete, this, &PlanMasterController::_sendMissionComplete);
    connect(geoFenceManager, &GeoFenceManager::sendComplete, this, &PlanMasterController::_sendGeoFenceComplete);
    connect(rallyPointManager, &RallyPointManager::sendComplete, this,
            &PlanMasterController::_sendRallyPointsComplete);
}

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
        removeAll();
    }
}

bool PlanMasterController::_showPlanOfManagerVehicle()
{
    if (!_managerVehicle->initialPlanRequestComplete() && !syncInProgress()) {
        // Nothing is being read: the plan shown is all the vehicle will deliver.
        qCDebug(PlanMasterControllerLog) << "_showPlanOfManagerVehicle forcing initial plan request complete";
        _managerVehicle->forceInitialPlanRequestComplete();
    }
    return _missionController.showPlanFromManagerVehicle() || _geoFenceController.showPlanFromManagerVehicle() ||
           _rallyPointController.showPlanFromManagerVehicle();
}

void PlanMasterController::showPlanFromManagerVehicle()
{
    if (_offline) {
        removeAll();
    } else {
        _showPlanOfManagerVehicle();
    }
}

bool PlanMasterController::_transferAllowed(const QString& highLatencyMessage) const
{
    const SharedLinkInterfacePtr link = _managerVehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        return false;
    }
    if (link->linkConfiguration()->isHighLatency()) {
        tavApp()->showAppMessage(highLatencyMessage);
        return false;
    }
    return true;
}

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
    if (syncInProgress()) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::loadFromVehicle called while syncInProgress";
        return;
    }
    _loadGeoFence = true;
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::loadFromVehicle calling "
                                        "_missionController.loadFromVehicle";
    _missionController.loadFromVehicle();
    setDirty(false);
}

void PlanMasterController::_loadMissionComplete()
{
    if (_flyView || !_loadGeoFence) {
        return;
    }
    _loadGeoFence = false;
    _loadRallyPoints = true;
    if (_geoFenceController.supported()) {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadMissionComplete calling "
                                            "_geoFenceController.loadFromVehicle";
        _geoFenceController.loadFromVehicle();
    } else {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadMissionComplete GeoFence not supported "
                                            "skipping";
        _geoFenceController.removeAll();
        _loadGeoFenceComplete();
    }
    setDirty(false);
}

void PlanMasterController::_loadGeoFenceComplete()
{
    if (_flyView || !_loadRallyPoints) {
        return;
    }
    _loadRallyPoints = false;
    if (_rallyPointController.supported()) {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadGeoFenceComplete calling "
                                            "_rallyPointController.loadFromVehicle";
        _rallyPointController.loadFromVehicle();
    } else {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadMissionComplete Rally Points not "
                                            "supported skipping";
        _rallyPointController.removeAll();
        _loadRallyPointsComplete();
    }
    setDirty(false);
}

void PlanMasterController::_loadRallyPointsComplete()
{
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::_loadRallyPointsComplete";
}

void PlanMasterController::sendToVehicle()
{
    if (!_transferAllowed(tr("Upload not supported on high latency links."))) {
        return;
    }
    if (_offline) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle called while offline";
        return;
    }
    if (syncInProgress()) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle called while syncInProgress";
        return;
    }
    // Owns the converted items until the mission manager takes them.
    QObject missionItemOwner;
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
    _sendSucceeded = true;
    planToSend->planJson = saveToJson().object();
    _planToSend = std::move(planToSend);
    _sendGeoFence = true;
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle start mission sendToVehicle";
    _missionController.sendToVehicle(missionItems);
}

void PlanMasterController::_refuseSend(const QString& refusal)
{
    // Nothing goes: the vehicle keeps its whole plan rather than holding
    // part of this one.
    qCWarning(PlanMasterControllerLog) << "sendToVehicle refused:" << refusal;
    tavApp()->showAppMessage(refusal);
    _sendSucceeded = false;
    _sendRallyPointsPending = true;
    _sendRallyPointsComplete(true);
}

QString PlanMasterController::_sendRefusal(const QList<MissionItem*>& missionItems,
                                           const PlanToSend& planToSend) const
{
    const bool homeIsItemZero = _managerVehicle->firmwarePlugin()->sendHomePositionToVehicle();
    PlanUploadCheck::Plan plan;
    // Without home as item 0 on the vehicle the planned home does not go.
    for (int i = homeIsItemZero ? 0 : 1; i < missionItems.count(); ++i) {
        plan.missionItems.append(missionItems[i]);
    }
    const MissionCommandTree* commandTree = tavApp()->toolbox()->missionCommandTree();
    plan.positionOptional = [homeIsItemZero, commandTree](const MissionItem& item) {
        return PlanUploadCheck::missionPositionOptional(*commandTree, homeIsItemZero, item);
    };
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
    if (!_sendGeoFence) {
        return;
    }
    _sendGeoFence = false;
    // A transfer that failed on the way moves the chain on.
    _sendSucceeded = _sendSucceeded && !error;
    _sendRallyPoints = true;
    if (_planToSend->sendFence) {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle start GeoFence sendToVehicle";
        _geoFenceController.sendToVehicle(std::move(_planToSend->fence));
    } else {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle "
                                            "GeoFence not supported skipping";
        _sendGeoFenceComplete(false);
    }
}

void PlanMasterController::_sendGeoFenceComplete(bool error)
{
    if (!_sendRallyPoints) {
        return;
    }
    _sendRallyPoints = false;
    _sendSucceeded = _sendSucceeded && !error;
    // A rally completion ends this chain only when the chain asked for it: the
    // vehicle's rally manager also reports transfers that other plans started.
    _sendRallyPointsPending = true;
    if (_planToSend->sendRallyPoints) {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle start rally sendToVehicle";
        _rallyPointController.sendToVehicle(_planToSend->rallyPoints);
    } else {
        qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle "
                                            "Rally Points not support skipping";
        _sendRallyPointsComplete(false);
    }
}

void PlanMasterController::_sendRallyPointsComplete(bool error)
{
    if (!_sendRallyPointsPending) {
        return;
    }
    _sendRallyPointsPending = false;
    const std::unique_ptr<PlanToSend> sent = std::move(_planToSend);
    _sendSucceeded = _sendSucceeded && !error;
    qCDebug(PlanMasterControllerLog) << "PlanMasterController::sendToVehicle rally point send complete";
    // Only a plan that reached the vehicle whole, as it still is, is clean.
    if (_sendSucceeded) {
        setDirty(saveToJson().object() != sent->planJson);
    }
    if (_deleteWhenSendCompleted) {
        deleteLater();
    }
}

bool PlanMasterController::removeAll()
{
    if (_refusedDuringTransfer("removeAll")) {
        return false;
    }
    for (PlanElementController* element : _elementControllers()) {
        element->removeAll();
    }
    if (_offline) {
        for (PlanElementController* element : _elementControllers()) {
            element->setDirty(false);
        }
        _currentPlanFile.clear();
        emit currentPlanFileChanged();
    }
    return true;
}

bool PlanMasterController::removeAllFromVehicle()
{
    if (_offline) {
        qCWarning(PlanMasterControllerLog) << "PlanMasterController::removeAllFromVehicle called while offline";
        return false;
    }
    if (_refusedDuringTransfer("removeAllFromVehicle")) {
        return false;
    }
    _missionController.removeAllFromVehicle();
    if (_geoFenceController.supported()) {
        _geoFenceController.removeAllFromVehicle();
    }
    if (_rallyPointController.supported()) {
        _rallyPointController.removeAllFromVehicle();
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

bool PlanMasterController::_transferRunning() const
{
    return _loadGeoFence || _loadRallyPoints || _sendGeoFence || _sendRallyPoints || _sendRallyPointsPending ||
           _managerVehicle->missionManager()->inProgress() || _managerVehicle->geoFenceManager()->inProgress() ||
           _managerVehicle->rallyPointManager()->inProgress();
}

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

void PlanMasterController::setDirty(bool dirty)
{
    for (PlanElementController* element : _elementControllers()) {
        element->setDirty(dirty);
    }
}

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
    _velkaSettings = velkaSettings;
    emit velkaSettingsChanged();
    setDirty(true);
}

void PlanMasterController::saveToCurrent()
{
    if (!_currentPlanFile.isEmpty()) {
        saveToFile(_currentPlanFile);
    }
}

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
        if (_planCreators->count() == allPlanCreatorsCount) {
            _planCreators->removeAt(_planCreators->count() - 1)->deleteLater();
        }
    } else if (_planCreators->count() != allPlanCreatorsCount) {
        _planCreators->append(new StructureScanPlanCreator(this, this));
    }
}

#include "moc_PlanMasterController.cpp"
