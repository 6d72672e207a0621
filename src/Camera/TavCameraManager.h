#pragma once

#include <QLoggingCategory>
#include <QObject>

class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(CameraManagerLog)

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
