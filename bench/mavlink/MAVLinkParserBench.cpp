#include "LinkManager.h"
#include "MAVLinkCrc.h"
#include "MAVLinkLib.h"
#include "MAVLinkProtocol.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QCoreApplication>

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

// The size of the stream each parse benchmark reads, and the noise between
// two repeats of the recorded flight in it.
constexpr size_t streamBytes = 32u << 20;
constexpr size_t noiseBytes = 64;

LinkManager* linkManager()
{
    return tavApp()->toolbox()->linkManager();
}

MAVLinkProtocol* protocol()
{
    return tavApp()->toolbox()->mavlinkProtocol();
}

// What an autopilot sends in flight, as message id and packets per second.
struct FlightMessage {
    uint32_t msgid;
    int rate;
};
const FlightMessage flightMessages[] = {
    {MAVLINK_MSG_ID_HEARTBEAT, 1},         {MAVLINK_MSG_ID_SYS_STATUS, 2},
    {MAVLINK_MSG_ID_SYSTEM_TIME, 1},       {MAVLINK_MSG_ID_GPS_RAW_INT, 5},
    {MAVLINK_MSG_ID_RAW_IMU, 10},          {MAVLINK_MSG_ID_SCALED_PRESSURE, 5},
    {MAVLINK_MSG_ID_ATTITUDE, 50},         {MAVLINK_MSG_ID_ATTITUDE_QUATERNION, 25},
    {MAVLINK_MSG_ID_LOCAL_POSITION_NED, 25}, {MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 10},
    {MAVLINK_MSG_ID_SERVO_OUTPUT_RAW, 10}, {MAVLINK_MSG_ID_RC_CHANNELS, 5},
    {MAVLINK_MSG_ID_VFR_HUD, 10},          {MAVLINK_MSG_ID_HIGHRES_IMU, 50},
    {MAVLINK_MSG_ID_TIMESYNC, 1},          {MAVLINK_MSG_ID_ALTITUDE, 10},
    {MAVLINK_MSG_ID_BATTERY_STATUS, 2},    {MAVLINK_MSG_ID_EXTENDED_SYS_STATE, 2},
    {MAVLINK_MSG_ID_VIBRATION, 2},         {MAVLINK_MSG_ID_ESTIMATOR_STATUS, 2},
    {MAVLINK_MSG_ID_HOME_POSITION, 1},     {MAVLINK_MSG_ID_STATUSTEXT, 1},
    {MAVLINK_MSG_ID_PARAM_VALUE, 5},       {MAVLINK_MSG_ID_MISSION_CURRENT, 1},
    {MAVLINK_MSG_ID_ESC_STATUS, 10},       {MAVLINK_MSG_ID_ESC_INFO, 1},
};
constexpr int flightSeconds = 60;

struct Stream {
    std::vector<uint8_t> bytes;
    size_t packets = 0;
};

void append(std::vector<uint8_t>& bytes, const mavlink_message_t& message)
{
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    bytes.insert(bytes.end(), buffer, buffer + length);
}

// One packet of the message with changing values in its base fields and
// zeros in its extensions, which MAVLink 2 cuts from the wire.
void packFlightMessage(std::mt19937& random, uint32_t msgid, uint8_t chan, mavlink_message_t* message)
{
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
    auto* payload = reinterpret_cast<uint8_t*>(_MAV_PAYLOAD_NON_CONST(message));
    for (int i = 0; i < entry->max_msg_len; ++i) {
        payload[i] = i < entry->min_msg_len ? static_cast<uint8_t>(random()) : 0;
    }
    message->msgid = msgid;
    mavlink_finalize_message_chan(message, 1, 1, chan, entry->min_msg_len, entry->max_msg_len, entry->crc_extra);
}

