/*
 * Keeps the list of a plan's items in order while it is edited. Item 0 is the settings item with
 * the planned home, and the route starts at index 1. An insert or a removal changes the list, then
 * renumbers the items, regroups child items under their coordinate items and requests the flight
 * status and path passes, which run later from the event loop. Replacing the list means
 * disconnecting the old items, putting in a new settings item and wiring all items again. Besides
 * this, the controller tells callers which route positions changed since their last call, using
 * stamps it remembers.
 */
#include "MissionController.h"

#include "AppSettings.h"
#include "CameraCalc.h"
#include "CorridorScanComplexItem.h"
#include "FirmwarePlugin.h"
#include "FixedWingLandingComplexItem.h"
#include "MissionCommandTree.h"
#include "MissionManager.h"
#include "MissionSettingsItem.h"
#include "PlanMasterController.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "StructureScanComplexItem.h"
#include "SurveyComplexItem.h"
#include "TakeoffMissionItem.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavGeo.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "VTOLLandingComplexItem.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QMetaMethod>

TAV_LOGGING_CATEGORY(MissionControllerLog, "MissionControllerLog")

namespace {

// Under this name the route planner sets the planned home itself.
const char* const plannerApplicationName = "Orvane";
constexpr double plannedHomeDistanceFromFirstCoordinate = 30;
constexpr double surveyCameraMode = 2;
constexpr double photoCameraMode = 0;
constexpr double nadirGimbalPitch = -90;

// Calls of routeChangesSince count up over all controllers of the run (GUI
// thread), so that a number names one call of one controller.
double nextRouteChangesCall()
{
    // The first number handed out is 1, which leaves 0 free to mean that no earlier call is known.
    // A double holds whole numbers exactly up to 2^53, and the number travels in a list of
    // doubles.
    static double lastRouteChangesCall = 0;
    return ++lastRouteChangesCall;
}

} // namespace

MissionController::MissionController(PlanMasterController* masterController, QObject* parent)
    : PlanElementController(masterController, parent)
    , _controllerVehicle(masterController->controllerVehicle())
    , _managerVehicle(masterController->managerVehicle())
    , _missionManager(_managerVehicle->missionManager())
    , _visualItems(new QmlObjectListModel(this))
    , _planViewSettings(tavApp()->toolbox()->settingsManager()->planViewSettings())
    , _appSettings(tavApp()->toolbox()->settingsManager()->appSettings())
{
    _clearFlightStatus();
    connect(&_updateTimer, &SettleTimer::settled, this, &MissionController::_updateTimeout);
    // A single-shot timer of 0 ms fires once the event loop gets its turn, so a load can go on in
    // steps with events handled between them.
    _loadStepTimer.setSingleShot(true);
    _loadStepTimer.setInterval(0);
    connect(&_loadStepTimer, &QTimer::timeout, this, &MissionController::_loadStep);

    connect(_planViewSettings->takeoffItemNotRequired(), &Fact::rawValueChanged, this,
            &MissionController::_takeoffItemNotRequiredChanged);

    connect(this, &MissionController::missionDistanceChanged, this, &MissionController::recalcTerrainProfile);
    // Queued delivery lets the edit that asked for a pass finish first. The pass then sees the new
    // numbers and child items rather than a half-changed list.
    connect(this, &MissionController::_recalcMissionFlightStatusSignal, this,
            &MissionController::_recalcMissionFlightStatus, Qt::QueuedConnection);
    connect(this, &MissionController::_recalcFlightPathSegmentsSignal, this,
            &MissionController::_recalcFlightPathSegments, Qt::QueuedConnection);
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&MissionController::_recalcMissionFlightStatusSignal));
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&MissionController::_recalcFlightPathSegmentsSignal));
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&MissionController::recalcTerrainProfile));
}

void MissionController::start(bool flyView)
{
    qCDebug(MissionControllerLog) << "start flyView" << flyView;
    // The signal tells of later changes only, so the present vehicle is taken over by a direct
    // call first.
    _managerVehicleChanged(_masterController->managerVehicle());
    connect(_masterController, &PlanMasterController::managerVehicleChanged, this,
            &MissionController::_managerVehicleChanged);
    PlanElementController::start(flyView);
    // The settings item must be in the list before the wiring, which expects it at index 0.
    _addMissionSettings(_visualItems);
    _initAllVisualItems();
}

MissionSettingsItem* MissionController::_addMissionSettings(QmlObjectListModel* visualItems)
{
    qCDebug(MissionControllerLog) << "_addMissionSettings";
    auto* settingsItem = new MissionSettingsItem(_masterController, _flyView);
    visualItems->insert(0, settingsItem);
    // A settings item may also be put into a list that is not the current one; the controller's
    // own pointer then stays with the current list.
    if (visualItems == _visualItems) {
        _settingsItem = settingsItem;
    }
    return settingsItem;
}

void MissionController::_initAllVisualItems()
{
    // Remembered stamps, touched items and jumps point at items of the list before, so they go
    // before the new items are wired and enter themselves.
    _forgetRouteItems();
    _forgetJumps();
    // After _addMissionSettings on the current list the pointer is already set. For a list filled
    // otherwise it is taken from index 0, and if another type sits there nothing is wired.
    if (!_settingsItem) {
        _settingsItem = _visualItems->value<MissionSettingsItem>(0);
        if (!_settingsItem) {
            qWarning() << "First item not MissionSettingsItem";
            return;
        }
    }
    connect(_settingsItem, &VisualMissionItem::coordinateChanged, this, &MissionController::_recalcAll);
    connect(_settingsItem, &VisualMissionItem::coordinateChanged, this,
            &MissionController::plannedHomePositionChanged);

    // The settings item at index 0 is wired like the rest. If a list holds several take-off items,
    // the last one becomes the plan's take-off item.
    for (int index = 0; index < _visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(index));
        _initVisualItem(item);
        if (auto* takeoffItem = qobject_cast<TakeoffMissionItem*>(item)) {
            _setTakeoffMissionItem(takeoffItem);
        }
    }
    _recalcAll();

    connect(_visualItems, &QmlObjectListModel::dirtyChanged, this, &MissionController::_listDirtyChanged);
    connect(_visualItems, &QmlObjectListModel::countChanged, this, &MissionController::_updateContainsItems);

    emit visualItemsChanged();
    emit containsItemsChanged(containsItems());
    emit plannedHomePositionChanged(plannedHomePosition());
    if (!_flyView) {
        setCurrentPlanViewSeqNum(0, true);
    }
    _visualItems->setDirty(false);
    // A new list may start clean, telling no change from the one it replaced.
    _listDirtyChanged();
}

