#include "AppSettings.h"
#include "CameraCalc.h"
#include "PlanMasterController.h"
#include "SettingsManager.h"
#include "SurveyComplexItem.h"
#include "SurveyGrid.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavToolbox.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPolygonF>
#include <QtMath>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

// Survey phase 1 (the first step of the survey's rebuild: plane
// conversion, line grid, clipping, ordering and records) on an irregular,
// clockwise outline of 200 vertices covering about 1 km², at 30 degrees and
// spacings of 20 m and 2 m, with and without the second pass. Reference,
// timed in the same run: a plain scanline clip of the same grid lines
// against the same plane polygon in doubles, without coordinates or records.
//
// The convex split of comb-shaped outlines with 4, 8, 16 and 32 inward
// corners next to the single-polygon pass over them: the survey splits an
// outline only up to the most inward corners whose split stays under
// splitBudgetMs (SurveyComplexItem::maxSplitReflexCorners).
namespace {

constexpr int vertexCount = 200;
constexpr double gridAngle = 30;
constexpr double meanRadius = 564; // a circle of this radius covers 1 km²
constexpr int referenceRounds = 20;
constexpr double splitBudgetMs = 100;
const QGeoCoordinate origin(47.3, 8.5, 0);

// Clockwise with x east and y north; vertex 0 at (0, 0), as the survey sees it.
QPolygonF irregularOutline()
{
    QPolygonF outline;
    for (int i = 0; i < vertexCount; i++) {
        const double angle = -2 * M_PI * i / vertexCount;
        const double radius = meanRadius * (1 + 0.12 * qSin(7 * angle) + 0.05 * qCos(23 * angle));
        outline.append(QPointF(radius * qCos(angle), radius * qSin(angle)));
    }
    outline.translate(-outline.first());
    return outline;
}

QList<QGeoCoordinate> geoOutline(const QPolygonF& outline)
{
    QList<QGeoCoordinate> coordinates;
    for (const QPointF& point : outline) {
        QGeoCoordinate coordinate;
        TavGeo::convertNedToGeo(point.y(), point.x(), 0, origin, coordinate);
        coordinates.append(coordinate);
    }
    return coordinates;
}

// The grid lines of one pass turned upright: clipping a vertical line is
// the span of its crossings.
int scanlineClip(const QPolygonF& outline, double angle, double spacing, std::vector<double>& spans)
{
    const double radians = angle * M_PI / 180;
    QPolygonF upright;
    const QPointF centre = outline.boundingRect().center();
    for (const QPointF& point : outline) {
        const QPointF d = point - centre;
        upright.append(QPointF(d.x() * qCos(radians) - d.y() * qSin(radians),
                               d.x() * qSin(radians) + d.y() * qCos(radians)));
    }
    const QRectF bounds = outline.boundingRect();
    const double half = (std::max(bounds.width(), bounds.height()) + 2000) / 2;
    int lines = 0;
    spans.clear();
    for (double x = -half; x < half; x += spacing) {
        double low = 1e300;
        double high = -1e300;
        for (int i = 0; i < upright.count(); i++) {
            const QPointF& a = upright[i];
            const QPointF& b = upright[(i + 1) % upright.count()];
            if ((a.x() <= x) == (b.x() <= x)) {
                continue;
            }
            const double y = a.y() + (x - a.x()) * (b.y() - a.y()) / (b.x() - a.x());
            low = std::min(low, y);
            high = std::max(high, y);
        }
        if (low < high) {
            spans.push_back(high - low);
            lines++;
        }
    }
    return lines;
}

double scanlineReferenceMs(const QPolygonF& outline, double spacing, bool refly)
{
    std::vector<double> spans;
    QElapsedTimer timer;
    timer.start();
    int lines = 0;
    for (int round = 0; round < referenceRounds; round++) {
        lines += scanlineClip(outline, gridAngle, spacing, spans);
        if (refly) {
            lines += scanlineClip(outline, gridAngle + 90, spacing, spans);
        }
    }
    benchmark::DoNotOptimize(lines);
    return double(timer.nsecsElapsed()) / 1e6 / referenceRounds;
}

// The survey with its transect list in reach, so each round starts empty as
// the rebuild starts it.
class BenchSurvey : public SurveyComplexItem
{
public:
    using SurveyComplexItem::SurveyComplexItem;
    using TransectStyleComplexItem::_transects;
};

std::unique_ptr<PlanMasterController> plan()
{
    AppSettings* settings = tavApp()->toolbox()->settingsManager()->appSettings();
    settings->offlineEditingFirmwareClass()->setRawValue(MAV_AUTOPILOT_PX4);
    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_QUADROTOR);
    auto planMaster = std::make_unique<PlanMasterController>();
    planMaster->setFlyView(false);
    planMaster->start();
    return planMaster;
}

