// The plan view's current item and the insert rules at it.

#include "MissionController.h"

#include "FixedWingLandingComplexItem.h"
#include "PlanViewSettings.h"
#include "SimpleMissionItem.h"
#include "TakeoffMissionItem.h"
#include "Vehicle.h"

#include <QLoggingCategory>

// Settles which item is current in the plan view and whether a take-off, a landing or a
// fly-through command may be inserted there. Selection by number, by index and after a settings
// change all end in _updateCurrentPlanView, which resets the results, refreshes the facts kept per
// item, walks them in list order and then emits the change signals. The facts outlive a pass and
// are stored by list index, so a change to a simple item has to be recorded as touched, or the
// next pass decides from old facts.
Q_DECLARE_LOGGING_CATEGORY(MissionControllerLog)

namespace {

// A param1 that holds no integer gives an empty optional. That equals no MAV_ROI value, not even
// MAV_ROI_NONE, so such an item neither begins nor ends a region of interest.
std::optional<int> roiMode(const SimpleMissionItem* item)
{
    return MissionItem::integerParam(item->missionItem().param1());
}

} // namespace

bool MissionController::_beginsROI(VisualMissionItem* item)
{
    auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
    if (!simpleItem) {
        return false;
    }
    const int command = simpleItem->command();
    return command == MAV_CMD_DO_SET_ROI_LOCATION || command == MAV_CMD_DO_SET_ROI_WPNEXT_OFFSET ||
           (command == MAV_CMD_DO_SET_ROI && roiMode(simpleItem) == MAV_ROI_LOCATION);
}

bool MissionController::_endsROI(VisualMissionItem* item)
{
    auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
    if (!simpleItem) {
        return false;
    }
    const int command = simpleItem->command();
    return command == MAV_CMD_DO_SET_ROI_NONE || (command == MAV_CMD_DO_SET_ROI && roiMode(simpleItem) == MAV_ROI_NONE);
}

// MAV_CMD_DO_LAND_START counts as well, so a landing sequence starts at its marker and not at the
// touchdown command after it.
bool MissionController::_isLandingItem(VisualMissionItem* item) const
{
    if (qobject_cast<FixedWingLandingComplexItem*>(item)) {
        return true;
    }
    auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
    if (!simpleItem) {
        return false;
    }
    switch (simpleItem->command()) {
    case MAV_CMD_NAV_RETURN_TO_LAUNCH:
    case MAV_CMD_NAV_LAND:
    case MAV_CMD_NAV_VTOL_LAND:
    case MAV_CMD_DO_LAND_START:
        return true;
    default:
        return false;
    }
}

// The assertion in _refreshInsertRuleFacts relies on this comparison: a fact added to the struct
// but not here could go stale unnoticed.
bool MissionController::InsertRuleFacts::operator==(const InsertRuleFacts& other) const
{
    return sequenceNumber == other.sequenceNumber && simple == other.simple && takeoff == other.takeoff &&
           landing == other.landing && beginsROI == other.beginsROI && endsROI == other.endsROI &&
           flownCoordinate == other.flownCoordinate;
}

MissionController::InsertRuleFacts MissionController::_readInsertRuleFacts(VisualMissionItem* item) const
{
    InsertRuleFacts facts;
    facts.sequenceNumber = item->sequenceNumber();
    facts.simple = item->isSimpleItem();
    facts.takeoff = qobject_cast<TakeoffMissionItem*>(item) != nullptr;
    facts.landing = _isLandingItem(item);
    facts.beginsROI = _beginsROI(item);
    facts.endsROI = _endsROI(item);
    facts.flownCoordinate = item->specifiesCoordinate() && !item->isStandaloneCoordinate();
    return facts;
}

void MissionController::_refreshInsertRuleFacts()
{
    const int firmwareType = _controllerVehicle->firmwareType();
    const int vehicleType = _controllerVehicle->vehicleType();
    const std::optional<std::vector<int>> touched = _takeTouchedIndexes(_touchedSinceInsertRules);
    // Without a list of touched indexes, or with another firmware or vehicle type, no kept fact
    // can be relied on and all are read again.
    if (!touched || firmwareType != _knownInsertRuleFirmwareType || vehicleType != _knownInsertRuleVehicleType) {
        _knownInsertRuleFacts.clear();
        _knownInsertRuleFirmwareType = firmwareType;
        _knownInsertRuleVehicleType = vehicleType;
    } else {
        for (const int index : *touched) {
            // An index past the end belongs to a list that has grown since the last pass; its
            // entry is made by the resize below.
            if (size_t(index) < _knownInsertRuleFacts.size()) {
                // Clearing the pointer makes the comparison with the listed item fail, which
                // forces a new read.
                _knownInsertRuleFacts[size_t(index)].item = nullptr;
            }
        }
    }
    const QList<QObject*>& items = _visualItems->objects();
    _knownInsertRuleFacts.resize(size_t(items.count()));
    for (int index = 0; index < items.count(); ++index) {
        auto* item = static_cast<VisualMissionItem*>(items[index]);
        KnownInsertRuleFacts& known = _knownInsertRuleFacts[size_t(index)];
        // Only waypoints tell of their changes.
        known.fresh = known.item != item || !known.facts.simple;
        if (known.fresh) {
            known.item = item;
            known.facts = _readInsertRuleFacts(item);
        }
        Q_ASSERT_X(known.facts == _readInsertRuleFacts(item), "MissionController::_refreshInsertRuleFacts",
                   "an item's insert rule facts changed without a touch");
    }
}

