#include "AppSettings.h"
#include "PlanMasterController.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "TavrionQmlGlobal.h"
#include "TestTransectItem.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// Terrain following on the GUI thread: one transect whose terrain answer
// holds the given number of heights, 30 m apart (6 s at the default 5 m/s),
// on a staircase of 30 m steps, with a climb and a descent limit of 2 m/s
// (12 m per leg). Measured: the answer's handling (the path with a point per
// height, the climb and descent passes, the thinning), against a 16 ms frame.
// Reference, in the same run: one linear pass over the same points, copying
// and comparing their altitudes.
//
// Arguments: the number of heights, and the points per step. Steps every 4
// points climb 1.25 m/s on average: each step is steeper than the limit but
// the raise it causes stays local. Steps every 2 points climb 2.5 m/s, up to
// the middle and down again: every raise runs back to the start, one pass
// per point.
namespace {

constexpr double legMetres = 30;
constexpr double stepMetres = 30;
constexpr double rateLimit = 2;
constexpr double frameMs = 16;
constexpr int baselineRounds = 50;
const QGeoCoordinate start(47.0, 8.0);

// Terrain queries go to the closed local port the benchmarks' main sets.
std::unique_ptr<PlanMasterController> offlinePlan()
{
    AppSettings* appSettings = tavApp()->toolbox()->settingsManager()->appSettings();
    appSettings->offlineEditingFirmwareClass()->setRawValue(MAV_AUTOPILOT_PX4);
    appSettings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_QUADROTOR);
    auto plan = std::make_unique<PlanMasterController>();
    plan->setFlyView(false);
    plan->start();
    return plan;
}

TerrainPathQuery::PathHeightInfo_t staircase(int heightCount, int pointsPerStep)
{
    TerrainPathQuery::PathHeightInfo_t leg;
    leg.distanceBetween = legMetres;
    leg.finalDistanceBetween = legMetres;
    for (int i = 0; i < heightCount; ++i) {
        const int fromNearestEnd = i < heightCount / 2 ? i : heightCount - 1 - i;
        leg.heights.append(100 + stepMetres * (fromNearestEnd / pointsPerStep));
    }
    return leg;
}

// Copies the altitudes of the path and compares each with the one before:
// one run in milliseconds.
double linearPassMs(const QList<TransectStyleComplexItem::CoordRecord>& path)
{
    QElapsedTimer timer;
    timer.start();
    int rising = 0;
    for (int round = 0; round < baselineRounds; ++round) {
        std::vector<double> altitudes;
        altitudes.reserve(size_t(path.count()));
        for (const auto& point : path) {
            altitudes.push_back(point.coordinate.altitude());
            rising += altitudes.size() > 1 && altitudes.back() > altitudes[altitudes.size() - 2] ? 1 : 0;
        }
        benchmark::DoNotOptimize(altitudes.data());
    }
    benchmark::DoNotOptimize(rising);
    return double(timer.nsecsElapsed()) / 1e6 / baselineRounds;
}

void BM_TransectStyle_terrainAnswer(benchmark::State& state)
{
    const int heightCount = int(state.range(0));
    const int pointsPerStep = int(state.range(1));
    auto plan = offlinePlan();
    TestTransectItem item(plan.get());
    item.cameraCalc()->setDistanceMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    item.terrainAdjustMaxClimbRate()->setRawValue(rateLimit);
    item.terrainAdjustMaxDescentRate()->setRawValue(rateLimit);
    TransectStyleComplexItem::CoordRecord entry;
    entry.coordinate = start;
    entry.kind = TransectStyleComplexItem::CoordKindSurveyEntry;
    TransectStyleComplexItem::CoordRecord exit;
    exit.coordinate = start.atDistanceAndAzimuth(legMetres * (heightCount - 1), 90);
    exit.kind = TransectStyleComplexItem::CoordKindSurveyExit;
    item.lay({{entry, exit}});
    const QList<TerrainPathQuery::PathHeightInfo_t> answer{staircase(heightCount, pointsPerStep)};

    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        item._polyPathTerrainData(true, answer);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        totalMs += ms;
    }
    if (item._flightPathPoints.count() < 2) {
        state.SkipWithError("no path was built");
        return;
    }
    const double meanMs = totalMs / double(state.iterations());
    const double baselineMs = linearPassMs(item._flightPathPoints);
    state.counters["pathPoints"] = item._flightPathPoints.count();
    state.counters["linearPassMs"] = baselineMs;
    state.counters["vsLinearPass"] = meanMs / baselineMs;
    state.counters["frameShare"] = meanMs / frameMs;
}

} // namespace

BENCHMARK(BM_TransectStyle_terrainAnswer)
    ->Args({2000, 4})
    ->Args({20000, 4})
    ->Args({2000, 2})
    ->Args({20000, 2})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
