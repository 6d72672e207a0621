#include "PlanStepTimeouts.h"

#include "SimulatedVehicle.h"

#include <QTest>

namespace {

constexpr int heldStepMsecs = 600000;
constexpr int patientAckMsecs = 5000;
constexpr int patientItemMsecs = 1000;
// Ends only a hung test.
constexpr int copyWaitMsecs = 30000;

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

} // namespace PlanStepTimeouts
