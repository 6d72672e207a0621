#include "FTPManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "SimulatedFtpServer.h"
#include "SimulatedPacketLoss.h"
#include "VehicleTestHelpers.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

// A file fetched from the simulated vehicle over the whole loopback path:
// the vehicle's FTP server, UDP on 127.0.0.1, the link's thread, the MAVLink
// parser, the vehicle's dispatch and the FTP client writing the local file.
namespace {

constexpr int fileSize = 1024 * 1024;
constexpr int ftpDataPerPacket = 239;
// Time-outs of a second each may hit a lossy run, more than once.
constexpr int downloadTimeoutMs = 60000;
constexpr const char* vehiclePath = "/fs/microsd/bench.bin";
constexpr int maxFailures = 10;
constexpr int ftpOpcodeOffset = 3;

// The simulated vehicle and the vehicle its heartbeat made, for one
// benchmark run; both are gone before the application ends.
class BenchVehicle
{
public:
    BenchVehicle()
    {
        if (!_connection.connect()) {
            return;
        }
        QByteArray contents(fileSize, '\0');
        for (int i = 0; i < fileSize; ++i) {
            contents[i] = char(i * 7);
        }
        server()->setFiles({{QString::fromLatin1(vehiclePath), contents}, {QStringLiteral("/fs/empty.bin"), {}}});
        _connected = true;
    }
    ~BenchVehicle()
    {
        _connection = ConnectedSimulatedVehicle();
        VehicleTestHelpers::closeEverything();
    }

    bool connected() const { return _connected; }
    SimulatedFtpServer* server() const { return _connection.simulated()->ftpServer(); }
    void clearRequests() const { _connection.simulated()->clearReceivedMessages(); }
    // FTP requests of the opcode that the vehicle received since the last clear.
    int requestCount(MAV_FTP_OPCODE opcode) const
    {
        int count = 0;
        for (const mavlink_message_t& message :
             _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL)) {
            mavlink_file_transfer_protocol_t decoded;
            mavlink_msg_file_transfer_protocol_decode(&message, &decoded);
            count += decoded.payload[ftpOpcodeOffset] == opcode ? 1 : 0;
        }
        return count;
    }
    FTPManager* ftp() const { return _connection.vehicle()->ftpManager(); }

private:
    ConnectedSimulatedVehicle _connection;
    bool _connected = false;
};

// Downloads the file into a folder of its own, then removes it; answers
// whether the download succeeded.
bool downloadOnce(FTPManager* ftp, const QString& path)
{
    QTemporaryDir target;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool ok = false;
    const QMetaObject::Connection done = QObject::connect(
        ftp, &FTPManager::downloadComplete, &loop, [&loop, &ok](const QString& /*file*/, const QString& errorMsg) {
            ok = errorMsg.isEmpty();
            loop.quit();
        });
    if (ftp->download(MAV_COMP_ID_AUTOPILOT1, path, target.path())) {
        guard.start(downloadTimeoutMs);
        loop.exec();
    }
    QObject::disconnect(done);
    return ok;
}

// Arguments: loss in permille, burst packet limit (0: the whole file in one
// burst). Each round draws other losses, the same rounds on every run. An
// open whose answer is lost fails the download at once; such a round starts
// over and counts as a failure.
void BM_FTPManager_download(benchmark::State& state)
{
    BenchVehicle vehicle;
    if (!vehicle.connected()) {
        state.SkipWithError("simulated vehicle did not connect");
        return;
    }
    const double loss = double(state.range(0)) / 1000.0;
    vehicle.server()->setBurstPacketLimit(int(state.range(1)));

    quint32 seed = 1;
    int failures = 0;
    vehicle.clearRequests();
    for (auto _ : state) {
        bool done = false;
        while (!done && failures <= maxFailures) {
            vehicle.server()->setLoss(loss > 0 ? SimulatedPacketLoss::random(loss, seed++)
                                               : SimulatedPacketLoss::none());
            done = downloadOnce(vehicle.ftp(), QString::fromLatin1(vehiclePath));
            failures += done ? 0 : 1;
        }
        if (!done) {
            state.SkipWithError("downloads keep failing");
            break;
        }
    }

    state.SetBytesProcessed(state.iterations() * fileSize);
    const double packetsPerFile = double(fileSize + ftpDataPerPacket - 1) / ftpDataPerPacket;
    state.counters["packets/s"] = benchmark::Counter(packetsPerFile * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
    // Each burst and each gap read costs a round trip.
    const double rounds = double(state.iterations());
    state.counters["bursts/file"] = vehicle.requestCount(MAV_FTP_OPCODE_BURSTREADFILE) / rounds;
    state.counters["gapReads/file"] = vehicle.requestCount(MAV_FTP_OPCODE_READFILE) / rounds;
}
BENCHMARK(BM_FTPManager_download)
    ->ArgNames({"lossPermille", "burstPackets"})
    ->Args({0, 0})
    ->Args({10, 0})
    ->Args({0, 32})
    ->Args({10, 32})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An empty file costs three round trips (open, burst answered by end of
// file, session reset): a third of its time is one request's round trip.
void BM_FTPManager_emptyFileRoundTrips(benchmark::State& state)
{
    BenchVehicle vehicle;
    if (!vehicle.connected()) {
        state.SkipWithError("simulated vehicle did not connect");
        return;
    }
    for (auto _ : state) {
        if (!downloadOnce(vehicle.ftp(), QStringLiteral("/fs/empty.bin"))) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.counters["roundTrips/s"] = benchmark::Counter(3.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FTPManager_emptyFileRoundTrips)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
