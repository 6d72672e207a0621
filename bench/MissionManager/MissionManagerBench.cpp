#include "ConnectedSimulatedVehicle.h"
#include "MissionItem.h"
#include "MissionManager.h"
#include "MultiVehicleManager.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedPacketLoss.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <memory>

// Mission writes and reads with the simulated autopilot over loopback UDP,
// with the protocol's real time-outs, and as reference the same exchange
// (count, one request and one item per mission item, the final
// acknowledgement) played as a bare ping-pong of pre-packed frames between
// two loopback UDP sockets. Transfer time over ping-pong time is the cost of
// the engine, the link and the simulated autopilot together.
namespace {

constexpr int transferTimeoutMs = 600000;
constexpr quint32 sendLossSeed = 700;
constexpr quint32 receiveLossSeed = 100;
constexpr int pingPongWaitMs = 1000;

QList<MissionItem*> missionOf(int count)
{
    // The planned home, which PX4 never gets, and count waypoints.
    QList<MissionItem*> items;
    for (int seq = 0; seq <= count; ++seq) {
        items.append(new MissionItem(seq, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 0, 0, 0, 0,
                                     47.0 + seq * 1e-4, 8.0 + seq * 1e-4, 30, true, false, nullptr));
    }
    return items;
}

// The ground station's messages of one exchange beyond the least, and the
// vehicle's item requests beyond one per item.
struct Retries {
    double gcs = 0;
    double vehicle = 0;
};

// A write (read false) or read of count items; false when it failed.
bool transfer(ConnectedSimulatedVehicle& connection, bool read, int count, Retries& retries)
{
    MissionManager* manager = connection.vehicle()->missionManager();
    SimulatedMissionHandler* simulated = connection.simulated()->missionHandler();
    const quint32 sentBefore = connection.vehicle()->messagesSent();
    const int requestsBefore = simulated->requestsSent();
    bool ok = false;
    if (read) {
        QSignalSpy doneSpy(manager, &PlanManager::newMissionItemsAvailable);
        manager->loadFromVehicle();
        ok = doneSpy.wait(transferTimeoutMs) && manager->itemList().count() == count;
    } else {
        QSignalSpy doneSpy(manager, &PlanManager::sendComplete);
        manager->writeMissionItems(missionOf(count));
        ok = doneSpy.wait(transferTimeoutMs) && !doneSpy.first().first().toBool();
    }
    // Least: a write sends the count and every item, a read the list
    // request, every item request and the acknowledgement.
    const int least = read ? count + 2 : count + 1;
    retries.gcs += double(connection.vehicle()->messagesSent() - sentBefore) - least;
    if (!read) {
        retries.vehicle += double(simulated->requestsSent() - requestsBefore) - count;
    }
    return ok;
}

void BM_MissionManager_transfer(benchmark::State& state)
{
    const bool read = state.range(0) != 0;
    const int count = int(state.range(1));
    const double loss = double(state.range(2)) / 100.0;
    auto connection = std::make_unique<ConnectedSimulatedVehicle>();
    if (!connection->connect()) {
        state.SkipWithError("the simulated vehicle did not come up");
        return;
    }
    VehicleTestHelpers::multiVehicleManager()->setGcsHeartbeatEnabled(false);
    Retries retries;
    int failures = 0;
    if (read) {
        // Something to read, written without loss.
        Retries unused;
        transfer(*connection, false, count, unused);
    }
    if (loss > 0) {
        connection->simulated()->setSendLoss(SimulatedPacketLoss::random(loss, sendLossSeed));
        connection->simulated()->setReceiveLoss(SimulatedPacketLoss::random(loss, receiveLossSeed));
    }
    for (auto _ : state) {
        // Waits in the event loop; a write whose final acknowledgement is
        // lost fails, as the protocol cannot recover it, and counts.
        if (!transfer(*connection, read, count, retries)) {
            ++failures;
        }
    }
    connection.reset();
    VehicleTestHelpers::closeEverything();
    const double rounds = double(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["gcsRetries"] = retries.gcs / rounds;
    state.counters["vehicleRetries"] = retries.vehicle / rounds;
    state.counters["failures"] = failures;
}

QByteArray frameOf(uint32_t msgid, const void* payload)
{
    return VehicleTestHelpers::packetOf(msgid, payload, 1, 1, 0);
}

// The reference: the same frames bounced between two sockets, nothing parsed.
void BM_MissionManager_pingPongBaseline(benchmark::State& state)
{
    const int count = int(state.range(0));
    QUdpSocket gcs;
    QUdpSocket vehicle;
    if (!gcs.bind(QHostAddress(QHostAddress::LocalHost), 0) ||
        !vehicle.bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    mavlink_mission_count_t missionCount{};
    missionCount.count = uint16_t(count);
    mavlink_mission_request_int_t request{};
    mavlink_mission_item_int_t item{};
    item.command = MAV_CMD_NAV_WAYPOINT;
    mavlink_mission_ack_t ack{};
    const QByteArray countFrame = frameOf(MAVLINK_MSG_ID_MISSION_COUNT, &missionCount);
    const QByteArray requestFrame = frameOf(MAVLINK_MSG_ID_MISSION_REQUEST_INT, &request);
    const QByteArray itemFrame = frameOf(MAVLINK_MSG_ID_MISSION_ITEM_INT, &item);
    const QByteArray ackFrame = frameOf(MAVLINK_MSG_ID_MISSION_ACK, &ack);

    const auto bounce = [](QUdpSocket& from, QUdpSocket& to, const QByteArray& frame) {
        from.writeDatagram(frame, QHostAddress::LocalHost, to.localPort());
        if (!to.hasPendingDatagrams() && !to.waitForReadyRead(pingPongWaitMs)) {
            return false;
        }
        QByteArray received(int(to.pendingDatagramSize()), Qt::Uninitialized);
        to.readDatagram(received.data(), received.size());
        return true;
    };
    for (auto _ : state) {
        bool ok = bounce(gcs, vehicle, countFrame);
        for (int i = 0; ok && i < count; ++i) {
            ok = bounce(vehicle, gcs, requestFrame) && bounce(gcs, vehicle, itemFrame);
        }
        ok = ok && bounce(vehicle, gcs, ackFrame);
        if (!ok) {
            state.SkipWithError("a loopback datagram went missing");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

// Arguments: read (1) or write (0), mission items, percentage lost each way.
BENCHMARK(BM_MissionManager_transfer)
    ->ArgsProduct({{0, 1}, {100, 700}, {0, 5}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MissionManager_pingPongBaseline)
    ->Arg(100)
    ->Arg(700)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
