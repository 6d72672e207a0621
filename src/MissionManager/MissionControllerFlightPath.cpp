// The flight path segments, the mission statistics and the travel bounding
// cube of MissionController.

#include "MissionController.h"

#include "AppSettings.h"
#include "FirmwarePlugin.h"
#include "MissionSettingsItem.h"
#include "PlanViewSettings.h"
#include "SimpleMissionItem.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "Vehicle.h"

#include <cmath>

// Turns the list of visual mission items into map geometry and flight figures.
// _recalcFlightPathSegments walks the items, reuses or makes a segment for each drawn leg, and
// then emits the signal that asks for new statistics. _recalcMissionFlightStatus walks the same
// list, carrying speed, VTOL mode, gimbal and battery state from item to item in
// _missionFlightStatus, and writes distances, bearings and altitude percentages back to the items.
// The segment pass also sets _missionContainsVTOLTakeoff, which decides the starting mode of the
// statistics. _updateTimeout works out the travel cube and the take-off position separately,
// signalling only when one of them differs.
Q_DECLARE_LOGGING_CATEGORY(MissionControllerLog)

namespace {

// Direction arrows along a run of waypoints: one after more than this many segments.
constexpr int segmentsBetweenArrows = 5;
// These two values fill vtolMode in the flight status. They are a numbering separate from the
// MAV_VTOL_STATE values of a transition command, which _applySpecifiedSpeedAndVTOLMode maps onto
// them.
constexpr int vtolModeForwardFlight = 1;
constexpr int vtolModeHover = 2;
constexpr double milliampHoursPerAmpHour = 1000;
// The travel cube adds these to latitudes and longitudes to work on positive numbers.
constexpr double latitudeShift = 90;
constexpr double longitudeShift = 180;

// A complex item has no single command and yields -1, which equals no MAV_CMD value, so callers
// can compare the result without checking the item's kind first.
int commandOf(VisualMissionItem* item)
{
    auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
    return simpleItem ? simpleItem->command() : -1;
}

bool isTakeoffCommand(int command)
{
    return command == MAV_CMD_NAV_TAKEOFF || command == MAV_CMD_NAV_VTOL_TAKEOFF;
}

// Climbing or descending by altitudeDifference. A home whose altitude is
// unknown (a file without it, no terrain data yet) adds no time rather than
// making the whole mission's time unknown.
double verticalTime(double altitudeDifference, double verticalSpeed)
{
    // The sign is dropped, so 50 m up or down at 2.5 m/s both take 20 s. verticalSpeed is a
    // divisor and must not be zero.
    return std::isnan(altitudeDifference) ? 0 : std::fabs(altitudeDifference) / verticalSpeed;
}

// Commands after which the gimbal angles remembered from earlier items no longer hold.
// _applyGimbal forgets them before it reads the angles of the item itself.
bool resetsGimbal(int command)
{
    return command == MAV_CMD_NAV_ROI || command == MAV_CMD_DO_SET_ROI_LOCATION ||
           command == MAV_CMD_DO_SET_ROI_WPNEXT_OFFSET || command == MAV_CMD_DO_GIMBAL_MANAGER_PITCHYAW;
}

} // namespace

// Puts the running totals back to their start values before _recalcMissionFlightStatus adds up the
// legs again. Without this every recalculation would add to the previous result. Speeds start from
// the vehicle's defaults, so a speed set by a mission item lasts only for the pass that meets it.
void MissionController::_clearFlightStatus()
{
    MissionFlightStatus& status = _missionFlightStatus;
    status.totalDistance = 0;
    status.maxTelemetryDistance = 0;
    status.totalTime = 0;
    status.hoverTime = 0;
    status.cruiseTime = 0;
    status.hoverDistance = 0;
    status.cruiseDistance = 0;

    status.cruiseSpeed = _controllerVehicle->defaultCruiseSpeed();
    status.hoverSpeed = _controllerVehicle->defaultHoverSpeed();
    const bool hovers = _vehicleClass() == TavMAVLink::VehicleClassMultiRotor ||
                        TavMAVLink::vehicleClass(_managerVehicle->vehicleType()) == TavMAVLink::VehicleClassVTOL;
    status.vehicleSpeed = hovers ? status.hoverSpeed : status.cruiseSpeed;

    // NaN stands for "not specified so far"; a zero would be a real heading or gimbal angle.
    status.vehicleYaw = Tav::notANumber;
    status.gimbalYaw = Tav::notANumber;
    status.gimbalPitch = Tav::notANumber;
    status.batteryCapacity = 0;
    status.hoverCurrent = 0;
    status.cruiseCurrent = 0;
    status.ampMinutesAvailable = 0;
    status.hoverAmpMinutes = 0;
    status.cruiseAmpMinutes = 0;
    // -1 means not worked out. With no battery capacity both numbers keep it to the end; otherwise
    // _updateBatteryNeeds replaces it as legs are added.
    status.batteryChangePoint = -1;
    status.batteriesRequired = -1;
    // Relies on the flag _recalcFlightPathSegments leaves behind, so that pass has to run first
    // when the items change. A mission with a VTOL take-off counts as hovering until that take-off
    // has been processed.
    status.vtolMode = _missionContainsVTOLTakeoff ? vtolModeHover : vtolModeForwardFlight;

    _controllerVehicle->firmwarePlugin()->batteryConsumptionData(_controllerVehicle, status.batteryCapacity,
                                                                 status.hoverCurrent, status.cruiseCurrent);
    if (status.batteryCapacity != 0) {
        // What is left once the low-battery announcement sounds is not planned with.
        const double reservePercent = _appSettings->batteryPercentRemainingAnnounce()->rawValue().toDouble();
        // Capacity in mAh becomes usable ampere-minutes. For example 5000 mAh with the
        // announcement at 30 % gives 5000 / 1000 * 60 * 0.7 = 210 ampere-minutes.
        status.ampMinutesAvailable = static_cast<double>(status.batteryCapacity) / milliampHoursPerAmpHour *
                                     Tav::secondsPerMinute * ((Tav::percent - reservePercent) / Tav::percent);
    }

    emit missionDistanceChanged(status.totalDistance);
    emit missionTimeChanged();
    emit missionHoverDistanceChanged(status.hoverDistance);
    emit missionCruiseDistanceChanged(status.cruiseDistance);
    emit missionHoverTimeChanged();
    emit missionCruiseTimeChanged();
    emit missionMaxTelemetryChanged(status.maxTelemetryDistance);
    emit batteryChangePointChanged(status.batteryChangePoint);
    emit batteriesRequiredChanged(status.batteriesRequired);
}

