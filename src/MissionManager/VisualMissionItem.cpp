/*
 * Keeps the state that plan items have in common and finds the terrain height below an item. The
 * setters store a value and emit their signal only when it differs, so a repeated value causes no
 * further updates. For terrain, a coordinate change clears the height and restarts a timer; when
 * that settles, one query is sent, and its answer sets the height or reports a failure. Whether a
 * question is open is derived from the timer and the query pointer, so the steps that change
 * either one finish by calling _updateAskingForTerrain().
 */
#include "VisualMissionItem.h"

#include "FlightPathSegment.h"
#include "MissionFlightStatus.h"
#include "PlanMasterController.h"
#include "Tav.h"
#include "TerrainAtCoordinateQuery.h"
#include "Vehicle.h"

#include <cmath>

namespace {

// Stores a changed double (NaN equals NaN) and tells whether it changed.
bool changeDouble(double& field, double value)
{
    // A plain comparison would not do: NaN differs from itself, so a yaw that stays unknown would
    // be signalled on every call.
    if (Tav::fuzzyCompare(field, value)) {
        return false;
    }
    field = value;
    return true;
}

// Latitude and longitude 0 are a position not yet given.
bool isNoPosition(const QGeoCoordinate& position)
{
    // QGeoCoordinate counts 0/0 as valid, so isValid() does not catch it. Both values must be 0:
    // latitude 0 with longitude 8.5 is a real place on the equator.
    return position.latitude() == 0 && position.longitude() == 0;
}

} // namespace

VisualMissionItem::VisualMissionItem(PlanMasterController* masterController, bool flyView)
    : QObject(masterController)
    , _flyView(flyView)
    , _terrainAltitude(Tav::notANumber)
    , _terrainPercent(Tav::notANumber)
    , _missionGimbalYaw(Tav::notANumber)
    , _missionVehicleYaw(Tav::notANumber)
    , _masterController(masterController)
    , _missionController(masterController->missionController())
    , _controllerVehicle(masterController->controllerVehicle())
{
    // Only makes connections. The pure virtual coordinate() must not be called from here, as the
    // subclass is not constructed yet.
    _setupTerrainQuery();
}

void VisualMissionItem::_setupTerrainQuery()
{
    // Boats and submarines never fly over terrain; the type is read once.
    const int vehicleType = _controllerVehicle->vehicleType();
    if (vehicleType == MAV_TYPE_SURFACE_BOAT || vehicleType == MAV_TYPE_SUBMARINE) {
        // _followsTerrain stays false, so a direct call of askForTerrainAltitude() does nothing
        // either.
        return;
    }
    _followsTerrain = true;
    connect(&_updateTerrainTimer, &SettleTimer::settled, this, &VisualMissionItem::_reallyUpdateTerrainAltitude);
    // Subclasses must emit coordinateChanged when they move, or the height of the old place stays.
    connect(this, &VisualMissionItem::coordinateChanged, this, &VisualMissionItem::_updateTerrainAltitude);
}

double VisualMissionItem::specifiedVehicleYaw() const
{
    return Tav::notANumber;
}

// Takes over just the gimbal yaw and the VTOL mode; the vehicle yaw arrives separately through
// setMissionVehicleYaw().
void VisualMissionItem::setMissionFlightStatus(MissionFlightStatus& missionFlightStatus)
{
    if (changeDouble(_missionGimbalYaw, missionFlightStatus.gimbalYaw)) {
        emit missionGimbalYawChanged(_missionGimbalYaw);
    }
    setPreviousVTOLMode(missionFlightStatus.vtolMode);
}

void VisualMissionItem::setIsCurrentItem(bool isCurrentItem)
{
    if (isCurrentItem == _isCurrentItem) {
        return;
    }
    _isCurrentItem = isCurrentItem;
    emit isCurrentItemChanged(isCurrentItem);
}

