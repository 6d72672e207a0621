/*
 * Acts as a Qt position source without a receiver: while started, a timer moves the last position
 * a small step and emits it. A vehicle's home position replaces the current point, and later ticks
 * go on from there. Taking over a home emits nothing itself; the next tick reports it, already
 * moved by one step.
 */
#include "SimulatedPosition.h"

#include "MultiVehicleManager.h"
#include "Vehicle.h"

#include <QDateTime>

#include <algorithm>

namespace {

const QGeoCoordinate startCoordinate(47.397742, 8.5455941, 488);
// Clockwise from north, so the track runs north-east.
constexpr double directionDegrees = 45;
constexpr double groundSpeedMetresPerSecond = 0.5;
constexpr double verticalSpeedMetresPerSecond = 0.1;
constexpr double msPerSecond = 1000;

} // namespace

SimulatedPosition::SimulatedPosition(MultiVehicleManager* multiVehicleManager)
    : QGeoPositionInfoSource(nullptr)
    , _tickTimer(this)
    , _lastPosition(startCoordinate, QDateTime::currentDateTime())
{
    // Set once: the movement uses the same constants, and setCoordinate() leaves the attributes as
    // they are.
    _lastPosition.setAttribute(QGeoPositionInfo::Direction, directionDegrees);
    _lastPosition.setAttribute(QGeoPositionInfo::GroundSpeed, groundSpeedMetresPerSecond);
    _lastPosition.setAttribute(QGeoPositionInfo::VerticalSpeed, verticalSpeedMetresPerSecond);
    _tickTimer.setSingleShot(false);
    connect(multiVehicleManager, &MultiVehicleManager::vehicleAdded, this, &SimulatedPosition::_vehicleAdded);
    connect(&_tickTimer, &QTimer::timeout, this, &SimulatedPosition::_updatePosition);
}

QGeoPositionInfo SimulatedPosition::lastKnownPosition(bool /*fromSatellitePositioningMethodsOnly*/) const
{
    return _lastPosition;
}

QGeoPositionInfoSource::PositioningMethods SimulatedPosition::supportedPositioningMethods() const
{
    return AllPositioningMethods;
}

int SimulatedPosition::minimumUpdateInterval() const
{
    return minimumUpdateIntervalMs;
}

QGeoPositionInfoSource::Error SimulatedPosition::error() const
{
    return NoError;
}

void SimulatedPosition::startUpdates()
{
    // Qt's default update interval is 0, which would fire the timer on every pass of the event
    // loop; the minimum prevents that.
    _tickTimer.start(std::max(updateInterval(), minimumUpdateIntervalMs));
}

void SimulatedPosition::stopUpdates()
{
    _tickTimer.stop();
}

// Single updates are not offered: a request is answered at once with a timeout, whatever time it
// allows.
void SimulatedPosition::requestUpdate(int /*timeout*/)
{
    emit updateTimeout();
}

void SimulatedPosition::_updatePosition()
{
    // The step scales with the interval, which keeps the speed constant: 1000 ms gives 0.5 m over
    // ground and 0.1 m up, 2000 ms gives twice that.
    const double tickSeconds = _tickTimer.interval() / msPerSecond;
    _lastPosition.setCoordinate(_lastPosition.coordinate().atDistanceAndAzimuth(
        groundSpeedMetresPerSecond * tickSeconds, directionDegrees, verticalSpeedMetresPerSecond * tickSeconds));
    emit positionUpdated(_lastPosition);
}

void SimulatedPosition::_vehicleAdded(Vehicle* vehicle)
{
    if (vehicle->homePosition().isValid()) {
        _lastPosition.setCoordinate(vehicle->homePosition());
        // No connection is made here, so later home changes of this vehicle are ignored.
        return;
    }
    connect(vehicle, &Vehicle::homePositionChanged, this, &SimulatedPosition::_vehicleHomePositionChanged);
}

void SimulatedPosition::_vehicleHomePositionChanged(const QGeoCoordinate& homePosition)
{
    // The connection is kept, so a later valid home is still taken.
    if (!homePosition.isValid()) {
        return;
    }
    _lastPosition.setCoordinate(homePosition);
    // Only the first valid home counts, or later changes would pull the position back. sender() is
    // the vehicle only while its signal is being handled.
    disconnect(sender(), nullptr, this, nullptr);
}
