/*
 * Brings up a simulated PX4 vehicle for the setup tests and takes it down again. connect() first
 * hands the connection a set-up function that fills in parameters, heartbeat state, an optional
 * bridge and the version reply, then connects and returns once the parameters are ready. With an
 * empty parameter list it ends the station's waits itself, as no list will come. component() and
 * the accessors are for use between a successful connect() and close().
 */
#include "PX4SetupVehicle.h"

#include "AutoPilotPlugin.h"
#include "BringUpTestSetUp.h"
#include "ParameterManager.h"
#include "SimulatedComponent.h"
#include "SimulatedVehicle.h"
#include "VehicleComponent.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An upper bound that only ends a hung test.
constexpr int parameterWaitMs = 60000;

uint32_t swVersion(const PX4SetupVehicle::Version& version)
{
    return (uint32_t(version.major) << 24) | (uint32_t(version.minor) << 16) | (uint32_t(version.patch) << 8) |
           FIRMWARE_VERSION_TYPE_OFFICIAL;
}

// No list is on its way from a vehicle without parameters: each wait for it,
// the first request's and every retry's, ends as soon as it starts.
bool expireListWaits(ParameterManager* manager)
{
    // The bound is inclusive because the first request comes on top of the retries: with 3 retries
    // there would be 4 waits to end.
    for (int wait = 0; wait <= ParameterManager::maxInitialRequestListRetry && !manager->parametersReady(); ++wait) {
        if (!QTest::qWaitFor([manager] { return manager->parametersReady() || manager->initialListTimeoutPending(); },
                             parameterWaitMs)) {
            return false;
        }
        manager->expireInitialListTimeout();
    }
    return manager->parametersReady();
}

} // namespace

SimulatedParameter PX4SetupVehicle::intParameter(const char* name, double value)
{
    return {QLatin1String(name), MAV_PARAM_TYPE_INT32, value};
}

bool PX4SetupVehicle::connect(MAV_TYPE vehicleType, Version version, const QList<SimulatedParameter>& parameters,
                              Options options)
{
    // The values are captured by copy, so the stored function does not refer to this call's
    // arguments after it returns.
    _connection.setSimulatedSetUp([parameters, version, options](SimulatedVehicle& simulated) {
        simulated.setParameters(parameters);
        SimulatedVehicleState state = simulated.state();
        state.hilEnabled = options.hil;
        simulated.setState(state);
        if (options.withBridge) {
            simulated.addComponent(MAV_COMP_ID_UDP_BRIDGE, MAV_TYPE_ONBOARD_CONTROLLER)
                ->setParameters(ArduPilotSetupVehicle::bridgeParameters());
        }
        mavlink_autopilot_version_t autopilotVersion{};
        autopilotVersion.capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2;
        autopilotVersion.flight_sw_version = swVersion(version);
        simulated.setAutopilotVersion(autopilotVersion);
        simulated.setProtocolMaxVersion(BringUpTestSetUp::mavlink2Version);
        // A vehicle that accepted these requests and then sent nothing would
        // hold the bring-up for the whole message wait of each.
        BringUpTestSetUp::refuseOptionalMessages(simulated);
    });
    if (!_connection.connect(MAV_AUTOPILOT_PX4, vehicleType)) {
        return false;
    }
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    if (parameters.isEmpty()) {
        return expireListWaits(manager);
    }
    // The spy is in place before the state is read, and wait() is reached only if the parameters
    // are not ready yet; waiting for a signal that had already come would run to the time limit.
    QSignalSpy ready(manager, &ParameterManager::parametersReadyChanged);
    return manager->parametersReady() || ready.wait(parameterWaitMs);
}

bool PX4SetupVehicle::close()
{
    // Replacing the connection with an empty one lets go of the simulated vehicle before the
    // remaining links and vehicles are closed.
    _connection = ConnectedSimulatedVehicle();
    return VehicleTestHelpers::closeEverything();
}

VehicleComponent* PX4SetupVehicle::component(const QString& name) const
{
    for (const QVariant& entry : vehicle()->autopilotPlugin()->vehicleComponents()) {
        auto* component = qobject_cast<VehicleComponent*>(entry.value<QObject*>());
        if (component != nullptr && component->name() == name) {
            return component;
        }
    }
    return nullptr;
}
