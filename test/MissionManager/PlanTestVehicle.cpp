#include "PlanTestVehicle.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "MultiVehicleManager.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QTest>

namespace {

// Only ends a hung test: the manager makes a new vehicle active a moment
// after it appears, which a quick bring-up can beat.
constexpr int activeWaitMsecs = TavTestWaits::arrivalMs;

} // namespace

namespace PlanTestVehicle {

bool connect(ConnectedSimulatedVehicle& connection, MAV_AUTOPILOT autopilot, uint64_t capabilities,
             uint16_t protocolMaxVersion, const QList<SimulatedParameter>& parameters)
{
    const auto setUp = [parameters](SimulatedVehicle& simulated) {
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        if (!parameters.isEmpty()) {
            simulated.setParameters(parameters);
        }
    };
    if (!BringUpTestSetUp::connectAfterInitialConnect(connection, autopilot, capabilities, protocolMaxVersion,
                                                      setUp)) {
        return false;
    }
    MultiVehicleManager* manager = VehicleTestHelpers::multiVehicleManager();
    return QTest::qWaitFor([&] { return connection.vehicle() && manager->activeVehicle() == connection.vehicle(); }, activeWaitMsecs);
}

} // namespace PlanTestVehicle
