#include "BringUpTestSetUp.h"

#include "ConnectedSimulatedVehicle.h"
#include "SimulatedPX4Parameters.h"
#include "SimulatedVehicle.h"
#include "Vehicle.h"

#include <QSignalSpy>

namespace {

// Only ends a hung bring-up: where a test's vehicle answers no request, each
// request waits out the whole command time-out.
constexpr int initialConnectTimeoutMs = 60000;

} // namespace

namespace BringUpTestSetUp {

void prepare(SimulatedVehicle& simulated)
{
    QList<SimulatedParameter> parameters = SimulatedPX4Parameters::setUpQuadrotor();
    parameters.append({QStringLiteral("MPC_XY_VEL_MAX"), MAV_PARAM_TYPE_REAL32, 12.0});
    simulated.setParameters(parameters);
}

void answerIdentity(SimulatedVehicle& simulated, uint64_t capabilities, uint16_t protocolMaxVersion)
{
    mavlink_autopilot_version_t version{};
    version.capabilities = capabilities;
    simulated.setAutopilotVersion(version);
    simulated.setProtocolMaxVersion(protocolMaxVersion);
}

bool waitForInitialConnect(Vehicle* vehicle)
{
    QSignalSpy completeSpy(vehicle, &Vehicle::initialConnectComplete);
    return vehicle->isInitialConnectComplete() || completeSpy.wait(initialConnectTimeoutMs);
}

bool connectAfterInitialConnect(ConnectedSimulatedVehicle& connection, MAV_AUTOPILOT autopilot,
                                uint64_t capabilities, uint16_t protocolMaxVersion)
{
    // Identity and protocol version are answered, so that the sequence
    // waits for no time-out; identity is withheld afterwards, as the command
    // tests ask for it expecting none.
    connection.setSimulatedSetUp([capabilities, protocolMaxVersion](SimulatedVehicle& simulated) {
        prepare(simulated);
        answerIdentity(simulated, capabilities, protocolMaxVersion);
    });
    if (!connection.connect(autopilot) || !waitForInitialConnect(connection.vehicle())) {
        return false;
    }
    connection.simulated()->clearAutopilotVersion();
    connection.simulated()->clearReceivedMessages();
    return true;
}

} // namespace BringUpTestSetUp
