#pragma once

#include "PlanManager.h"
#include "TavTestWaits.h"

#include <QList>
#include <QtGlobal>

#include <cstdint>
#include <functional>

class SimulatedVehicle;

// How the tests over the mission protocol time its steps. None races a
// shortened time-out against the simulated vehicle: on a busy machine an
// answer on loopback can come late and be taken for a lost one.
namespace PlanStepTimeouts {

// The upper bound on a whole transfer that a test waits for; only a hung
// transfer meets it.
constexpr int transferWaitMsecs = TavTestWaits::arrivalMs;

// So long that only a hung transfer meets them: a transfer whose answers
// all come never waits one out.
PlanManager::Timing held();

// Ends the step waits that the vehicle leaves unanswered, as their
// time-outs would: the first once the vehicle has received firstCopies
// copies of msgid, each further one once it has received one copy more.
// False when a copy or the wait does not come.
bool expireWaits(PlanManager* manager, const SimulatedVehicle& vehicle, uint32_t msgid, int firstCopies,
                 int waits = 1);

// Ends the waits of a read of the plan type that the vehicle stopped
// answering at the item (SimulatedMissionHandler::setDownloadStopsAt), as
// their time-outs would, until the read gives up. Requests count from the
// vehicle's last clearReceivedMessages. False when a request or a wait does
// not come, or the read goes on.
bool expireStoppedRead(PlanManager* manager, const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type, int item);

// The items of the plan type that reached the vehicle, each once, in the
// order they first came: a vehicle asks again for an item whose answer is
// late, and the copies after the first change nothing.
QList<mavlink_mission_item_int_t> arrivedItems(const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type);

// The count of the last write of the plan type that reached the vehicle;
// -1 when none did.
int writeCount(const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type);

// Ends a write's wait for its next request once that many of its items
// reached the vehicle, however often each was sent. False when they or the
// wait do not come.
bool expireOnceArrived(PlanManager* manager, const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type, int items);

// The same once every item of the write's count reached the vehicle.
bool expireOnceAllArrived(PlanManager* manager, const SimulatedVehicle& vehicle, MAV_MISSION_TYPE type);

// Loses packets of the mission protocol each way with the probability,
// drawn from the seeds on its messages alone: the same packets of a
// transfer are lost on every run, whatever else the link carries meanwhile.
// The vehicle's own pause before it requests an item again is held, as
// recoverLosses ends it.
void loseMissionPackets(SimulatedVehicle& vehicle, double probability, quint32 sendSeed, quint32 receiveSeed);

// Until the manager's transaction ends, ends the wait that each lost packet
// leaves, as the time-out of the side that recovers it would, once the
// packet is lost: the protocol has one message in flight at a time, so a
// loss stalls the transfer until then. False when the transfer neither ends
// nor loses a packet, or no wait follows a loss.
bool recoverLosses(PlanManager* manager, const SimulatedVehicle& vehicle);

// The same for a chain of transfers through the managers, which runs while
// running() holds: each loss leaves the wait of whichever transfer it stalls.
bool recoverChainLosses(const std::function<bool()>& running, const QList<PlanManager*>& managers,
                        const SimulatedVehicle& vehicle);

} // namespace PlanStepTimeouts
