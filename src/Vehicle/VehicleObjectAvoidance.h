/*
 * Holds the latest obstacle report and the points derived from it, and offers them to QML through
 * properties that share one change signal. The points themselves are not a property: QML reads
 * gridSize and then asks for the point and distance of each index below it, starting again after a
 * change.
 */
#pragma once

#include "MAVLinkLib.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QVector>

class Fact;
class Vehicle;

// The obstacles a vehicle reports around itself, as points relative to the
// vehicle scaled to the sensor's range, and the firmware's collision
// prevention switch. Parented to the vehicle.
class VehicleObjectAvoidance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY objectAvoidanceChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY objectAvoidanceChanged)
    Q_PROPERTY(QList<int> distances READ distances NOTIFY objectAvoidanceChanged)
    Q_PROPERTY(double increment READ increment NOTIFY objectAvoidanceChanged)
    Q_PROPERTY(int minDistance READ minDistance NOTIFY objectAvoidanceChanged)
    Q_PROPERTY(int maxDistance READ maxDistance NOTIFY objectAvoidanceChanged)
    Q_PROPERTY(double angleOffset READ angleOffset NOTIFY objectAvoidanceChanged)
    Q_PROPERTY(int gridSize READ gridSize NOTIFY objectAvoidanceChanged)

public:
    VehicleObjectAvoidance(Vehicle* vehicle, QObject* parent);

    // True from the first report on, as update() fills the list and nothing here empties it.
    bool available() const { return !_distances.isEmpty(); }
    bool enabled() const;
    QList<int> distances() const { return _distances; }
    double increment() const { return _increment; }
    int minDistance() const { return _minDistance; }
    int maxDistance() const { return _maxDistance; }
    double angleOffset() const { return _angleOffset; }
    int gridSize() const { return _grid.size(); }

    // The value is written to the parameter as given, so a negative one would read back as
    // disabled.
    Q_INVOKABLE void start(int minDistance);
    Q_INVOKABLE void stop();
    Q_INVOKABLE QPointF grid(int i) const;
    Q_INVOKABLE double distance(int i) const;

    // The report is copied during the call and its pointer is not kept.
    void update(const mavlink_obstacle_distance_t* obstacleDistance);

signals:
    void objectAvoidanceChanged();

private:
    // Null when the vehicle has no collision prevention parameter.
    Fact* _collisionPreventionParameter() const;
    void _setCollisionPrevention(int value);
    void _rebuildGrid();

    // Used without a null check, so it must be set and stay alive while this object is in use.
    Vehicle* _vehicle;
    // Raw readings in sector order, those without an obstacle included.
    QList<int> _distances;
    double _increment = 0;
    int _minDistance = 0;
    int _maxDistance = 0;
    double _angleOffset = 0;
    // Runs parallel to _gridDistances, with obstacles only, so it can be shorter than _distances.
    QVector<QPointF> _grid;
    QVector<double> _gridDistances;
};