void VisualMissionItem::setHasCurrentChildItem(bool hasCurrentChildItem)
{
    if (hasCurrentChildItem == _hasCurrentChildItem) {
        return;
    }
    _hasCurrentChildItem = hasCurrentChildItem;
    emit hasCurrentChildItemChanged(hasCurrentChildItem);
}

void VisualMissionItem::setDistance(double distance)
{
    if (changeDouble(_distance, distance)) {
        emit distanceChanged(_distance);
    }
}

void VisualMissionItem::setDistanceFromStart(double distanceFromStart)
{
    if (changeDouble(_distanceFromStart, distanceFromStart)) {
        emit distanceFromStartChanged(_distanceFromStart);
    }
}

void VisualMissionItem::setAltDifference(double altDifference)
{
    if (changeDouble(_altDifference, altDifference)) {
        emit altDifferenceChanged(_altDifference);
    }
}

void VisualMissionItem::setAltPercent(double altPercent)
{
    if (changeDouble(_altPercent, altPercent)) {
        emit altPercentChanged(_altPercent);
    }
}

// NaN until first set, whereas altPercent starts at 0.
void VisualMissionItem::setTerrainPercent(double terrainPercent)
{
    if (changeDouble(_terrainPercent, terrainPercent)) {
        emit terrainPercentChanged(_terrainPercent);
    }
}

void VisualMissionItem::setAzimuth(double azimuth)
{
    if (changeDouble(_azimuth, azimuth)) {
        emit azimuthChanged(_azimuth);
    }
}

void VisualMissionItem::setMissionVehicleYaw(double vehicleYaw)
{
    if (changeDouble(_missionVehicleYaw, vehicleYaw)) {
        emit missionVehicleYawChanged(_missionVehicleYaw);
    }
}

void VisualMissionItem::setTerrainCollision(bool terrainCollision)
{
    if (terrainCollision == _terrainCollision) {
        return;
    }
    _terrainCollision = terrainCollision;
    emit terrainCollisionChanged(terrainCollision);
}

void VisualMissionItem::setWizardMode(bool wizardMode)
{
    if (wizardMode == _wizardMode) {
        return;
    }
    _wizardMode = wizardMode;
    emit wizardModeChanged(wizardMode);
}

// Links the item to another plan item only; the QObject parent, and with it the ownership, is
// unchanged.
void VisualMissionItem::setParentItem(VisualMissionItem* parentItem)
{
    if (parentItem == _parentItem) {
        return;
    }
    _parentItem = parentItem;
    emit parentItemChanged(parentItem);
}

void VisualMissionItem::setPreviousVTOLMode(int previousVTOLMode)
{
    if (previousVTOLMode == _previousVTOLMode) {
        return;
    }
    _previousVTOLMode = previousVTOLMode;
    emit previousVTOLModeChanged();
}

void VisualMissionItem::setBoundingCube(const TavGeoBoundingCube& boundingCube)
{
    if (boundingCube == _boundingCube) {
        return;
    }
    _boundingCube = boundingCube;
    // The base boundingCube() returns the address of this same member, so the signal is the only
    // hint that its content changed.
    emit boundingCubeChanged();
}

// Takes no argument, so a subclass can connect signals of differing signatures to it; the altitude
// is read afresh through the virtual getter.
void VisualMissionItem::_amslEntryAltChanged()
{
    emit amslEntryAltChanged(amslEntryAlt());
}

void VisualMissionItem::_amslExitAltChanged()
{
    emit amslExitAltChanged(amslExitAlt());
}

void VisualMissionItem::_updateTerrainAltitude()
{
    // Returns before the height is cleared, so a move to 0/0 keeps the last height. An invalid
    // coordinate holds NaN and passes this test: its height is cleared, but _mayAskForTerrain()
    // then refuses the query.
    if (isNoPosition(coordinate())) {
        return;
    }
    // The old height belongs to the previous position. Clearing it also makes _sendTerrainQuery()
    // ask again when the item was moved away and back to the same point.
    _terrainAltitude = Tav::notANumber;
    emit terrainAltitudeChanged(_terrainAltitude);
    askForTerrainAltitude();
}