// Makes a new segment from the exit of the first item to the entry of the second and connects it
// to both, so that moving an item or changing its altitude updates the segment without a rebuild.
// The caller must put the result in the segment table, because the next rebuild finds segments to
// reuse or delete only there.
FlightPathSegment* MissionController::_makeSegment(const ItemPair& pair, bool terrainFrame)
{
    VisualMissionItem* previous = pair.first;
    VisualMissionItem* item = pair.second;
    // A multi-rotor's take-off climbs on the spot, at the take-off's own altitude.
    const bool straightUpTakeoff = item->isTakeoffItem() && _vehicleClass() != TavMAVLink::VehicleClassFixedWing;
    const double coord2AMSLAlt = item->amslEntryAlt();
    const double coord1AMSLAlt = straightUpTakeoff ? coord2AMSLAlt : previous->amslExitAlt();

    FlightPathSegment::SegmentType segmentType = FlightPathSegment::SegmentTypeGeneric;
    // The order matters: a take-off or landing keeps its own type even when the leg is flown in
    // the terrain frame.
    if (item->isTakeoffItem()) {
        segmentType = FlightPathSegment::SegmentTypeTakeoff;
    } else if (item->isLandCommand()) {
        segmentType = FlightPathSegment::SegmentTypeLand;
    } else if (terrainFrame) {
        segmentType = FlightPathSegment::SegmentTypeTerrainFrame;
    }
    auto* segment = new FlightPathSegment(segmentType, previous->exitCoordinate(), coord1AMSLAlt,
                                          item->coordinate(), coord2AMSLAlt, !_flyView, this);

    if (straightUpTakeoff) {
        // For a climb on the spot both ends follow the take-off's entry altitude, so the segment
        // stays level when that altitude is edited. Following the previous item here would tilt it
        // at the first change.
        connect(item, &VisualMissionItem::amslEntryAltChanged, segment, &FlightPathSegment::setCoord1AMSLAlt);
    } else {
        connect(previous, &VisualMissionItem::amslExitAltChanged, segment, &FlightPathSegment::setCoord1AMSLAlt);
    }
    connect(previous, &VisualMissionItem::exitCoordinateChanged, segment, &FlightPathSegment::setCoordinate1);
    connect(item, &VisualMissionItem::coordinateChanged, segment, &FlightPathSegment::setCoordinate2);
    connect(item, &VisualMissionItem::amslEntryAltChanged, segment, &FlightPathSegment::setCoord2AMSLAlt);

    // Direct, as an item's own: the requests they re-emit run queued and
    // compressed. Unique: a pair made again after a frame change must not
    // add a second request.
    connect(item, &VisualMissionItem::coordinateChanged, this, &MissionController::_recalcMissionFlightStatusSignal,
            Qt::UniqueConnection);
    connect(segment, &FlightPathSegment::totalDistanceChanged, this, &MissionController::recalcTerrainProfile);
    connect(segment, &FlightPathSegment::terrainCollisionChanged, this, &MissionController::recalcTerrainProfile);
    connect(segment, &FlightPathSegment::amslTerrainHeightsChanged, this, &MissionController::recalcTerrainProfile);
    // An altitude change reaches the statistics through the segment: the item's signal sets the
    // segment's altitude, and the segment's own change signal then requests the recalculation.
    connect(segment, &FlightPathSegment::coord1AMSLAltChanged, this,
            &MissionController::_recalcMissionFlightStatusSignal);
    connect(segment, &FlightPathSegment::coord2AMSLAltChanged, this,
            &MissionController::_recalcMissionFlightStatusSignal);
    return segment;
}

