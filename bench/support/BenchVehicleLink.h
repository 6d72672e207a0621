#pragma once

#include "LinkInterface.h"
#include "MAVLinkLib.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

class TavToolbox;

// What the benchmarks that feed a vehicle through a real link share: the
// link, the messages as an autopilot would send them, and the waits of
// their set-up (never of a measurement).
namespace BenchVehicleLink {

TavToolbox* toolbox();

// Runs the event loop until the condition holds; false once timeoutMs has
// passed.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);

// A connected UDP link on an ephemeral port, with the ground station's own
// heartbeat off so that it stays out of the measurement; nothing when the
// link does not come up within timeoutMs.
SharedLinkInterfacePtr openLink(int timeoutMs);

// One whole message from systemId/componentId with the given sequence
// number; payload holds the message's full-length record.
mavlink_message_t messageOf(uint32_t msgid, const void* payload, uint8_t systemId, uint8_t componentId,
                            uint8_t sequence = 0);

// The message's bytes on the wire.
QByteArray bytesOf(const mavlink_message_t& message);

} // namespace BenchVehicleLink
