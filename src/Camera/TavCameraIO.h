#pragma once

#include <QObject>

class Fact;
class TavCameraControl;
class Vehicle;

// Carries one camera setting between the station and the camera. Settled
// once the setting has its first value, its read was given up, or it is
// never read (write-only); the camera's parameters are complete when every
// setting has settled.
class TavCameraParamIO : public QObject
{
public:
    TavCameraParamIO(TavCameraControl* camera, Fact* setting, Vehicle* vehicle);

    bool isSettled() const { return _settled; }

private:
    bool _settled = false;
};