// Reuses the segment of an unchanged pair, which keeps its connections and whatever the map holds
// of it. The type is chosen when a segment is made, so one whose terrain-frame state no longer
// fits is left in previousTable, where the end of the rebuild deletes it, and a new one takes its
// place under the same key.
FlightPathSegment* MissionController::_takeOrMakeSegment(SegmentHash& previousTable, const ItemPair& pair,
                                                         bool terrainFrame)
{
    // A pair that is not in the table gives a null pointer, which leads to a new segment.
    FlightPathSegment* segment = previousTable.value(pair);
    if (segment &&
        (segment->segmentType() == FlightPathSegment::SegmentTypeTerrainFrame) == terrainFrame) {
        // Taking the pair out is what saves the segment: everything still in previousTable after
        // the rebuild is deleted.
        previousTable.remove(pair);
    } else {
        segment = _makeSegment(pair, terrainFrame);
    }
    _flightPathSegmentHashTable.insert(pair, segment);
    _simpleFlightPathSegments.append(segment);
    return segment;
}

// The last leg always shows its direction; in the fly view it may have no segment yet.
FlightPathSegment* MissionController::_finalArrowSegment(SegmentHash& previousTable, const ItemPair& pair)
{
    // In the plan view the loop has already made a segment for each leg, so this lookup succeeds.
    // In the fly view only legs with an arrow, and the return leg, got one.
    if (FlightPathSegment* segment = _flightPathSegmentHashTable.value(pair)) {
        return segment;
    }
    if (FlightPathSegment* segment = previousTable.take(pair)) {
        _flightPathSegmentHashTable.insert(pair, segment);
        return segment;
    }
    VisualMissionItem* previous = pair.first;
    VisualMissionItem* item = pair.second;
    const bool previousIsSimple = previous->isSimpleItem();
    // Unlike the segments from _makeSegment, this one is not connected to its items, so it keeps
    // these coordinates and altitudes until a rebuild replaces it. It is also not added to
    // _simpleFlightPathSegments.
    auto* segment = new FlightPathSegment(
        FlightPathSegment::SegmentTypeGeneric, previousIsSimple ? previous->coordinate() : previous->exitCoordinate(),
        previousIsSimple ? previous->amslEntryAlt() : previous->amslExitAlt(), item->coordinate(),
        item->amslEntryAlt(), !_flyView, this);
    // Entering it in the table lets the next rebuild find it again, to reuse or to delete.
    _flightPathSegmentHashTable.insert(pair, segment);
    return segment;
}

