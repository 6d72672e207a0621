#include "PX4SetupVehicle.h"

#include "ParameterManager.h"
#include "SimulatedComponent.h"
#include "SimulatedVehicle.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>

namespace {

// An upper bound that only ends a hung test.
constexpr int parameterWaitMs = 60000;

uint32_t swVersion(const PX4SetupVehicle::Version& version)
{
    return (uint32_t(version.major) << 24) | (uint32_t(version.minor) << 16) | (uint32_t(version.patch) << 8) |
           FIRMWARE_VERSION_TYPE_OFFICIAL;
}

} // namespace

bool PX4SetupVehicle::connect(MAV_TYPE vehicleType, Version version, const QList<SimulatedParameter>& parameters,
                              Options options)
{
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
    });
    if (!_connection.connect(MAV_AUTOPILOT_PX4, vehicleType)) {
        return false;
    }
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    QSignalSpy ready(manager, &ParameterManager::parametersReadyChanged);
    return manager->parametersReady() || ready.wait(parameterWaitMs);
}

bool PX4SetupVehicle::close()
{
    _connection = ConnectedSimulatedVehicle();
    return VehicleTestHelpers::closeEverything();
}
