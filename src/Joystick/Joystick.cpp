#include "Joystick.h"

Joystick::Joystick(const QString& name, QObject* parent)
    : QObject(parent)
    , _name(name)
{
}

void Joystick::startPollingForVehicle(Vehicle* vehicle)
{
    _pollingVehicle = vehicle;
}