// Rebuilds the drawn path in one walk over the items. lastFlyThroughItem is the last item the
// vehicle flies through and becomes the start of the next leg; items without a coordinate, or with
// one that is not flown to, leave it as it is. The plan view gets a segment for each leg, while
// the fly view relies on _waypointPath and makes segments only for direction arrows and the return
// home.
void MissionController::_recalcFlightPathSegments()
{
    ItemPair lastSegmentPair;
    int segmentCount = 0;
    bool firstCoordinateNotFound = true;
    VisualMissionItem* lastFlyThroughItem = qobject_cast<VisualMissionItem*>(_visualItems->get(0));
    bool foundReturn = false;
    // A rover starts from where it stands, so its path always leaves from home.
    bool linkStartToHome = _vehicleClass() == TavMAVLink::VehicleClassRoverBoat;
    const bool homePositionValid = _settingsItem->coordinate().isValid();
    bool roiActive = false;
    bool previousItemIsIncomplete = false;
    bool splitSegmentChanged = false;

    qCDebug(MissionControllerLog) << "_recalcFlightPathSegments homePositionValid" << homePositionValid;

    // Segments of pairs that still exist move back into the table; the rest go at the end.
    SegmentHash previousTable;
    // The swap leaves the member table empty, so during the walk it holds exactly the segments of
    // the new path and previousTable those not yet claimed.
    previousTable.swap(_flightPathSegmentHashTable);
    _missionContainsVTOLTakeoff = false;
    _waypointPath.clear();

    _simpleFlightPathSegments.beginReset();
    _directionArrows.beginReset();
    _incompleteComplexItemLines.beginReset();
    // Cleared without deleting, since the same segments may be taken back from previousTable
    // below. The lines for incomplete items are not reused and are deleted here.
    _simpleFlightPathSegments.clear();
    _directionArrows.clear();
    _incompleteComplexItemLines.deleteAllAndClear();

    for (int index = 0; index < _visualItems->count(); ++index) {
        // Items may still point to a segment that this rebuild is about to delete, so each pointer
        // is dropped before the new ones are set.
        qobject_cast<VisualMissionItem*>(_visualItems->get(index))->setSimpleFlightPathSegment(nullptr);
    }

    for (int index = 1; index < _visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(index));
        const int command = commandOf(item);
        if (item->isSimpleItem()) {
            // An active region of interest can only be ended by an item and an inactive one only
            // begun. The state carries over to the following legs, which are marked through
            // setSpecialVisual.
            if (roiActive) {
                roiActive = !_endsROI(item);
            } else {
                roiActive = _beginsROI(item);
            }
            if (command == MAV_CMD_NAV_RETURN_TO_LAUNCH) {
                foundReturn = true;
                // Nothing after a return to launch belongs to the path. The leg back home is added
                // after the loop, once the last flown item is known.
                break;
            }
            if (isTakeoffCommand(command)) {
                _missionContainsVTOLTakeoff = command == MAV_CMD_NAV_VTOL_TAKEOFF;
                // Only a take-off that comes before the first flown coordinate ties the path to
                // home; one in the middle of a mission continues from the item before it.
                if (firstCoordinateNotFound) {
                    linkStartToHome = true;
                }
            }
        }
        if (!item->specifiesCoordinate() || item->isStandaloneCoordinate()) {
            continue;
        }

        auto* complexItem = qobject_cast<ComplexMissionItem*>(item);
        if (complexItem && complexItem->isIncomplete()) {
            // lastFlyThroughItem is not moved on, but the flag makes the next usable item start
            // afresh, so no leg is drawn across the gap.
            previousItemIsIncomplete = true;
            continue;
        }
        if (previousItemIsIncomplete) {
            // Nothing can be drawn from an incomplete pattern; the path resumes here.
            previousItemIsIncomplete = false;
            firstCoordinateNotFound = false;
            lastFlyThroughItem = item;
            continue;
        }

        // While lastFlyThroughItem is still the settings item, nothing has been flown through yet,
        // and the leg would start at home. Such a leg needs a valid home position and a reason to
        // start there.
        if (lastFlyThroughItem != _settingsItem || (homePositionValid && linkStartToHome)) {
            bool addDirectionArrow = false;
            if (index != 1) {
                if (firstCoordinateNotFound || !lastFlyThroughItem->isSimpleItem() || !item->isSimpleItem()) {
                    addDirectionArrow = true;
                } else if (segmentCount > segmentsBetweenArrows) {
                    segmentCount = 0;
                    addDirectionArrow = true;
                }
                ++segmentCount;
            }

            lastSegmentPair = ItemPair(lastFlyThroughItem, item);
            if (!_flyView || addDirectionArrow) {
                auto* lastSimpleItem = qobject_cast<SimpleMissionItem*>(lastFlyThroughItem);
                // The frame is that of the item the leg starts from, not the one it leads to.
                const bool terrainFrame =
                    lastSimpleItem && lastSimpleItem->missionItem().frame() == MAV_FRAME_GLOBAL_TERRAIN_ALT;
                FlightPathSegment* segment = _takeOrMakeSegment(previousTable, lastSegmentPair, terrainFrame);
                segment->setSpecialVisual(roiActive);
                if (addDirectionArrow) {
                    _directionArrows.append(segment);
                }
                // A split segment was asked for before the current item had one. The request stays
                // pending until a walk makes a segment leading to that item.
                if (item->isCurrentItem() && _delayedSplitSegmentUpdate) {
                    _splitSegment = segment;
                    _delayedSplitSegmentUpdate = false;
                    splitSegmentChanged = true;
                    qCDebug(MissionControllerLog) << "Update delayed split segment";
                }
                // A leg is stored on the item it starts from, so each item points to the segment
                // leaving it.
                lastFlyThroughItem->setSimpleFlightPathSegment(segment);
            }
        }
        firstCoordinateNotFound = false;
        _waypointPath.append(QVariant::fromValue(item->coordinate()));
        lastFlyThroughItem = item;
    }

    // Done after the walk because linkStartToHome may be set by a take-off found on the way.
    if (linkStartToHome && homePositionValid) {
        _waypointPath.prepend(QVariant::fromValue(_settingsItem->coordinate()));
    }

    if (foundReturn && lastFlyThroughItem != _settingsItem && homePositionValid) {
        lastSegmentPair = ItemPair(lastFlyThroughItem, _settingsItem);
        if (_flyView) {
            _waypointPath.append(QVariant::fromValue(_settingsItem->coordinate()));
        }
        FlightPathSegment* segment = _takeOrMakeSegment(previousTable, lastSegmentPair, false /* terrainFrame */);
        segment->setSpecialVisual(roiActive);
        lastFlyThroughItem->setSimpleFlightPathSegment(segment);
    }

    // The pair is null when the mission has no leg at all, for instance with a single waypoint not
    // linked to home.
    if (lastSegmentPair.first) {
        _directionArrows.append(_finalArrowSegment(previousTable, lastSegmentPair));
    }

    _simpleFlightPathSegments.endReset();
    _directionArrows.endReset();
    _incompleteComplexItemLines.endReset();

    // Runs after endReset, when the models list only the new segments. deleteLater leaves the
    // objects alive until control returns to the event loop, so handlers of the signals emitted
    // below can still finish with them.
    for (FlightPathSegment* segment : qAsConst(previousTable)) {
        // The map may still hold the split segment: it must not see a deleted one.
        if (segment == _splitSegment) {
            _splitSegment = nullptr;
            splitSegmentChanged = true;
        }
        segment->deleteLater();
    }

    emit _recalcMissionFlightStatusSignal();

    if (_waypointPath.isEmpty()) {
        // Two points at (0, 0) make the map's polyline drop what it drew before.
        _waypointPath.append(QVariant::fromValue(QGeoCoordinate(0, 0)));
        _waypointPath.append(QVariant::fromValue(QGeoCoordinate(0, 0)));
    }

    emit waypointPathChanged();
    emit recalcTerrainProfile();
    if (splitSegmentChanged) {
        // The local flag has the same name as the signal and hides it, so the call needs this->.
        emit this->splitSegmentChanged();
    }
}

