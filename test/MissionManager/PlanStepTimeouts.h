#pragma once

#include "PlanManager.h"

#include <cstdint>

class SimulatedVehicle;

// How the tests over the mission protocol time its steps. None races a
// shortened time-out against the simulated vehicle: on a busy machine an
// answer on loopback can come late and be taken for a lost one.
namespace PlanStepTimeouts {

// So long that only a hung transfer meets them: a transfer whose answers
// all come never waits one out.
PlanManager::Timing held();

// For links that lose packets, whose losses only the time-outs find: some
// times as long as a vehicle in flight gets, so that a late answer is not
// taken for a lost one.
PlanManager::Timing patient();

// Ends the step waits that the vehicle leaves unanswered, as their
// time-outs would: the first once the vehicle has received firstCopies
// copies of msgid, each further one once it has received one copy more.
// False when a copy or the wait does not come.
bool expireWaits(PlanManager* manager, const SimulatedVehicle& vehicle, uint32_t msgid, int firstCopies,
                 int waits = 1);

} // namespace PlanStepTimeouts
