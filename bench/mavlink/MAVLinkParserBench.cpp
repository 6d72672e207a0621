#include "MAVLinkLib.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

// Every heap allocation of the process is counted, so the benchmarks can
// show that parsing and packing allocate nothing per message.
namespace {
std::atomic<std::size_t> allocationCount{0};
}

// None of these is inlined: GCC would see malloc and free at the call sites
// and warn of a new/delete mismatch that the replacement rules out.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    ++allocationCount;
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (!memory) {
        std::abort();
    }
    return memory;
}

__attribute__((noinline)) void operator delete(void* memory) noexcept
{
    std::free(memory);
}

__attribute__((noinline)) void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

namespace {

constexpr uint8_t senderChannel = MAVLINK_COMM_0;
constexpr uint8_t signingSenderChannel = MAVLINK_COMM_1;
constexpr uint8_t receiverChannel = MAVLINK_COMM_2;
constexpr uint8_t packChannel = MAVLINK_COMM_3;
const uint8_t signingKey[32] = {0x4f, 0x72, 0x76, 0x61, 0x6e, 0x65};

bool acceptUnsigned(const mavlink_status_t*, uint32_t)
{
    return true;
}

struct Stream {
    std::vector<uint8_t> bytes;
    size_t packets = 0;
};

void append(Stream& stream, const mavlink_message_t& message)
{
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    stream.bytes.insert(stream.bytes.end(), buffer, buffer + length);
    ++stream.packets;
}

// Packs one telemetry message of the kind with values spread by seed;
// cheap arithmetic, so that packing, not value generation, is measured.
void packTelemetry(uint32_t seed, uint8_t chan, int kind, mavlink_message_t* message)
{
    const uint32_t time = seed * 20;
    const float angle = float(int(seed % 628) - 314) / 100.0f;
    const int32_t latitude = int32_t(seed * 2654435761u) / 3;
    const int32_t longitude = int32_t(seed * 40503u) / 2;
    char paramId[MAVLINK_MSG_PARAM_VALUE_FIELD_PARAM_ID_LEN] = "MPC_XY_VEL_MAX";
    switch (kind) {
    case 0:
        mavlink_msg_heartbeat_pack_chan(1, 1, chan, message, MAV_TYPE_QUADROTOR, MAV_AUTOPILOT_PX4, 0x81, 0x50000,
                                        MAV_STATE_ACTIVE);
        break;
    case 1:
        mavlink_msg_attitude_pack_chan(1, 1, chan, message, time, angle, -angle, angle / 2, angle / 4, 0.0f, angle / 8);
        break;
    case 2:
        mavlink_msg_global_position_int_pack_chan(1, 1, chan, message, time, latitude, longitude, 488000, 12000, 150,
                                                  -20, 3, 9000);
        break;
    case 3:
        mavlink_msg_sys_status_pack_chan(1, 1, chan, message, 0x1FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF, 500, 12600, 1500, 87,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0);
        break;
    case 4:
        mavlink_msg_gps_raw_int_pack_chan(1, 1, chan, message, time, GPS_FIX_TYPE_3D_FIX, latitude, longitude, 488000,
                                          90, 150, 450, 9000, 14, 490000, 500, 800, 300, 1200, 0);
        break;
    case 5:
        mavlink_msg_vfr_hud_pack_chan(1, 1, chan, message, 12.5f, 11.0f, 90, 55, 488.5f, 0.5f);
        break;
    default:
        mavlink_msg_param_value_pack_chan(1, 1, chan, message, paramId, 12.0f, MAV_PARAM_TYPE_REAL32, 1200,
                                          static_cast<uint16_t>(time % 1200));
        break;
    }
}

// A deterministic recording of mixed telemetry: mostly MAVLink 2, one
// packet in ten MAVLink 1, one in ten signed, and a few bytes of noise
// every twenty packets.
const Stream& recordedStream()
{
    static const Stream stream = [] {
        Stream result;
        std::mt19937 random(2024);
        static mavlink_signing_t signing{};
        signing.flags = MAVLINK_SIGNING_FLAG_SIGN_OUTGOING;
        signing.timestamp = 1;
        std::memcpy(signing.secret_key, signingKey, sizeof(signingKey));
        mavlink_get_channel_status(signingSenderChannel)->signing = &signing;
        constexpr size_t packetCount = 20000;
        for (size_t i = 0; i < packetCount; ++i) {
            mavlink_status_t* status = mavlink_get_channel_status(senderChannel);
            status->flags = i % 10 == 3 ? MAVLINK_STATUS_FLAG_OUT_MAVLINK1 : 0;
            const uint8_t chan = i % 10 == 7 ? signingSenderChannel : senderChannel;
            mavlink_message_t message;
            packTelemetry(random(), chan, int(random() % 7), &message);
            append(result, message);
            if (i % 20 == 19) {
                for (int noise = 0; noise < 5; ++noise) {
                    result.bytes.push_back(static_cast<uint8_t>(random() % 0xF0));
                }
            }
        }
        return result;
    }();
    return stream;
}

// The receiving channel verifies signatures and lets unsigned packets in.
void prepareReceiver()
{
    static mavlink_signing_t signing{};
    static mavlink_signing_streams_t streams{};
    std::memset(&streams, 0, sizeof(streams));
    signing = mavlink_signing_t{};
    std::memcpy(signing.secret_key, signingKey, sizeof(signingKey));
    signing.accept_unsigned_callback = acceptUnsigned;
    mavlink_status_t* status = mavlink_get_channel_status(receiverChannel);
    *status = mavlink_status_t{};
    status->signing = &signing;
    status->signing_streams = &streams;
}

void report(benchmark::State& state, size_t bytes, size_t messages, size_t allocations)
{
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(messages));
    state.counters["messages/s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.counters["allocations/message"] = messages == 0 ? 0.0 : double(allocations) / double(messages);
}

// Byte at a time, as a link handler feeds each chunk to mavlink_parse_char.
void BM_MAVLinkParser_parseStream(benchmark::State& state)
{
    const Stream& stream = recordedStream();
    const size_t length = std::min(stream.bytes.size(), size_t(state.range(0)));
    size_t messages = 0;
    size_t bytes = 0;
    prepareReceiver();
    mavlink_message_t message;
    mavlink_status_t status;
    const size_t allocationsBefore = allocationCount;
    for (auto _ : state) {
        // Timestamps only move forward; a replay of the recording starts a fresh stream table.
        state.PauseTiming();
        prepareReceiver();
        state.ResumeTiming();
        for (size_t i = 0; i < length; ++i) {
            messages += mavlink_parse_char(receiverChannel, stream.bytes[i], &message, &status);
        }
        bytes += length;
        benchmark::DoNotOptimize(message);
    }
    report(state, bytes, messages, allocationCount - allocationsBefore);
}
BENCHMARK(BM_MAVLinkParser_parseStream)->Range(4 << 10, 512 << 10);

// The same bytes through mavlink_parse_buffer, in reads of range(1) bytes
// as a socket delivers them.
void BM_MAVLinkParser_parseBuffer(benchmark::State& state)
{
    const Stream& stream = recordedStream();
    const size_t length = std::min(stream.bytes.size(), size_t(state.range(0)));
    const size_t readSize = size_t(state.range(1));
    size_t messages = 0;
    size_t bytes = 0;
    mavlink_message_t message;
    mavlink_status_t status;
    const size_t allocationsBefore = allocationCount;
    for (auto _ : state) {
        state.PauseTiming();
        prepareReceiver();
        state.ResumeTiming();
        for (size_t read = 0; read < length; read += readSize) {
            const uint8_t* data = stream.bytes.data() + read;
            const size_t available = std::min(readSize, length - read);
            size_t offset = 0;
            while (offset < available) {
                size_t consumed = 0;
                messages += mavlink_parse_buffer(receiverChannel, data + offset, available - offset, &consumed,
                                                 &message, &status);
                offset += consumed;
            }
        }
        bytes += length;
        benchmark::DoNotOptimize(message);
    }
    report(state, bytes, messages, allocationCount - allocationsBefore);
}
BENCHMARK(BM_MAVLinkParser_parseBuffer)->Ranges({{4 << 10, 512 << 10}, {64, 4096}});

// Packing the telemetry mix and serialising it for sending.
void BM_MAVLinkParser_packAndFinalize(benchmark::State& state)
{
    size_t messages = 0;
    size_t bytes = 0;
    mavlink_message_t message;
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const size_t allocationsBefore = allocationCount;
    int kind = 0;
    for (auto _ : state) {
        packTelemetry(uint32_t(messages), packChannel, kind, &message);
        bytes += mavlink_msg_to_send_buffer(buffer, &message);
        benchmark::DoNotOptimize(buffer);
        kind = (kind + 1) % 7;
        ++messages;
    }
    report(state, bytes, messages, allocationCount - allocationsBefore);
}
BENCHMARK(BM_MAVLinkParser_packAndFinalize);

// Packing with a signature on every packet.
void BM_MAVLinkParser_packAndSign(benchmark::State& state)
{
    static mavlink_signing_t signing{};
    signing.flags = MAVLINK_SIGNING_FLAG_SIGN_OUTGOING;
    std::memcpy(signing.secret_key, signingKey, sizeof(signingKey));
    mavlink_get_channel_status(packChannel)->signing = &signing;
    size_t messages = 0;
    mavlink_message_t message;
    for (auto _ : state) {
        mavlink_msg_attitude_pack_chan(1, 1, packChannel, &message, 1000, 0.1f, 0.2f, 0.3f, 0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(message);
        ++messages;
    }
    mavlink_get_channel_status(packChannel)->signing = nullptr;
    state.counters["messages/s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MAVLinkParser_packAndSign);

} // namespace

BENCHMARK_MAIN();
