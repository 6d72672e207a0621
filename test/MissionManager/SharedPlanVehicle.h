#pragma once

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"

class PlanManager;

// One vehicle for the cases of a test class that leave it idle: its
// bring-up is most of a case's time under the sanitizers. Before each case
// what the one before set on the simulated vehicle's mission protocol is
// undone, and the plan lists on both sides are empty again, as on a new
// vehicle; a case that changes more of the vehicle (its mode, its current
// item, its home) asks for a new one, which no later case reuses.
class SharedPlanVehicle
{
public:
    enum class Reuse { IfIdle, Never };

    // A vehicle of that autopilot, capabilities and MAVLink version with
    // its managers' step time-outs held, the one up when it is the same and
    // idle. False when it did not come up or its lists could not be emptied.
    bool connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, Reuse reuse = Reuse::IfIdle,
                 uint64_t capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2,
                 uint16_t protocolMaxVersion = BringUpTestSetUp::mavlink2Version);
    // For a case without a vehicle, and after a failed case.
    bool close();

    ConnectedSimulatedVehicle& connection() { return _connection; }
    const ConnectedSimulatedVehicle& connection() const { return _connection; }
    PlanManager* manager(MAV_MISSION_TYPE type) const;

private:
    bool _reusableFor(MAV_AUTOPILOT autopilot, uint64_t capabilities, uint16_t protocolMaxVersion) const;
    // False when the answer to an upload given up does not come.
    bool _resetSimulatedPlans(MAV_AUTOPILOT autopilot);
    // Reads the now empty lists into the managers that hold items.
    bool _emptyManagers();

    ConnectedSimulatedVehicle _connection;
    MAV_AUTOPILOT _autopilot = MAV_AUTOPILOT_GENERIC;
    uint64_t _capabilities = 0;
    uint16_t _protocolMaxVersion = 0;
    bool _reusable = false;
};

