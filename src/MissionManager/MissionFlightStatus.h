#pragma once

#include <limits>

// The running record of the mission controller's statistics pass: walking the
// items in mission order, it carries the speeds, flight mode, gimbal and
// vehicle yaw in effect at each item and the totals flown so far. Every item
// is handed it in turn. Distances in metres, times in seconds, speeds in m/s,
// currents in A, charge in A·min.
struct MissionFlightStatus {
    double maxTelemetryDistance = 0;
    double totalDistance = 0;
    double totalTime = 0;
    double hoverDistance = 0;
    double hoverTime = 0;
    double cruiseDistance = 0;
    double cruiseTime = 0;
    // mAh; 0 means the firmware gives no battery data.
    int batteryCapacity = 0;
    double hoverCurrent = 0;
    double cruiseCurrent = 0;
    double ampMinutesAvailable = 0;
    double hoverAmpMinutes = 0;
    double cruiseAmpMinutes = 0;
    // Sequence number after which to change battery; -1 for none.
    int batteryChangePoint = -1;
    // -1 until the pass has computed it.
    int batteriesRequired = -1;
    // Degrees; NaN while no item has set them.
    double vehicleYaw = std::numeric_limits<double>::quiet_NaN();
    double gimbalYaw = std::numeric_limits<double>::quiet_NaN();
    double gimbalPitch = std::numeric_limits<double>::quiet_NaN();
    // Vehicle class of the current flight mode: 2 hover, 1 forward flight.
    int vtolMode = 0;
    double cruiseSpeed = 0;
    double hoverSpeed = 0;
    double vehicleSpeed = 0;
};
