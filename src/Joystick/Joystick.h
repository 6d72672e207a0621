#pragma once

#include <QObject>
#include <QString>

class Vehicle;

// One joystick the joystick manager knows of. GUI thread.
class Joystick : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    Joystick(const QString& name, QObject* parent);

    QString name() const { return _name; }

    // Binds the joystick's actions and data to the vehicle.
    void startPollingForVehicle(Vehicle* vehicle);
    // Not owned; null until polling starts.
    Vehicle* pollingVehicle() const { return _pollingVehicle; }

private:
    QString _name;
    Vehicle* _pollingVehicle = nullptr;
};
