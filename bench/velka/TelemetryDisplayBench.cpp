#include "BenchVehicleLink.h"
#include "FlightMapSettings.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavMapEngine.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGeoCoordinate>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QtPlugin>
#include <QVariantList>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

Q_IMPORT_PLUGIN(QGeoServiceProviderFactoryTav)

// What the route planner's vehicle displays add to one telemetry pair
// (ATTITUDE and GLOBAL_POSITION_INT) on the GUI thread: the bindings, the
// 5000-point trail and the instruments' canvas repaints of the loaded
// planner window (offscreen, software rendering), against the same pairs
// through a vehicle with no QML engine, measured first in the same run.
// "ratio" is window time / engine-free time; "shareOf20ms" the part of the
// 20 ms between pairs of a 50 Hz stream that one pair takes with the window.
namespace {

constexpr int setupTimeoutMs = 10000;
constexpr int trailPoints = 5000;
constexpr int engineFreePairs = 2000;
constexpr double pairBudgetMs = 20.0;
constexpr int trailGrowthPairs = 500;
constexpr int appendRounds = 100000;
constexpr double startLatitude = 31.55788;
constexpr double startLongitude = 119.46315;

using BenchVehicleLink::toolbox;

QByteArray frameOf(uint32_t msgid, const void* payload, uint8_t sequence)
{
    return BenchVehicleLink::bytesOf(BenchVehicleLink::messageOf(msgid, payload, 1, MAV_COMP_ID_AUTOPILOT1, sequence));
}

bool waitFor(const std::function<bool()>& condition)
{
    return BenchVehicleLink::waitFor(condition, setupTimeoutMs);
}

// Feeds pairs of a vehicle flying a slow circle, so that every pair moves
// the marker and, every few pairs, adds a trail point.
class PairFeeder
{
public:
    // Radians of the circle per pair: the default adds a trail point every
    // few pairs; a step of 2e-2 (about 2 m on a circle of 0.001 degrees)
    // adds one with every pair, and one of 1e-5 none.
    explicit PairFeeder(LinkInterface* link, double angleStep = 0.002)
        : _link(link)
        , _angleStep(angleStep)
    {
    }

    void feed()
    {
        const double angle = _step * _angleStep;
        mavlink_attitude_t attitude{};
        attitude.roll = float(0.1 * std::sin(angle));
        attitude.pitch = float(0.1 * std::cos(angle));
        attitude.yaw = float(angle);
        mavlink_global_position_int_t position{};
        position.lat = int32_t(std::lround((startLatitude + 0.001 * std::sin(angle)) * 1e7));
        position.lon = int32_t(std::lround((startLongitude + 0.001 * std::cos(angle)) * 1e7));
        position.alt = 50000;
        position.relative_alt = 20000;
        position.hdg = uint16_t(int(angle * 18000.0 / M_PI) % 36000);
        MAVLinkProtocol* protocol = toolbox()->mavlinkProtocol();
        protocol->receiveBytes(_link, frameOf(MAVLINK_MSG_ID_ATTITUDE, &attitude, _sequence++));
        protocol->receiveBytes(_link, frameOf(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, &position, _sequence++));
        ++_step;
        // Bindings, the trail and the repaints they ask for run here.
        QCoreApplication::processEvents();
    }

private:
    LinkInterface* _link;
    const double _angleStep;
    uint8_t _sequence = 2;
    int _step = 0;
};

SharedLinkInterfacePtr openLinkWithVehicle()
{
    SharedLinkInterfacePtr link = BenchVehicleLink::openLink(setupTimeoutMs);
    if (!link) {
        return nullptr;
    }
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_QUADROTOR;
    heartbeat.autopilot = MAV_AUTOPILOT_ARDUPILOTMEGA;
    toolbox()->mavlinkProtocol()->receiveBytes(link.get(), frameOf(MAVLINK_MSG_ID_HEARTBEAT, &heartbeat, 0));
    if (!waitFor([] { return toolbox()->multiVehicleManager()->activeVehicle() != nullptr; })) {
        return nullptr;
    }
    // A 3D fix, so that the window shows the marker and keeps the trail.
    mavlink_gps_raw_int_t gps{};
    gps.fix_type = GPS_FIX_TYPE_3D_FIX;
    gps.satellites_visible = 12;
    gps.lat = int32_t(std::lround(startLatitude * 1e7));
    gps.lon = int32_t(std::lround(startLongitude * 1e7));
    toolbox()->mavlinkProtocol()->receiveBytes(link.get(), frameOf(MAVLINK_MSG_ID_GPS_RAW_INT, &gps, 1));
    return link;
}

// The map asks its tiles of a server on this machine, which has none, and
// never of the internet.
bool pointMapAtLocalServer(TestHttpServer& server)
{
    if (!server.start()) {
        return false;
    }
    QSettings().setValue(QStringLiteral("customURL"), server.url(QStringLiteral("/tiles/{z}/{x}/{y}.png")));
    FlightMapSettings* mapSettings = toolbox()->settingsManager()->flightMapSettings();
    mapSettings->mapProvider()->setRawValue(QStringLiteral("CustomURL"));
    mapSettings->mapType()->setRawValue(QStringLiteral("Custom"));
    TavMapEngine::destroyInstance();
    TavMapEngine::instance()->worker().setInternetHost(QStringLiteral("127.0.0.1"), server.serverPort());
    return true;
}

QVariantList trailAround()
{
    QVariantList trail;
    for (int i = 0; i < trailPoints; ++i) {
        const double angle = i * 2.0 * M_PI / trailPoints;
        trail.append(QVariant::fromValue(
            QGeoCoordinate(startLatitude + 0.002 * std::sin(angle), startLongitude + 0.002 * std::cos(angle))));
    }
    return trail;
}

void BM_Velka_telemetryPair(benchmark::State& state)
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    const SharedLinkInterfacePtr link = openLinkWithVehicle();
    if (!link) {
        state.SkipWithError("could not set up the vehicle");
        return;
    }
    PairFeeder feeder(link.get());

