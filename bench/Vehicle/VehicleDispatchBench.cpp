/*
 * Measures what a vehicle spends on a received message, with one and with four vehicles on a link.
 * The benchmarks at the end only fill a payload; dispatch does the rest. It brings the vehicles up
 * by feeding heartbeats in as raw bytes, but emits the protocol's signal directly in the timed
 * loop, so that parsing stays out of the result. The baseline then repeats the same number of
 * messages over a plain signal, and closing the links leaves the next benchmark without vehicles.
 */
#include "BenchVehicleLink.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

// What one received message costs once the protocol handler hands it on:
// every vehicle runs its whole dispatch (filter, link bookkeeping, counts,
// plugins, managers, fact groups, handlers, re-emission). "ratio" is over
// the same messages built and delivered by a bare signal to one receiver
// that only copies the payload out, measured in the same run.
namespace {

// Bounds the wait for the vehicles to go away as well as the opening of the link.
constexpr int setupTimeoutMs = 5000;

using BenchVehicleLink::toolbox;

bool waitFor(const std::function<bool()>& condition)
{
    return BenchVehicleLink::waitFor(condition, setupTimeoutMs);
}

mavlink_message_t messageOf(uint32_t msgid, const void* payload, uint8_t systemId, uint8_t sequence)
{
    return BenchVehicleLink::messageOf(msgid, payload, systemId, MAV_COMP_ID_AUTOPILOT1, sequence);
}

// One link with the given number of vehicles, systems 1 to count.
SharedLinkInterfacePtr openLinkWithVehicles(int count)
{
    SharedLinkInterfacePtr link = BenchVehicleLink::openLink(setupTimeoutMs);
    if (!link) {
        return nullptr;
    }
    // The caller counts the vehicles right after this loop without waiting, so each heartbeat must
    // have made its vehicle by the time receiveBytes returns.
    for (int systemId = 1; systemId <= count; ++systemId) {
        mavlink_heartbeat_t heartbeat{};
        heartbeat.type = MAV_TYPE_QUADROTOR;
        heartbeat.autopilot = MAV_AUTOPILOT_PX4;
        const mavlink_message_t message =
            messageOf(MAVLINK_MSG_ID_HEARTBEAT, &heartbeat, static_cast<uint8_t>(systemId), 0);
        toolbox()->mavlinkProtocol()->receiveBytes(link.get(), BenchVehicleLink::bytesOf(message));
    }
    return link;
}

// Q_OBJECT in a source file needs the .moc include at the end of this file; without it the signal
// has no definition.
class MessageEmitter : public QObject
{
    Q_OBJECT

signals:
    void messageReceived(LinkInterface* link, mavlink_message_t message);
};

// Builds the message inside the loop, as dispatch does, so that the cost of building it is on both
// sides of the ratio. Emitter and receiver share a thread, so the copy is done when emit returns.
double bareDeliveryNs(LinkInterface* link, uint32_t msgid, const void* payload, std::int64_t rounds)
{
    MessageEmitter emitter;
    uint8_t copied[MAVLINK_MAX_PAYLOAD_LEN]{};
    QObject::connect(&emitter, &MessageEmitter::messageReceived, &emitter,
                     [&copied](LinkInterface*, const mavlink_message_t& message) {
                         std::memcpy(copied, _MAV_PAYLOAD(&message), message.len);
                     });
    uint8_t sequence = 1;
    QElapsedTimer timer;
    timer.start();
    for (std::int64_t round = 0; round < rounds; ++round) {
        emit emitter.messageReceived(link, messageOf(msgid, payload, 1, sequence++));
    }
    // Keeps the compiler from dropping the copies, whose result nothing else reads.
    benchmark::DoNotOptimize(copied);
    return double(timer.nsecsElapsed()) / double(rounds);
}

void closeEverything()
{
    toolbox()->linkManager()->disconnectAll();
    // Waits for the active vehicle to be cleared too, not just for an empty list: the next
    // benchmark expects exactly the vehicles it makes itself.
    waitFor([] {
        MultiVehicleManager* manager = toolbox()->multiVehicleManager();
        return manager->vehicles()->count() == 0 && !manager->activeVehicle();
    });
}

void dispatch(benchmark::State& state, uint32_t msgid, const void* payload)
{
    const int vehicleCount = static_cast<int>(state.range(0));
    const SharedLinkInterfacePtr link = openLinkWithVehicles(vehicleCount);
    if (!link || toolbox()->multiVehicleManager()->vehicles()->count() != vehicleCount) {
        state.SkipWithError("could not set up the vehicles");
        return;
    }
    MAVLinkProtocol* protocol = toolbox()->mavlinkProtocol();
    uint8_t sequence = 1;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        // Every vehicle sees every message; the first one keeps it.
        emit protocol->messageReceived(link.get(), messageOf(msgid, payload, 1, sequence++));
    }
    // The state's own time cannot be read here, hence the separate timer. With four vehicles this
    // is the time of four dispatches, as one emit reaches them all.
    const double dispatchNs = double(timer.nsecsElapsed()) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["vehicles"] = vehicleCount;
    state.counters["ratio"] = dispatchNs / bareDeliveryNs(link.get(), msgid, payload, state.iterations());
    closeEverything();
}

void BM_Vehicle_dispatchAttitude(benchmark::State& state)
{
    mavlink_attitude_t attitude{};
    attitude.roll = 0.1f;
    attitude.pitch = 0.2f;
    attitude.yaw = 0.3f;
    dispatch(state, MAVLINK_MSG_ID_ATTITUDE, &attitude);
}

void BM_Vehicle_dispatchGlobalPosition(benchmark::State& state)
{
    mavlink_global_position_int_t position{};
    // Degrees times 1e7 and millimetres: 47.397742 and 8.545594 degrees, 488 m above sea level and
    // 10 m above home.
    position.lat = 473977420;
    position.lon = 85455940;
    position.alt = 488000;
    position.relative_alt = 10000;
    dispatch(state, MAVLINK_MSG_ID_GLOBAL_POSITION_INT, &position);
}

void BM_Vehicle_dispatchBatteryStatus(benchmark::State& state)
{
    mavlink_battery_status_t battery{};
    // One cell at 4000 mV; UINT16_MAX marks the other cells as absent. The current is in
    // centiamperes, so 1500 is 15 A.
    battery.voltages[0] = 4000;
    for (size_t i = 1; i < sizeof(battery.voltages) / sizeof(battery.voltages[0]); ++i) {
        battery.voltages[i] = UINT16_MAX;
    }
    battery.current_battery = 1500;
    battery.battery_remaining = 80;
    dispatch(state, MAVLINK_MSG_ID_BATTERY_STATUS, &battery);
}

BENCHMARK(BM_Vehicle_dispatchAttitude)->Arg(1)->Arg(4);
BENCHMARK(BM_Vehicle_dispatchGlobalPosition)->Arg(1)->Arg(4);
BENCHMARK(BM_Vehicle_dispatchBatteryStatus)->Arg(1)->Arg(4);

} // namespace

#include "VehicleDispatchBench.moc"
