/*
 * Measures the processor cost of receiving MAVLink over UDP, and how much that work delays the GUI
 * thread. Pipeline sets up the whole path on loopback and counts messageReceived signals; a
 * benchmark sends datagrams and runs the event loop until a running total is reached. The
 * throughput benchmark compares its cost with bareSocketCpuUsPerMessage on the same datagrams. The
 * latency benchmark has Flood send from a second thread while one-shot timers here record how late
 * they fire. Both need a finished Pipeline, which learns the link's port.
 */
#include "AppSettings.h"
#include "Fact.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The road of received telemetry: datagrams on 127.0.0.1 into a UDP link,
// across to the GUI thread, parsed, counted, forwarded and logged.
namespace {

// Must be a multiple of the packets per datagram, since a batch is counted as exactly this many
// messages: 20 gives 50 full datagrams, while 30 would give 34 datagrams holding 1020.
constexpr int messagesPerBatch = 1000;

LinkManager* linkManager()
{
    return tavApp()->toolbox()->linkManager();
}

MAVLinkProtocol* protocol()
{
    return tavApp()->toolbox()->mavlinkProtocol();
}

AppSettings* appSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

// The payload must be a full message struct, as max_msg_len bytes are copied from it, and the
// MAVLink library must have an entry for msgid, which supplies the lengths and the checksum seed.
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

QByteArray attitude(uint8_t sequence)
{
    mavlink_attitude_t attitude{};
    attitude.time_boot_ms = 1000u + sequence;
    attitude.roll = 0.1f;
    attitude.pitch = 0.2f;
    attitude.yaw = 0.3f;
    return frame(MAVLINK_MSG_ID_ATTITUDE, &attitude, sequence);
}

QByteArray heartbeat(uint8_t sequence)
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = MAV_AUTOPILOT_PX4;
    heartbeat.base_mode = MAV_MODE_FLAG_SAFETY_ARMED;
    return frame(MAVLINK_MSG_ID_HEARTBEAT, &heartbeat, sequence);
}

// Adds up the processor time of all threads in the process, so work done off this thread counts
// and time spent asleep does not.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A UDP link with forwarding on and the telemetry log open, fed by a
// socket of the vehicle's side.
class Pipeline
{
public:
    Pipeline()
    {
        // Port 0 lets the system pick a free port. The sink is bound first because the forwarding
        // address needs its number, and that address is set before forwarding is switched on.
        _sink.bind(QHostAddress(QHostAddress::LocalHost), 0);
        appSettings()->forwardMavlinkHostName()->setRawValue(QStringLiteral("127.0.0.1:%1").arg(_sink.localPort()));
        appSettings()->forwardMavlink()->setRawValue(true);
        _waitFor([] {
            const SharedLinkInterfacePtr forwarding = linkManager()->mavlinkForwardingLink();
            return forwarding && forwarding->isConnected();
        });

        _vehicle.bind(QHostAddress(QHostAddress::LocalHost), 0);
        auto* config = new UDPConfiguration(QStringLiteral("bench"));
        config->setLocalPort(0);
        config->addHost(QStringLiteral("127.0.0.1"), _vehicle.localPort());
        linkManager()->createConnectedLink(linkManager()->addConfiguration(config));
        _link = linkManager()->sharedLinkInterfacePointerForLink(config->link());
        _waitFor([this] { return _link->isConnected(); });
        // The system picked the link's port too, so the link has to reveal it: the probe goes to
        // the vehicle socket, its configured host, and the sender port of that datagram is where
        // send() aims.
        _link->writeBytesThreadSafe("probe", 5);
        _vehicle.waitForReadyRead(5000);
        QHostAddress sender;
        char probe[8];
        _vehicle.readDatagram(probe, sizeof(probe), &sender, &_linkPort);

        _timeout.setSingleShot(true);
        QObject::connect(&_timeout, &QTimer::timeout, &_waitLoop, &QEventLoop::quit);
        // Counts messages from whichever link they came. A quit() while the loop is idle does no
        // harm, as exec() starts afresh.
        QObject::connect(protocol(), &MAVLinkProtocol::messageReceived, &_counterContext, [this] {
            if (++_received >= _awaited) {
                _waitLoop.quit();
            }
        });
        // A heartbeat opens the telemetry log.
        send(heartbeat(0));
        waitForReceived(1);
    }

    ~Pipeline()
    {
        appSettings()->forwardMavlink()->setRawValue(false);
        linkManager()->disconnectAll();
        QCoreApplication::processEvents();
    }

