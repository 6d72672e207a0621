#pragma once

#include "LinkInterface.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "Vehicle.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

// A simulated autopilot on UDP (or TCP), the ground station's link to it
// and the vehicle its heartbeat made. The command queue waits as long for an
// answer as it does in flight: on a busy machine an answer on loopback can be
// a second or more late, and a shorter wait gives up on it while it is on its
// way. Only the pauses that no answer ends are shortened.
class ConnectedSimulatedVehicle
{
public:
    enum class Transport { Udp, Tcp };

    static constexpr uint8_t systemId = 42;
    static constexpr int ackTimeoutMsecs = 3000;
    static constexpr int messageWaitMsecs = 1000;
    static constexpr int checkIntervalMsecs = 50;
    static constexpr int messageIntervalRepeatMsecs = 100;
    // The simulated vehicle answers every FTP request it serves, so only a
    // hung download meets the reply time-out; tests of the time-out expire
    // each wait themselves, and a lossy link restores the vehicle's own.
    static constexpr int heldFtpReplyTimeoutMsecs = 600000;
    // For a test whose simulated vehicle is told to leave the commands
    // under test unanswered: no answer is on its way to race the time-out,
    // so the give-up comes soon.
    static constexpr int quietAckTimeoutMsecs = 300;
    static constexpr int quietHighLatencyAckTimeoutMsecs = 1500;
    void shortenAckTimeouts();
    // Called before connect(), for a test that counts the commands the
    // vehicle got or expects each command's own answer: every answer comes,
    // so none is outrun by a resend or a give-up however late it is.
    void holdAckTimeouts() { _ackTimeoutMsecs = heldAckTimeoutMsecs; }
    static constexpr int heldAckTimeoutMsecs = TavTestWaits::arrivalMs;
    // Sets the held FTP reply time-out again, as connect() does.
    void holdFtpReplyTimeout();

    // Runs on the simulated vehicle before it starts, for what must hold
    // from the vehicle's first request on.
    void setSimulatedSetUp(std::function<void(SimulatedVehicle&)> setUp) { _simulatedSetUp = std::move(setUp); }
    void setTransport(Transport transport) { _transport = transport; }
    // Another system than systemId, for a second vehicle beside the first.
    void setSystemId(uint8_t id) { _systemId = id; }
    // False when the vehicle did not come up.
    bool connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, MAV_TYPE vehicleType = MAV_TYPE_QUADROTOR);

    SimulatedVehicle* simulated() const { return _simulated.get(); }
    LinkInterface* link() const { return _link.get(); }
    Vehicle* vehicle() const { return _vehicle.data(); }

    // Waits until the vehicle has handled every message the simulated
    // vehicle sent before the call: one sent after them is through. False
    // when it did not come within timeoutMs.
    bool drainSentMessages(int timeoutMs);

    // Sends a message record from another component of the simulated
    // system, through the ground station's parser.
    template<typename Payload>
    void deliverFrom(uint8_t componentId, uint32_t msgid, const Payload& payload)
    {
        _deliver(componentId, msgid, &payload);
    }

private:
    static Vehicle::CommandTiming _timing(int ackTimeout, int highLatencyAckTimeout);
    void _deliver(uint8_t componentId, uint32_t msgid, const void* payload);

    std::function<void(SimulatedVehicle&)> _simulatedSetUp;
    Transport _transport = Transport::Udp;
    uint8_t _systemId = systemId;
    int _ackTimeoutMsecs = ackTimeoutMsecs;
    std::unique_ptr<SimulatedVehicle> _simulated;
    SharedLinkInterfacePtr _link;
    QPointer<Vehicle> _vehicle;
};