void MissionController::_initVisualItem(VisualMissionItem* item)
{
    _visualItems->setDirty(false);

    // The item's changes re-emit the controller's requests for its passes
    // at once: those run queued and compressed, so a run of changes posts
    // one event, where a queued re-emit posts (and wakes the loop) per change.
    connect(item, &VisualMissionItem::specifiesCoordinateChanged, this,
            &MissionController::_recalcFlightPathSegmentsSignal);
    // The braces need signals of one type, that is with the same arguments, which is why
    // terrainAltitudeChanged has a connection of its own below.
    for (auto signal : {&VisualMissionItem::specifiedFlightSpeedChanged, &VisualMissionItem::specifiedGimbalYawChanged,
                        &VisualMissionItem::specifiedGimbalPitchChanged, &VisualMissionItem::specifiedVehicleYawChanged,
                        &VisualMissionItem::additionalTimeDelayChanged, &VisualMissionItem::currentVTOLModeChanged}) {
        connect(item, signal, this, &MissionController::_recalcMissionFlightStatusSignal);
    }
    connect(item, &VisualMissionItem::terrainAltitudeChanged, this,
            &MissionController::_recalcMissionFlightStatusSignal);
    // A pattern that grows or shrinks shifts the numbers of everything behind it, so this runs at
    // once and not queued. The guard in _renumberItemsFrom stops the signals that renumbering
    // itself sets off.
    connect(item, &VisualMissionItem::lastSequenceNumberChanged, this, &MissionController::_renumberItems);
    connect(item, &VisualMissionItem::terrainQueryFailed, this, &MissionController::_terrainQueryFailed);
    connect(item, &VisualMissionItem::askingForTerrainChanged, this,
            [this, item](bool asking) { _itemAskingForTerrainChanged(item, asking); });
    // An item can have begun asking before it was connected; without this its answer would not be
    // waited for.
    if (item->askingForTerrain()) {
        _itemsAskingForTerrain.insert(item);
    }

    if (item->isSimpleItem()) {
        auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
        if (!simpleItem) {
            qWarning() << "isSimpleItem == true, yet not SimpleMissionItem";
            return;
        }
        connect(simpleItem->missionItem().commandFact(), &Fact::valueChanged, this,
                [this, simpleItem] { _itemCommandChanged(simpleItem); });
        // While a whole list is being wired, its numbering follows later in _recalcAll, so the
        // jump is entered without binding. A command changed by an edit finds a numbered list and
        // binds at once.
        if (simpleItem->command() == MAV_CMD_DO_JUMP) {
            _addJump(simpleItem, false /* bindNow */);
        }
        // A newly wired item counts as touched. This also covers a new item that gets the memory
        // address of a deleted one: it is read again instead of being taken for the old one.
        _routeItemTouched(simpleItem);
        const auto touched = [this, simpleItem] { _routeItemTouched(simpleItem); };
        connect(simpleItem, &SimpleMissionItem::routeFieldsTouched, this, touched);
        connect(simpleItem, &VisualMissionItem::previousVTOLModeChanged, this, touched);
        return;
    }
    auto* complexItem = qobject_cast<ComplexMissionItem*>(item);
    if (!complexItem) {
        qWarning() << "ComplexMissionItem not found";
        return;
    }
    for (auto signal : {&ComplexMissionItem::complexDistanceChanged, &ComplexMissionItem::greatestDistanceToChanged,
                        &ComplexMissionItem::minAMSLAltitudeChanged, &ComplexMissionItem::maxAMSLAltitudeChanged}) {
        connect(complexItem, signal, this, &MissionController::_recalcMissionFlightStatusSignal);
    }
    connect(complexItem, &ComplexMissionItem::isIncompleteChanged, this,
            &MissionController::_recalcFlightPathSegmentsSignal);
}

void MissionController::_disconnectAllVisualItems()
{
    disconnect(_settingsItem, &VisualMissionItem::coordinateChanged, this, &MissionController::_recalcAll);
    disconnect(_settingsItem, &VisualMissionItem::coordinateChanged, this,
               &MissionController::plannedHomePositionChanged);
    for (int index = 0; index < _visualItems->count(); ++index) {
        // disconnect without arguments cuts every connection that starts at the item, those of
        // other listeners included, so deleting the items afterwards sets off no passes.
        _visualItems->get(index)->disconnect();
    }
    disconnect(_visualItems, &QmlObjectListModel::countChanged, this, &MissionController::_updateContainsItems);
    // The failures of the items that go are no longer the plan's to tell.
    _itemsAskingForTerrain.clear();
    _terrainFailureUntold = false;
}

void MissionController::_itemAskingForTerrainChanged(const VisualMissionItem* item, bool asking)
{
    if (asking) {
        _itemsAskingForTerrain.insert(item);
        return;
    }
    // The item leaves the set before the check, so the last answer finds the set empty. With three
    // items asking, the first two answers return early and the third lets the message out.
    _itemsAskingForTerrain.remove(item);
    _reportTerrainFailureOnceAnswered();
}

void MissionController::_terrainQueryFailed()
{
    _terrainFailureUntold = true;
}

