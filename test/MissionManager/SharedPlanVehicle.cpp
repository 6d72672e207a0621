/*
 * Keeps one simulated vehicle up across test cases and hands it out as if new. A connect either
 * closes everything and brings up a vehicle, or, when the settings match and no manager is
 * transferring, resets the one it has. The reset runs from the simulated side to the managers: the
 * stored plans are emptied first, then the managers read those lists over the link. The settings
 * of the last successful bring-up are remembered, as the next connect is compared with them.
 */
#include "SharedPlanVehicle.h"

#include "GeoFenceManager.h"
#include "MissionManager.h"
#include "PlanStepTimeouts.h"
#include "PlanTestVehicle.h"
#include "RallyPointManager.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Only ends a hung test.
constexpr int readWaitMsecs = TavTestWaits::arrivalMs;
constexpr MAV_MISSION_TYPE planTypes[] = {MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY};

} // namespace

bool SharedPlanVehicle::connect(MAV_AUTOPILOT autopilot, Reuse reuse, uint64_t capabilities,
                                uint16_t protocolMaxVersion)
{
    if (reuse == Reuse::Never || !_reusableFor(autopilot, capabilities, protocolMaxVersion)) {
        if (!close() || !PlanTestVehicle::connect(_connection, autopilot, capabilities, protocolMaxVersion)) {
            return false;
        }
        _autopilot = autopilot;
        _capabilities = capabilities;
        _protocolMaxVersion = protocolMaxVersion;
        _reusable = reuse == Reuse::IfIdle;
        for (MAV_MISSION_TYPE type : planTypes) {
            // Set once at bring-up: the managers live as long as the vehicle, so a reused one
            // still has the held time-outs.
            manager(type)->setTiming(PlanStepTimeouts::held());
        }
        return true;
    }
    // The order matters: the managers would read the previous case's items back if the simulated
    // vehicle still held them.
    if (!_resetSimulatedPlans(autopilot) || !_emptyManagers()) {
        return false;
    }
    // Last, so that the messages of the reads just made do not count as the new case's.
    _connection.simulated()->clearReceivedMessages();
    return true;
}

bool SharedPlanVehicle::close()
{
    _connection = ConnectedSimulatedVehicle();
    return VehicleTestHelpers::closeEverything();
}

PlanManager* SharedPlanVehicle::manager(MAV_MISSION_TYPE type) const
{
    Vehicle* vehicle = _connection.vehicle();
    switch (type) {
    case MAV_MISSION_TYPE_FENCE:
        return vehicle->geoFenceManager();
    case MAV_MISSION_TYPE_RALLY:
        return vehicle->rallyPointManager();
    default:
        return vehicle->missionManager();
    }
}

bool SharedPlanVehicle::_reusableFor(MAV_AUTOPILOT autopilot, uint64_t capabilities,
                                     uint16_t protocolMaxVersion) const
{
    if (!_reusable || !_connection.vehicle() || autopilot != _autopilot || capabilities != _capabilities ||
        protocolMaxVersion != _protocolMaxVersion) {
        return false;
    }
    for (MAV_MISSION_TYPE type : planTypes) {
        // One busy manager is enough for a new vehicle, since its transfer would run into the
        // reset.
        if (manager(type)->inProgress()) {
            return false;
        }
    }
    return true;
}

bool SharedPlanVehicle::_resetSimulatedPlans(MAV_AUTOPILOT autopilot)
{
    SimulatedVehicle* simulated = _connection.simulated();
    simulated->setSendLoss(SimulatedPacketLoss::none());
    simulated->setReceiveLoss(SimulatedPacketLoss::none());
    SimulatedMissionHandler* missions = simulated->missionHandler();
    // An upload whose requests the case before lost is given up, as the
    // vehicle gives it up after its retries, rather than met by this case's
    // transfers: the requests it sends meanwhile reach the ground station
    // before the answers to this case's first read. ArduPilot's answer to
    // it, a cancellation, is awaited: it would end that read.
    const bool cancelled = missions->uploadWaiting() && _autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA;
    bool cancellationArrived = false;
    QObject cancellationContext;
    // Connected before the upload is expired, so that an early answer is not missed. The context
    // object ends the connection when this function returns, before the captured flag goes out of
    // scope.
    QObject::connect(_connection.vehicle(), &Vehicle::mavlinkMessageReceived, &cancellationContext,
                     [&cancellationArrived](const mavlink_message_t& message) {
                         cancellationArrived = cancellationArrived || message.msgid == MAVLINK_MSG_ID_MISSION_ACK;
                     });
    // One expiry may lead to another retry rather than the end, hence the loop until no upload
    // waits.
    while (missions->uploadWaiting()) {
        missions->expireUploadWait();
    }
    if (cancelled && !QTest::qWaitFor([&cancellationArrived] { return cancellationArrived; }, readWaitMsecs)) {
        return false;
    }
    missions->clearFaults();
    missions->setLegacyRequests(false);
    missions->setMissionCurrentSeqOnly(false);
    missions->setReportsAroundUploadEnd(false);
    missions->setRetryInterval(SimulatedMissionHandler::defaultRetryIntervalMs);
    for (MAV_MISSION_TYPE type : planTypes) {
        missions->setItems(type, {});
    }
    // ArduPilot's home comes back as its mission item 0.
    missions->setAutopilot(autopilot);
    return true;
}

bool SharedPlanVehicle::_emptyManagers()
{
    for (MAV_MISSION_TYPE type : planTypes) {
        PlanManager* planManager = manager(type);
        // A new vehicle has read its mission; ArduPilot's holds its home.
        if (type != MAV_MISSION_TYPE_MISSION && planManager->itemList().isEmpty()) {
            continue;
        }
        QSignalSpy readSpy(planManager, &PlanManager::newMissionItemsAvailable);
        planManager->loadFromVehicle();
        // The signal may have come inside loadFromVehicle, and wait sees later ones only, so the
        // count is looked at first.
        if (!readSpy.count() && !readSpy.wait(readWaitMsecs)) {
            return false;
        }
    }
    return true;
}