void BM_SurveyComplexItem_phase1(benchmark::State& state)
{
    const double spacing = double(state.range(0));
    const bool refly = state.range(1) != 0;
    auto planMaster = plan();
    auto* survey = new BenchSurvey(planMaster.get(), false, QString());
    survey->cameraCalc()->setCameraBrand(QString::fromLatin1(CameraCalc::manualCameraName));
    survey->cameraCalc()->adjustedFootprintSide()->setRawValue(spacing);
    survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(25);
    survey->turnAroundDistance()->setRawValue(10);
    survey->splitConcavePolygons()->setRawValue(false);
    survey->gridAngle()->setRawValue(gridAngle);
    survey->refly90Degrees()->setRawValue(refly);
    const QPolygonF outline = irregularOutline();
    survey->surveyAreaPolygon()->appendVertices(geoOutline(outline));

    double totalMs = 0;
    for (auto _ : state) {
        survey->_transects.clear();
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(survey, "_rebuildTransectsPhase1", Qt::DirectConnection);
        totalMs += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["transects"] = double(survey->_transects.count());
    state.counters["vsScanline"] = totalMs / double(state.iterations()) / scanlineReferenceMs(outline, spacing, refly);
}
BENCHMARK(BM_SurveyComplexItem_phase1)
    ->ArgNames({"spacing", "refly"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// Teeth 20 m wide and 100 m tall, 20 m apart on a 20 m back, clockwise;
// each gap adds two inward corners.
QPolygonF comb(int reflexCorners)
{
    const int gaps = reflexCorners / 2;
    QPolygonF corners;
    corners << QPointF(0, 0) << QPointF(0, 120) << QPointF(20, 120);
    for (int gap = 0; gap < gaps; gap++) {
        const double x = 20 + gap * 40;
        corners << QPointF(x, 20) << QPointF(x + 20, 20) << QPointF(x + 20, 120) << QPointF(x + 40, 120);
    }
    corners << QPointF(20 + gaps * 40, 0);
    return corners;
}

// The split grows so fast with the corners that a count past the budget is
// not run once a smaller one has overrun it.
double overrunAt = 0;
int overrunCorners = 0;

void BM_SurveyGrid_convexSplit(benchmark::State& state)
{
    const int reflexCorners = int(state.range(0));
    if (overrunCorners && reflexCorners > overrunCorners) {
        state.SkipWithError(qPrintable(QStringLiteral("not run: %1 inward corners already took %2 ms")
                                           .arg(overrunCorners)
                                           .arg(overrunAt, 0, 'f', 0)));
        return;
    }
    const QPolygonF outline = comb(reflexCorners);
    double slowestMs = 0;
    int regions = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        regions = SurveyGrid::decomposeIntoConvexRegions(outline).count();
        slowestMs = std::max(slowestMs, double(timer.nsecsElapsed()) / 1e6);
    }
    if (slowestMs > splitBudgetMs) {
        overrunAt = slowestMs;
        overrunCorners = reflexCorners;
    }
    state.counters["reflexCorners"] = SurveyGrid::reflexVertexCount(outline);
    state.counters["regions"] = regions;
    state.counters["withinBudget"] = slowestMs <= splitBudgetMs ? 1 : 0;
}
BENCHMARK(BM_SurveyGrid_convexSplit)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SurveyGrid_singlePolygonPass(benchmark::State& state)
{
    QPolygonF outline = comb(int(state.range(0)));
    outline.append(outline.first());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SurveyGrid::transectLines(outline, 0, 20, false));
    }
}
BENCHMARK(BM_SurveyGrid_singlePolygonPass)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace
