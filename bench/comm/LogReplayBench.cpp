#include "LinkManager.h"
#include "LogReplayLink.h"
#include "MAVLinkLib.h"
#include "MAVLinkProtocol.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

// A telemetry log played back through the log-replay link into the protocol
// handler on the GUI thread: how many messages a second the replay delivers
// at top speed, and how closely it keeps the log's pace at 1x and 10x.
namespace {

using Clock = std::chrono::steady_clock;

constexpr quint64 logStartUs = 1700000000000000ull;
// Top speed: every packet is due at once.
constexpr double topSpeed = 1e9;
constexpr int replayTimeoutMs = 600000;

LinkManager* linkManager()
{
    return tavApp()->toolbox()->linkManager();
}

MAVLinkProtocol* protocol()
{
    return tavApp()->toolbox()->mavlinkProtocol();
}

QByteArray frame(uint32_t msgid, const void* payload, uint8_t sequence)
{
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
    mavlink_message_t message{};
    std::memcpy(_MAV_PAYLOAD_NON_CONST(&message), payload, entry->max_msg_len);
    message.msgid = msgid;
    mavlink_status_t status{};
    status.current_tx_seq = sequence;
    mavlink_finalize_message_buffer(&message, 1, 1, &status, entry->min_msg_len, entry->max_msg_len,
                                    entry->crc_extra);
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    return QByteArray(reinterpret_cast<const char*>(buffer), length);
}

// Telemetry as a vehicle streams it: attitude, position and HUD in turn.
QByteArray telemetryPacket(int index)
{
    const auto sequence = static_cast<uint8_t>(index);
    switch (index % 3) {
    case 0: {
        mavlink_attitude_t attitude{};
        attitude.time_boot_ms = static_cast<uint32_t>(index);
        attitude.roll = 0.1f;
        attitude.pitch = -0.2f;
        attitude.yaw = 1.3f;
        return frame(MAVLINK_MSG_ID_ATTITUDE, &attitude, sequence);
    }
    case 1: {
        mavlink_global_position_int_t position{};
        position.time_boot_ms = static_cast<uint32_t>(index);
        position.lat = 473977420;
        position.lon = 85455940;
        position.alt = 488000;
        position.relative_alt = 12000;
        return frame(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, &position, sequence);
    }
    default: {
        mavlink_vfr_hud_t hud{};
        hud.airspeed = 12.5f;
        hud.groundspeed = 11.0f;
        hud.alt = 488.0f;
        hud.throttle = 55;
        return frame(MAVLINK_MSG_ID_VFR_HUD, &hud, sequence);
    }
    }
}

// A log of count records, spacingUs apart.
QString writeLog(const QString& folder, int count, quint64 spacingUs)
{
    const QString path = QStringLiteral("%1/replay-%2-%3.tlog").arg(folder).arg(count).arg(spacingUs);
    if (QFile::exists(path)) {
        return path;
    }
    QByteArray bytes;
    for (int index = 0; index < count; ++index) {
        uchar stamp[sizeof(quint64)];
        qToBigEndian(logStartUs + static_cast<quint64>(index) * spacingUs, stamp);
        bytes.append(reinterpret_cast<const char*>(stamp), sizeof(stamp));
        bytes.append(telemetryPacket(index));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return QString();
    }
    return path;
}

// One replay from start to end. The link's thread stamps each packet as it
// goes out; the run ends once the GUI thread has parsed every packet and
// heard that the log is at its end.
class Replay
{
public:
    Replay(const QString& path, int count, double speed)
        : _count(count)
    {
        _sentAt.reserve(static_cast<size_t>(count));
        _link = linkManager()->startLogReplay(path);
        if (!_link) {
            return;
        }
        QObject::connect(
            _link, &LinkInterface::bytesReceived, _link,
            [this](LinkInterface*, const QByteArray&) { _sentAt.push_back(Clock::now()); }, Qt::DirectConnection);
        QObject::connect(protocol(), &MAVLinkProtocol::messageReceived, &_loop, [this](LinkInterface* link) {
            if (link == _link) {
                ++_parsed;
            }
        });
        // Emitted after the last packet, whose parsing was queued before it.
        QObject::connect(_link, &LogReplayLink::playbackAtEnd, &_loop, &QEventLoop::quit);
        _link->setPlaybackSpeed(speed);
    }