// Measures from where the previous item is left to where this one is entered, so the way flown
// inside a complex item is not included. altDifference is positive for a climb.
MissionController::Leg MissionController::_legFromPrevious(VisualMissionItem* item, VisualMissionItem* previous)
{
    const QGeoCoordinate from = previous->exitCoordinate();
    const QGeoCoordinate to = item->coordinate();
    Leg leg;
    leg.azimuth = from.azimuthTo(to);
    leg.distance = from.distanceTo(to);
    leg.altDifference = item->amslEntryAlt() - previous->amslExitAlt();
    return leg;
}

// Recomputes the needs from the accumulated times, not from the latest leg, so calling it again
// without new time changes nothing. For example 600 s of hover at 20 A and 300 s of cruise at 10 A
// give 200 + 50 = 250 ampere-minutes; with 210 available per battery that is 1.19, rounded up to
// 2.
void MissionController::_updateBatteryNeeds(int sequenceNumber)
{
    MissionFlightStatus& status = _missionFlightStatus;
    if (status.batteryCapacity == 0) {
        return;
    }
    status.hoverAmpMinutes = status.hoverTime / Tav::secondsPerMinute * status.hoverCurrent;
    status.cruiseAmpMinutes = status.cruiseTime / Tav::secondsPerMinute * status.cruiseCurrent;
    // Without usable charge (the announcement at 100 %) no number of batteries suffices.
    if (status.ampMinutesAvailable <= 0) {
        return;
    }
    status.batteriesRequired =
        static_cast<int>(std::ceil((status.hoverAmpMinutes + status.cruiseAmpMinutes) / status.ampMinutesAvailable));
    // The change point is the item before the first numbered leg on which two batteries are
    // needed. Later legs do not move it, as it is no longer -1. A sequence number of -1 marks time
    // that belongs to no leg and cannot set it.
    if (sequenceNumber != -1 && status.batteriesRequired == 2 && status.batteryChangePoint == -1) {
        status.batteryChangePoint = sequenceNumber - 1;
    }
}

void MissionController::_addHoverLeg(double time, double distance, int sequenceNumber)
{
    _missionFlightStatus.totalTime += time;
    _missionFlightStatus.hoverTime += time;
    _missionFlightStatus.hoverDistance += distance;
    _missionFlightStatus.totalDistance += distance;
    _updateBatteryNeeds(sequenceNumber);
}

void MissionController::_addCruiseLeg(double time, double distance, int sequenceNumber)
{
    _missionFlightStatus.totalTime += time;
    _missionFlightStatus.cruiseTime += time;
    _missionFlightStatus.cruiseDistance += distance;
    _missionFlightStatus.totalDistance += distance;
    _updateBatteryNeeds(sequenceNumber);
}

// Takes the leg's time at both speeds and books only the one that fits: multi-rotors hover, a VTOL
// follows inHover, all others cruise. A 1000 m leg at 5 m/s hover and 20 m/s cruise thus adds
// either 200 s or 50 s. extraTime is booked separately with no distance and no sequence number.
void MissionController::_accumulateLeg(bool inHover, double hoverTime, double cruiseTime, double extraTime,
                                       double distance, int sequenceNumber)
{
    const int vehicleClass = _vehicleClass();
    const bool hover = vehicleClass == TavMAVLink::VehicleClassMultiRotor ||
                       (vehicleClass == TavMAVLink::VehicleClassVTOL && inHover);
    if (hover) {
        _addHoverLeg(hoverTime, distance, sequenceNumber);
        _addHoverLeg(extraTime, 0, -1);
    } else {
        _addCruiseLeg(cruiseTime, distance, sequenceNumber);
        _addCruiseLeg(extraTime, 0, -1);
    }
}

void MissionController::_applyGimbal(VisualMissionItem* item)
{
    // The reset comes first so that a command which also specifies angles, such as a gimbal pitch
    // and yaw command, still has its own values applied below.
    if (resetsGimbal(commandOf(item))) {
        _missionFlightStatus.gimbalYaw = Tav::notANumber;
        _missionFlightStatus.gimbalPitch = Tav::notANumber;
    }
    const bool showOnlyWhenSet = _planViewSettings->showGimbalOnlyWhenSet()->rawValue().toBool();
    const double gimbalYaw = item->specifiedGimbalYaw();
    // Normally an item that specifies nothing keeps the earlier angle. With showOnlyWhenSet its
    // NaN is taken over too, so the angle appears only on the items that set it.
    if (!std::isnan(gimbalYaw) || showOnlyWhenSet) {
        _missionFlightStatus.gimbalYaw = gimbalYaw;
    }
    const double gimbalPitch = item->specifiedGimbalPitch();
    if (!std::isnan(gimbalPitch) || showOnlyWhenSet) {
        _missionFlightStatus.gimbalPitch = gimbalPitch;
    }
}

