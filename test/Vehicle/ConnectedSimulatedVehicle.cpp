#include "ConnectedSimulatedVehicle.h"

#include "CommTestHelpers.h"
#include "FTPManager.h"
#include "MultiVehicleManager.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An upper bound on waiting for a link, a peer or a vehicle to reach a
// state: it only ends a hung test, as a busy machine under the sanitizers
// can take many seconds over what takes milliseconds on a quiet one.
constexpr int connectStateWaitMs = 60000;

} // namespace

bool ConnectedSimulatedVehicle::connect(MAV_AUTOPILOT autopilot, MAV_TYPE vehicleType)
{
    _simulated = std::make_unique<SimulatedVehicle>();
    _simulated->setAutopilot(autopilot);
    _simulated->setVehicleType(vehicleType);
    _simulated->setIds(_systemId, MAV_COMP_ID_AUTOPILOT1);
    if (_simulatedSetUp) {
        _simulatedSetUp(*_simulated);
    }
    const bool tcp = _transport == Transport::Tcp;
    if (!(tcp ? _simulated->startTcpServer() : _simulated->startUdp())) {
        return false;
    }
    MultiVehicleManager* manager = VehicleTestHelpers::multiVehicleManager();
    manager->setGcsHeartbeatEnabled(true);
    // The vehicle's bring-up sends its first commands while it is made.
    manager->setVehicleAckTimeoutMsecs(_ackTimeoutMsecs);
    QSignalSpy addedSpy(manager, &MultiVehicleManager::vehicleAdded);
    const QString linkName = QStringLiteral("simulated");
    _link = tcp ? CommTestHelpers::openTcpLink(linkName, _simulated->port())
                : CommTestHelpers::openUdpLink(linkName, {_simulated->port()});
    if (!_link) {
        manager->setVehicleAckTimeoutMsecs(std::nullopt);
        return false;
    }
    // Heard now rather than at the next beat, the simulated vehicle greets
    // us at once: the vehicle comes up without a second's pause.
    manager->_sendGCSHeartbeat();
    const bool added = addedSpy.wait(connectStateWaitMs);
    manager->setVehicleAckTimeoutMsecs(std::nullopt);
    if (!added) {
        return false;
    }
    _vehicle = addedSpy.first().first().value<Vehicle*>();
    _vehicle->setCommandTiming(_timing(_ackTimeoutMsecs, Vehicle::CommandTiming().highLatencyAckTimeoutMsecs));
    // The simulated vehicle beats on the test's own event loop: on a busy
    // machine that loop can stall for longer than the 3.5 s of silence
    // after which a vehicle counts as lost, and the test would then meet
    // refusals meant for a vehicle out of reach. Tests of the loss itself
    // give the link manager a clock of their own.
    _vehicle->vehicleLinkManager()->setCommLostTimeoutMs(TavTestWaits::arrivalMs);
    holdFtpReplyTimeout();
    return true;
}

void ConnectedSimulatedVehicle::holdFtpReplyTimeout()
{
    FTPManager::Timing timing;
    timing.replyTimeoutMsecs = heldFtpReplyTimeoutMsecs;
    _vehicle->ftpManager()->setTiming(timing);
}

void ConnectedSimulatedVehicle::shortenAckTimeouts()
{
    _vehicle->setCommandTiming(_timing(quietAckTimeoutMsecs, quietHighLatencyAckTimeoutMsecs));
}

bool ConnectedSimulatedVehicle::drainSentMessages(int timeoutMs)
{
    bool fenceArrived = false;
    const QMetaObject::Connection connection =
        QObject::connect(_vehicle.data(), &Vehicle::mavlinkMessageReceived, [&](const mavlink_message_t& message) {
            fenceArrived = fenceArrived || message.msgid == MAVLINK_MSG_ID_NAMED_VALUE_INT;
        });
    const mavlink_named_value_int_t fence{};
    _simulated->sendMessage(MAVLINK_MSG_ID_NAMED_VALUE_INT, fence);
    const bool drained = QTest::qWaitFor([&] { return fenceArrived; }, timeoutMs);
    QObject::disconnect(connection);
    return drained;
}

Vehicle::CommandTiming ConnectedSimulatedVehicle::_timing(int ackTimeout, int highLatencyAckTimeout)
{
    Vehicle::CommandTiming timing;
    timing.ackTimeoutMsecs = ackTimeout;
    timing.highLatencyAckTimeoutMsecs = highLatencyAckTimeout;
    timing.checkIntervalMsecs = checkIntervalMsecs;
    timing.messageWaitMsecs = messageWaitMsecs;
    timing.messageIntervalRepeatMsecs = messageIntervalRepeatMsecs;
    return timing;
}

void ConnectedSimulatedVehicle::_deliver(uint8_t componentId, uint32_t msgid, const void* payload)
{
    VehicleTestHelpers::deliver(_link.get(),
                                VehicleTestHelpers::packetOf(msgid, payload, _systemId, componentId, 0));
}