// Items tell of their own failed questions only: the plan counts what waits,
// so a service that fails twenty items is one message, not twenty dialogs
// each replacing the last. It waits for the plan's last answer, failed or
// not, however long the service takes over its batches.
void MissionController::_reportTerrainFailureOnceAnswered()
{
    if (!_terrainFailureUntold || !_itemsAskingForTerrain.isEmpty()) {
        return;
    }
    // The flag is cleared before the message goes out, so one round of failures is told once.
    _terrainFailureUntold = false;
    int waitingCount = 0;
    for (int index = 0; index < _visualItems->count(); ++index) {
        if (_visualItems->value<VisualMissionItem>(index)->readyForSaveState() ==
            VisualMissionItem::NotReadyForSaveTerrain) {
            ++waitingCount;
        }
    }
    qCDebug(MissionControllerLog) << "terrain heights failed, items waiting:" << waitingCount;
    // Failures of items that no longer wait (moved meanwhile, or keeping
    // the altitudes they were loaded with) leave nothing to tell.
    if (waitingCount == 0) {
        return;
    }
    emit terrainHeightsFailed(tr("Terrain heights could not be loaded: %n item(s) of the plan follow the terrain "
                                 "and wait for them, so the plan cannot be sent yet. Check the elevation service "
                                 "or the offline tiles, then move or edit those items to ask again.",
                                 nullptr, waitingCount));
}

void MissionController::_setTakeoffMissionItem(TakeoffMissionItem* takeoffMissionItem)
{
    // Null is a valid argument and means the plan has no take-off item; the signal goes out only
    // when the pointer really changes.
    if (takeoffMissionItem == _takeoffMissionItem) {
        return;
    }
    _takeoffMissionItem = takeoffMissionItem;
    emit takeoffMissionItemChanged();
}

void MissionController::_itemCommandChanged(SimpleMissionItem* item)
{
    if (item->command() == MAV_CMD_DO_JUMP) {
        _addJump(item, true /* bindNow */);
    } else {
        _dropJump(item);
    }
    // A new command can change whether the item has a coordinate, and with it whether the item is
    // a parent or a child of the item before.
    _rebuildChildItems();
    emit _recalcFlightPathSegmentsSignal();
}

void MissionController::_recalcAll()
{
    _recalcFrom(0, QGeoCoordinate());
}

void MissionController::_recalcFrom(int index, const QGeoCoordinate& clickCoordinate)
{
    // The home is placed before the rest, as the numbering and the passes that follow include the
    // settings item. In the fly view no home is made up.
    if (!_flyView) {
        _plannedHomeFromFirstCoordinate(clickCoordinate);
    }
    _renumberItemsFrom(index);
    _rebuildChildItemsFrom(index);
    emit _recalcFlightPathSegmentsSignal();
    // A restart puts off the settled signal, so a series of edits ends in one update after the
    // last of them.
    _updateTimer.restart();
}

void MissionController::_renumberItems()
{
    _renumberItemsFrom(0);
}

// The items before from keep their numbers: an insert or a removal renumbers
// what follows it only, so a run of appends stays linear in its length.
void MissionController::_renumberItemsFrom(int from)
{
    // setSequenceNumber can change an item's last number, whose signal leads back here. The loop
    // reads the last number right after setting it, so the inner call has nothing to add.
    if (_inRenumbering) {
        return;
    }
    _inRenumbering = true;
    int sequenceNumber = 0;
    if (from > 0) {
        // The item before the start keeps its range: if it covers 5 to 12, numbering goes on with
        // 13. Its own number must therefore already be right.
        sequenceNumber = qobject_cast<VisualMissionItem*>(_visualItems->get(from - 1))->lastSequenceNumber() + 1;
    }
    for (int index = from; index < _visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(index));
        item->setSequenceNumber(sequenceNumber);
        // A pattern can stand for many mission items, so the next number follows its last one, not
        // its first.
        sequenceNumber = item->lastSequenceNumber() + 1;
    }
    // Jump targets are followed after the loop, when the items have their final numbers, and still
    // under the guard.
    _followJumpTargets();
    _inRenumbering = false;
}

void MissionController::_rebuildChildItems()
{
    _rebuildChildItemsFrom(1);
}

// An insert or a removal at from can only split or join the run of child
// items of the coordinate item before it; the runs before that stay.
void MissionController::_rebuildChildItemsFrom(int from)
{
    // An empty child list is left alone, or each pass resets every item's model.
    const auto clearChildren = [](VisualMissionItem* item) {
        if (item->childItems()->count() > 0) {
            item->childItems()->clear();
        }
    };
    const auto itemAt = [this](int index) { return qobject_cast<VisualMissionItem*>(_visualItems->get(index)); };
    // Take settings, waypoint, camera, speed, waypoint at indexes 0 to 4. A change at 4 starts at
    // 3, steps back over speed and camera and stops at the waypoint at 1, whose children are then
    // collected anew. The minimum covers a removal at the end, where from lies past the last item.
    int start = qMin(from, _visualItems->count()) - 1;
    while (start > 0 && !itemAt(start)->specifiesCoordinate()) {
        --start;
    }
    start = qMax(start, 1);
    auto* parentItem = itemAt(0);
    // Items before the first coordinate item hang on the settings item, so its children are
    // renewed only when the pass starts at index 1. With a later start, the item there has a
    // coordinate and becomes the parent in the first round.
    if (start == 1) {
        clearChildren(parentItem);
    }
    for (int index = start; index < _visualItems->count(); ++index) {
        auto* item = itemAt(index);
        item->setParentItem(nullptr);
        item->setHasCurrentChildItem(false);
        if (item->specifiesCoordinate()) {
            clearChildren(item);
            parentItem = item;
        } else if (item->isSimpleItem()) {
            item->setParentItem(parentItem);
            parentItem->childItems()->append(item);
            if (item->isCurrentItem()) {
                parentItem->setHasCurrentChildItem(true);
            }
        }
    }
}

