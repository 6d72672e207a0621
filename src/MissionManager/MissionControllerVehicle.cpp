// The mission's transfers with the manager vehicle, the item it flies and
// the resumption of an interrupted mission.

#include "MissionController.h"

#include "ComplexMissionItem.h"
#include "FirmwarePlugin.h"
#include "KMLPlanDomDocument.h"
#include "MissionCommandTree.h"
#include "MissionItem.h"
#include "MissionManager.h"
#include "MissionSettingsItem.h"
#include "PlanMasterController.h"
#include "SimpleMissionItem.h"
#include "SpeedSection.h"
#include "Tav.h"
#include "TakeoffMissionItem.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QDataStream>
#include <QDebug>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(MissionControllerLog)

namespace {

// The items as the vehicle is told them, in one comparable value. The
// planned home (item 0) is left out: the vehicle keeps a home of its own,
// ArduPilot writing it over item 0 and PX4 taking none, and the planned
// home's altitude follows the terrain under it long after a transfer.
QByteArray missionImage(const QList<MissionItem*>& items)
{
    QByteArray image;
    QDataStream stream(&image, QIODevice::WriteOnly);
    stream << items.count();
    for (int index = 1; index < items.count(); ++index) {
        const MissionItem& item = *items[index];
        stream << item.sequenceNumber() << item.command() << item.frame() << item.autoContinue() << item.param1()
               << item.param2() << item.param3() << item.param4() << item.param5() << item.param6() << item.param7();
    }
    return image;
}

// Whether the plan's items, the planned home first, stand at the numbers of
// the vehicle's items, command for command. A read that left out what a
// plan cannot hold numbers the rest otherwise.
bool numberedAsVehicle(const QList<MissionItem*>& planItems, const QList<MissionItem*>& vehicleItems,
                       bool homeIsItemZero)
{
    const int homeItems = homeIsItemZero ? 1 : 0;
    // A plan of its home alone has no items to send.
    if (planItems.isEmpty()) {
        return vehicleItems.count() <= homeItems;
    }
    const int offset = 1 - homeItems;
    if (planItems.count() != vehicleItems.count() + offset) {
        return false;
    }
    for (int index = 1; index < planItems.count(); ++index) {
        if (planItems[index]->command() != vehicleItems[index - offset]->command()) {
            return false;
        }
    }
    return true;
}

// (0, 0) is what ArduPilot's mission holds as its home while it knows none.
bool knownHome(const QGeoCoordinate& home)
{
    return home.isValid() && (home.latitude() != 0 || home.longitude() != 0);
}

} // namespace

void MissionController::_managerVehicleChanged(Vehicle* managerVehicle)
{
    for (const QMetaObject::Connection& connection : qAsConst(_managerConnections)) {
        disconnect(connection);
    }
    _managerConnections.clear();
    disconnect(_vehicleHomeWait);
    _missionManager = nullptr;
    // An upload to the vehicle left behind no longer decides the plan's
    // state, nor does a read asked of it replace the plan.
    _sendRequested = false;
    _itemsRequested = false;
    _vehicleMission.reset();

    _managerVehicle = managerVehicle;
    if (!_managerVehicle) {
        qWarning() << "MissionController::managerVehicleChanged managerVehicle=NULL";
        return;
    }

    _missionManager = _managerVehicle->missionManager();
    _managerConnections = {
        connect(_missionManager, &PlanManager::newMissionItemsAvailable, this,
                &MissionController::_newMissionItemsAvailableFromVehicle),
        // A read that failed leaves the plan's mission, and what is known of
        // the vehicle's, as they were.
        connect(_missionManager, &PlanManager::readFailed, this, [this] { _itemsRequested = false; }),
        connect(_missionManager, &PlanManager::sendComplete, this, &MissionController::_managerSendComplete),
        connect(_missionManager, &PlanManager::removeAllComplete, this,
                &MissionController::_managerRemoveAllComplete),
        connect(_missionManager, &PlanManager::inProgressChanged, this, &MissionController::_inProgressChanged),
        connect(_missionManager, &PlanManager::progressPct, this, &MissionController::_progressPctChanged),
        connect(_missionManager, &PlanManager::currentIndexChanged, this,
                &MissionController::_currentMissionIndexChanged),
        connect(_missionManager, &PlanManager::lastCurrentIndexChanged, this,
                &MissionController::resumeMissionIndexChanged),
        connect(_missionManager, &PlanManager::resumeMissionReady, this, &MissionController::resumeMissionReady),
        connect(_missionManager, &PlanManager::resumeMissionUploadFail, this,
                &MissionController::resumeMissionUploadFail),
        // Another station or a companion computer wrote the vehicle's mission.
        connect(_missionManager, &PlanManager::vehicleListReplaced, this, [this] { _vehicleMission.reset(); }),
        connect(_managerVehicle, &Vehicle::defaultCruiseSpeedChanged, this,
                &MissionController::_recalcMissionFlightStatusSignal, Qt::QueuedConnection),
        connect(_managerVehicle, &Vehicle::defaultHoverSpeedChanged, this,
                &MissionController::_recalcMissionFlightStatusSignal, Qt::QueuedConnection),
        connect(_managerVehicle, &Vehicle::vehicleTypeChanged, this,
                &MissionController::complexMissionItemNamesChanged),
    };

    emit complexMissionItemNamesChanged();
    emit resumeMissionIndexChanged();
}