// A minute of flight as an autopilot sends it: one packet in ten is
// MAVLink 1 (ids that fit), one in ten is signed, the rest MAVLink 2.
Stream recordFlight(std::mt19937& random)
{
    static mavlink_signing_t signing{};
    signing.flags = MAVLINK_SIGNING_FLAG_SIGN_OUTGOING;
    signing.timestamp = 1;
    std::memcpy(signing.secret_key, signingKey, sizeof(signingKey));
    mavlink_get_channel_status(signingSenderChannel)->signing = &signing;
    constexpr int ticksPerSecond = 50;
    Stream flight;
    for (int tick = 0; tick < flightSeconds * ticksPerSecond; ++tick) {
        for (const FlightMessage& kind : flightMessages) {
            if (tick % (ticksPerSecond / kind.rate) != 0) {
                continue;
            }
            const size_t framing = flight.packets++ % 10;
            const bool mavlink1 = framing == 3 && kind.msgid <= 0xFF;
            mavlink_get_channel_status(senderChannel)->flags = mavlink1 ? MAVLINK_STATUS_FLAG_OUT_MAVLINK1 : 0;
            mavlink_message_t message;
            packFlightMessage(random, kind.msgid, framing == 7 ? signingSenderChannel : senderChannel, &message);
            append(flight.bytes, message);
        }
    }
    mavlink_get_channel_status(senderChannel)->flags = 0;
    mavlink_get_channel_status(signingSenderChannel)->signing = nullptr;
    return flight;
}

// The recorded flight over and over, 64 random bytes between repeats, to
// 32 MB: made here, the same in every run.
const Stream& recordedStream()
{
    static const Stream stream = [] {
        std::mt19937 random(2024);
        const Stream flight = recordFlight(random);
        Stream result;
        result.bytes.reserve(streamBytes + flight.bytes.size());
        while (result.bytes.size() < streamBytes) {
            result.bytes.insert(result.bytes.end(), flight.bytes.begin(), flight.bytes.end());
            result.packets += flight.packets;
            for (size_t i = 0; i < noiseBytes; ++i) {
                result.bytes.push_back(static_cast<uint8_t>(random()));
            }
        }
        return result;
    }();
    return stream;
}

// The receiving channel as the protocol handler's: no signing set up, so
// signed packets pass unverified.
void prepareReceiver()
{
    *mavlink_get_channel_status(receiverChannel) = mavlink_status_t{};
}

void report(benchmark::State& state, size_t bytes, size_t messages, size_t allocations)
{
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(messages));
    state.counters["messages/s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.counters["allocations/message"] = messages == 0 ? 0.0 : double(allocations) / double(messages);
}

// Every frame the parsers report must be one of the stream's: a count that
// differs means lost or invented frames, and the figures would mean nothing.
void checkMessages(benchmark::State& state, size_t messages)
{
    const size_t expected = recordedStream().packets * static_cast<size_t>(state.iterations());
    if (messages != expected) {
        state.SkipWithError("the parser did not find every packet of the stream");
    }
}