void MissionController::_plannedHomeFromFirstCoordinate(const QGeoCoordinate& clickCoordinate)
{
    if (QCoreApplication::applicationName() == QLatin1String(plannerApplicationName)) {
        return;
    }
    // A valid home is left alone. This also ends the loop back from setInitialHomePosition: the
    // settings item's coordinateChanged runs _recalcAll, which arrives here again and returns.
    if (_settingsItem->coordinate().isValid()) {
        return;
    }
    // The clicked point is the fallback for a list whose items have no valid coordinate yet; the
    // first valid one in list order takes precedence.
    QGeoCoordinate firstCoordinate = clickCoordinate;
    for (int index = 1; index < _visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(index));
        if (item->specifiesCoordinate() && item->coordinate().isValid()) {
            firstCoordinate = item->coordinate();
            break;
        }
    }
    if (!firstCoordinate.isValid()) {
        return;
    }
    QGeoCoordinate plannedHome =
        firstCoordinate.atDistanceAndAzimuth(plannedHomeDistanceFromFirstCoordinate, TavGeo::north);
    // atDistanceAndAzimuth carries the altitude of its start point along, so without this line the
    // home could take over the altitude of the first item.
    plannedHome.setAltitude(0);
    _settingsItem->setInitialHomePosition(plannedHome);
}

// A binary search, which needs the items numbered in ascending order. With items at 0, 1, 2 to 9
// and 10, the number 5 has three items starting at or below it, so index 2 is tried, and its last
// number 9 confirms it. The result is -1 for a number no item covers.
int MissionController::_indexHoldingSequenceNumber(int sequenceNumber) const
{
    const QList<QObject*>& items = _visualItems->objects();
    const auto numberAt = [&items](int index) {
        return static_cast<const VisualMissionItem*>(items[index])->sequenceNumber();
    };
    // The last item numbered at or below: past any empty patterns that
    // share its number.
    int low = 0;
    int high = items.count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (numberAt(middle) <= sequenceNumber) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const int index = low - 1;
    // The item found starts at or below the number but may end before it, as with a number past
    // the end of the plan or an empty pattern in last place.
    if (index < 0 || static_cast<const VisualMissionItem*>(items[index])->lastSequenceNumber() < sequenceNumber) {
        return -1;
    }
    return index;
}

int MissionController::_indexNamedBySequenceNumber(int sequenceNumber) const
{
    const int holding = _indexHoldingSequenceNumber(sequenceNumber);
    const auto numberAt = [this](int index) {
        return qobject_cast<VisualMissionItem*>(_visualItems->get(index))->sequenceNumber();
    };
    if (holding >= 0) {
        // A number inside a pattern names no item: if a pattern covers 2 to 9, 2 gives its index
        // and 5 gives -1.
        return numberAt(holding) == sequenceNumber ? holding : -1;
    }
    // Empty patterns at the end cover no number, so the search above misses them. Going back from
    // the end finds the first of those that carry the number; if two share 10, the earlier one is
    // returned.
    int index = _visualItems->count();
    while (index > 0 && numberAt(index - 1) == sequenceNumber) {
        --index;
    }
    return index < _visualItems->count() ? index : -1;
}

int MissionController::_nextSequenceNumber() const
{
    if (_visualItems->count() == 0) {
        qWarning() << "Internal error: Empty visual item list";
        return 0;
    }
    auto* lastItem = qobject_cast<VisualMissionItem*>(_visualItems->get(_visualItems->count() - 1));
    // For an insert in the middle this number is provisional. It keeps the new item apart from the
    // existing ones until _renumberItemsFrom gives the final numbers.
    return lastItem->lastSequenceNumber() + 1;
}

bool MissionController::_previousItemAltitude(int index, double& altitude,
                                              TavrionQmlGlobal::AltMode& altitudeMode) const
{
    if (index > _visualItems->count()) {
        return false;
    }
    // The nearest earlier simple item on the path decides. Patterns and standalone coordinates are
    // passed over, and the settings item at 0 is not asked. When nothing fits, the two outputs
    // keep the caller's values.
    for (int previous = index - 1; previous > 0; --previous) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(previous));
        if (!item->specifiesCoordinate() || item->isStandaloneCoordinate() || !item->isSimpleItem()) {
            continue;
        }
        auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
        if (simpleItem->specifiesAltitude()) {
            altitude = simpleItem->altitude()->rawValue().toDouble();
            altitudeMode = simpleItem->altitudeMode();
            return true;
        }
    }
    return false;
}

bool MissionController::_isValidInsertIndex(int visualItemIndex) const
{
    // Index 0 belongs to the settings item, so inserts begin at 1. With three items in the list 1,
    // 2 and 3 are valid, and both 3 and -1 append.
    if (visualItemIndex == -1 || (visualItemIndex >= 1 && visualItemIndex <= _visualItems->count())) {
        return true;
    }
    qWarning() << "MissionController insert called with bad index - count:index" << _visualItems->count()
               << visualItemIndex;
    return false;
}

int MissionController::_insertItem(VisualMissionItem* item, int visualItemIndex)
{
    const int index = visualItemIndex == -1 ? _visualItems->count() : visualItemIndex;
    _visualItems->insert(index, item);
    return index;
}

void MissionController::_finishInsert(const QGeoCoordinate& clickCoordinate, int index, bool makeCurrentItem)
{
    // The item is numbered before it is made current, so the selection works with its final
    // number.
    _recalcFrom(index, clickCoordinate);
    if (makeCurrentItem) {
        _setCurrentPlanViewIndex(index);
    }
    // From the first item on the plan keeps the vehicle it was made for.
    _controllerVehicle->stopTrackingFirmwareVehicleTypeChanges();
}

