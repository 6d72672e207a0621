#include "TelemetryTestVehicle.h"

#include "BringUpTestSetUp.h"
#include "CommTestHelpers.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "SimulatedVehicle.h"
#include "Vehicle.h"

#include <QByteArray>
#include <QTest>

namespace {

// Only ends a hung download: a busy machine under the sanitizers can take
// many seconds over what takes milliseconds on a quiet one.
constexpr int downloadWaitMs = 60000;

} // namespace

bool TelemetryTestVehicle::open(MAV_AUTOPILOT autopilot, MAV_TYPE type)
{
    _autopilot = autopilot;
    _type = type;
    VehicleTestHelpers::multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    if (!_peer->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        return false;
    }
    _link = CommTestHelpers::openUdpLink(QStringLiteral("telemetry link"), {_peer->localPort()});
    if (!_link) {
        return false;
    }
    _sequence = 1;
    _vehicle = VehicleTestHelpers::createVehicle(_link.get(), systemId, autopilot, type);
    return _vehicle != nullptr;
}

bool TelemetryTestVehicle::close()
{
    _vehicle = nullptr;
    _link.reset();
    const bool closed = VehicleTestHelpers::closeEverything();
    _peer.reset();
    return closed;
}

Vehicle* TelemetryTestVehicle::addVehicle(uint8_t otherSystemId, MAV_AUTOPILOT autopilot, MAV_TYPE type)
{
    return VehicleTestHelpers::createVehicle(_link.get(), otherSystemId, autopilot, type);
}

void TelemetryTestVehicle::sendHeartbeat(bool armed, uint32_t customMode)
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = _type;
    heartbeat.autopilot = _autopilot;
    heartbeat.base_mode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED | (armed ? MAV_MODE_FLAG_SAFETY_ARMED : 0);
    heartbeat.custom_mode = customMode;
    heartbeat.system_status = MAV_STATE_ACTIVE;
    heartbeat.mavlink_version = 3;
    send(MAVLINK_MSG_ID_HEARTBEAT, heartbeat);
}

void TelemetryTestVehicle::sendParameter(const char* name, float value, uint8_t systemId)
{
    mavlink_param_value_t parameter{};
    qstrncpy(parameter.param_id, name, sizeof(parameter.param_id));
    parameter.param_value = value;
    parameter.param_type = MAV_PARAM_TYPE_REAL32;
    parameter.param_count = 1;
    parameter.param_index = 0;
    send(MAVLINK_MSG_ID_PARAM_VALUE, parameter, systemId);
}

bool connectWithParameters(ConnectedSimulatedVehicle& connection, MAV_AUTOPILOT autopilot, MAV_TYPE type,
                           const QList<SimulatedParameter>& parameters)
{
    // Identity and metadata answered, so that the initial-connect sequence
    // reaches the parameters without waiting out the time-outs of its
    // requests.
    connection.setSimulatedSetUp([parameters](SimulatedVehicle& simulated) {
        BringUpTestSetUp::answerIdentity(simulated);
        BringUpTestSetUp::answerNoComponentMetadata(simulated);
        simulated.setParameters(parameters);
    });
    if (!connection.connect(autopilot, type)) {
        return false;
    }
    ParameterManager* parameterManager = connection.vehicle()->parameterManager();
    // The initial-connect sequence downloads them. The protocol keeps its
    // own time-outs: shorter ones would only race a busy machine's answers.
    if (!QTest::qWaitFor([parameterManager] { return parameterManager->parametersReady(); }, downloadWaitMs)) {
        return false;
    }
    connection.simulated()->setHeartbeatInterval(0);
    return true;
}
