#include "PlanStepTimeouts.h"

#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"

#include <QSet>
#include <QTest>

namespace {

constexpr int heldStepMsecs = 600000;
constexpr int patientAckMsecs = 5000;
constexpr int patientItemMsecs = 1000;
// Ends only a hung test.
constexpr int copyWaitMsecs = 30000;

// Every message of the protocol whose loss stalls a transfer; the ground
// station's closing acknowledgement of a read is not among them, as nobody
// waits for it.
const QSet<uint32_t> vehicleSentMessages{MAVLINK_MSG_ID_MISSION_COUNT, MAVLINK_MSG_ID_MISSION_ITEM_INT,
                                         MAVLINK_MSG_ID_MISSION_ITEM, MAVLINK_MSG_ID_MISSION_REQUEST_INT,
                                         MAVLINK_MSG_ID_MISSION_REQUEST, MAVLINK_MSG_ID_MISSION_ACK};
const QSet<uint32_t> vehicleReceivedMessages{MAVLINK_MSG_ID_MISSION_REQUEST_LIST, MAVLINK_MSG_ID_MISSION_REQUEST_INT,
                                             MAVLINK_MSG_ID_MISSION_REQUEST,      MAVLINK_MSG_ID_MISSION_COUNT,
                                             MAVLINK_MSG_ID_MISSION_ITEM_INT,     MAVLINK_MSG_ID_MISSION_ITEM,
                                             MAVLINK_MSG_ID_MISSION_CLEAR_ALL};

} // namespace

namespace PlanStepTimeouts {

PlanManager::Timing held()
{
    PlanManager::Timing timing;
    timing.ackTimeoutMsecs = heldStepMsecs;
    timing.itemTimeoutMsecs = heldStepMsecs;
    return timing;
}

PlanManager::Timing patient()
{
    PlanManager::Timing timing;
    timing.ackTimeoutMsecs = patientAckMsecs;
    timing.itemTimeoutMsecs = patientItemMsecs;
    return timing;
}

bool expireWaits(PlanManager* manager, const SimulatedVehicle& vehicle, uint32_t msgid, int firstCopies, int waits)
{
    for (int copies = firstCopies; copies < firstCopies + waits; ++copies) {
        const bool waiting = QTest::qWaitFor(
            [&] { return vehicle.receivedMessages(msgid).count() >= copies && manager->stepTimeoutPending(); },
            copyWaitMsecs);
        if (!waiting) {
            qWarning() << "no step wait after copy" << copies << "of message" << msgid;
            return false;
        }
        manager->expireStepTimeout();
    }
    return true;
}

void loseMissionPackets(SimulatedVehicle& vehicle, double probability, quint32 sendSeed, quint32 receiveSeed)
{
    vehicle.setSendLoss(SimulatedPacketLoss::random(probability, sendSeed), vehicleSentMessages);
    vehicle.setReceiveLoss(SimulatedPacketLoss::random(probability, receiveSeed), vehicleReceivedMessages);
    vehicle.missionHandler()->setRetryInterval(heldStepMsecs);
}

bool recoverLosses(PlanManager* manager, const SimulatedVehicle& vehicle)
{
    SimulatedMissionHandler* missions = vehicle.missionHandler();
    int recovered = vehicle.packetsLost();
    while (manager->inProgress()) {
        if (!QTest::qWaitFor([&] { return !manager->inProgress() || vehicle.packetsLost() > recovered; },
                             copyWaitMsecs)) {
            qWarning() << "the transfer neither ended nor lost a packet";
            return false;
        }
        if (!manager->inProgress()) {
            break;
        }
        // A loss while this one is recovered is recovered in turn.
        recovered = vehicle.packetsLost();
        // An upload is recovered by the vehicle asking again; everything
        // else by the ground station.
        if (missions->uploadWaiting()) {
            missions->expireUploadWait();
            continue;
        }
        if (!QTest::qWaitFor([manager] { return manager->stepTimeoutPending(); }, copyWaitMsecs)) {
            qWarning() << "no step wait after a lost packet";
            return false;
        }
        manager->expireStepTimeout();
    }
    return true;
}

} // namespace PlanStepTimeouts
