#pragma once

#include "MAVLinkLib.h"

// One protocol of the simulated vehicle (commands, parameters, and later
// missions or FTP). The vehicle offers every received message to each handler.
class SimulatedMessageHandler
{
public:
    virtual ~SimulatedMessageHandler() = default;

    virtual void handleMessage(const mavlink_message_t& message) = 0;
};
