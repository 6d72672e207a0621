/*
 * Measures what the camera manager adds to the handling of each vehicle message. A simulated link
 * first brings up a vehicle with one listed camera, then a prepared second of telemetry is passed
 * straight to the manager's message handler. The same messages are then sent for as many rounds
 * through the protocol's signal, and the two times form the ratio. The vehicle and link are taken
 * down at the end, because each run sets up its own and expects to find its vehicle first in the
 * list.
 */
#include "BenchVehicleLink.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavCameraManager.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QElapsedTimer>
#include <QVector>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

// The camera manager sees every message of its vehicle. Its filter runs over
// a telemetry mix at a vehicle's rates, without camera messages and with 1 %
// capture-status messages of a listed camera; "ratio" is its time over the
// time of the vehicle's whole dispatch of the same messages (which includes
// the manager), measured in the same run.
namespace {

using BenchVehicleLink::toolbox;
using BenchVehicleLink::waitFor;

constexpr int setupTimeoutMs = 5000;
constexpr uint8_t systemId = 1;

// Nothing here ties the payload type to the message id, so the caller has to pair them correctly.
template<typename Payload>
mavlink_message_t messageOf(uint32_t msgid, const Payload& payload, uint8_t componentId)
{
    return BenchVehicleLink::messageOf(msgid, &payload, systemId, componentId);
}

// Delivers the message as raw bytes, so it takes the same way through the protocol's parser as
// traffic from a real link.
void receive(LinkInterface* link, const mavlink_message_t& message)
{
    toolbox()->mavlinkProtocol()->receiveBytes(link, BenchVehicleLink::bytesOf(message));
}

// One second of a flying vehicle's telemetry, each message at its usual
// rate, interleaved; every hundredth message a camera's capture status when
// asked for.
QVector<mavlink_message_t> telemetryMix(bool withCameraStatus)
{
    struct Stream
    {
        mavlink_message_t message;
        int perSecond;
    };
    mavlink_attitude_t attitude{};
    attitude.roll = 0.1f;
    mavlink_global_position_int_t position{};
    position.lat = 473977420;
    position.lon = 85455940;
    mavlink_vfr_hud_t hud{};
    hud.groundspeed = 12.0f;
    mavlink_sys_status_t sysStatus{};
    sysStatus.voltage_battery = 16000;
    mavlink_gps_raw_int_t gps{};
    gps.fix_type = GPS_FIX_TYPE_3D_FIX;
    gps.satellites_visible = 14;
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = MAV_AUTOPILOT_PX4;
    mavlink_altitude_t altitude{};
    mavlink_local_position_ned_t local{};
    // The rates add up to 112 messages per second.
    const QVector<Stream> streams{
        {messageOf(MAVLINK_MSG_ID_ATTITUDE, attitude, MAV_COMP_ID_AUTOPILOT1), 50},
        {messageOf(MAVLINK_MSG_ID_LOCAL_POSITION_NED, local, MAV_COMP_ID_AUTOPILOT1), 30},
        {messageOf(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position, MAV_COMP_ID_AUTOPILOT1), 10},
        {messageOf(MAVLINK_MSG_ID_ALTITUDE, altitude, MAV_COMP_ID_AUTOPILOT1), 10},
        {messageOf(MAVLINK_MSG_ID_GPS_RAW_INT, gps, MAV_COMP_ID_AUTOPILOT1), 5},
        {messageOf(MAVLINK_MSG_ID_VFR_HUD, hud, MAV_COMP_ID_AUTOPILOT1), 4},
        {messageOf(MAVLINK_MSG_ID_SYS_STATUS, sysStatus, MAV_COMP_ID_AUTOPILOT1), 2},
        {messageOf(MAVLINK_MSG_ID_HEARTBEAT, heartbeat, MAV_COMP_ID_AUTOPILOT1), 1},
    };
    QVector<mavlink_message_t> mix;
    for (int tick = 0; tick < 50; ++tick) {
        for (const Stream& stream : streams) {
            // Spread each stream evenly over the fifty ticks of the second.
            if ((tick * stream.perSecond) / 50 != ((tick + 1) * stream.perSecond) / 50) {
                // A message is added whenever the running total of its stream passes a whole
                // number. At 4 per second that happens in ticks 12, 24, 37 and 49. A stream can
                // appear only once per tick, so rates above 50 would be cut to 50.
                mix.append(stream.message);
            }
        }
    }
    if (withCameraStatus) {
        mavlink_camera_capture_status_t capture{};
        capture.available_capacity = 2048.0f;
        const mavlink_message_t cameraStatus =
            messageOf(MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS, capture, MAV_COMP_ID_CAMERA);
        // Inserted messages count toward the spacing, which puts the status at places 100, 200 and
        // so on. The 112 messages here have room for one, making 113.
        for (int index = 99; index < mix.count(); index += 100) {
            mix.insert(index, cameraStatus);
        }
    }
    return mix;
}

// A link with one vehicle that lists one camera (component 100).
SharedLinkInterfacePtr openLinkWithCamera()
{
    // The order matters: the autopilot's heartbeat brings up the vehicle, then the camera
    // announces itself with its own heartbeat, and its information gets it listed. A null result
    // means that one of these steps did not take effect.
    SharedLinkInterfacePtr link = BenchVehicleLink::openLink(setupTimeoutMs);
    if (!link) {
        return nullptr;
    }
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = MAV_AUTOPILOT_PX4;
    receive(link.get(), messageOf(MAVLINK_MSG_ID_HEARTBEAT, heartbeat, MAV_COMP_ID_AUTOPILOT1));
    // Read directly after the heartbeat without waiting, so this relies on the vehicle being
    // created within the receive call.
    Vehicle* vehicle = toolbox()->multiVehicleManager()->vehicles()->value<Vehicle>(0);
    if (!vehicle) {
        return nullptr;
    }
    heartbeat.type = MAV_TYPE_CAMERA;
    heartbeat.autopilot = MAV_AUTOPILOT_INVALID;
    receive(link.get(), messageOf(MAVLINK_MSG_ID_HEARTBEAT, heartbeat, MAV_COMP_ID_CAMERA));
    mavlink_camera_information_t information{};
    // The field is an array of uint8_t, hence the cast. strncpy fills the rest of it with zeros.
    std::strncpy(reinterpret_cast<char*>(information.model_name), "Bench Cam", sizeof(information.model_name));
    information.flags = CAMERA_CAP_FLAGS_CAPTURE_IMAGE;
    receive(link.get(), messageOf(MAVLINK_MSG_ID_CAMERA_INFORMATION, information, MAV_COMP_ID_CAMERA));
    // Without a listed camera the capture status would not be measured as a message of a known
    // camera.
    if (vehicle->cameraManager()->cameras()->count() != 1) {
        return nullptr;
    }
    return link;
}

void closeEverything()
{
    toolbox()->linkManager()->disconnectAll();
    // Disconnecting does not have to remove the vehicle at once, so this waits until both the list
    // is empty and the active vehicle is cleared. A leftover vehicle could otherwise be taken for
    // the new one in the next run.
    waitFor(
        [] {
            MultiVehicleManager* manager = toolbox()->multiVehicleManager();
            return manager->vehicles()->count() == 0 && !manager->activeVehicle();
        },
        setupTimeoutMs);
}

// Runs the direct calls inside the framework's loop and the reference after it, so the reported
// time per iteration covers the filter alone.
void filterMix(benchmark::State& state, bool withCameraStatus)
{
    const SharedLinkInterfacePtr link = openLinkWithCamera();
    if (!link) {
        state.SkipWithError("could not set up the vehicle and its camera");
        return;
    }
    // Belongs to the vehicle, so it may be used only until closeEverything().
    TavCameraManager* manager = toolbox()->multiVehicleManager()->vehicles()->value<Vehicle>(0)->cameraManager();
    MAVLinkProtocol* protocol = toolbox()->mavlinkProtocol();
    const QVector<mavlink_message_t> mix = telemetryMix(withCameraStatus);

    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        for (const mavlink_message_t& message : mix) {
            manager->_mavlinkMessageReceived(message);
        }
    }
    const double filterNs = double(timer.nsecsElapsed());
    timer.restart();
    // Repeats the number of rounds that the loop above completed, so the two times can be divided
    // without scaling.
    for (std::int64_t round = 0; round < state.iterations(); ++round) {
        for (const mavlink_message_t& message : mix) {
            // Emitting the signal directly leaves out the parsing of bytes, so the reference holds
            // only the work of the connected receivers.
            emit protocol->messageReceived(link.get(), message);
        }
    }
    const double dispatchNs = double(timer.nsecsElapsed());
    state.SetItemsProcessed(state.iterations() * mix.count());
    state.counters["messages"] = mix.count();
    // If the filter takes 2 ms and the dispatch 40 ms, the ratio is 0.05, meaning that the manager
    // accounts for about a twentieth of the dispatch.
    state.counters["ratio"] = filterNs / dispatchNs;
    closeEverything();
}

void BM_TavCameraManager_filterTelemetry(benchmark::State& state)
{
    filterMix(state, false);
}

// Differs from the plain mix by a single message in 113, so a gap between the two results shows
// the cost of handling a capture status.
void BM_TavCameraManager_filterTelemetryWithCameraStatus(benchmark::State& state)
{
    filterMix(state, true);
}

BENCHMARK(BM_TavCameraManager_filterTelemetry);
BENCHMARK(BM_TavCameraManager_filterTelemetryWithCameraStatus);

} // namespace
