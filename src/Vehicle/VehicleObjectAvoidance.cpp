#include "VehicleObjectAvoidance.h"

VehicleObjectAvoidance::VehicleObjectAvoidance(Vehicle* /*vehicle*/, QObject* parent)
    : QObject(parent)
{
}

void VehicleObjectAvoidance::update(const mavlink_obstacle_distance_t* /*obstacleDistance*/)
{
    // The obstacle model comes with the obstacle-distance service.
}