SimpleMissionItem* MissionController::_createAndInsertSimpleItem(const QGeoCoordinate& coordinate, int command,
                                                                 int visualItemIndex, bool makeCurrentItem)
{
    if (!_isValidInsertIndex(visualItemIndex)) {
        return nullptr;
    }
    const int sequenceNumber = _nextSequenceNumber();
    auto* item = new SimpleMissionItem(_masterController, _flyView, false /* forLoad */);
    item->setSequenceNumber(sequenceNumber);
    item->setCoordinate(coordinate);
    // The command is set before the altitude question below, since it decides whether the item has
    // an altitude at all.
    item->setCommand(command);
    _initVisualItem(item);

    // Landing commands are left out because the cruising altitude of the item before would be
    // wrong for a touch-down.
    if (item->specifiesAltitude() &&
        !tavApp()->toolbox()->missionCommandTree()->isLandCommand(static_cast<MAV_CMD>(command))) {
        double altitude = 0;
        TavrionQmlGlobal::AltMode altitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
        if (_previousItemAltitude(visualItemIndex, altitude, altitudeMode)) {
            item->altitude()->setRawValue(altitude);
            // In mixed mode each item has its own altitude mode, so the neighbour's is taken along
            // with its value. Under a plan-wide mode the item keeps the one it was created with.
            if (_globalAltitudeMode == TavrionQmlGlobal::AltitudeModeMixed) {
                item->setAltitudeMode(altitudeMode);
            }
        }
    }
    // The insert is an argument of this call and so has happened when _finishInsert starts; the
    // index it returns has -1 already replaced by a real position.
    _finishInsert(coordinate, _insertItem(item, visualItemIndex), makeCurrentItem);
    return item;
}

VisualMissionItem* MissionController::insertSimpleMissionItem(const QGeoCoordinate& coordinate, int visualItemIndex,
                                                              bool makeCurrentItem)
{
    return _createAndInsertSimpleItem(coordinate, MAV_CMD_NAV_WAYPOINT, visualItemIndex, makeCurrentItem);
}

TakeoffMissionItem* MissionController::insertTakeoffItem(const QGeoCoordinate& /*coordinate*/, int visualItemIndex,
                                                         bool makeCurrentItem)
{
    if (!_isValidInsertIndex(visualItemIndex)) {
        return nullptr;
    }
    const int sequenceNumber = _nextSequenceNumber();
    const int command =
        _vehicleClass() == TavMAVLink::VehicleClassVTOL ? MAV_CMD_NAV_VTOL_TAKEOFF : MAV_CMD_NAV_TAKEOFF;
    // The take-off item is given the settings item, through which it can reach the planned home;
    // the clicked coordinate is not used.
    auto* item = new TakeoffMissionItem(command, _masterController, _flyView, _settingsItem, false /* forLoad */);
    _setTakeoffMissionItem(item);
    item->setSequenceNumber(sequenceNumber);
    _initVisualItem(item);

    double altitude = 0;
    TavrionQmlGlobal::AltMode altitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
    if (item->specifiesAltitude() && _previousItemAltitude(visualItemIndex, altitude, altitudeMode)) {
        item->altitude()->setRawValue(altitude);
        item->setAltitudeMode(altitudeMode);
    }
    const int index = _insertItem(item, visualItemIndex);
    _recalcAll();
    if (makeCurrentItem) {
        _setCurrentPlanViewIndex(index);
    }
    _controllerVehicle->stopTrackingFirmwareVehicleTypeChanges();
    return item;
}

VisualMissionItem* MissionController::insertLandItem(const QGeoCoordinate& coordinate, int visualItemIndex,
                                                     bool makeCurrentItem)
{
    // Fixed-wing and VTOL aircraft get a landing pattern that is set up by the user, the others a
    // single return command.
    switch (_vehicleClass()) {
    case TavMAVLink::VehicleClassFixedWing:
        return insertComplexMissionItem(QLatin1String(FixedWingLandingComplexItem::name), coordinate,
                                        visualItemIndex, makeCurrentItem);
    case TavMAVLink::VehicleClassVTOL:
        return insertComplexMissionItem(QLatin1String(VTOLLandingComplexItem::name), coordinate, visualItemIndex,
                                        makeCurrentItem);
    default:
        return _createAndInsertSimpleItem(coordinate, MAV_CMD_NAV_RETURN_TO_LAUNCH, visualItemIndex,
                                          makeCurrentItem);
    }
}

VisualMissionItem* MissionController::insertROIMissionItem(const QGeoCoordinate& coordinate, int visualItemIndex,
                                                           bool makeCurrentItem)
{
    SimpleMissionItem* item =
        _createAndInsertSimpleItem(coordinate, MAV_CMD_DO_SET_ROI_LOCATION, visualItemIndex, makeCurrentItem);
    // The item is inserted with the specific command first and changed if the firmware does not
    // list it. MAV_CMD_DO_SET_ROI covers several kinds of target, so parameter 1 must name the
    // kind. A refused index gives null, which is passed on.
    if (item && !_controllerVehicle->firmwarePlugin()
                     ->supportedMissionCommands(TavMAVLink::VehicleClassGeneric)
                     .contains(MAV_CMD_DO_SET_ROI_LOCATION)) {
        item->setCommand(MAV_CMD_DO_SET_ROI);
        item->missionItem().setParam1(MAV_ROI_LOCATION);
    }
    return item;
}

VisualMissionItem* MissionController::insertCancelROIMissionItem(int visualItemIndex, bool makeCurrentItem)
{
    SimpleMissionItem* item =
        _createAndInsertSimpleItem(QGeoCoordinate(), MAV_CMD_DO_SET_ROI_NONE, visualItemIndex, makeCurrentItem);
    if (item && !_controllerVehicle->firmwarePlugin()
                     ->supportedMissionCommands(TavMAVLink::VehicleClassGeneric)
                     .contains(MAV_CMD_DO_SET_ROI_NONE)) {
        // In the general command, cancelling is itself a kind of target, given in parameter 1.
        item->setCommand(MAV_CMD_DO_SET_ROI);
        item->missionItem().setParam1(MAV_ROI_NONE);
    }
    return item;
}

