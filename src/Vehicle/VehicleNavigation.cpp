/*
 * Derives figures from where the vehicle, its home and the ground station are, and sends the
 * vehicle new home positions. _initNavigation wires the signals first; after that a new vehicle
 * coordinate refreshes the altitude above terrain and the distances, while a new ground station
 * position may also move the home. Terrain heights arrive asynchronously: a query is kept in a
 * member until its answer comes, and a newer query replaces it. Fence breach reports are turned
 * into speech, rate limited by one timer that all vehicles share.
 */
#include "Vehicle.h"

#include "AudioOutput.h"
#include "FirmwarePlugin.h"
#include "FlyViewSettings.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavPositionManager.h"
#include "TavToolbox.h"
#include "TerrainAtCoordinateQuery.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Metres, both limits included: a terrain height of exactly -500 or 10000 is still accepted as a
// home altitude.
constexpr double minimumHomeTerrainHeight = -500.0;
constexpr double maximumHomeTerrainHeight = 10000.0;
constexpr qint64 altitudeAboveTerrainQueryIntervalMs = 500;
constexpr double altitudeAboveTerrainMinimumMoveMetres = 2.0;
constexpr float altitudeAboveTerrainMinimumClimbMetres = 0.5f;
constexpr double headingToHomeMinimumDistanceMetres = 1.0;
constexpr qint64 fenceBreachSpeechIntervalMs = 3000;
constexpr uint8_t fenceBreached = 1;

// Shared by every vehicle: one fence breach is spoken for all of them.
// Monotonic, so that a clock set back cannot silence breaches; invalid
// until the first report.
QElapsedTimer sinceLastFenceBreach;

// A type without a case gives an empty string, and the caller then speaks only the general words
// about a breached fence.
QString fenceBreachText(uint8_t breachType)
{
    switch (breachType) {
    case FENCE_BREACH_MINALT:
        return Vehicle::tr("minimum altitude");
    case FENCE_BREACH_MAXALT:
        return Vehicle::tr("maximum altitude");
    case FENCE_BREACH_BOUNDARY:
        return Vehicle::tr("boundary");
    default:
        return QString();
    }
}

} // namespace

// Call it once, after the toolbox and the vehicle manager are set: these are plain connections, so
// a second call would make each slot run twice per signal.
void Vehicle::_initNavigation()
{
    connect(this, &Vehicle::coordinateChanged, this, &Vehicle::_updateAltAboveTerrain);
    connect(this, &Vehicle::coordinateChanged, this, &Vehicle::_updateDistanceHeadingToHome);
    connect(this, &Vehicle::coordinateChanged, this, &Vehicle::_updateDistanceToGCS);
    connect(this, &Vehicle::homePositionChanged, this, &Vehicle::_updateDistanceHeadingToHome);
    connect(_toolbox->positionManager(), &TavPositionManager::gcsPositionChanged, this, &Vehicle::_updateHomepoint);
    connect(_multiVehicleManager, &MultiVehicleManager::parameterReadyVehicleAvailableChanged, this,
            &Vehicle::_vehicleParamLoaded);
    connect(this, &Vehicle::hobbsMeterChanged, this, &Vehicle::_updateHobbsMeter);
}

// The command is not sent here but in _doSetHomeTerrainReceived, because the home altitude has to
// come from the terrain query. An invalid coordinate is ignored and leaves a request already under
// way untouched.
void Vehicle::doSetHome(const QGeoCoordinate& coordinate)
{
    if (!coordinate.isValid()) {
        return;
    }
    // Only the newest request counts; a forgotten query still deletes itself.
    if (_doSetHomeTerrainQuery) {
        // Without this, a late answer to the older query would be paired with the newer
        // coordinate, and would clear the pointer to the query still running.
        disconnect(_doSetHomeTerrainQuery, &TerrainAtCoordinateQuery::terrainDataReceived, this,
                   &Vehicle::_doSetHomeTerrainReceived);
    }
    // The answer carries heights only, so the coordinate has to be remembered until then.
    _doSetHomeCoordinate = coordinate;
    _doSetHomeTerrainQuery = new TerrainAtCoordinateQuery(true);
    connect(_doSetHomeTerrainQuery, &TerrainAtCoordinateQuery::terrainDataReceived, this,
            &Vehicle::_doSetHomeTerrainReceived);
    _doSetHomeTerrainQuery->requestData({coordinate});
}

