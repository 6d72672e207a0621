/*
 * Turns obstacle distance reports into points scaled to the sensor's range, and reads or writes
 * the vehicle's collision prevention parameter. A report is copied into the members first, the
 * grid is then rebuilt from them, and the change signal goes out last, so a listener finds
 * readings and grid in step. Switching collision prevention on and off shares one path to the
 * parameter, which does nothing when the vehicle lacks it.
 */
#include "VehicleObjectAvoidance.h"

#include "Fact.h"
#include "FactGroup.h"
#include "ParameterManager.h"
#include "Tav.h"
#include "Vehicle.h"

#include <QtMath>

#include <cmath>

namespace {

const QString collisionPreventionParameter = QStringLiteral("CP_DIST");
constexpr int collisionPreventionOff = -1;
// A sector without a reading.
constexpr int noReading = UINT16_MAX;
constexpr int sectorCount = 72;

} // namespace

VehicleObjectAvoidance::VehicleObjectAvoidance(Vehicle* vehicle, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
{
}

bool VehicleObjectAvoidance::enabled() const
{
    // Zero counts as enabled; a negative value or a missing parameter reads as disabled.
    const Fact* parameter = _collisionPreventionParameter();
    return parameter && parameter->rawValue().toInt() >= 0;
}

void VehicleObjectAvoidance::start(int minDistance)
{
    _setCollisionPrevention(minDistance);
}

void VehicleObjectAvoidance::stop()
{
    _setCollisionPrevention(collisionPreventionOff);
}

QPointF VehicleObjectAvoidance::grid(int i) const
{
    // The grid shrinks when fewer sectors hold an obstacle, so an index taken from an earlier size
    // can be past the end; it yields (0, 0).
    return i >= 0 && i < _grid.size() ? _grid[i] : QPointF();
}

double VehicleObjectAvoidance::distance(int i) const
{
    return i >= 0 && i < _gridDistances.size() ? _gridDistances[i] : 0.0;
}

void VehicleObjectAvoidance::update(const mavlink_obstacle_distance_t* obstacleDistance)
{
    const float incrementF = obstacleDistance->increment_f;
    // The float increment wins when it is finite and above zero, otherwise the integer one is
    // used: increment_f 0 with increment 5 gives 5.0.
    _increment = std::isfinite(incrementF) && incrementF > 0 ? double(incrementF) : double(obstacleDistance->increment);
    _minDistance = obstacleDistance->min_distance;
    _maxDistance = obstacleDistance->max_distance;
    _angleOffset = double(obstacleDistance->angle_offset);
    // Filled once and then overwritten in place, so the list is either empty or holds sectorCount
    // entries.
    if (_distances.isEmpty()) {
        _distances.reserve(sectorCount);
        for (int i = 0; i < sectorCount; ++i) {
            _distances.append(obstacleDistance->distances[i]);
        }
    } else {
        for (int i = 0; i < sectorCount; ++i) {
            _distances[i] = obstacleDistance->distances[i];
        }
    }
    // Must follow the assignments above: the grid is computed from the stored distances,
    // increment, maximum and offset.
    _rebuildGrid();
    emit objectAvoidanceChanged();
}

Fact* VehicleObjectAvoidance::_collisionPreventionParameter() const
{
    ParameterManager* parameters = _vehicle->parameterManager();
    if (!parameters ||
        !parameters->parameterExists(ParameterManager::defaultComponentId, collisionPreventionParameter)) {
        return nullptr;
    }
    return parameters->getParameter(ParameterManager::defaultComponentId, collisionPreventionParameter);
}

void VehicleObjectAvoidance::_setCollisionPrevention(int value)
{
    Fact* parameter = _collisionPreventionParameter();
    if (!parameter) {
        return;
    }
    parameter->setRawValue(value);
    emit objectAvoidanceChanged();
}

void VehicleObjectAvoidance::_rebuildGrid()
{
    _grid.clear();
    _gridDistances.clear();
    // Before the first setpoint the yaw is unknown (NaN): the sensor's own
    // frame is taken as it stands.
    const double setpointYaw = _vehicle->setpointFactGroup()->getFact(QStringLiteral("yaw"))->rawValue().toDouble();
    const double startAngle = (std::isfinite(setpointYaw) ? setpointYaw : 0.0) + _angleOffset;
    for (int i = 0; i < _distances.size(); ++i) {
        const int raw = _distances[i];
        // A reading at or past the maximum is no obstacle.
        if (raw == noReading || raw >= _maxDistance) {
            continue;
        }
        // The test above also rules out a division by zero: with a maximum of 0 each reading is at
        // or past it and is skipped. A reading of 300 with a maximum of 1200 gives 0.25.
        const double d = double(raw) / _maxDistance;
        // With an increment of 5, a setpoint yaw of 90 and no offset, sector 2 gives 10 - 90 =
        // -80, which becomes 280.
        double angle = i * _increment - startAngle;
        if (angle < 0) {
            angle += Tav::fullCircleDegrees;
        }
        const double radians = qDegreesToRadians(angle);
        _grid.append(QPointF(d * std::cos(radians), d * std::sin(radians)));
        // Appended together with the point, so one index serves both lists. Skipped sectors leave
        // no gap, so that index is not the sector number.
        _gridDistances.append(d);
    }
}
