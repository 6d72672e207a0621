#pragma once

#include "MAVLinkLib.h"

#include <QString>

class Vehicle;

// Waits on the vehicle's command queue rather than on Vehicle::mavCommandResult.
// A result names only component and command: the refusal of a twin (the
// vehicle refuses a command while one of the same id to the same component
// waits for its answer) or the answer to someone else's request, such as a
// manager's own REQUEST_MESSAGE, looks the same as the answer to the
// test's request.
namespace PendingCommands {

// Until the vehicle holds no command of this id for the component: whatever
// the test sent of it is answered or given up, and the next of its kind goes
// out rather than being refused. Call it once the command reached the peer
// (or the queue), or it may hold none yet. False, with a warning naming what
// is still pending, after the shared bound or when the vehicle is gone.
bool waitUntilSettled(const Vehicle* vehicle, int componentId, MAV_CMD command);

// The commands to the component still waiting for their answer, for a
// failure message.
QString describe(const Vehicle* vehicle, int componentId);

} // namespace PendingCommands
