#include "TrajectoryPoints.h"

#include "Fact.h"
#include "Vehicle.h"

#include <cmath>
#include <limits>

namespace {

const QString flightDistanceFactName = QStringLiteral("flightDistance");

} // namespace

TrajectoryPoints::TrajectoryPoints(Vehicle* vehicle, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _lastAzimuth(std::numeric_limits<double>::quiet_NaN())
{
}

void TrajectoryPoints::start()
{
    connect(_vehicle, &Vehicle::coordinateChanged, this, &TrajectoryPoints::_vehicleCoordinateChanged,
            Qt::UniqueConnection);
}

void TrajectoryPoints::stop()
{
    disconnect(_vehicle, &Vehicle::coordinateChanged, this, &TrajectoryPoints::_vehicleCoordinateChanged);
}

void TrajectoryPoints::clear()
{
    _points.clear();
    _lastPoint = QGeoCoordinate();
    _lastAzimuth = std::numeric_limits<double>::quiet_NaN();
    emit pointsCleared();
}

// Small moves are measured against the same last point until together they
// pass the tolerance, so a hovering vehicle neither grows the trail nor its
// flight distance. The leg keeps the azimuth of its first step, so a slow
// turn still ends the leg once it has drifted past the tolerance.
void TrajectoryPoints::_vehicleCoordinateChanged(const QGeoCoordinate& coordinate)
{
    if (!_lastPoint.isValid()) {
        _appendPoint(coordinate);
        return;
    }
    const double distance = _lastPoint.distanceTo(coordinate);
    if (distance <= distanceToleranceMetres) {
        return;
    }
    Fact* flightDistance = _vehicle->getFact(flightDistanceFactName);
    flightDistance->setRawValue(flightDistance->rawValue().toDouble() + distance);

    const double azimuth = _lastPoint.azimuthTo(coordinate);
    if (!std::isnan(_lastAzimuth) && std::fabs(azimuth - _lastAzimuth) <= azimuthToleranceDegrees) {
        _lastPoint = coordinate;
        _points.last() = QVariant::fromValue(coordinate);
        emit updateLastPoint(coordinate);
        return;
    }
    _lastAzimuth = azimuth;
    _appendPoint(coordinate);
}

void TrajectoryPoints::_appendPoint(const QGeoCoordinate& coordinate)
{
    _lastPoint = coordinate;
    _points.append(QVariant::fromValue(coordinate));
    emit pointAdded(coordinate);
}