    QElapsedTimer engineFree;
    engineFree.start();
    for (int i = 0; i < engineFreePairs; ++i) {
        feeder.feed();
    }
    const double engineFreeMs = double(engineFree.nsecsElapsed()) / 1.0e6 / engineFreePairs;

    TestHttpServer tileServer;
    if (!pointMapAtLocalServer(tileServer) || !tavApp()->_initNormalBoot()) {
        state.SkipWithError("the planner window did not load");
        return;
    }
    QQuickWindow* window = tavApp()->mainWindow();
    window->setProperty("flightTrail", trailAround());
    // The trail grows from the full 5000 points: each new point drops one.
    waitFor([window] { return window->property("connected").toBool(); });

    QElapsedTimer withWindow;
    withWindow.start();
    for (auto _ : state) {
        feeder.feed();
    }
    const double windowMs = double(withWindow.nsecsElapsed()) / 1.0e6 / double(state.iterations());

    state.SetItemsProcessed(state.iterations());
    state.counters["engineFreeUsPerPair"] = engineFreeMs * 1000.0;
    state.counters["windowUsPerPair"] = windowMs * 1000.0;
    state.counters["ratio"] = windowMs / engineFreeMs;
    state.counters["shareOf20ms"] = windowMs / pairBudgetMs;
    state.counters["trailPoints"] = window->property("flightTrail").toList().count();

    // The trail's own part: pairs that each add a point to the full trail,
    // against as many pairs that move the vehicle too little for a point
    // (the full trail drawn all the same), and against one append to a
    // bounded list of coordinates.
    const auto perPairUs = [window](PairFeeder& feeder) {
        window->setProperty("flightTrail", trailAround());
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < trailGrowthPairs; ++i) {
            feeder.feed();
        }
        return double(timer.nsecsElapsed()) / 1.0e3 / trailGrowthPairs;
    };
    PairFeeder growing(link.get(), 2e-2);
    const double withTrailUs = perPairUs(growing);
    const int keptPoints = window->property("flightTrail").toList().count();
    PairFeeder still(link.get(), 1e-5);
    const double withoutTrailUs = perPairUs(still);

    QVariantList bounded = trailAround();
    QElapsedTimer appendTimer;
    appendTimer.start();
    for (int i = 0; i < appendRounds; ++i) {
        bounded.append(QVariant::fromValue(QGeoCoordinate(startLatitude, startLongitude + i * 1e-7)));
        bounded.removeFirst();
    }
    benchmark::DoNotOptimize(bounded.count());
    const double appendUs = double(appendTimer.nsecsElapsed()) / 1.0e3 / appendRounds;
    const double trailUs = qMax(0.0, withTrailUs - withoutTrailUs);
    state.counters["trailUsPerPoint"] = trailUs;
    state.counters["trailRatioToAppend"] = trailUs / appendUs;
    state.counters["trailPointsKept"] = keptPoints;
}

BENCHMARK(BM_Velka_telemetryPair)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