// Runs after an item's own leg has been counted, so a speed or mode change takes effect from the
// next leg on. Moving the call before the leg would apply the new speed to the way towards the
// item that sets it.
void MissionController::_applySpecifiedSpeedAndVTOLMode(VisualMissionItem* item)
{
    MissionFlightStatus& status = _missionFlightStatus;
    const int vehicleClass = _vehicleClass();
    const double speed = item->specifiedFlightSpeed();
    if (!std::isnan(speed)) {
        // Only the speed of the current flight mode changes. A VTOL told to fly at 8 m/s while
        // hovering keeps its cruise speed for the time after the transition.
        if (vehicleClass == TavMAVLink::VehicleClassMultiRotor ||
            (vehicleClass == TavMAVLink::VehicleClassVTOL && status.vtolMode == vtolModeHover)) {
            status.hoverSpeed = speed;
        } else {
            status.cruiseSpeed = speed;
        }
        status.vehicleSpeed = speed;
    }

    auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
    if (vehicleClass != TavMAVLink::VehicleClassVTOL || !simpleItem) {
        return;
    }
    switch (simpleItem->command()) {
    case MAV_CMD_NAV_LAND:
    case MAV_CMD_NAV_TAKEOFF:
    case MAV_CMD_NAV_VTOL_TAKEOFF:
        // In a mission with a VTOL take-off this ends the hover phase _clearFlightStatus started
        // with: the way to the take-off counts as hover and the legs behind it as cruise.
        status.vtolMode = vtolModeForwardFlight;
        break;
    case MAV_CMD_NAV_VTOL_LAND:
        status.vtolMode = vtolModeHover;
        break;
    case MAV_CMD_DO_VTOL_TRANSITION: {
        // An empty optional equals neither state, so a parameter that gives no usable integer
        // leaves the mode unchanged.
        const std::optional<int> transition = MissionItem::integerParam(simpleItem->missionItem().param1());
        if (transition == MAV_VTOL_STATE_MC) {
            status.vtolMode = vtolModeHover;
        } else if (transition == MAV_VTOL_STATE_FW) {
            status.vtolMode = vtolModeForwardFlight;
        }
        break;
    }
    default:
        break;
    }
}

