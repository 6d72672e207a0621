#pragma once

#include <QGeoCoordinate>
#include <QObject>
#include <QVariantList>

class Vehicle;

// The flight trail of one vehicle for the map. A straight leg costs one
// point: while the direction of travel holds, the newest point slides
// forward; a turn starts a new point. Also adds the travelled distance to
// the vehicle's flightDistance fact.
class TrajectoryPoints : public QObject
{
    Q_OBJECT

public:
    TrajectoryPoints(Vehicle* vehicle, QObject* parent);

    static constexpr double distanceToleranceMetres = 2.0;
    static constexpr double azimuthToleranceDegrees = 1.5;

    // Follows the vehicle's coordinate; neither clears the trail.
    void start();
    void stop();

    Q_INVOKABLE QVariantList list() const { return _points; }

signals:
    void pointAdded(const QGeoCoordinate& coordinate);
    void updateLastPoint(const QGeoCoordinate& coordinate);
    void pointsCleared();

public slots:
    void clear();
    void _vehicleCoordinateChanged(const QGeoCoordinate& coordinate);

private:
    void _appendPoint(const QGeoCoordinate& coordinate);

    Vehicle* _vehicle;
    QVariantList _points;
    QGeoCoordinate _lastPoint;
    double _lastAzimuth;
};
