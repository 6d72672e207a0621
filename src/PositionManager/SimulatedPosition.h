#pragma once

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>

class MultiVehicleManager;
class Vehicle;

// A ground position of the system's own that walks slowly north-east,
// starting at the first valid home position of each vehicle that connects.
class SimulatedPosition : public QGeoPositionInfoSource
{
    Q_OBJECT

public:
    explicit SimulatedPosition(MultiVehicleManager* multiVehicleManager);

    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    static constexpr int minimumUpdateIntervalMs = 1000;

public slots:
    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

private slots:
    void _updatePosition();
    void _vehicleAdded(Vehicle* vehicle);
    void _vehicleHomePositionChanged(const QGeoCoordinate& homePosition);

private:
    QTimer _tickTimer;
    QGeoPositionInfo _lastPosition;
};