// Walks all items once to add up times, distances and battery use, and gives each item its leg
// values. The order inside the loop matters: gimbal first, then the status copy, then the legs,
// and last the speed and mode the item sets for what follows.
void MissionController::_recalcMissionFlightStatus()
{
    if (_visualItems->count() == 0) {
        return;
    }
    MissionFlightStatus& status = _missionFlightStatus;
    VisualMissionItem* lastFlyThroughItem = qobject_cast<VisualMissionItem*>(_visualItems->get(0));
    const bool homePositionValid = _settingsItem->coordinate().isValid();
    const int vehicleClass = _vehicleClass();

    qCDebug(MissionControllerLog) << "_recalcMissionFlightStatus";

    lastFlyThroughItem->setAltDifference(0);
    lastFlyThroughItem->setAzimuth(0);
    lastFlyThroughItem->setDistance(0);
    lastFlyThroughItem->setDistanceFromStart(0);
    // fmin and fmax ignore a NaN operand, so the first known altitude replaces these start values:
    // fmin(NaN, 120) is 120. They stay NaN if no item supplies an altitude.
    double minAMSLAltitude = Tav::notANumber;
    double maxAMSLAltitude = Tav::notANumber;

    _clearFlightStatus();

    bool firstCoordinateItem = true;
    bool linkStartToHome = false;
    bool foundReturn = false;
    double totalHorizontalDistance = 0;

    for (int index = 0; index < _visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(index));
        auto* simpleItem = qobject_cast<SimpleMissionItem*>(item);
        auto* complexItem = qobject_cast<ComplexMissionItem*>(item);
        const int command = commandOf(item);

        if (command == MAV_CMD_NAV_RETURN_TO_LAUNCH) {
            foundReturn = true;
        }
        item->setAzimuth(0);
        item->setDistance(0);
        item->setDistanceFromStart(0);
        _applyGimbal(item);

        if (index != 0 && !foundReturn) {
            // The item is handed its own gimbal angles, but the totals, speed and mode as they
            // stood before it.
            item->setMissionFlightStatus(status);

            if (firstCoordinateItem && simpleItem && isTakeoffCommand(command) && homePositionValid) {
                linkStartToHome = true;
                if (vehicleClass == TavMAVLink::VehicleClassMultiRotor ||
                    vehicleClass == TavMAVLink::VehicleClassVTOL) {
                    // Climbing on the spot covers no horizontal distance, so the leg from home
                    // would add no time for it. With home at 100 m, the take-off at 150 m and 2.5
                    // m/s, this adds 20 s of hover.
                    const double ascentSpeed = _appSettings->offlineEditingAscentSpeed()->rawValue().toDouble();
                    _addHoverLeg(verticalTime(_settingsItem->amslEntryAlt() - item->amslExitAlt(), ascentSpeed), 0,
                                 -1);
                }
            }

            _accumulateLeg(status.vtolMode == vtolModeHover, 0, 0, item->additionalTimeDelay(), 0, -1);

            if (item->specifiesCoordinate()) {
                if (simpleItem) {
                    minAMSLAltitude = std::fmin(minAMSLAltitude, item->amslEntryAlt());
                    maxAMSLAltitude = std::fmax(maxAMSLAltitude, item->amslEntryAlt());
                } else if (complexItem) {
                    minAMSLAltitude = std::fmin(minAMSLAltitude, complexItem->minAMSLAltitude());
                    maxAMSLAltitude = std::fmax(maxAMSLAltitude, complexItem->maxAMSLAltitude());
                }

                // A standalone coordinate counts towards the altitude range above, but the vehicle
                // does not fly through it, so it adds no leg and does not become the start of one.
                if (!item->isStandaloneCoordinate()) {
                    firstCoordinateItem = false;

                    if (simpleItem) {
                        const double vehicleYaw = item->specifiedVehicleYaw();
                        // Without a heading of its own the item gets the bearing of the leg
                        // leading to it.
                        if (std::isnan(vehicleYaw) && item != lastFlyThroughItem) {
                            status.vehicleYaw = lastFlyThroughItem->exitCoordinate().azimuthTo(item->coordinate());
                        } else if (!std::isnan(vehicleYaw)) {
                            status.vehicleYaw = vehicleYaw;
                        }
                        item->setMissionVehicleYaw(status.vehicleYaw);
                    }

                    if (lastFlyThroughItem != _settingsItem || linkStartToHome) {
                        const Leg leg = _legFromPrevious(item, lastFlyThroughItem);
                        totalHorizontalDistance += leg.distance;
                        item->setAltDifference(leg.altDifference);
                        item->setAzimuth(leg.azimuth);
                        item->setDistance(leg.distance);
                        // Set before a complex item's inner distance is added, so it refers to the
                        // item's entry. After a 200 m leg into a 1500 m pattern the pattern shows
                        // 200, and an item 100 m behind it shows 1800.
                        item->setDistanceFromStart(totalHorizontalDistance);
                        status.maxTelemetryDistance =
                            qMax(status.maxTelemetryDistance,
                                 _settingsItem->exitCoordinate().distanceTo(item->coordinate()));
                        _accumulateLeg(status.vtolMode == vtolModeHover, leg.distance / status.hoverSpeed,
                                       leg.distance / status.cruiseSpeed, 0, leg.distance, item->sequenceNumber());
                    }

                    // The way flown inside the pattern comes on top of the leg to its entry,
                    // booked under the same sequence number.
                    if (complexItem) {
                        const double distance = complexItem->complexDistance();
                        status.maxTelemetryDistance =
                            qMax(status.maxTelemetryDistance,
                                 complexItem->greatestDistanceTo(complexItem->exitCoordinate()));
                        _accumulateLeg(status.vtolMode == vtolModeHover, distance / status.hoverSpeed,
                                       distance / status.cruiseSpeed, 0, distance, item->sequenceNumber());
                        totalHorizontalDistance += distance;
                    }

                    lastFlyThroughItem = item;
                }
            }
        }

        _applySpecifiedSpeedAndVTOLMode(item);
    }

    // The loop sets the yaw only on simple items, so a complex item at the end gets its value
    // here.
    lastFlyThroughItem->setMissionVehicleYaw(status.vehicleYaw);

    // The return passes -1 as its sequence number: it can raise the number of batteries but not
    // set the change point. Its descent goes in as extra time, and its distance enters the mission
    // totals but no item's distance from start.
    if (foundReturn && lastFlyThroughItem != _settingsItem && homePositionValid) {
        const Leg leg = _legFromPrevious(_settingsItem, lastFlyThroughItem);
        const double descentSpeed = _appSettings->offlineEditingDescentSpeed()->rawValue().toDouble();
        _accumulateLeg(status.vtolMode == vtolModeHover, leg.distance / status.hoverSpeed,
                       leg.distance / status.cruiseSpeed, verticalTime(leg.altDifference, descentSpeed), leg.distance,
                       -1);
    }

    // 0 tells a known battery without a change point apart from -1, which is left for an unknown
    // capacity.
    if (status.batteryCapacity != 0 && status.batteryChangePoint == -1) {
        status.batteryChangePoint = 0;
    }

    // Home widens the altitude range only when the path starts there. An unknown home altitude is
    // NaN and changes nothing.
    if (linkStartToHome) {
        const double homeAltitude = _settingsItem->plannedHomePositionAltitude()->rawValue().toDouble();
        minAMSLAltitude = std::fmin(minAMSLAltitude, homeAltitude);
        maxAMSLAltitude = std::fmax(maxAMSLAltitude, homeAltitude);
    }
    _minAMSLAltitude = minAMSLAltitude;
    _maxAMSLAltitude = maxAMSLAltitude;

    emit missionMaxTelemetryChanged(status.maxTelemetryDistance);
    emit missionDistanceChanged(status.totalDistance);
    emit missionHoverDistanceChanged(status.hoverDistance);
    emit missionCruiseDistanceChanged(status.cruiseDistance);
    emit missionTimeChanged();
    emit missionHoverTimeChanged();
    emit missionCruiseTimeChanged();
    emit batteryChangePointChanged(status.batteryChangePoint);
    emit batteriesRequiredChanged(status.batteriesRequired);
    emit minAMSLAltitudeChanged(_minAMSLAltitude);
    emit maxAMSLAltitudeChanged(_maxAMSLAltitude);

    // Needs the two altitude limits stored above, since it scales each item against them.
    _updateAltitudePercents();

    _updateTimer.restart();
    emit recalcTerrainProfile();
}

