#pragma once

#include "BringUpTestSetUp.h"
#include "SimulatedParameter.h"

#include <QList>

class ConnectedSimulatedVehicle;

// The simulated vehicle the plan tests transfer plans with.
namespace PlanTestVehicle {

// Connects to a simulated vehicle of the autopilot, which announces the
// capabilities and its highest MAVLink version, and waits until its
// initial-connect sequence has ended and it is the active vehicle, which
// plans follow. The vehicle refuses the requests for what plans do not use
// (standard modes, component information), so that its bring-up waits for
// no message that never comes; parameters, when given, replace its small
// parameter table. False when it did not come up.
bool connect(ConnectedSimulatedVehicle& connection, MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4,
             uint64_t capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2,
             uint16_t protocolMaxVersion = BringUpTestSetUp::mavlink2Version,
             const QList<SimulatedParameter>& parameters = {});

} // namespace PlanTestVehicle
