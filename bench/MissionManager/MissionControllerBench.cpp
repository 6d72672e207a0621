#include "AppSettings.h"
#include "FlightPathSegment.h"
#include "MissionController.h"
#include "MissionSettingsItem.h"
#include "PlanMasterController.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "VisualMissionItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

// A 1000-waypoint mission in the plan view. Measured: the event-loop turn
// after one waypoint moves (the compressed segment pass, the statistics pass
// and the terrain-profile signal), and the full passes after a load, against
// a 16 ms frame. Reference: a plain loop doing the passes' geodesic work
// (distance and azimuth between the 1000 coordinates). Apart: loading and
// clearing a plan of many jumps, per jump against a small plan's.
namespace {

constexpr int waypointCount = 1000;
constexpr double frameMs = 16;
constexpr int baselineRounds = 200;
const QGeoCoordinate home(47.0, 8.0, 400);

QGeoCoordinate waypointCoordinate(int index)
{
    return home.atDistanceAndAzimuth(50.0 * index, index % 2 ? 10 : 350);
}

std::unique_ptr<PlanMasterController> plannedMission()
{
    AppSettings* settings = tavApp()->toolbox()->settingsManager()->appSettings();
    settings->offlineEditingFirmwareClass()->setRawValue(MAV_AUTOPILOT_PX4);
    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_QUADROTOR);
    auto plan = std::make_unique<PlanMasterController>();
    plan->setFlyView(false);
    plan->start();
    return plan;
}

