#pragma once

#include <QObject>

class Vehicle;

// The vehicle's in-flight autotune, parented to the vehicle.
class Autotune : public QObject
{
    Q_OBJECT

public:
    explicit Autotune(Vehicle* vehicle);
};