    ~Replay()
    {
        if (!_link) {
            return;
        }
        LinkConfiguration* config = _link->linkConfiguration().get();
        _link->disconnect();
        linkManager()->removeConfiguration(config);
        // The dropped link goes once the event loop has run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // False when the replay did not finish in time.
    bool run()
    {
        if (!_link) {
            return false;
        }
        QTimer::singleShot(replayTimeoutMs, &_loop, &QEventLoop::quit);
        _loop.exec();
        return _parsed == _count && _sentAt.size() == static_cast<size_t>(_count);
    }

    int parsed() const { return _parsed; }
    const std::vector<Clock::time_point>& sentAt() const { return _sentAt; }

private:
    const int _count;
    LogReplayLink* _link = nullptr;
    QEventLoop _loop;
    int _parsed = 0;
    std::vector<Clock::time_point> _sentAt;
};

QString benchFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

// The reference: the same file read at once and every byte run through the
// bare parser on this thread, in seconds.
double bareParseSeconds(const QString& path)
{
    const auto start = Clock::now();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const uint8_t channel = linkManager()->allocateMavlinkChannel();
    mavlink_message_t message{};
    mavlink_status_t status{};
    int parsed = 0;
    for (const char byte : bytes) {
        parsed += mavlink_parse_char(channel, static_cast<uint8_t>(byte), &message, &status);
    }
    linkManager()->freeMavlinkChannel(channel);
    benchmark::DoNotOptimize(parsed);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Messages a second from file to parsed message, at top speed. "ratio" is
// the replay's time over the bare parse of the same file.
void BM_LogReplayLink_replayAtTopSpeed(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const QString path = writeLog(benchFolder(), count, 20000);
    int64_t messages = 0;
    int64_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        Replay replay(path, count, topSpeed);
        const auto start = Clock::now();
        if (!replay.run()) {
            state.SkipWithError("the replay did not deliver every packet");
            return;
        }
        const double replaySeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(replaySeconds);
        seconds += replaySeconds;
        messages += replay.parsed();
        bytes += QFile(path).size();
    }
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(bytes);
    state.counters["ratio"] = seconds / double(state.iterations()) / bareParseSeconds(path);
}
BENCHMARK(BM_LogReplayLink_replayAtTopSpeed)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// How far each packet goes out from its due time (the log's offset from the
// first packet over the speed, counted from the first packet's departure):
// mean, 99th percentile and worst, in milliseconds. Telemetry at 50 Hz,
// 3 s of wall time.
void BM_LogReplayLink_pacingError(benchmark::State& state)
{
    const double speed = static_cast<double>(state.range(0));
    constexpr quint64 spacingUs = 20000;
    const int count = static_cast<int>(3.0 * speed * 1e6 / spacingUs);
    const QString path = writeLog(benchFolder(), count, spacingUs);
    std::vector<double> errorsMs;
    for (auto _ : state) {
        Replay replay(path, count, speed);
        if (!replay.run()) {
            state.SkipWithError("the replay did not deliver every packet");
            return;
        }
        const std::vector<Clock::time_point>& sentAt = replay.sentAt();
        for (size_t index = 0; index < sentAt.size(); ++index) {
            const double dueMs = static_cast<double>(index * spacingUs) / 1000.0 / speed;
            const double sentMs = std::chrono::duration<double, std::milli>(sentAt[index] - sentAt.front()).count();
            errorsMs.push_back(std::abs(sentMs - dueMs));
        }
    }
    std::sort(errorsMs.begin(), errorsMs.end());
    double sumMs = 0;
    for (const double errorMs : errorsMs) {
        sumMs += errorMs;
    }
    state.counters["mean_error_ms"] = sumMs / static_cast<double>(errorsMs.size());
    state.counters["p99_error_ms"] = errorsMs[errorsMs.size() * 99 / 100];
    state.counters["max_error_ms"] = errorsMs.back();
    state.SetItemsProcessed(static_cast<int64_t>(errorsMs.size()));
}
BENCHMARK(BM_LogReplayLink_pacingError)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