// Places each item and the terrain below it within the mission's altitude range, as a fraction and
// not a value up to 100. With a range of 100 m to 200 m, an item at 150 m gets 0.5 and terrain at
// 120 m gets 0.2; terrain below the lowest item comes out negative.
void MissionController::_updateAltitudePercents()
{
    // A NaN range (no altitudes) counts as a range: the percentages then come out NaN.
    const double altitudeRange = _maxAMSLAltitude - _minAMSLAltitude;
    for (int index = 0; index < _visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(index));
        if (!item->specifiesCoordinate()) {
            continue;
        }
        // All items at one altitude leave nothing to scale by, and dividing would give NaN or
        // infinity.
        if (altitudeRange == 0) {
            item->setAltPercent(0);
            item->setTerrainPercent(Tav::notANumber);
            item->setTerrainCollision(false);
            continue;
        }
        const double amslAltitude = item->amslEntryAlt();
        item->setAltPercent((amslAltitude - _minAMSLAltitude) / altitudeRange);
        const double terrainAltitude = item->terrainAltitude();
        if (std::isnan(terrainAltitude)) {
            item->setTerrainPercent(Tav::notANumber);
            item->setTerrainCollision(false);
        } else {
            item->setTerrainPercent((terrainAltitude - _minAMSLAltitude) / altitudeRange);
            item->setTerrainCollision(amslAltitude < terrainAltitude);
        }
    }
}

// Only restarts the timer it shares with _recalcMissionFlightStatus; the cube itself is worked out
// in _updateTimeout.
void MissionController::_complexBoundingBoxChanged()
{
    _updateTimer.restart();
}

void MissionController::_updateTimeout()
{
    QGeoCoordinate firstCoordinate;
    QGeoCoordinate takeoffCoordinate;
    // Each limit starts at the far end of its shifted range, 0 to 180 for latitude and 0 to 360
    // for longitude, so the first counted item replaces it. The shift is what makes 0 work as a
    // start for north: a latitude of -34 becomes 56, whereas unshifted it would lose against 0.
    double north = 0;
    double south = 2 * latitudeShift;
    double east = 0;
    double west = 2 * longitudeShift;
    double minAltitude = TavGeoBoundingCube::maxAltitude;
    double maxAltitude = -TavGeoBoundingCube::maxAltitude;

    for (int index = 1; index < _visualItems->count(); ++index) {
        auto* item = qobject_cast<VisualMissionItem*>(_visualItems->get(index));
        if (auto* simpleItem = qobject_cast<SimpleMissionItem*>(item)) {
            const int command = simpleItem->command();
            if (command != MAV_CMD_NAV_WAYPOINT && command != MAV_CMD_NAV_LAND && command != MAV_CMD_NAV_TAKEOFF) {
                continue;
            }
            if (!simpleItem->coordinate().isValid()) {
                continue;
            }
            const QVariant altitudeValue = simpleItem->altitude()->rawValue();
            double altitude = altitudeValue.isNull() ? 0 : altitudeValue.toDouble();
            // NaN fails every comparison, so in qMin and qMax the result would depend on the order
            // of the operands and earlier limits could be lost.
            if (std::isnan(altitude)) {
                altitude = 0;
            }
            const QGeoCoordinate coordinate = simpleItem->coordinate();
            if (command == MAV_CMD_NAV_TAKEOFF) {
                takeoffCoordinate = QGeoCoordinate(coordinate.latitude(), coordinate.longitude(), altitude);
                minAltitude = maxAltitude = altitude;
            } else if (!firstCoordinate.isValid()) {
                firstCoordinate = coordinate;
            }
            const double latitude = coordinate.latitude() + latitudeShift;
            const double longitude = coordinate.longitude() + longitudeShift;
            north = qMax(north, latitude);
            south = qMin(south, latitude);
            east = qMax(east, longitude);
            west = qMin(west, longitude);
            minAltitude = qMin(minAltitude, altitude);
            maxAltitude = qMax(maxAltitude, altitude);
        } else if (qobject_cast<ComplexMissionItem*>(item) && item->boundingCube()->isValid()) {
            const TavGeoBoundingCube* cube = item->boundingCube();
            if (!firstCoordinate.isValid() && item->coordinate().isValid()) {
                firstCoordinate = item->coordinate();
            }
            north = qMax(north, cube->pointNW.latitude() + latitudeShift);
            south = qMin(south, cube->pointSE.latitude() + latitudeShift);
            east = qMax(east, cube->pointSE.longitude() + longitudeShift);
            west = qMin(west, cube->pointNW.longitude() + longitudeShift);
            minAltitude = qMin(minAltitude, cube->pointNW.altitude());
            maxAltitude = qMax(maxAltitude, cube->pointSE.altitude());
        }
    }

    // Without a take-off item the first coordinate met in the mission stands in, and without that
    // the planned home position.
    if (!takeoffCoordinate.isValid()) {
        takeoffCoordinate = firstCoordinate.isValid() ? firstCoordinate : plannedHomePosition();
    }

    const TavGeoBoundingCube boundingCube(
        QGeoCoordinate(north - latitudeShift, west - longitudeShift, minAltitude),
        QGeoCoordinate(south - latitudeShift, east - longitudeShift, maxAltitude));
    // Both members are stored before the signal, so its receivers read the new values. An
    // unchanged result stays silent, which spares them needless work after each timer run.
    if (boundingCube != _travelBoundingCube || takeoffCoordinate != _takeoffCoordinate) {
        _travelBoundingCube = boundingCube;
        _takeoffCoordinate = takeoffCoordinate;
        emit missionBoundingCubeChanged();
        qCDebug(MissionControllerLog) << "Bounding cube:" << _travelBoundingCube.pointNW
                                      << _travelBoundingCube.pointSE;
    }
}
