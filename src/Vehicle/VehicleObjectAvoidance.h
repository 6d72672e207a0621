#pragma once

#include "MAVLinkLib.h"

#include <QObject>

class Vehicle;

// The obstacles a vehicle reports around itself, parented to the vehicle.
class VehicleObjectAvoidance : public QObject
{
    Q_OBJECT

public:
    VehicleObjectAvoidance(Vehicle* vehicle, QObject* parent);

    void update(const mavlink_obstacle_distance_t* obstacleDistance);
};