VisualMissionItem* MissionController::insertComplexMissionItem(const QString& itemName,
                                                               const QGeoCoordinate& mapCenterCoordinate,
                                                               int visualItemIndex, bool makeCurrentItem)
{
    if (!_isValidInsertIndex(visualItemIndex)) {
        return nullptr;
    }
    ComplexMissionItem* item = nullptr;
    if (itemName == QLatin1String(SurveyComplexItem::name)) {
        auto* survey = new SurveyComplexItem(_masterController, _flyView, QString());
        survey->setCoordinate(mapCenterCoordinate);
        double altitude = 0;
        TavrionQmlGlobal::AltMode altitudeMode = TavrionQmlGlobal::AltitudeModeRelative;
        // Only mixed mode lets the survey differ from the plan, so only then does it follow the
        // altitude mode of the item before.
        if (_globalAltitudeMode == TavrionQmlGlobal::AltitudeModeMixed &&
            _previousItemAltitude(visualItemIndex, altitude, altitudeMode)) {
            survey->cameraCalc()->setDistanceMode(altitudeMode);
        }
        item = survey;
    } else if (itemName == QLatin1String(FixedWingLandingComplexItem::name)) {
        item = new FixedWingLandingComplexItem(_masterController, _flyView);
    } else if (itemName == QLatin1String(VTOLLandingComplexItem::name)) {
        item = new VTOLLandingComplexItem(_masterController, _flyView);
    } else if (itemName == QLatin1String(StructureScanComplexItem::name)) {
        item = new StructureScanComplexItem(_masterController, _flyView, QString());
    } else if (itemName == QLatin1String(CorridorScanComplexItem::name)) {
        item = new CorridorScanComplexItem(_masterController, _flyView, QString());
    } else {
        // The name is settled before anything is inserted, so an unknown one leaves the plan
        // unchanged.
        qWarning() << "Internal error: Unknown complex item:" << itemName;
        return nullptr;
    }
    _insertComplexItemWorker(mapCenterCoordinate, item, visualItemIndex, makeCurrentItem);
    return item;
}

VisualMissionItem* MissionController::insertComplexMissionItemFromKMLOrSHP(const QString& itemName,
                                                                           const QString& file, int visualItemIndex,
                                                                           bool makeCurrentItem)
{
    if (!_isValidInsertIndex(visualItemIndex)) {
        return nullptr;
    }
    ComplexMissionItem* item = nullptr;
    if (itemName == QLatin1String(SurveyComplexItem::name)) {
        item = new SurveyComplexItem(_masterController, _flyView, file);
    } else if (itemName == QLatin1String(StructureScanComplexItem::name)) {
        item = new StructureScanComplexItem(_masterController, _flyView, file);
    } else if (itemName == QLatin1String(CorridorScanComplexItem::name)) {
        item = new CorridorScanComplexItem(_masterController, _flyView, file);
    } else {
        qWarning() << "Internal error: Unknown complex item:" << itemName;
        return nullptr;
    }
    // A shape from a file has no clicked point. An invalid coordinate makes a missing planned home
    // depend on the items alone.
    _insertComplexItemWorker(QGeoCoordinate(), item, visualItemIndex, makeCurrentItem);
    return item;
}

void MissionController::_insertComplexItemWorker(const QGeoCoordinate& mapCenterCoordinate, VisualMissionItem* item,
                                                 int visualItemIndex, bool makeCurrentItem)
{
    const int sequenceNumber = _nextSequenceNumber();
    const bool surveyStyleItem = qobject_cast<SurveyComplexItem*>(item) ||
                                 qobject_cast<CorridorScanComplexItem*>(item) ||
                                 qobject_cast<StructureScanComplexItem*>(item);
    // The camera settings lie in the settings item and hold from the start of the mission. Each is
    // filled in only if the vehicle supports it and the user has not specified it, so an existing
    // choice stays; a gimbal pitch of -90 degrees looks straight down.
    if (surveyStyleItem) {
        CameraSection* cameraSection = _settingsItem->cameraSectionObject();
        if (cameraSection->cameraModeSupported() && !cameraSection->specifyCameraMode()) {
            cameraSection->setSpecifyCameraMode(true);
            cameraSection->cameraMode()->setRawValue(surveyCameraMode);
        }
        if (_gimbalPitchSupported() && !cameraSection->specifyGimbal()) {
            cameraSection->setSpecifyGimbal(true);
            cameraSection->gimbalPitch()->setRawValue(nadirGimbalPitch);
        }
    }
    item->setSequenceNumber(sequenceNumber);
    // The wizard mode is set before the wiring and the insert, so listeners meet the item already
    // in that mode.
    if (!qobject_cast<VTOLLandingComplexItem*>(item)) {
        item->setWizardMode(true);
    }
    _initVisualItem(item);
    const int index = _insertItem(item, visualItemIndex);
    connect(item, &VisualMissionItem::boundingCubeChanged, this, &MissionController::_complexBoundingBoxChanged);
    _finishInsert(mapCenterCoordinate, index, makeCurrentItem);
}

bool MissionController::_gimbalPitchSupported() const
{
    bool rollSupported = false;
    bool pitchSupported = false;
    bool yawSupported = false;
    // hasGimbal reports through its reference arguments. A gimbal that turns only in yaw or roll
    // gives false here.
    return _controllerVehicle->firmwarePlugin()->hasGimbal(_controllerVehicle, rollSupported, pitchSupported,
                                                           yawSupported) &&
           pitchSupported;
}