void Vehicle::_doSetHomeTerrainReceived(bool success, QList<double> heights)
{
    // One coordinate was asked for, so the first height is the one that belongs to it.
    if (success && !heights.isEmpty()) {
        const double height = heights.first();
        if (!_doSetHomeCoordinate.isValid()) {
            qCDebug(VehicleLog) << "_doSetHomeTerrainReceived: internal error, cached home coordinate is not valid";
        } else if (height < minimumHomeTerrainHeight || height > maximumHomeTerrainHeight) {
            qCDebug(VehicleLog) << "_doSetHomeTerrainReceived: internal error, elevation data out of limits " << height;
        } else {
            // The first zero selects the given location rather than the vehicle's current one; NaN
            // in the fourth parameter leaves the heading unspecified.
            sendMavCommand(_defaultComponentId, MAV_CMD_DO_SET_HOME, true, 0, 0, 0,
                           std::numeric_limits<float>::quiet_NaN(), static_cast<float>(_doSetHomeCoordinate.latitude()),
                           static_cast<float>(_doSetHomeCoordinate.longitude()), static_cast<float>(height));
        }
    } else {
        tavApp()->showAppMessage(tr("Set Home failed, terrain data not available for selected coordinate"));
    }
    // Cleared last, since the command above still reads the coordinate. A null pointer means that
    // no query is outstanding.
    _doSetHomeTerrainQuery = nullptr;
    _doSetHomeCoordinate = QGeoCoordinate();
}

// Asks for terrain only when it is worth a query: at least 500 ms after the last one, and after a
// move of 2 m or a climb or descent of 0.5 m since then. A query at 1000 ms blocks updates up to
// 1499 ms; at 1500 ms a vehicle that moved 1 m and climbed 0.2 m still asks nothing, while one
// that climbed 0.6 m does.
void Vehicle::_updateAltAboveTerrain()
{
    const qint64 now = _altitudeAboveTerrClock();
    if (_altitudeAboveTerrAsked && now - _altitudeAboveTerrLastQueryMs < altitudeAboveTerrainQueryIntervalMs) {
        return;
    }
    if (!_coordinate.isValid()) {
        return;
    }
    const float altitudeRelative = _altitudeRelativeFact.rawValue().toFloat();
    // The comparison needs an earlier query with a known altitude; without one, the query goes out
    // whatever the distance.
    if (_altitudeAboveTerrLastCoordinate.isValid() && !std::isnan(_altitudeAboveTerrLastRelativeAltitude) &&
        _coordinate.distanceTo(_altitudeAboveTerrLastCoordinate) < altitudeAboveTerrainMinimumMoveMetres &&
        std::fabs(altitudeRelative - _altitudeAboveTerrLastRelativeAltitude) < altitudeAboveTerrainMinimumClimbMetres) {
        return;
    }
    _altitudeAboveTerrLastCoordinate = _coordinate;
    _altitudeAboveTerrLastRelativeAltitude = altitudeRelative;
    if (_altitudeAboveTerrQuery) {
        // The receiving slot clears the query pointer, so an answer from the replaced query must
        // no longer reach it.
        disconnect(_altitudeAboveTerrQuery, &TerrainAtCoordinateQuery::terrainDataReceived, this,
                   &Vehicle::_altitudeAboveTerrainReceived);
    }
    _altitudeAboveTerrQuery = new TerrainAtCoordinateQuery(true);
    connect(_altitudeAboveTerrQuery, &TerrainAtCoordinateQuery::terrainDataReceived, this,
            &Vehicle::_altitudeAboveTerrainReceived);
    _altitudeAboveTerrQuery->requestData({_coordinate});
    _altitudeAboveTerrAsked = true;
    _altitudeAboveTerrLastQueryMs = now;
}

