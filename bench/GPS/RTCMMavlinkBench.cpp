#include "ConnectedSimulatedVehicle.h"
#include "RTCMMavlink.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

// One RTCM3 frame cut into GPS_RTCM_DATA messages and handed to each
// vehicle's link, against the bare copy of the same bytes into 180-byte
// message bodies measured in the same run ("vsCopy": how many times the
// copy's time a frame takes).
namespace {

constexpr int copyRounds = 20000;

std::vector<std::unique_ptr<ConnectedSimulatedVehicle>> connectVehicles(int count)
{
    std::vector<std::unique_ptr<ConnectedSimulatedVehicle>> vehicles;
    for (int i = 0; i < count; ++i) {
        auto vehicle = std::make_unique<ConnectedSimulatedVehicle>();
        const auto systemId = static_cast<uint8_t>(ConnectedSimulatedVehicle::systemId + i);
        vehicle->setSimulatedSetUp(
            [systemId](SimulatedVehicle& simulated) { simulated.setIds(systemId, MAV_COMP_ID_AUTOPILOT1); });
        if (!vehicle->connect()) {
            return {};
        }
        vehicles.push_back(std::move(vehicle));
    }
    return vehicles;
}

// Seconds per frame of the bare copy into message bodies.
double copySecondsPerFrame(const QByteArray& frame)
{
    mavlink_gps_rtcm_data_t body{};
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < copyRounds; ++round) {
        for (int offset = 0; offset < frame.size(); offset += RTCMMavlink::fragmentSize) {
            const int length = std::min(RTCMMavlink::fragmentSize, int(frame.size()) - offset);
            std::memcpy(body.data, frame.constData() + offset, size_t(length));
            body.len = uint8_t(length);
            benchmark::DoNotOptimize(body);
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / copyRounds;
}

void BM_RTCMMavlink_RTCMDataUpdate(benchmark::State& state)
{
    const int frameSize = int(state.range(0));
    const int vehicleCount = int(state.range(1));
    auto vehicles = connectVehicles(vehicleCount);
    if (int(vehicles.size()) != vehicleCount) {
        state.SkipWithError("the simulated vehicles did not come up");
        return;
    }
    QByteArray frame(frameSize, '\0');
    frame[0] = char(0xD3);
    RTCMMavlink forwarder(tavApp()->toolbox());

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        forwarder.RTCMDataUpdate(frame);
        // The links' threads and the simulated vehicles keep up.
        QCoreApplication::processEvents();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(int64_t(state.iterations()) * frameSize);
    const double perFrame = elapsed.count() / double(state.iterations());
    state.counters["vsCopy"] = perFrame / copySecondsPerFrame(frame);

    vehicles.clear();
    VehicleTestHelpers::closeEverything();
}
BENCHMARK(BM_RTCMMavlink_RTCMDataUpdate)
    ->ArgsProduct({{100, 179, 180, 500, 720}, {1, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