bool MissionController::_transferAllowed(const char* operation) const
{
    if (_masterController->offline()) {
        qCWarning(MissionControllerLog).noquote()
            << QStringLiteral("MissionControllerLog::%1 called while offline").arg(QLatin1String(operation));
        return false;
    }
    if (syncInProgress()) {
        qCWarning(MissionControllerLog).noquote()
            << QStringLiteral("MissionControllerLog::%1 called while syncInProgress").arg(QLatin1String(operation));
        return false;
    }
    return true;
}

bool MissionController::syncInProgress() const
{
    // A file being read is replaced as a plan from the vehicle would be.
    return (_missionManager && _missionManager->inProgress()) || loading();
}

bool MissionController::loadFromVehicle()
{
    if (!_transferAllowed("loadFromVehicle") || !_missionManager->loadFromVehicle()) {
        return false;
    }
    // A transfer never ends inside its own start.
    _itemsRequested = true;
    return true;
}

bool MissionController::removeAllFromVehicle()
{
    if (!_transferAllowed("removeAllFromVehicle") || !_missionManager->removeAll()) {
        return false;
    }
    _itemsRequested = true;
    return true;
}

bool MissionController::sendToVehicle()
{
    QObject missionItemOwner;
    return sendToVehicle(missionItemsToSend(&missionItemOwner));
}

bool MissionController::sendToVehicle(const QList<MissionItem*>& missionItems)
{
    if (!_transferAllowed("sendToVehicle")) {
        return false;
    }
    qCDebug(MissionControllerLog) << "MissionControllerLog::sendToVehicle";
    // Taken first: the manager renumbers the items for the vehicle.
    const QByteArray sending = missionImage(missionItems);
    if (!_missionManager->writeMissionItems(missionItems)) {
        return false;
    }
    // Until the vehicle has accepted the whole list it may hold its old
    // one, the new one or part of both.
    _vehicleMission.reset();
    _missionBeingSent = sending;
    // The plan becomes clean when the vehicle has accepted it, not before.
    _sendRequested = true;
    return true;
}

bool MissionController::vehicleHoldsMission() const
{
    if (!_vehicleMission || _masterController->offline() || syncInProgress()) {
        return false;
    }
    QObject missionItemOwner;
    return missionImage(missionItemsToSend(&missionItemOwner)) == *_vehicleMission;
}

void MissionController::_learnVehicleMission(const QList<MissionItem*>& vehicleItems)
{
    if (!_missionManager->vehicleHoldsList()) {
        qCWarning(MissionControllerLog) << "the vehicle reported another mission since the manager's list";
        _vehicleMission.reset();
        return;
    }
    QObject missionItemOwner;
    const QList<MissionItem*> planItems = missionItemsToSend(&missionItemOwner);
    if (!numberedAsVehicle(planItems, vehicleItems, _homeIsItemZero())) {
        qCWarning(MissionControllerLog) << "the plan numbers the vehicle's" << vehicleItems.count()
                                        << "mission items otherwise";
        _vehicleMission.reset();
        return;
    }
    _vehicleMission = missionImage(planItems);
}

QList<MissionItem*> MissionController::missionItemsToSend(QObject* parent) const
{
    // The planned home alone is never sent: that is an empty mission.
    QList<MissionItem*> missionItems;
    if (_visualItems->count() > 1) {
        _convertToMissionItems(_visualItems, missionItems, parent);
    }
    // A speed goes up as the kind the receiving vehicle means, whatever
    // class the plan was made for: ArduPlane takes a ground speed for its
    // minimum ground speed, not for the airspeed the pilot asked.
    SpeedSection::setHorizontalSpeedType(missionItems, _managerVehicle->vehicleType());
    return missionItems;
}

void MissionController::_convertToMissionItems(QmlObjectListModel* visualItems, QList<MissionItem*>& missionItems,
                                               QObject* parent)
{
    for (int index = 0; index < visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(visualItems->get(index));
        const int lastSequenceNumber = item->lastSequenceNumber();
        item->appendMissionItems(missionItems, parent);
        qCDebug(MissionControllerLog) << "_convertToMissionItems seqNum:lastSeqNum:command" << item->sequenceNumber()
                                      << lastSequenceNumber << item->commandName();
    }
}

