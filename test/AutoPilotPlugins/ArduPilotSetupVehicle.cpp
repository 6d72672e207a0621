/*
 * Brings a simulated ArduPilot vehicle up for a test and takes it down again. connect() merges the
 * caller's changes into the SITL defaults of one kind and hands the connection a callback that
 * fills the simulated vehicle. Only then does it open the connection and wait for the parameters.
 * The callback also sets the bridge pointer, which close() clears before it drops the connection.
 */
#include "ArduPilotSetupVehicle.h"

#include "BringUpTestSetUp.h"
#include "ParameterManager.h"
#include "SimulatedComponent.h"
#include "SitlParameters.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>

namespace {

// An upper bound that only ends a hung test.
constexpr int parameterWaitMs = 60000;
// Packed as 8 bits major, 8 bits minor and 16 bits patch, so 1.2.3 is 0x01020003.
constexpr uint32_t bridgeVersion = (1u << 24) | (2u << 16) | 3u;

uint32_t swVersion(const ArduPilotSetupVehicle::Version& version)
{
    // Here the patch has only 8 bits, because the lowest byte carries the release type: 4.5.0
    // official becomes 0x040500FF.
    return (uint32_t(version.major) << 24) | (uint32_t(version.minor) << 16) | (uint32_t(version.patch) << 8) |
           FIRMWARE_VERSION_TYPE_OFFICIAL;
}

} // namespace

QList<SimulatedParameter> ArduPilotSetupVehicle::bridgeParameters()
{
    QList<SimulatedParameter> parameters = {
        {QStringLiteral("SW_VER"), MAV_PARAM_TYPE_UINT32, double(bridgeVersion)},
        // 192.168.4.1, first octet in the least significant byte.
        {QStringLiteral("WIFI_IPADDRESS"), MAV_PARAM_TYPE_UINT32, double(0x0104A8C0u)},
        {QStringLiteral("UART_BAUDRATE"), MAV_PARAM_TYPE_UINT32, 921600},
    };
    for (const QString& prefix : {QStringLiteral("WIFI_SSID"), QStringLiteral("WIFI_PASSWORD"),
                                  QStringLiteral("WIFI_SSIDSTA"), QStringLiteral("WIFI_PWDSTA")}) {
        // A text spans four 32-bit words numbered from 1, four characters each; all zero is an
        // empty text.
        for (int word = 1; word <= 4; ++word) {
            parameters.append({prefix + QString::number(word), MAV_PARAM_TYPE_UINT32, 0});
        }
    }
    return parameters;
}

bool ArduPilotSetupVehicle::connect(MAV_TYPE vehicleType, const QString& kind, Version version,
                                    const QList<SimulatedParameter>& changedParameters, bool withBridge)
{
    const QList<SimulatedParameter> parameters =
        SitlParameters::withValues(SitlParameters::load(kind), changedParameters);
    // Without parameters there is nothing to serve, so this fails before a connection is opened.
    if (parameters.isEmpty()) {
        return false;
    }
    _connection.setSimulatedSetUp([this, parameters, version, withBridge](SimulatedVehicle& simulated) {
        simulated.setParameters(parameters);
        mavlink_autopilot_version_t autopilotVersion{};
        autopilotVersion.capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2;
        autopilotVersion.flight_sw_version = swVersion(version);
        simulated.setAutopilotVersion(autopilotVersion);
        BringUpTestSetUp::refuseMissingMetadata(simulated);
        if (withBridge) {
            _bridge = simulated.addComponent(MAV_COMP_ID_UDP_BRIDGE, MAV_TYPE_ONBOARD_CONTROLLER);
            _bridge->setParameters(bridgeParameters());
        }
    });
    if (!_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType)) {
        return false;
    }
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    QSignalSpy ready(manager, &ParameterManager::parametersReadyChanged);
    // The state is checked first, because wait() only sees a signal emitted after it starts;
    // parameters that became ready earlier would otherwise cost the whole wait and return false.
    return manager->parametersReady() || ready.wait(parameterWaitMs);
}

bool ArduPilotSetupVehicle::close()
{
    _bridge = nullptr;
    _connection = ConnectedSimulatedVehicle();
    return VehicleTestHelpers::closeEverything();
}
