#pragma once

#include "MAVLinkLib.h"

#include <functional>

class ConnectedSimulatedVehicle;
class SimulatedVehicle;
class Vehicle;

// Shared by the bring-up tests: a simulated vehicle that the whole
// initial-connect sequence completes against, and the wait for its end.
namespace BringUpTestSetUp {

constexpr uint16_t mavlink2Version = 200;

// Gives the simulated vehicle the small parameter table of a set-up PX4
// quadrotor, so that the parameter step ends with a download rather than
// with its retries, and no setup notice comes in the middle of a test.
void prepare(SimulatedVehicle& simulated);

// Answers the requests for identity and protocol version with these, so
// that the initial-connect sequence waits out no time-out for them. A test
// that reads what the user is told names a firmware version the plugin
// supports: it warns of an older one.
void answerIdentity(SimulatedVehicle& simulated, uint64_t capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2,
                    uint16_t protocolMaxVersion = mavlink2Version, uint32_t flightSwVersion = 0);

// Refuses the requests for standard modes and component information, as an
// autopilot without them does, so that the sequence waits for none of these
// messages: a vehicle that accepts a request and then stays silent holds the
// sequence for the whole message wait of each.
void refuseOptionalMessages(SimulatedVehicle& simulated);

// Answers the request for the general component metadata with no location,
// as a vehicle without metadata files would: the initial-connect sequence
// goes on at once rather than waiting out that request and the older one
// after it.
void answerNoComponentMetadata(SimulatedVehicle& simulated);

// True once the vehicle's initial-connect sequence has completed.
bool waitForInitialConnect(Vehicle* vehicle);

// Connects to a prepared simulated vehicle, waits for the end of the
// initial-connect sequence and then forgets what the simulated vehicle has
// received, so that a test sees its own traffic only. The vehicle announces
// the capabilities and its highest MAVLink version, and refuses the optional
// messages (refuseOptionalMessages). False when the vehicle did not come up
// or its sequence did not end. furtherSetUp runs on the simulated vehicle
// after this set-up, before it starts.
bool connectAfterInitialConnect(ConnectedSimulatedVehicle& connection, MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4,
                                uint64_t capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2,
                                uint16_t protocolMaxVersion = mavlink2Version,
                                const std::function<void(SimulatedVehicle&)>& furtherSetUp = {});

} // namespace BringUpTestSetUp
