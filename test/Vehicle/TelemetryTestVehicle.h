#pragma once

#include "ConnectedSimulatedVehicle.h"
#include "LinkInterface.h"
#include "MAVLinkLib.h"
#include "SimulatedParameter.h"
#include "VehicleTestHelpers.h"

#include <QList>
#include <QUdpSocket>

#include <memory>

class Vehicle;

// A live vehicle made from a heartbeat on a real UDP link whose far end is
// a plain socket, fed with crafted messages through the protocol handler.
// Each message is dispatched before send returns.
class TelemetryTestVehicle
{
public:
    static constexpr uint8_t systemId = 1;
    static constexpr uint8_t autopilotComponentId = MAV_COMP_ID_AUTOPILOT1;

    // False when the link or the vehicle did not come up.
    bool open(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, MAV_TYPE type = MAV_TYPE_QUADROTOR);
    // False when links or vehicles stay behind.
    bool close();

    Vehicle* vehicle() const { return _vehicle; }
    LinkInterface* link() const { return _link.get(); }
    // What the ground station sends to the vehicle arrives here.
    QUdpSocket& peer() { return *_peer; }

    // Another vehicle on the same link, of the given system id.
    Vehicle* addVehicle(uint8_t systemId, MAV_AUTOPILOT autopilot, MAV_TYPE type);

    template<typename Payload>
    void send(uint32_t msgid, const Payload& payload, uint8_t systemId = TelemetryTestVehicle::systemId,
              uint8_t componentId = autopilotComponentId)
    {
        VehicleTestHelpers::deliver(_link.get(), msgid, payload, systemId, componentId, _sequence++);
    }

    // A parameter as the vehicle reports it unasked, as a 32-bit float.
    void sendParameter(const char* name, float value, uint8_t systemId = TelemetryTestVehicle::systemId);

    // PX4's manual mode: main mode 1 in the third byte.
    static constexpr uint32_t px4ManualMode = 1u << 16;

    // A heartbeat of the autopilot with the armed bit set or clear.
    void sendHeartbeat(bool armed, uint32_t customMode = px4ManualMode);

private:
    MAV_AUTOPILOT _autopilot = MAV_AUTOPILOT_PX4;
    MAV_TYPE _type = MAV_TYPE_QUADROTOR;
    Vehicle* _vehicle = nullptr;
    SharedLinkInterfacePtr _link;
    std::unique_ptr<QUdpSocket> _peer;
    // The creating heartbeat had sequence 0, so none is counted lost.
    uint8_t _sequence = 1;
};

// A simulated vehicle of the autopilot and type with the parameters, whose
// parameters the ground station has downloaded. The simulated vehicle sends
// no heartbeats afterwards, so a test's own heartbeats decide. False when
// the vehicle or its parameters did not come.
bool connectWithParameters(ConnectedSimulatedVehicle& connection, MAV_AUTOPILOT autopilot, MAV_TYPE type,
                           const QList<SimulatedParameter>& parameters);