void MissionController::addMissionToKml(KMLPlanDomDocument& planKml)
{
    // Owns the converted items until the document has taken what it needs.
    auto* missionItemParent = new QObject(this);
    QList<MissionItem*> missionItems;
    _convertToMissionItems(_visualItems, missionItems, missionItemParent);
    planKml.addMissionItems(_controllerVehicle, missionItems);

    for (int index = 0; index < _visualItems->count(); ++index) {
        if (auto* complexItem = qobject_cast<ComplexMissionItem*>(_visualItems->get(index))) {
            complexItem->addToKml(planKml);
        }
    }
    missionItemParent->deleteLater();
}

bool MissionController::_homeIsItemZero() const
{
    return _controllerVehicle->waypointRules()->missionHoldsHome();
}

// A vehicle that keeps no home in its mission reads back none: the plan
// takes the vehicle's own home, or keeps the one it had.
QGeoCoordinate MissionController::_homeForMissionWithoutHome() const
{
    const QGeoCoordinate vehicleHome = _managerVehicle->homePosition();
    return vehicleHome.isValid() ? vehicleHome : plannedHomePosition();
}

// PX4 without a fix when it connected tells its home only later. The wait
// ends with the route the read made (its settings item) and with the
// manager vehicle.
void MissionController::_awaitVehicleHome(MissionSettingsItem* settingsItem)
{
    disconnect(_vehicleHomeWait);
    const QPointer<MissionSettingsItem> waiting = settingsItem;
    _vehicleHomeWait = connect(_managerVehicle, &Vehicle::homePositionChanged, settingsItem,
                               [this, waiting](const QGeoCoordinate& home) {
                                   disconnect(_vehicleHomeWait);
                                   if (!waiting || waiting != _settingsItem || waiting->coordinate().isValid()) {
                                       return;
                                   }
                                   waiting->setInitialHomePosition(home);
                                   emit plannedHomeTakenFromVehicle();
                               });
}

void MissionController::_newMissionItemsAvailableFromVehicle(bool removeAllRequested)
{
    const QList<MissionItem*>& missionItems = _missionManager->itemList();
    qCDebug(MissionControllerLog) << "_newMissionItemsAvailableFromVehicle flyView:count" << _flyView
                                  << missionItems.count();

    if (!_flyView && !removeAllRequested && !_itemsRequested && _visualItems->count() > 1) {
        // A plan being edited is not replaced by a mission that arrived
        // unasked, nor taken any longer for what the vehicle holds.
        _vehicleMission.reset();
        return;
    }

    auto* newItems = new QmlObjectListModel(this);
    const int count = missionItems.count();
    qCDebug(MissionControllerLog) << "loading from vehicle: count" << count;
    _missionItemCount = count;
    emit missionItemCountChanged(_missionItemCount);

    MissionSettingsItem* settingsItem = _addMissionSettings(newItems);
    int startIndex = 0;
    if (_homeIsItemZero() && count > 0) {
        startIndex = 1;
        const MissionItem* homeItem = missionItems.first();
        const QGeoCoordinate home(homeItem->param5(), homeItem->param6(), homeItem->param7());
        if (knownHome(home)) {
            settingsItem->setInitialHomePosition(home);
        }
    } else if (!_homeIsItemZero()) {
        const QGeoCoordinate home = _homeForMissionWithoutHome();
        settingsItem->setInitialHomePosition(home);
        if (!home.isValid() && !_flyView) {
            _awaitVehicleHome(settingsItem);
        }
    }
    for (int index = startIndex; index < count; ++index) {
        newItems->append(_itemFromVehicle(*missionItems[index], settingsItem));
    }

    _adoptLoadedItems(newItems);
    _learnVehicleMission(missionItems);
    emit newItemsFromVehicle();
    _itemsRequested = false;
}

VisualMissionItem* MissionController::_itemFromVehicle(const MissionItem& missionItem,
                                                       MissionSettingsItem* settingsItem)
{
    const auto command = static_cast<MAV_CMD>(missionItem.command());
    if (!tavApp()->toolbox()->missionCommandTree()->isTakeoffCommand(command)) {
        return new SimpleMissionItem(_masterController, _flyView, missionItem);
    }
    auto* takeoffItem =
        new TakeoffMissionItem(missionItem, _masterController, _flyView, settingsItem, false /* forLoad */);
    // The vehicle's take-off is placed already.
    takeoffItem->setWizardMode(false);
    return takeoffItem;
}

