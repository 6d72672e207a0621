#pragma once

#include "SimulatedMessageHandler.h"

class SimulatedCommandHandler;
class SimulatedMavlinkEndpoint;
class SimulatedTelemetry;

// Acts on the mode and arming requests the vehicle accepts (DO_SET_MODE,
// SET_MODE, COMPONENT_ARM_DISARM) and announces the new state with a
// heartbeat at once, as an autopilot does, so that the ground station can
// watch its request take effect.
class SimulatedFlightControl : public SimulatedMessageHandler
{
public:
    SimulatedFlightControl(SimulatedMavlinkEndpoint& endpoint, const SimulatedCommandHandler& commands,
                           SimulatedTelemetry& telemetry);

    // Off: requests are acknowledged but change nothing.
    void setEnabled(bool enabled) { _enabled = enabled; }

    void handleMessage(const mavlink_message_t& message) override;

private:
    void _command(uint16_t command, float param1, float param2);

    SimulatedMavlinkEndpoint& _endpoint;
    const SimulatedCommandHandler& _commands;
    SimulatedTelemetry& _telemetry;
    bool _enabled = true;
};