void MissionController::removeVisualItem(int viIndex)
{
    // Index 0 is refused: without the settings item the plan would lose its home and the other
    // items their fixed start at 1.
    if (viIndex <= 0 || viIndex >= _visualItems->count()) {
        qWarning() << "MissionController::removeVisualItem called with bad index - count:index"
                   << _visualItems->count() << viIndex;
        return;
    }
    QObject* removed = _visualItems->get(viIndex);
    const bool transectRemoved =
        qobject_cast<SurveyComplexItem*>(removed) || qobject_cast<CorridorScanComplexItem*>(removed);
    _visualItems->removeAt(viIndex);
    if (removed == _takeoffMissionItem) {
        _setTakeoffMissionItem(nullptr);
    }
    // The disconnect keeps late signals of the removed item from changing the plan. deleteLater
    // waits for the event loop, so the lines below and callers further up can still use the
    // object.
    removed->disconnect();
    removed->deleteLater();
    // A removed item gives no more answers. Taking it out of the waiting set keeps it from holding
    // back a terrain message for the others.
    _itemAskingForTerrainChanged(qobject_cast<VisualMissionItem*>(removed), false);
    _jumpItemRemoved(removed);

    if (transectRemoved) {
        _tidyCameraSectionAfterLastTransect();
    }
    // The item that followed now stands at viIndex, so the pass starts there and the numbers
    // before it stay.
    _recalcFrom(viIndex, QGeoCoordinate());

    // The selection goes to the item that moved up, or to the new last one: removing index 4 of
    // five items selects 3, and removing the only route item selects the settings item.
    _setCurrentPlanViewIndex(qMin(viIndex, _visualItems->count() - 1));

    _visualItems->setDirty(true);
    // With just the settings item left the plan is bound to no vehicle type, which reverses what
    // the first insert did.
    if (_visualItems->count() == 1) {
        _controllerVehicle->trackFirmwareVehicleTypeChanges();
    }
}

void MissionController::_tidyCameraSectionAfterLastTransect()
{
    // The camera settings are shared by the patterns, so one remaining survey or corridor scan
    // keeps them.
    for (int index = 1; index < _visualItems->count(); ++index) {
        QObject* item = _visualItems->get(index);
        if (qobject_cast<SurveyComplexItem*>(item) || qobject_cast<CorridorScanComplexItem*>(item)) {
            return;
        }
    }
    // Undo what inserting the first transect pattern set, unless the user changed it since.
    CameraSection* cameraSection = _settingsItem->cameraSectionObject();
    if (_gimbalPitchSupported() && cameraSection->specifyGimbal() &&
        cameraSection->gimbalPitch()->rawValue().toDouble() == nadirGimbalPitch &&
        cameraSection->gimbalYaw()->rawValue().toDouble() == 0) {
        cameraSection->setSpecifyGimbal(false);
    }
    if (cameraSection->cameraModeSupported() && cameraSection->specifyCameraMode() &&
        cameraSection->cameraMode()->rawValue().toDouble() == photoCameraMode) {
        cameraSection->setSpecifyCameraMode(false);
    }
}

void MissionController::removeAll()
{
    if (!_visualItems) {
        return;
    }
    // The items are disconnected while the list and the settings item still exist, as both are
    // used there.
    _disconnectAllVisualItems();
    _visualItems->deleteAllAndClear();
    _visualItems->deleteLater();
    _settingsItem = nullptr;
    _setTakeoffMissionItem(nullptr);
    _clearFlightStatus();
    // The new list must be the member before _addMissionSettings runs, since that compares the two
    // to decide whether to set _settingsItem, which was cleared above.
    _visualItems = new QmlObjectListModel(this);
    _addMissionSettings(_visualItems);
    _initAllVisualItems();
    // The wiring leaves the list clean, yet emptying a plan is a change to be saved, so the mark
    // comes after it.
    _visualItems->setDirty(true);
    _controllerVehicle->trackFirmwareVehicleTypeChanges();
}

void MissionController::applyDefaultMissionAltitude()
{
    const double altitude = _appSettings->defaultMissionItemAltitude()->rawValue().toDouble();
    for (int index = 1; index < _visualItems->count(); ++index) {
        qobject_cast<VisualMissionItem*>(_visualItems->get(index))->applyNewAltitude(altitude);
    }
}

bool MissionController::containsItems() const
{
    // The settings item is always counted, so a plan with content has at least two items.
    return _visualItems && _visualItems->count() > 1;
}

void MissionController::_routeItemTouched(const QObject* item)
{
    // Past the limit the passes read every item: a whole-route edit adds
    // no more.
    for (QSet<const QObject*>* touched : {&_touchedSinceRouteChanges, &_touchedSinceInsertRules}) {
        // Sizes up to the limit still take one more entry, so a set can grow to one above it. That
        // extra entry is what tells _takeTouchedIndexes that the list of touched items is
        // incomplete.
        if (touched->size() <= _touchedLookUpLimit) {
            touched->insert(item);
        }
    }
}

void MissionController::_forgetRouteItems()
{
    _knownInsertRuleFacts.clear();
    _currentItems.clear();
    _touchedSinceRouteChanges.clear();
    _touchedSinceInsertRules.clear();
    _reportedRouteStamps.clear();
    _reportedRouteItems.clear();
    // 0 matches no call number, so the next question about changes gets the whole route as its
    // answer.
    _routeChangesCall = 0;
}

std::optional<std::vector<int>> MissionController::_takeTouchedIndexes(QSet<const QObject*>& touched) const
{
    // No value means too many items were touched to tell them apart, which differs from an empty
    // list, where none was. The set is emptied in both cases, so each of the two sets serves a
    // single reader.
    std::optional<std::vector<int>> indexes;
    if (touched.size() <= _touchedLookUpLimit) {
        indexes.emplace();
        for (const QObject* item : std::as_const(touched)) {
            // The pointer is only compared, not followed, because the item may have been deleted
            // since. One that has left the list gives -1 and is dropped.
            const int index = _visualItems->indexOf(item);
            if (index >= 0) {
                indexes->push_back(index);
            }
        }
    }
    touched.clear();
    return indexes;
}