    quint16 linkPort() const { return _linkPort; }
    qint64 received() const { return _received; }

    void send(const QByteArray& datagram) { _vehicle.writeDatagram(datagram, QHostAddress::LocalHost, _linkPort); }

    // Sleeps in the event loop, so waiting costs no processor time.
    void waitForReceived(qint64 count)
    {
        // The count is a total since construction: after the opening heartbeat, batches wait for
        // 1001, 2001 and so on. Messages are counted on this thread, so none can slip in between
        // this check and exec().
        if (_received >= count) {
            return;
        }
        _awaited = count;
        // Ends the wait after 10 s if messages are missing; it is stopped afterwards so that it
        // cannot cut a later wait short.
        _timeout.start(_timeoutMs);
        _waitLoop.exec();
        _timeout.stop();
    }

private:
    template<typename Condition>
    static void _waitFor(Condition condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < _timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }

    static constexpr int _timeoutMs = 10000;

    // Nothing reads from this socket; it only gives forwarding a bound port to send to.
    QUdpSocket _sink;
    QUdpSocket _vehicle;
    SharedLinkInterfacePtr _link;
    quint16 _linkPort = 0;
    QObject _counterContext;
    QEventLoop _waitLoop;
    QTimer _timeout;
    qint64 _received = 0;
    qint64 _awaited = 0;
};