bool MissionController::showPlanFromManagerVehicle()
{
    qCDebug(MissionControllerLog) << "showPlanFromManagerVehicle _flyView" << _flyView;
    if (_masterController->offline()) {
        qCWarning(MissionControllerLog) << "MissionController::showPlanFromManagerVehicle called while offline";
        return true;
    }
    // A read under way, or one the connect sequence is still to make, brings
    // the list; one the sequence already made is shown now, whatever list
    // still waits.
    _itemsRequested = _missionManager->readComing();
    // Until a read has come whole the manager holds nothing of the vehicle's
    // mission: the plan keeps its own unless a read brings it.
    if (_itemsRequested || syncInProgress() || !_missionManager->listKnown()) {
        qCDebug(MissionControllerLog) << "showPlanFromManagerVehicle: syncInProgress wait for signal";
        return true;
    }
    qCDebug(MissionControllerLog) << "showPlanFromManagerVehicle: sync complete simulate signal";
    _itemsRequested = true;
    _newMissionItemsAvailableFromVehicle(false);
    return false;
}

void MissionController::_managerSendComplete(bool error)
{
    const bool ownSend = _sendRequested;
    _sendRequested = false;
    if (ownSend && !error) {
        _vehicleMission = _missionBeingSent;
    } else {
        _vehicleMission.reset();
    }
    if (error) {
        return;
    }
    if (ownSend) {
        setDirty(false);
    }
    if (_flyView) {
        showPlanFromManagerVehicle();
    }
}

void MissionController::_managerRemoveAllComplete(bool error)
{
    // A clear that failed may have emptied the vehicle all the same.
    _vehicleMission.reset();
    if (!error) {
        showPlanFromManagerVehicle();
    }
}

void MissionController::_inProgressChanged()
{
    emit syncInProgressChanged(syncInProgress());
}

void MissionController::_progressPctChanged(double progressPct)
{
    if (Tav::fuzzyCompare(progressPct, _progressPct)) {
        return;
    }
    _progressPct = progressPct;
    emit progressPctChanged(_progressPct);
}

int MissionController::currentMissionIndex() const
{
    if (!_flyView) {
        return -1;
    }
    return _missionManager->currentIndex() + (_homeIsItemZero() ? 0 : 1);
}

void MissionController::_currentMissionIndexChanged(int sequenceNumber)
{
    if (!_flyView) {
        return;
    }
    const int planSequenceNumber = sequenceNumber + (_homeIsItemZero() ? 0 : 1);
    const int currentIndex = _indexNamedBySequenceNumber(planSequenceNumber);
    for (int index = 0; index < _visualItems->count(); ++index) {
        qobject_cast<VisualMissionItem*>(_visualItems->get(index))->setIsCurrentItem(index == currentIndex);
    }
    emit currentMissionIndexChanged(currentMissionIndex());
}

int MissionController::resumeMissionIndex() const
{
    if (!_flyView) {
        return 0;
    }
    const int resumeIndex = _missionManager->lastCurrentIndex() + (_homeIsItemZero() ? 0 : 1);
    const int lastSequenceNumber =
        qobject_cast<VisualMissionItem*>(_visualItems->get(_visualItems->count() - 1))->sequenceNumber();
    // Resume at the item before the one the vehicle was heading for.
    return resumeIndex > 1 && resumeIndex != lastSequenceNumber ? resumeIndex - 1 : 0;
}

void MissionController::resumeMission(int resumeIndex)
{
    _missionManager->generateResumeMission(_homeIsItemZero() ? resumeIndex : resumeIndex - 1);
}

int MissionController::plannedVehicleClass() const
{
    return TavMAVLink::vehicleClass(_controllerVehicle->vehicleType());
}

int MissionController::receivingVehicleClass() const
{
    return TavMAVLink::vehicleClass(_managerVehicle->vehicleType());
}

double MissionController::receivingSpeedType() const
{
    return SpeedSection::horizontalSpeedType(_managerVehicle->vehicleType());
}

MissionController::SendToVehiclePreCheckState MissionController::sendToVehiclePreCheck() const
{
    if (_managerVehicle->isOfflineEditingVehicle()) {
        return SendToVehiclePreCheckStateNoActiveVehicle;
    }
    if (_managerVehicle->armed() &&
        _managerVehicle->flightMode() == _managerVehicle->firmwarePlugin()->missionFlightMode()) {
        return SendToVehiclePreCheckStateActiveMission;
    }
    if (_controllerVehicle->firmwareType() != _managerVehicle->firmwareType() ||
        plannedVehicleClass() != receivingVehicleClass()) {
        return SendToVehiclePreCheckStateFirwmareVehicleMismatch;
    }
    return SendToVehiclePreCheckStateOk;
}