// The answer holds this call's number, the length of the route and then the changed positions,
// counted from 0 at list index 1. If call 7 saw three items and the second changed, asking with 7
// may return 8, 3, 1. The caller passes the number on next time; 0 or an outdated number gets
// every position. An empty answer means the route holds an item that is not simple.
QVector<double> MissionController::routeChangesSince(double call)
{
    const int count = _visualItems ? _visualItems->count() - 1 : 0;
    // Only the latest call is remembered. With two callers taking turns, each finds its number
    // replaced and receives the full route.
    const bool known = call != 0 && call == _routeChangesCall;
    // Against the stamps that call found, written over in place: the route
    // is thousands of items long, the change often one. An item found at
    // its position then and not touched since has the stamp it had there,
    // and is not even read.
    QVector<double> stamps = known ? std::move(_reportedRouteStamps) : QVector<double>();
    QVector<const QObject*> items = known ? std::move(_reportedRouteItems) : QVector<const QObject*>();
    // The memory is emptied before any return, so an early exit leaves no half-updated stamps that
    // a later call could compare with.
    _reportedRouteStamps.clear();
    _reportedRouteItems.clear();
    _routeChangesCall = 0;
    if (!_visualItems) {
        _touchedSinceRouteChanges.clear();
        return {nextRouteChangesCall(), 0};
    }
    // Items not found again are read again, and their stamps compared.
    const std::optional<std::vector<int>> touched = _takeTouchedIndexes(_touchedSinceRouteChanges);
    if (!touched) {
        // Clearing the pointers makes the loop read every item, but the stamps stay, so only
        // positions whose stamp differs are reported.
        items.fill(nullptr);
    } else {
        for (const int index : *touched) {
            // The settings item has no position in the route, and an item beyond the earlier
            // length has no entry to clear.
            if (index >= 1 && index - 1 < items.count()) {
                items[index - 1] = nullptr;
            }
        }
    }
    // Taken before the resize, this is the length the last call knew; positions from here on are
    // new and are reported whatever their stamp. A shorter route shows in the second number of the
    // answer.
    const int reported = qMin(stamps.count(), items.count());
    stamps.resize(qMax(0, count));
    items.resize(qMax(0, count));
    const QList<QObject*>& list = _visualItems->objects();
    QVector<double> changes{nextRouteChangesCall(), double(qMax(0, count))};
    for (int position = 0; position < count; ++position) {
        auto* item = static_cast<VisualMissionItem*>(list[position + 1]);
        if (position < reported && items[position] == item) {
            // The cast needs no check of the type: a pointer gets into items only after
            // isSimpleItem was true for it.
            Q_ASSERT_X(static_cast<SimpleMissionItem*>(item)->routeStamp() == stamps[position],
                       "MissionController::routeChangesSince", "an item's route changed without a touch");
            continue;
        }
        if (!item->isSimpleItem()) {
            return {};
        }
        const double stamp = static_cast<SimpleMissionItem*>(item)->routeStamp();
        // After an insert in the middle, the positions behind it hold other items than before.
        // They fail the pointer test, are read here and are reported where the stamp at that
        // position differs.
        items[position] = item;
        if (position >= reported || stamps[position] != stamp) {
            stamps[position] = stamp;
            changes.append(position);
        }
    }
    _reportedRouteStamps = std::move(stamps);
    _reportedRouteItems = std::move(items);
    _routeChangesCall = changes[0];
    return changes;
}

QVector<double> MissionController::routeFieldsAt(const QVector<int>& positions) const
{
    QVector<double> fields;
    const int count = _visualItems ? _visualItems->count() - 1 : 0;
    fields.reserve(positions.count() * SimpleMissionItem::routeFieldCount);
    for (const int position : positions) {
        // Positions are those of routeChangesSince, one less than the list index. Each adds one
        // block of routeFieldCount values in the order asked for, so one bad position voids the
        // whole answer rather than shifting the blocks after it.
        const auto* item =
            position >= 0 && position < count ? qobject_cast<const SimpleMissionItem*>(_visualItems->get(position + 1))
                                              : nullptr;
        if (!item) {
            return {};
        }
        item->appendRouteFields(fields);
    }
    return fields;
}

void MissionController::_updateContainsItems()
{
    emit containsItemsChanged(containsItems());
}

bool MissionController::_listDirty() const
{
    return _visualItems && _visualItems->dirty();
}

void MissionController::_setListDirty(bool dirty)
{
    if (_visualItems) {
        _visualItems->setDirty(dirty);
    }
}

QStringList MissionController::complexMissionItemNames() const
{
    QStringList names = {surveyComplexItemName(), corridorScanComplexItemName()};
    const int vehicleClass = _vehicleClass();
    if (vehicleClass == TavMAVLink::VehicleClassMultiRotor || vehicleClass == TavMAVLink::VehicleClassVTOL) {
        names.append(structureScanComplexItemName());
    }
    // The plugin filters last, so it sees the structure scan name too when the vehicle class
    // allows it.
    return tavApp()->toolbox()->corePlugin()->filterComplexItemNames(_controllerVehicle, names);
}

QString MissionController::surveyComplexItemName() const
{
    return QLatin1String(SurveyComplexItem::name);
}

QString MissionController::corridorScanComplexItemName() const
{
    return QLatin1String(CorridorScanComplexItem::name);
}

QString MissionController::structureScanComplexItemName() const
{
    return QLatin1String(StructureScanComplexItem::name);
}

int MissionController::_vehicleClass() const
{
    return TavMAVLink::vehicleClass(_controllerVehicle->vehicleType());
}

QGeoCoordinate MissionController::plannedHomePosition() const
{
    // Between the removal of one list and the wiring of the next there may be no settings item; an
    // invalid coordinate is returned then.
    return _settingsItem ? _settingsItem->coordinate() : QGeoCoordinate();
}

void MissionController::setGlobalAltitudeMode(TavrionQmlGlobal::AltMode altMode)
{
    if (altMode == _globalAltitudeMode) {
        return;
    }
    // Only the plan-wide mode is stored here; the items in the list are not rewritten by this
    // method.
    _globalAltitudeMode = altMode;
    emit globalAltitudeModeChanged();
}

TavrionQmlGlobal::AltMode MissionController::globalAltitudeModeDefault() const
{
    // Mixed is a statement about the plan and not a mode one item can have, so relative is
    // returned in its place.
    return _globalAltitudeMode == TavrionQmlGlobal::AltitudeModeMixed ? TavrionQmlGlobal::AltitudeModeRelative
                                                                      : _globalAltitudeMode;
}

#include "moc_MissionController.cpp"