// Runs the event loop until the statistics pass and the terrain-profile
// signal after it have been delivered; milliseconds taken.
double settle(MissionController* mission, const std::function<void()>& edit)
{
    bool statisticsDone = false;
    bool profileDone = false;
    QObject context;
    QObject::connect(mission, &MissionController::maxAMSLAltitudeChanged, &context,
                     [&statisticsDone] { statisticsDone = true; });
    QObject::connect(
        mission, &MissionController::recalcTerrainProfile, &context,
        [&statisticsDone, &profileDone] { profileDone = statisticsDone; }, Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    edit();
    while (!profileDone) {
        QCoreApplication::processEvents();
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

QSet<FlightPathSegment*> segmentsOf(MissionController* mission)
{
    QSet<FlightPathSegment*> segments;
    for (int index = 0; index < mission->simpleFlightPathSegments()->count(); ++index) {
        segments.insert(mission->simpleFlightPathSegments()->value<FlightPathSegment>(index));
    }
    return segments;
}

int scheduledTerrainQueries(MissionController* mission)
{
    int scheduled = 0;
    for (FlightPathSegment* segment : segmentsOf(mission)) {
        scheduled += segment->terrainQueryScheduled() ? 1 : 0;
    }
    return scheduled;
}

void fillMission(MissionController* mission)
{
    settle(mission, [mission] {
        mission->visualItems()->value<MissionSettingsItem>(0)->setInitialHomePosition(home);
        for (int index = 1; index <= waypointCount; ++index) {
            mission->insertSimpleMissionItem(waypointCoordinate(index), -1);
        }
    });
}

// The geodesic work of both passes, once per leg: one run in milliseconds.
double geodesicBaselineMs(const QList<QGeoCoordinate>& coordinates)
{
    QElapsedTimer timer;
    timer.start();
    double sum = 0;
    for (int round = 0; round < baselineRounds; ++round) {
        for (int index = 1; index < coordinates.count(); ++index) {
            sum += coordinates[index - 1].distanceTo(coordinates[index]);
            sum += coordinates[index - 1].azimuthTo(coordinates[index]);
        }
    }
    benchmark::DoNotOptimize(sum);
    return double(timer.nsecsElapsed()) / 1e6 / baselineRounds;
}

QList<QGeoCoordinate> coordinatesOf(int count)
{
    QList<QGeoCoordinate> coordinates{home};
    for (int index = 1; index <= count; ++index) {
        coordinates.append(waypointCoordinate(index));
    }
    return coordinates;
}

void BM_MissionController_moveOneWaypoint(benchmark::State& state)
{
    auto plan = plannedMission();
    MissionController* mission = plan->missionController();
    fillMission(mission);
    // Let the segments of the whole mission ask for their terrain first.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 2 * FlightPathSegment::terrainQueryDelayMs) {
        QCoreApplication::processEvents();
    }

    VisualMissionItem* moved = mission->visualItems()->value<VisualMissionItem>(waypointCount / 2);
    const QGeoCoordinate place = moved->coordinate();
    const QSet<FlightPathSegment*> before = segmentsOf(mission);
    double totalMs = 0;
    double newSegments = 0;
    double unchangedPairQueries = 0;
    int round = 0;
    for (auto _ : state) {
        const QGeoCoordinate target = place.atDistanceAndAzimuth(++round % 2 ? 20 : 0, 90);
        const double ms = settle(mission, [moved, target] { moved->setCoordinate(target); });
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
        const QSet<FlightPathSegment*> after = segmentsOf(mission);
        newSegments += double((after - before).count());
        // The two legs of the moved waypoint ask again; no other leg may.
        unchangedPairQueries += double(scheduledTerrainQueries(mission) - 2);
    }
    const double rounds = double(state.iterations());
    const double meanMs = totalMs / rounds;
    state.counters["frameShare"] = meanMs / frameMs;
    state.counters["vsGeodesicLoop"] = meanMs / geodesicBaselineMs(coordinatesOf(waypointCount));
    state.counters["newSegments"] = newSegments / rounds;
    state.counters["unchangedPairQueries"] = unchangedPairQueries / rounds;
}

void BM_MissionController_passesAfterLoad(benchmark::State& state)
{
    auto plan = plannedMission();
    MissionController* mission = plan->missionController();
    fillMission(mission);
    QJsonObject saved;
    mission->save(saved);

    double totalMs = 0;
    double readMs = 0;
    bool loaded = true;
    for (auto _ : state) {
        // Reading the file is timed apart from the passes it sets off.
        const double ms = settle(mission, [mission, &saved, &loaded, &readMs] {
            QString errorString;
            QElapsedTimer readTimer;
            readTimer.start();
            loaded = mission->load(saved, errorString) && loaded;
            readMs += double(readTimer.nsecsElapsed()) / 1e6;
        });
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
        // The replaced list and its segments go before the next load.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!loaded) {
        state.SkipWithError("the saved mission did not load");
        return;
    }
    const double meanMs = totalMs / double(state.iterations());
    const double passesMs = (totalMs - readMs) / double(state.iterations());
    state.counters["frameShare"] = meanMs / frameMs;
    state.counters["readMs"] = readMs / double(state.iterations());
    state.counters["passesMs"] = passesMs;
    state.counters["passesVsGeodesicLoop"] = passesMs / geodesicBaselineMs(coordinatesOf(waypointCount));
}

void BM_MissionController_geodesicBaseline(benchmark::State& state)
{
    const QList<QGeoCoordinate> coordinates = coordinatesOf(waypointCount);
    for (auto _ : state) {
        state.SetIterationTime(geodesicBaselineMs(coordinates) / 1000);
    }
}

// A plan of as many jumps as waypoints, each jump to the waypoint before
// it, as a file stores it: a saved waypoint and jump, copied with their own
// ids.
QJsonObject jumpPlan(int jumps)
{
    auto plan = plannedMission();
    MissionController* mission = plan->missionController();
    mission->insertSimpleMissionItem(waypointCoordinate(1), -1);
    auto* jump = qobject_cast<SimpleMissionItem*>(mission->insertSimpleMissionItem(waypointCoordinate(2), -1));
    jump->setCommand(MAV_CMD_DO_JUMP);
    QJsonObject saved;
    mission->save(saved);
    const QJsonArray stored = saved["items"].toArray();
    QJsonObject waypointObject = stored[stored.count() - 2].toObject();
    QJsonObject jumpObject = stored[stored.count() - 1].toObject();
    QJsonArray items;
    for (int index = 0; index < jumps; ++index) {
        waypointObject["doJumpId"] = 2 * index + 1;
        jumpObject["doJumpId"] = 2 * index + 2;
        QJsonArray params = jumpObject["params"].toArray();
        params[0] = 2 * index + 1;
        jumpObject["params"] = params;
        items.append(waypointObject);
        items.append(jumpObject);
    }
    saved["items"] = items;
    return saved;
}

// Loading the plan and clearing it again: milliseconds per jump.
double loadAndClearMsPerJump(MissionController* mission, const QJsonObject& plan, int jumps, bool& loaded)
{
    QElapsedTimer timer;
    timer.start();
    QString errorString;
    loaded = mission->load(plan, errorString) && loaded;
    mission->removeAll();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms / jumps;
}

// Plans of many jumps against a small one in the same run: work linear in
// the jumps costs the same per jump at either size.
void BM_MissionController_jumpPlanLoadAndClear(benchmark::State& state)
{
    constexpr int smallJumps = 256;
    constexpr int largeJumps = 16384;
    const QJsonObject smallPlan = jumpPlan(smallJumps);
    const QJsonObject largePlan = jumpPlan(largeJumps);
    auto plan = plannedMission();
    MissionController* mission = plan->missionController();

    double smallMsPerJump = 0;
    double largeMsPerJump = 0;
    bool loaded = true;
    for (auto _ : state) {
        smallMsPerJump += loadAndClearMsPerJump(mission, smallPlan, smallJumps, loaded);
        const double msPerJump = loadAndClearMsPerJump(mission, largePlan, largeJumps, loaded);
        largeMsPerJump += msPerJump;
        state.SetIterationTime(msPerJump * largeJumps / 1000);
    }
    if (!loaded) {
        state.SkipWithError("a jump plan did not load");
        return;
    }
    state.counters["largeMsPerJump"] = largeMsPerJump / double(state.iterations());
    state.counters["largeVsSmallPerJump"] = largeMsPerJump / smallMsPerJump;
}

} // namespace

BENCHMARK(BM_MissionController_moveOneWaypoint)->Iterations(50)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MissionController_passesAfterLoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MissionController_jumpPlanLoadAndClear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MissionController_geodesicBaseline)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();