// The baseline: the X.25 checksum byte by byte over every byte, as the
// MAVLink C library computes it; the least work any parser must do.
void BM_MAVLinkParser_bareCrcPass(benchmark::State& state)
{
    const Stream& stream = recordedStream();
    size_t bytes = 0;
    for (auto _ : state) {
        uint16_t crc = MAVLinkCrc::initial;
        for (const uint8_t byte : stream.bytes) {
            crc = MAVLinkCrc::accumulate(byte, crc);
        }
        benchmark::DoNotOptimize(crc);
        bytes += stream.bytes.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MAVLinkParser_bareCrcPass)->Unit(benchmark::kMillisecond);

// Byte at a time through mavlink_parse_char.
void BM_MAVLinkParser_parseStream(benchmark::State& state)
{
    const Stream& stream = recordedStream();
    size_t messages = 0;
    size_t bytes = 0;
    mavlink_message_t message;
    mavlink_status_t status;
    const size_t allocationsBefore = allocationCount;
    for (auto _ : state) {
        prepareReceiver();
        for (const uint8_t byte : stream.bytes) {
            messages += mavlink_parse_char(receiverChannel, byte, &message, &status);
        }
        bytes += stream.bytes.size();
        benchmark::DoNotOptimize(message);
    }
    report(state, bytes, messages, allocationCount - allocationsBefore);
    checkMessages(state, messages);
}
BENCHMARK(BM_MAVLinkParser_parseStream)->Unit(benchmark::kMillisecond);

// The same bytes through mavlink_parse_buffer, in reads of range(0) bytes
// as a link delivers them.
void BM_MAVLinkParser_parseBuffer(benchmark::State& state)
{
    const Stream& stream = recordedStream();
    const size_t readSize = size_t(state.range(0));
    const size_t length = stream.bytes.size();
    size_t messages = 0;
    size_t bytes = 0;
    mavlink_message_t message;
    mavlink_status_t status;
    const size_t allocationsBefore = allocationCount;
    for (auto _ : state) {
        prepareReceiver();
        for (size_t read = 0; read < length; read += readSize) {
            const uint8_t* data = stream.bytes.data() + read;
            const size_t available = std::min(readSize, length - read);
            size_t offset = 0;
            size_t consumed = 0;
            while (mavlink_parse_buffer(receiverChannel, data + offset, available - offset, &consumed, &message,
                                        &status)) {
                offset += consumed;
                ++messages;
            }
        }
        bytes += length;
        benchmark::DoNotOptimize(message);
    }
    report(state, bytes, messages, allocationCount - allocationsBefore);
    checkMessages(state, messages);
}
BENCHMARK(BM_MAVLinkParser_parseBuffer)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

// A link of the link manager whose bytes the benchmark hands to the
// protocol handler itself; the handler alone, so no vehicle is made from
// the recording's heartbeats, and nothing is logged or forwarded.
class ProtocolReceiver
{
public:
    ProtocolReceiver()
    {
        QObject::disconnect(protocol(), &MAVLinkProtocol::vehicleHeartbeatInfo, nullptr, nullptr);
        protocol()->setLogSuspendedForReplay(true);
        auto* config = new UDPConfiguration(QStringLiteral("bench"));
        config->setLocalPort(0);
        linkManager()->createConnectedLink(linkManager()->addConfiguration(config));
        _link = linkManager()->sharedLinkInterfacePointerForLink(config->link());
        QObject::connect(protocol(), &MAVLinkProtocol::messageReceived, &_context, [this] { ++_received; });
    }

    ~ProtocolReceiver()
    {
        protocol()->setLogSuspendedForReplay(false);
        linkManager()->disconnectAll();
        QCoreApplication::processEvents();
    }

    LinkInterface* link() const { return _link.get(); }
    size_t received() const { return _received; }

private:
    SharedLinkInterfacePtr _link;
    QObject _context;
    size_t _received = 0;
};

// The protocol handler's receive path, in reads of range(0) bytes: parse,
// loss statistics and the message signal to its listeners.
void BM_MAVLinkParser_protocolReceive(benchmark::State& state)
{
    const Stream& stream = recordedStream();
    const size_t readSize = size_t(state.range(0));
    ProtocolReceiver receiver;
    std::vector<QByteArray> reads;
    for (size_t read = 0; read < stream.bytes.size(); read += readSize) {
        const size_t available = std::min(readSize, stream.bytes.size() - read);
        reads.push_back(
            QByteArray::fromRawData(reinterpret_cast<const char*>(stream.bytes.data() + read), int(available)));
    }
    size_t bytes = 0;
    const size_t allocationsBefore = allocationCount;
    for (auto _ : state) {
        for (const QByteArray& read : reads) {
            protocol()->receiveBytes(receiver.link(), read);
        }
        bytes += stream.bytes.size();
    }
    report(state, bytes, receiver.received(), allocationCount - allocationsBefore);
    checkMessages(state, receiver.received());
}
BENCHMARK(BM_MAVLinkParser_protocolReceive)->Arg(4096)->Unit(benchmark::kMillisecond);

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