void Vehicle::_altitudeAboveTerrainReceived(bool success, QList<double> heights)
{
    if (success && !heights.isEmpty()) {
        // Uses the altitude above sea level at the time of the answer, not of the question: 520 m
        // over terrain at 488 m gives 32 m. A failed query leaves the previous value standing.
        _altitudeAboveTerrFact.setRawValue(_altitudeAMSLFact.rawValue().toDouble() - heights.first());
    } else {
        qCDebug(VehicleLog) << "_altitudeAboveTerrainReceived: terrain data not available for vehicle coordinate";
    }
    _altitudeAboveTerrQuery = nullptr;
}

// Runs for each new ground station position. The position is stored and the distance refreshed
// before any check, so both stay current even when the home is not to follow the station.
void Vehicle::_updateHomepoint(const QGeoCoordinate& gcsPosition)
{
    _gcsPosition = gcsPosition;
    _updateDistanceToGCS();

    const QList<MAV_CMD> commands = _firmwarePlugin->supportedMissionCommands(TavMAVLink::vehicleClass(_vehicleType));
    // The home follows the station only if the firmware supports the command for this vehicle
    // class and the user's setting allows it.
    if (!commands.contains(MAV_CMD_DO_SET_HOME) ||
        !_toolbox->settingsManager()->flyViewSettings()->updateHomePosition()->rawValue().toBool()) {
        return;
    }
    if (!_gcsPosition.isValid() || !_coordinate.isValid()) {
        return;
    }
    // No terrain query here, unlike doSetHome: the altitude is the one the station's own position
    // reports.
    sendMavCommand(_defaultComponentId, MAV_CMD_DO_SET_HOME, false, 0, 0, 0, 0,
                   static_cast<float>(_gcsPosition.latitude()), static_cast<float>(_gcsPosition.longitude()),
                   static_cast<float>(_gcsPosition.altitude()));
}

void Vehicle::_updateDistanceHeadingToHome()
{
    if (!_coordinate.isValid() || !_homePosition.isValid()) {
        _distanceToHomeFact.setRawValue(Tav::notANumber);
        _headingToHomeFact.setRawValue(Tav::notANumber);
        return;
    }
    const double distance = _coordinate.distanceTo(_homePosition);
    _distanceToHomeFact.setRawValue(distance);
    // The direction between two nearly coincident points swings with position noise, so at 1 m or
    // less there is a distance but no heading: 0.8 m gives 0.8 and NaN.
    _headingToHomeFact.setRawValue(distance > headingToHomeMinimumDistanceMetres ? _coordinate.azimuthTo(_homePosition)
                                                                                 : Tav::notANumber);
}

void Vehicle::_updateDistanceToGCS()
{
    _distanceToGCSFact.setRawValue(
        _coordinate.isValid() && _gcsPosition.isValid() ? _coordinate.distanceTo(_gcsPosition) : Tav::notANumber);
}

// Goes through the signal rather than calling _updateHobbsMeter directly; _initNavigation connects
// the two.
void Vehicle::_vehicleParamLoaded(bool ready)
{
    if (ready) {
        emit hobbsMeterChanged();
    }
}

void Vehicle::_updateHobbsMeter()
{
    _hobbsFact.setRawValue(_firmwarePlugin->getHobbsMeter(this));
}

void Vehicle::_handleFenceStatus(const mavlink_message_t& message)
{
    mavlink_fence_status_t fenceStatus;
    mavlink_msg_fence_status_decode(&message, &fenceStatus);
    qCDebug(VehicleLog) << "_handleFenceStatus breach_status" << fenceStatus.breach_status;

    if (fenceStatus.breach_status != fenceBreached) {
        sinceLastFenceBreach.start();
        return;
    }
    // While breaches keep coming, one is spoken and those of the next 3000 ms are dropped: after
    // speech at 0 ms, reports at 1000, 2000 and 3000 ms stay silent and one at 4000 ms is spoken.
    // An invalid timer lets a breach through at once if it is the very first report.
    if (sinceLastFenceBreach.isValid() && sinceLastFenceBreach.elapsed() <= fenceBreachSpeechIntervalMs) {
        return;
    }
    sinceLastFenceBreach.start();
    if (fenceStatus.breach_type == FENCE_BREACH_NONE) {
        return;
    }
    _toolbox->audioOutput()->say(fenceBreachText(fenceStatus.breach_type) + QStringLiteral(" ") +
                                 tr("fence breached"));
}
