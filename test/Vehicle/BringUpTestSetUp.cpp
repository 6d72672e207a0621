#include "BringUpTestSetUp.h"

#include "ConnectedSimulatedVehicle.h"
#include "SimulatedComponentMetadataHandler.h"
#include "SimulatedPX4Parameters.h"
#include "SimulatedVehicle.h"
#include "TavCameraManager.h"
#include "Vehicle.h"

#include <QSignalSpy>

#include <limits>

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

void answerIdentity(SimulatedVehicle& simulated, uint64_t capabilities, uint16_t protocolMaxVersion,
                    uint32_t flightSwVersion)
{
    mavlink_autopilot_version_t version{};
    version.capabilities = capabilities;
    version.flight_sw_version = flightSwVersion;
    simulated.setAutopilotVersion(version);
    simulated.setProtocolMaxVersion(protocolMaxVersion);
}

void refuseOptionalMessages(SimulatedVehicle& simulated)
{
    for (uint32_t msgid : {MAVLINK_MSG_ID_AVAILABLE_MODES, MAVLINK_MSG_ID_COMPONENT_METADATA,
                           MAVLINK_MSG_ID_COMPONENT_INFORMATION}) {
        simulated.setMessageRequestResult(msgid, MAV_RESULT_UNSUPPORTED);
    }
}

void answerNoComponentMetadata(SimulatedVehicle& simulated)
{
    simulated.componentMetadata()->setComponentMetadata(0, QString());
}

bool waitForInitialConnect(Vehicle* vehicle)
{
    QSignalSpy completeSpy(vehicle, &Vehicle::initialConnectComplete);
    return vehicle->isInitialConnectComplete() || completeSpy.wait(initialConnectTimeoutMs);
}

bool connectAfterInitialConnect(ConnectedSimulatedVehicle& connection, MAV_AUTOPILOT autopilot,
                                uint64_t capabilities, uint16_t protocolMaxVersion,
                                const std::function<void(SimulatedVehicle&)>& furtherSetUp)
{
    // Identity and protocol version are answered, so that the sequence
    // waits for no time-out; identity is withheld afterwards, as the command
    // tests ask for it expecting none.
    connection.setSimulatedSetUp([capabilities, protocolMaxVersion, furtherSetUp](SimulatedVehicle& simulated) {
        prepare(simulated);
        answerIdentity(simulated, capabilities, protocolMaxVersion);
        refuseOptionalMessages(simulated);
        if (furtherSetUp) {
            furtherSetUp(simulated);
        }
    });
    if (!connection.connect(autopilot)) {
        return false;
    }
    // The autopilot sends no CAMERA_INFORMATION: asked at its first
    // heartbeat, it is asked no more, so that no retry of the camera manager
    // is sent just before a test's own request and has it refused as a
    // duplicate. Set before the retries could start, however long the
    // sequence takes on a busy machine.
    if (TavCameraManager* cameraManager = connection.vehicle()->cameraManager()) {
        TavCameraManager::Timing cameras = cameraManager->timing();
        cameras.infoRetryMs = std::numeric_limits<int>::max() / 2;
        cameraManager->setTiming(cameras);
    }
    if (!waitForInitialConnect(connection.vehicle())) {
        return false;
    }
    connection.simulated()->clearAutopilotVersion();
    connection.simulated()->clearReceivedMessages();
    return true;
}

} // namespace BringUpTestSetUp