// The reference: the same datagrams between two bare sockets on this
// thread, every byte through the bare parser; processor microseconds a
// message.
double bareSocketCpuUsPerMessage(const std::vector<QByteArray>& datagrams, int64_t batches)
{
    QUdpSocket receiver;
    receiver.bind(QHostAddress(QHostAddress::LocalHost), 0);
    QUdpSocket sender;
    const uint8_t channel = linkManager()->allocateMavlinkChannel();
    mavlink_message_t message{};
    mavlink_status_t status{};
    QByteArray buffer(65536, Qt::Uninitialized);
    int64_t parsed = 0;
    const auto drain = [&] {
        while (receiver.hasPendingDatagrams()) {
            const qint64 length = receiver.readDatagram(buffer.data(), buffer.size());
            for (qint64 i = 0; i < length; ++i) {
                // The parser returns nonzero only on the byte that completes a message, so the sum
                // counts messages, not bytes.
                parsed += mavlink_parse_char(channel, static_cast<uint8_t>(buffer[int(i)]), &message, &status);
            }
        }
    };
    const double cpuStart = processCpuSeconds();
    for (int64_t batch = 0; batch < batches; ++batch) {
        for (const QByteArray& datagram : datagrams) {
            sender.writeDatagram(datagram, QHostAddress::LocalHost, receiver.localPort());
            // Draining after each send keeps the receive buffer from filling up. The loop further
            // down collects late arrivals and gives up after 1 s of silence.
            drain();
        }
    }
    const int64_t expected = batches * messagesPerBatch;
    while (parsed < expected && receiver.waitForReadyRead(1000)) {
        drain();
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    linkManager()->freeMavlinkChannel(channel);
    return cpuSeconds / static_cast<double>(expected) * 1e6;
}

// "ratio" is the processor time a message over that of the bare sockets.
void BM_MAVLinkProtocol_udpThroughput(benchmark::State& state)
{
    const int packetsPerDatagram = static_cast<int>(state.range(0));
    Pipeline pipeline;
    std::vector<QByteArray> datagrams;
    for (int first = 0; first < messagesPerBatch; first += packetsPerDatagram) {
        QByteArray datagram;
        for (int i = first; i < first + packetsPerDatagram; ++i) {
            datagram += attitude(static_cast<uint8_t>(i));
        }
        datagrams.push_back(datagram);
    }

    const double cpuStart = processCpuSeconds();
    qint64 expected = pipeline.received();
    for (auto _ : state) {
        for (const QByteArray& datagram : datagrams) {
            pipeline.send(datagram);
        }
        expected += messagesPerBatch;
        pipeline.waitForReceived(expected);
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    const auto messages = static_cast<double>(state.iterations()) * messagesPerBatch;
    state.SetItemsProcessed(static_cast<int64_t>(messages));
    state.counters["cpu_us_per_msg"] = cpuSeconds / messages * 1e6;
    // The reference runs after cpuSeconds is fixed, so its cost stays out of the pipeline's
    // figure. For example, 6 us a message against 2 us gives a ratio of 3.
    state.counters["ratio"] =
        cpuSeconds / messages * 1e6 / bareSocketCpuUsPerMessage(datagrams, static_cast<int64_t>(state.iterations()));
}
// Real time, because this thread sleeps in waitForReceived and its own processor time would leave
// that out.
BENCHMARK(BM_MAVLinkProtocol_udpThroughput)->Arg(1)->Arg(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// A vehicle's side that sends attitude packets at a steady rate from a
// thread of its own, each in its own datagram.
class Flood
{
public:
    // The rate must be above zero. A tick is the time ten messages take: at 10000 a second,
    // 1000000 * 10 / 10000 = 1000 us.
    Flood(quint16 port, int messagesPerSecond)
        : _tick(std::chrono::microseconds(1000000 * messagesPerTick / messagesPerSecond))
    {
        _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        _target.sin_family = AF_INET;
        _target.sin_port = htons(port);
        _target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // One packet for each 8-bit sequence number, built before the thread starts. Cycling
        // through them wraps from 255 to 0, so the numbering has no gaps.
        for (int i = 0; i < 256; ++i) {
            _packets.push_back(attitude(static_cast<uint8_t>(i)));
        }
        _thread = std::thread([this] { _run(); });
    }

    ~Flood()
    {
        // The thread checks this flag once a tick and may still be sending, so it is joined before
        // the socket closes.
        _running = false;
        _thread.join();
        ::close(_socket);
    }

private:
    void _run()
    {
        auto next = std::chrono::steady_clock::now();
        size_t sequence = 0;
        while (_running) {
            for (int i = 0; i < messagesPerTick; ++i) {
                const QByteArray& packet = _packets[sequence++ % _packets.size()];
                ::sendto(_socket, packet.constData(), static_cast<size_t>(packet.size()), 0,
                         reinterpret_cast<const sockaddr*>(&_target), sizeof(_target));
            }
            // Moving a fixed deadline forward keeps the average rate: after a late wake-up the
            // next sleeps shorten or vanish until the sender has caught up.
            next += _tick;
            std::this_thread::sleep_until(next);
        }
    }

    static constexpr int messagesPerTick = 10;

    const std::chrono::microseconds _tick;
    int _socket = -1;
    sockaddr_in _target{};
    std::vector<QByteArray> _packets;
    std::atomic<bool> _running{true};
    std::thread _thread;
};

// How late a 1 ms precise timer fires on the GUI thread while a flood of
// the given rate is parsed there: the event loop's latency for the user
// interface. Rate 0 gives the baseline of this machine.
void BM_MAVLinkProtocol_guiLatencyUnderFlood(benchmark::State& state)
{
    const int messagesPerSecond = static_cast<int>(state.range(0));
    Pipeline pipeline;
    const qint64 receivedBefore = pipeline.received();
    QElapsedTimer floodClock;
    floodClock.start();
    std::vector<double> latenciesMs;
    {
        // The inner scope joins the flood thread before the totals are taken. Rate 0 creates no
        // Flood, whose tick would divide by it.
        const std::unique_ptr<Flood> flood =
            messagesPerSecond > 0 ? std::make_unique<Flood>(pipeline.linkPort(), messagesPerSecond) : nullptr;
        for (auto _ : state) {
            QEventLoop loop;
            QElapsedTimer clock;
            clock.start();
            qint64 firedNs = 0;
            QTimer::singleShot(1, Qt::PreciseTimer, &loop, [&] {
                firedNs = clock.nsecsElapsed();
                loop.quit();
            });
            loop.exec();
            // Only the time beyond the requested 1 ms counts: firing at 1.25 ms is 0.25 ms late,
            // and firing early counts as 0.
            const double lateMs = std::max(0.0, static_cast<double>(firedNs) * 1e-6 - 1.0);
            latenciesMs.push_back(lateMs);
            state.SetIterationTime(lateMs * 1e-3);
        }
    }
    const double seconds = static_cast<double>(floodClock.nsecsElapsed()) * 1e-9;
    std::sort(latenciesMs.begin(), latenciesMs.end());
    state.counters["msgs_per_s"] = static_cast<double>(pipeline.received() - receivedBefore) / seconds;
    // With 3000 sorted samples this is index 2970, which leaves 29 after it.
    state.counters["p99_late_ms"] = latenciesMs[latenciesMs.size() * 99 / 100];
    state.counters["max_late_ms"] = latenciesMs.back();
}
// Manual time makes the reported time the mean lateness, not the length of an iteration. The
// iteration count is fixed because lateness can be close to zero, and the library would otherwise
// add iterations to fill its minimum time.
BENCHMARK(BM_MAVLinkProtocol_guiLatencyUnderFlood)
    ->Arg(0)
    ->Arg(10000)
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
