/*
 * Drives mission, fence and rally transfers in tests without real time-outs passing. The waits on
 * both sides are held at ten minutes, and the helpers end them by hand through expireStepTimeout
 * or expireUploadWait. Before ending a manager's wait they poll two things: what the vehicle has
 * received or lost, and whether the manager has a step wait pending. The counts come from the
 * vehicle's log of received messages, so they take in whatever that log still holds from earlier
 * transfers.
 */
#include "PlanStepTimeouts.h"

#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"

#include <QSet>
#include <QTest>

namespace {

// Ten minutes, shared by both of the manager's step time-outs and by the vehicle's retry interval,
// so that neither side resends by itself while a test decides when a wait ends.
constexpr int heldStepMsecs = 600000;
// Ends only a hung test.
constexpr int copyWaitMsecs = TavTestWaits::arrivalMs;

// Every message of the protocol whose loss stalls a transfer; the ground
// station's closing acknowledgement of a read is not among them, as nobody
// waits for it.
const QSet<uint32_t> vehicleSentMessages{MAVLINK_MSG_ID_MISSION_COUNT, MAVLINK_MSG_ID_MISSION_ITEM_INT,
                                         MAVLINK_MSG_ID_MISSION_ITEM, MAVLINK_MSG_ID_MISSION_REQUEST_INT,
                                         MAVLINK_MSG_ID_MISSION_REQUEST, MAVLINK_MSG_ID_MISSION_ACK};
// Directions are as the vehicle sees them. Counts, items and item requests stand in both sets
// because an upload and a download send them opposite ways.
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

bool expireWaits(PlanManager* manager, const SimulatedVehicle& vehicle, uint32_t msgid, int firstCopies, int waits)
{
    // With firstCopies 2 and waits 3 this ends one wait at two copies, one at three and one at
    // four.
    for (int copies = firstCopies; copies < firstCopies + waits; ++copies) {
        // Both halves are needed: the copy count shows that the resend for this round has arrived,
        // and the pending check that there is a wait to end. Either can come true first.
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

bool expireStoppedRead(PlanManager* manager, const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type, int item)
{
    // Counts afresh from the log at each poll. A negative item stands for a read that got no
    // answer even to its list request, so list requests are counted instead of item requests.
    const auto unanswered = [&] {
        int requests = 0;
        if (item < 0) {
            for (const mavlink_message_t& message : vehicle.receivedMessages(MAVLINK_MSG_ID_MISSION_REQUEST_LIST)) {
                requests += mavlink_msg_mission_request_list_get_mission_type(&message) == type ? 1 : 0;
            }
            return requests;
        }
        for (const mavlink_message_t& message : vehicle.receivedMessages(MAVLINK_MSG_ID_MISSION_REQUEST_INT)) {
            // Requests for items before the stop were answered and must not count, or a wait would
            // be ended while the read still advances.
            requests += mavlink_msg_mission_request_int_get_mission_type(&message) == type &&
                                mavlink_msg_mission_request_int_get_seq(&message) >= item
                            ? 1
                            : 0;
        }
        return requests;
    };
    // The first request and every retry, until the retries run out.
    for (int copies = 1; copies <= PlanManager::maxRetryCount + 2; ++copies) {
        const bool waiting = QTest::qWaitFor(
            [&] { return unanswered() >= copies && manager->stepTimeoutPending(); }, copyWaitMsecs);
        if (!waiting) {
            qWarning() << "no step wait after unanswered request" << copies << "of plan type" << type;
            return false;
        }
        manager->expireStepTimeout();
    }
    // Running out of retries has to end the transaction; a manager still in progress after the
    // last expiry fails the helper.
    return !manager->inProgress();
}

QList<mavlink_mission_item_int_t> arrivedItems(const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type)
{
    QList<mavlink_mission_item_int_t> items;
    QSet<int> arrived;
    for (const mavlink_message_t& message : vehicle.receivedMessages(MAVLINK_MSG_ID_MISSION_ITEM_INT)) {
        mavlink_mission_item_int_t item;
        mavlink_msg_mission_item_int_decode(&message, &item);
        // The type is checked before the number is recorded, since mission, fence and rally items
        // share this message and each list counts from 0: fence item 0 must not hide mission item
        // 0.
        if (item.mission_type == type && !arrived.contains(item.seq)) {
            arrived.insert(item.seq);
            items.append(item);
        }
    }
    return items;
}

int writeCount(const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type)
{
    // Kept apart from 0, which is the count of a write that sends an empty list.
    int count = -1;
    for (const mavlink_message_t& message : vehicle.receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT)) {
        if (mavlink_msg_mission_count_get_mission_type(&message) == type) {
            // Overwritten by each later match, so the latest write wins.
            count = mavlink_msg_mission_count_get_count(&message);
        }
    }
    return count;
}

bool expireOnceArrived(PlanManager* manager, const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type, int items)
{
    const bool waiting = QTest::qWaitFor(
        [&] { return arrivedItems(vehicle, type).count() >= items && manager->stepTimeoutPending(); }, copyWaitMsecs);
    if (!waiting) {
        qWarning() << "no step wait after" << items << "items of plan type" << type;
        return false;
    }
    manager->expireStepTimeout();
    return true;
}

bool expireOnceAllArrived(PlanManager* manager, const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type)
{
    int count = -1;
    // Stores the count for the call below as it polls. A write of no items never satisfies it, so
    // such a write ends in the warning and false.
    const auto counted = [&] {
        count = writeCount(vehicle, type);
        return count > 0;
    };
    if (!QTest::qWaitFor(counted, copyWaitMsecs)) {
        qWarning() << "no count of plan type" << type;
        return false;
    }
    return expireOnceArrived(manager, vehicle, type, count);
}

void loseMissionPackets(SimulatedVehicle& vehicle, double probability, quint32 sendSeed, quint32 receiveSeed)
{
    vehicle.setSendLoss(SimulatedPacketLoss::random(probability, sendSeed), vehicleSentMessages);
    vehicle.setReceiveLoss(SimulatedPacketLoss::random(probability, receiveSeed), vehicleReceivedMessages);
    // Only the vehicle's side is held here; the manager needs the timing from held() as well, or
    // its own time-outs could resend first.
    vehicle.missionHandler()->setRetryInterval(heldStepMsecs);
}

bool recoverLosses(PlanManager* manager, const SimulatedVehicle& vehicle)
{
    return recoverChainLosses([manager] { return manager->inProgress(); }, {manager}, vehicle);
}

bool recoverChainLosses(const std::function<bool()>& running, const QList<PlanManager*>& managers,
                        const SimulatedVehicle& vehicle)
{
    SimulatedMissionHandler* missions = vehicle.missionHandler();
    // Losses from before the call are taken as dealt with, so call this before the transfer has
    // lost its first packet.
    int recovered = vehicle.packetsLost();
    while (running()) {
        if (!QTest::qWaitFor([&] { return !running() || vehicle.packetsLost() > recovered; }, copyWaitMsecs)) {
            qWarning() << "the transfer neither ended nor lost a packet";
            return false;
        }
        // The wait above also ends when the transfer finishes, and then no wait is left to expire.
        if (!running()) {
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
        // Set by the predicate to the first manager in list order with a pending wait, so it is
        // not null once the wait below succeeds.
        PlanManager* waiting = nullptr;
        const auto stepWaitPending = [&] {
            for (PlanManager* manager : managers) {
                if (manager->stepTimeoutPending()) {
                    waiting = manager;
                    return true;
                }
            }
            return false;
        };
        if (!QTest::qWaitFor(stepWaitPending, copyWaitMsecs)) {
            qWarning() << "no step wait after a lost packet";
            return false;
        }
        waiting->expireStepTimeout();
    }
    return true;
}

} // namespace PlanStepTimeouts
