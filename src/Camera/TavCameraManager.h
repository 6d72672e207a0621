#pragma once

#include <QObject>

class Vehicle;

// The MAVLink cameras of one live vehicle. The vehicle keeps it; the
// multi-vehicle manager deletes it when the vehicle goes.
class TavCameraManager : public QObject
{
    Q_OBJECT

public:
    explicit TavCameraManager(Vehicle* vehicle);

private:
    Vehicle* _vehicle;
};