// A burst of moves restarts the timer: one query, for the last position.
void VisualMissionItem::askForTerrainAltitude()
{
    if (_mayAskForTerrain()) {
        _updateTerrainTimer.restart();
        // Must follow the restart, as the running timer is what makes askingForTerrain() true at
        // this stage.
        _updateAskingForTerrain();
    }
}

bool VisualMissionItem::_mayAskForTerrain() const
{
    const QGeoCoordinate position = coordinate();
    return _followsTerrain && !_flyView && specifiesCoordinate() && position.isValid() && !isNoPosition(position);
}

bool VisualMissionItem::askingForTerrain() const
{
    return _updateTerrainTimer.isActive() || _currentTerrainAtCoordinateQuery;
}

void VisualMissionItem::_updateAskingForTerrain()
{
    const bool asking = askingForTerrain();
    // Compared with the value last signalled, so passing from the waiting timer to the sent query
    // emits nothing.
    if (asking == _askingForTerrain) {
        return;
    }
    _askingForTerrain = asking;
    emit askingForTerrainChanged(asking);
}

void VisualMissionItem::_reallyUpdateTerrainAltitude()
{
    // Sending comes before the flag update: the timer has run out, and without the new query the
    // item would briefly report that it had stopped asking. If nothing is sent and no earlier
    // query is open, the update reports the end.
    _sendTerrainQuery();
    _updateAskingForTerrain();
}

void VisualMissionItem::_sendTerrainQuery()
{
    const QGeoCoordinate position = coordinate();
    // Checked again because the item can change during the 500 ms delay.
    if (!specifiesCoordinate() || !position.isValid()) {
        return;
    }
    // Skips a repeated question for a point whose height is known. With the height at NaN the
    // query is sent even for an unchanged position, which allows a retry after a failure.
    if (!std::isnan(_terrainAltitude) && Tav::fuzzyCompare(position.latitude(), _lastLatTerrainQuery) &&
        Tav::fuzzyCompare(position.longitude(), _lastLonTerrainQuery)) {
        return;
    }
    _lastLatTerrainQuery = position.latitude();
    _lastLonTerrainQuery = position.longitude();
    // A replaced query deletes itself after its answer, which no longer reaches this item.
    if (_currentTerrainAtCoordinateQuery) {
        // Otherwise the late answer would store the height of the old position and clear the
        // pointer to the newer query.
        disconnect(_currentTerrainAtCoordinateQuery, &TerrainAtCoordinateQuery::terrainDataReceived, this,
                   &VisualMissionItem::_terrainDataReceived);
    }
    _currentTerrainAtCoordinateQuery = new TerrainAtCoordinateQuery(true);
    // Pointer and connection are in place before requestData(), so even an answer given during
    // that call would be handled.
    connect(_currentTerrainAtCoordinateQuery, &TerrainAtCoordinateQuery::terrainDataReceived, this,
            &VisualMissionItem::_terrainDataReceived);
    _currentTerrainAtCoordinateQuery->requestData({position});
}

void VisualMissionItem::_terrainDataReceived(bool success, const QList<double>& heights)
{
    // The query may hand on fewer heights than asked for; then the height stays unknown.
    _terrainAltitude = success && !heights.isEmpty() ? heights.first() : Tav::notANumber;
    emit terrainAltitudeChanged(_terrainAltitude);
    // The query deletes itself after answering. A kept pointer would dangle and leave
    // askingForTerrain() true for good.
    _currentTerrainAtCoordinateQuery = nullptr;
    // Tests the stored height instead of success, so an empty list counts as a failure too.
    if (std::isnan(_terrainAltitude)) {
        emit terrainQueryFailed();
    }
    // The flag stays true if a move restarted the timer while this answer was on its way.
    _updateAskingForTerrain();
}

#include "moc_VisualMissionItem.cpp"