void MissionController::setCurrentPlanViewSeqNum(int sequenceNumber, bool force)
{
    if (!_visualItems || (!force && sequenceNumber == _currentPlanViewSeqNum)) {
        return;
    }
    _updateCurrentPlanView(sequenceNumber, _indexNamedBySequenceNumber(sequenceNumber));
}

// Selects by index because items can share a sequence number, where the number alone would not
// tell them apart. The index must name an existing item, as the result is used unchecked.
void MissionController::_setCurrentPlanViewIndex(int visualItemIndex)
{
    auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(visualItemIndex));
    _updateCurrentPlanView(item->sequenceNumber(), visualItemIndex);
}

// The number decides the insert rules, the index decides which item becomes current. If the index
// matches no entry, the reset values stand: no current item, and -1 for its number and index.
// Callers make sure that _visualItems is set.
void MissionController::_updateCurrentPlanView(int sequenceNumber, int currentIndex)
{
    bool foundLanding = false;
    int takeoffSequenceNumber = -1;
    int landingSequenceNumber = -1;
    int lastFlyThroughSequenceNumber = -1;
    _splitSegment = nullptr;
    _currentPlanViewItem = nullptr;
    _currentPlanViewSeqNum = -1;
    _currentPlanViewVIIndex = -1;
    // A count of 1 means that only the planned home at index 0 is there.
    _onlyInsertTakeoffValid =
        !_planViewSettings->takeoffItemNotRequired()->rawValue().toBool() && _visualItems->count() == 1;
    _isInsertTakeoffValid = true;
    _isInsertLandValid = true;
    _isROIActive = false;
    _flyThroughCommandsAllowed = true;
    _isROIBeginCurrentItem = false;
    // Its coordinate is taken once, after the pass: a coordinate is made on
    // the heap, and the pass runs over every item on every route edit.
    VisualMissionItem* previousFlownItem = nullptr;

    _refreshInsertRuleFacts();
    // Items are read through only where they are new to the pass or become
    // or stay current: on a long route the pass is otherwise a walk over the
    // kept facts. Copies, and the size asked at every step: an item's
    // signals may start another pass.
    const QList<QPointer<VisualMissionItem>> wereCurrent = std::exchange(_currentItems, {});
    for (int index = 0; size_t(index) < _knownInsertRuleFacts.size(); ++index) {
        const KnownInsertRuleFacts known = _knownInsertRuleFacts[size_t(index)];
        const InsertRuleFacts& facts = known.facts;
        const int itemSequenceNumber = facts.sequenceNumber;
        const bool flownCoordinate = facts.flownCoordinate;

        // With number 0 selected, flown positions do not rule out a take-off, since it would go in
        // ahead of them.
        if (sequenceNumber != 0 && itemSequenceNumber <= sequenceNumber && flownCoordinate) {
            // A take-off only goes before the first flown position.
            _isInsertTakeoffValid = false;
        }
        if (facts.takeoff) {
            takeoffSequenceNumber = itemSequenceNumber;
            _isInsertTakeoffValid = false;
        }
        if (!foundLanding && facts.landing) {
            foundLanding = true;
            landingSequenceNumber = itemSequenceNumber;
        }
        if (facts.simple) {
            // Overwritten on each match, so the last flown simple item before the selected number
            // remains; complex items are passed over.
            if (itemSequenceNumber < sequenceNumber && flownCoordinate) {
                previousFlownItem = known.item;
            }
            if (itemSequenceNumber <= sequenceNumber) {
                // Replays the ROI commands up to and including the selected number. With one begun
                // at 3 and ended at 6, it is active for 3 to 5 and no longer at 6.
                if (_isROIActive && facts.endsROI) {
                    _isROIActive = false;
                } else if (!_isROIActive && facts.beginsROI) {
                    _isROIActive = true;
                }
            }
            if (itemSequenceNumber == sequenceNumber && facts.beginsROI) {
                _isROIBeginCurrentItem = true;
            }
        }
        // Complex items count even without a flown coordinate; the planned home at index 0 does
        // not.
        if (index != 0 && (!facts.simple || flownCoordinate)) {
            lastFlyThroughSequenceNumber = itemSequenceNumber;
        }

        if (index != currentIndex) {
            // A newly read item may still carry the flag from earlier, so it is cleared here. Kept
            // items that were current are cleared after the loop.
            if (known.fresh) {
                known.item->setIsCurrentItem(false);
            }
            continue;
        }
        VisualMissionItem* item = known.item;
        item->setIsCurrentItem(true);
        item->setHasCurrentChildItem(false);
        _currentItems.append(item);
        _currentPlanViewItem = item;
        _currentPlanViewSeqNum = sequenceNumber;
        _currentPlanViewVIIndex = index;
        if (flownCoordinate) {
            // The bound is taken again because the signals of setIsCurrentItem may have run a pass
            // that shortened the facts. The search stops before index 0, and only the nearest
            // flown item counts, whether or not its segment exists yet.
            for (int previous = qMin(index, int(_knownInsertRuleFacts.size())) - 1; previous > 0; --previous) {
                if (!_knownInsertRuleFacts[size_t(previous)].facts.flownCoordinate) {
                    continue;
                }
                VisualMissionItem* previousItem = _knownInsertRuleFacts[size_t(previous)].item;
                qCDebug(MissionControllerLog) << "Split segment found";
                const auto pair = qMakePair(previousItem, item);
                if (_flightPathSegmentHashTable.contains(pair)) {
                    qCDebug(MissionControllerLog) << "Split segment added in setCurrentPlanViewSeqNum";
                    _splitSegment = _flightPathSegmentHashTable.value(pair);
                } else {
                    // The next segment recalculation supplies it.
                    qCDebug(MissionControllerLog) << "Delayed split";
                    _delayedSplitSegmentUpdate = true;
                }
                break;
            }
        } else if (item->parentItem()) {
            item->parentItem()->setHasCurrentChildItem(true);
        }
    }

    for (VisualMissionItem* item : wereCurrent) {
        // The pointer is null if the item was deleted since it was current. An item that is
        // current again keeps its flag without being switched off and on.
        if (item && !_currentItems.contains(item)) {
            item->setIsCurrentItem(false);
        }
    }
    _previousCoordinate = previousFlownItem ? previousFlownItem->coordinate() : QGeoCoordinate();

    if (_visualItems->count() > 0) {
        if (takeoffSequenceNumber != -1 && sequenceNumber < takeoffSequenceNumber) {
            _isInsertLandValid = false;
            _flyThroughCommandsAllowed = false;
        }
        // A landing has to follow the last fly-through item: with waypoints 1 to 3, selecting 2
        // forbids it and selecting 3 does not.
        if (lastFlyThroughSequenceNumber != -1 && sequenceNumber < lastFlyThroughSequenceNumber) {
            _isInsertLandValid = false;
        }
        // One landing anywhere rules out a second. With it at 5, fly-through commands can still be
        // inserted at 4, but not from 5 on.
        if (foundLanding) {
            _isInsertLandValid = false;
            if (sequenceNumber >= landingSequenceNumber) {
                _flyThroughCommandsAllowed = false;
            }
        }
    }
    // Applied last, so that a plan which must begin with a take-off overrides what the rules above
    // allowed.
    _isInsertLandValid = _isInsertLandValid && !_onlyInsertTakeoffValid;
    _flyThroughCommandsAllowed = _flyThroughCommandsAllowed && !_onlyInsertTakeoffValid;

    // Emitted once all results are final, so that a handler reading several of them gets a
    // matching set.
    _emitInsertRuleSignals();
}

void MissionController::_emitInsertRuleSignals()
{
    emit currentPlanViewSeqNumChanged();
    emit currentPlanViewVIIndexChanged();
    emit currentPlanViewItemChanged();
    emit splitSegmentChanged();
    emit onlyInsertTakeoffValidChanged();
    emit isInsertTakeoffValidChanged();
    emit isInsertLandValidChanged();
    emit isROIActiveChanged();
    emit isROIBeginCurrentItemChanged();
    emit flyThroughCommandsAllowedChanged();
    emit previousCoordinateChanged();
}

void MissionController::_takeoffItemNotRequiredChanged()
{
    // The current item stays current, also where it shares its number.
    const int index = _visualItems ? _visualItems->indexOf(_currentPlanViewItem.data()) : -1;
    if (index >= 0) {
        _setCurrentPlanViewIndex(index);
    } else {
        // Forced, because the number is unchanged and the call would otherwise return before
        // working out the rules again.
        setCurrentPlanViewSeqNum(_currentPlanViewSeqNum, true);
    }
}
