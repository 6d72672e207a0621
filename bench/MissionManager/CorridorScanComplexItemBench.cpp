#include "CameraCalc.h"
#include "CorridorScanComplexItem.h"
#include "MissionController.h"
#include "PlanItemTestPlan.h"
#include "PlanMasterController.h"
#include "QmlObjectListModel.h"
#include "TavMAVLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// Opening a plan file whose corridor scan is far larger than a mission, and
// widening it: a polyline of 1000 vertices, 4 km wide at 40 m between
// transects, some 100 000 items. The width change rebuilds the corridor, as
// the file's own settings may on opening; a corridor built before it was
// counted took some 90 s here. Reference in the same run: the same steps on
// a corridor of 10 vertices and 100 m that is built in full. The ratio shows
// that the large corridor is refused on its count, not after its points are
// built.
namespace {

constexpr int rounds = 5;
// Posted events run in turns: the load's flight-status pass sets off the
// pattern's rebuild, and that its segments.
constexpr int eventTurns = 5;
const QGeoCoordinate start(47.0, 8.0, 400);

std::unique_ptr<PlanMasterController> newPlan()
{
    return PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
}

void runPostedEvents()
{
    for (int turn = 0; turn < eventTurns; ++turn) {
        QCoreApplication::sendPostedEvents();
    }
}

// Writes the plan file of one corridor along a zigzag of 100 m legs.
bool writeCorridorPlan(const QString& path, int vertices, double width)
{
    auto plan = newPlan();
    auto* corridor = qobject_cast<CorridorScanComplexItem*>(plan->missionController()->insertComplexMissionItem(
        QLatin1String(CorridorScanComplexItem::name), start, -1));
    if (!corridor) {
        return false;
    }
    corridor->cameraCalc()->adjustedFootprintSide()->setRawValue(40);
    corridor->corridorWidth()->setRawValue(width);
    QList<QGeoCoordinate> polyline{start};
    while (polyline.count() < vertices) {
        polyline.append(polyline.last().atDistanceAndAzimuth(100, polyline.count() % 2 ? 30 : 330));
    }
    corridor->corridorPolyline()->appendVertices(polyline);
    runPostedEvents();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(plan->saveToJson().toJson()) > 0;
}

CorridorScanComplexItem* loadedCorridor(PlanMasterController& plan)
{
    QmlObjectListModel* items = plan.missionController()->visualItems();
    for (int index = 0; index < items->count(); ++index) {
        if (auto* corridor = items->value<CorridorScanComplexItem>(index)) {
            return corridor;
        }
    }
    return nullptr;
}

// Mean milliseconds of opening the file into a new plan, running what the
// load sets off, and widening the corridor by one transect. built tells
// whether the widened corridor has transects.
double openAndWidenMs(const QString& path, bool& opened, bool& built)
{
    double totalMs = 0;
    for (int round = 0; round < rounds; ++round) {
        auto plan = newPlan();
        QElapsedTimer timer;
        timer.start();
        opened = plan->loadFromFile(path) && opened;
        runPostedEvents();
        CorridorScanComplexItem* corridor = loadedCorridor(*plan);
        opened = corridor && opened;
        if (corridor) {
            Fact* width = corridor->corridorWidth();
            const double spacing = corridor->cameraCalc()->adjustedFootprintSide()->rawValue().toDouble();
            width->setRawValue(width->rawValue().toDouble() + spacing);
            runPostedEvents();
            built = !corridor->visualTransectPoints().isEmpty();
        }
        totalMs += double(timer.nsecsElapsed()) / 1e6;
        plan.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return totalMs / rounds;
}

void BM_CorridorScanComplexItem_openAndWidenOversizedPlan(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.plan"));
    const QString wide = dir.filePath(QStringLiteral("wide.plan"));
    if (!writeCorridorPlan(small, 10, 100) || !writeCorridorPlan(wide, 1000, 4000)) {
        state.SkipWithError("the plan files were not written");
        return;
    }
    bool opened = true;
    bool smallBuilt = false;
    bool wideBuilt = true;
    double wideMs = 0;
    double smallMs = 0;
    for (auto _ : state) {
        smallMs = openAndWidenMs(small, opened, smallBuilt);
        wideMs = openAndWidenMs(wide, opened, wideBuilt);
        state.SetIterationTime(wideMs / 1000);
    }
    if (!opened || !smallBuilt || wideBuilt) {
        state.SkipWithError("a plan did not open, or a corridor was not built or refused as it should be");
        return;
    }
    state.counters["wideMs"] = wideMs;
    state.counters["vsSmallCorridor"] = wideMs / smallMs;
}

} // namespace

BENCHMARK(BM_CorridorScanComplexItem_openAndWidenOversizedPlan)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
