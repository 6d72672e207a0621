#pragma once

#include "LinkInterface.h"
#include "SimulatedVehicle.h"
#include "Vehicle.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

// A simulated autopilot on UDP (or TCP), the ground station's link to it
// and the vehicle its heartbeat made, with the command queue's time-outs
// shortened.
class ConnectedSimulatedVehicle
{
public:
    enum class Transport { Udp, Tcp };

    static constexpr uint8_t systemId = 42;
    static constexpr int ackTimeoutMsecs = 300;
    static constexpr int highLatencyAckTimeoutMsecs = 1500;
    static constexpr int checkIntervalMsecs = 50;
    static constexpr int messageWaitMsecs = 300;
    static constexpr int messageIntervalRepeatMsecs = 100;

    // Runs on the simulated vehicle before it starts, for what must hold
    // from the vehicle's first request on.
    void setSimulatedSetUp(std::function<void(SimulatedVehicle&)> setUp) { _simulatedSetUp = std::move(setUp); }
    void setTransport(Transport transport) { _transport = transport; }
    // False when the vehicle did not come up.
    bool connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, MAV_TYPE vehicleType = MAV_TYPE_QUADROTOR);

    SimulatedVehicle* simulated() const { return _simulated.get(); }
    LinkInterface* link() const { return _link.get(); }
    Vehicle* vehicle() const { return _vehicle.data(); }

    // Sends a message record from another component of the simulated
    // system, through the ground station's parser.
    template<typename Payload>
    void deliverFrom(uint8_t componentId, uint32_t msgid, const Payload& payload)
    {
        _deliver(componentId, msgid, &payload);
    }

private:
    void _deliver(uint8_t componentId, uint32_t msgid, const void* payload);

    std::function<void(SimulatedVehicle&)> _simulatedSetUp;
    Transport _transport = Transport::Udp;
    std::unique_ptr<SimulatedVehicle> _simulated;
    SharedLinkInterfacePtr _link;
    QPointer<Vehicle> _vehicle;
};
