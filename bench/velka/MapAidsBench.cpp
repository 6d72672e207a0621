/*
 * Times two operations of a QML object against C++ loops over the same waypoints and reports the
 * averages as counters. Each benchmark builds its own Fixture, which creates the QML scene and
 * fills its mission, then reads the waypoints back for the C++ side. The order matters: load must
 * succeed before route, drawLines must run before search, and beginDrag before previewDrag. The
 * timed sections use their own QElapsedTimer, so set-up and event handling stay out of the
 * counters.
 */
#include "MissionController.h"
#include "PlanMasterController.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGeoCoordinate>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>
#include <QVector>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// The map aids' work per mouse move, run by the planner's own aids object
// in a QML engine on an offline plan: the route-crossing search of a
// 200-waypoint route with 10 auxiliary lines, and one whole-route drag
// preview that writes every waypoint. The references, measured alternately
// in the same run, are the same pairwise segment arithmetic written in C++
// and the same coordinate writes made from C++; "ratio" is script time /
// C++ time. A preview has to fit in one 60 Hz frame (16 ms).
namespace {

// The aids object as the window holds it, with the few window members it
// uses: the mission, the route line, the edit batch and coordinates.
const QByteArray planner = R"(
import QtQuick 2.15
import QtPositioning 5.15
import Tavrion.Controllers 1.0
import "qrc:/velka"
import "qrc:/velka/RouteMath.js" as Geo

Item {
    id: window

    readonly property PlanMasterController plan: PlanMasterController {
        flyView: false
        Component.onCompleted: start()
    }
    readonly property var mission: plan.missionController
    readonly property bool masterSyncInProgress: false
    property var routePath: []
    property int missionRevision: 0
    property var undoHistory: []
    property var redoHistory: []
    property string statusText: ""

    function coordinate(latitude, longitude) {
        return arguments.length === 0 ? QtPositioning.coordinate() : QtPositioning.coordinate(latitude, longitude)
    }

    function notify(text) {
        statusText = text
    }

    function safe(action) {
        action()
    }

    function _inBatch(action) {
        action()
    }

    function refreshPath() {
        var items = mission.visualItems
        var path = []
        for (var i = 1; i < items.count; ++i) {
            var item = items.get(i)
            if (item.specifiesCoordinate && item.coordinate.isValid) {
                path.push(item.coordinate)
            }
        }
        routePath = path
        missionRevision += 1
    }

    MapAids {
        id: aids
        app: window
    }

    // Lines of the given length through the route, at spread bearings.
    function drawLines(count, latitude, longitude) {
        for (var i = 0; i < count; ++i) {
            var start = Geo.destination({ latitude: latitude, longitude: longitude }, 300, 180 + 36 * i)
            aids.addGuideLine(start, String(36 * i), "600")
        }
        refreshPath()
    }

    function search() {
        aids.updateIntersections()
        return aids.routeIntersections.length
    }

    function beginDrag(latitude, longitude) {
        aids.routeDragEnabled = true
        aids.beginRouteDrag({ latitude: latitude, longitude: longitude })
    }

    function previewDrag(latitude, longitude) {
        try {
            aids.previewRouteDrag({ latitude: latitude, longitude: longitude })
        } catch (error) {
            return error.message
        }
        return ""
    }
}
)";

constexpr double earthRadius = 6371008.8;
constexpr double degree = M_PI / 180.0;
constexpr int lineCount = 10;

// Taken from nanoseconds, since elapsed() would cut a short C++ pass down to whole milliseconds.
double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1.0e6;
}

// No event loop is running here, and processEvents alone does not deliver deferred deletes. They
// are sent explicitly first, otherwise objects released with deleteLater would pile up between
// rounds.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A zig-zag of count waypoints, 40 m steps north, swinging 60 m east and
// back, so that lines across it cross many of its legs.
QVector<QGeoCoordinate> zigZagOf(int count)
{
    QVector<QGeoCoordinate> route;
    const QGeoCoordinate start(32.04, 118.78);
    for (int i = 0; i < count; ++i) {
        // Waypoint 3, for example, lies 120 m north and 60 m east of the start, and waypoint 4
        // lies 160 m north and 0 m east, so a leg is about 72 m long.
        route.append(start.atDistanceAndAzimuth(40.0 * i, 0).atDistanceAndAzimuth((i % 2) * 60.0, 90));
    }
    return route;
}

// Metres east (x) and north (y) of whichever origin localOf was given; two values compare only
// when they share that origin.
struct Local {
    double x;
    double y;
};

// The same arithmetic as the library's segment crossing: a plane around the
// first point, haversine distance and initial bearing.
Local localOf(const QGeoCoordinate& origin, const QGeoCoordinate& point)
{
    const double phi1 = origin.latitude() * degree;
    const double phi2 = point.latitude() * degree;
    const double dLambda = (point.longitude() - origin.longitude()) * degree;
    const double sinHalfPhi = std::sin((phi2 - phi1) / 2);
    const double sinHalfLambda = std::sin(dLambda / 2);
    // Rounding can push the sum slightly outside 0 to 1, where the square root or arcsine below
    // would give NaN.
    const double h = std::min(1.0, std::max(0.0, sinHalfPhi * sinHalfPhi
                                                      + std::cos(phi1) * std::cos(phi2) * sinHalfLambda * sinHalfLambda));
    const double distance = 2 * earthRadius * std::asin(std::sqrt(h));
    const double bearing = std::atan2(std::sin(dLambda) * std::cos(phi2),
                                      std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda));
    // The bearing runs clockwise from north, so its sine gives east and its cosine north: 100 m at
    // 90 degrees becomes x = 100, y = 0.
    return {distance * std::sin(bearing), distance * std::cos(bearing)};
}

// Solves a + t * r = c + u * s by cross products, with t and u as fractions along the two
// segments. With r = (10, 0), q = (5, -5) and s = (0, 10), den is 100 and both t and u come to
// 0.5, so the segments cross in their middles.
bool crosses(const QGeoCoordinate& a, const QGeoCoordinate& b, const QGeoCoordinate& c, const QGeoCoordinate& d)
{
    const Local r = localOf(a, b);
    const Local q = localOf(a, c);
    const Local end = localOf(a, d);
    const Local s{end.x - q.x, end.y - q.y};
    const double lengthR = std::hypot(r.x, r.y);
    const double lengthS = std::hypot(s.x, s.y);
    constexpr double margin = 0.01;
    // A segment under 1 cm has no useful direction, and a length of zero would be divided by
    // further down.
    if (lengthR < margin || lengthS < margin) {
        return false;
    }
    const double den = r.x * s.y - r.y * s.x;
    // den is the product of both lengths and the sine of the angle between them, so this limit
    // depends on the angle alone and not on the lengths. Parallel segments, overlapping ones
    // included, count as not crossing.
    if (std::abs(den) < lengthR * lengthS * 1e-9) {
        return false;
    }
    const double t = (q.x * s.y - q.y * s.x) / den;
    const double u = (q.x * r.y - q.y * r.x) / den;
    // The 1 cm margin is turned into a fraction of each segment, about 0.00014 on a 72 m leg. It
    // drops contacts at the ends: two successive legs meet at t = 1 and u = 0, which must not
    // count as a crossing.
    return t > margin / lengthR && t < 1 - margin / lengthR && u > margin / lengthS && u < 1 - margin / lengthS;
}

// Each unordered pair is tested once, so the work grows with the square of the count: 199 legs and
// 10 lines make 209 segments and 21736 pairs.
int crossingsOf(const QVector<QPair<QGeoCoordinate, QGeoCoordinate>>& segments)
{
    int found = 0;
    for (int a = 0; a < segments.size(); ++a) {
        for (int b = a + 1; b < segments.size(); ++b) {
            found += crosses(segments[a].first, segments[a].second, segments[b].first, segments[b].second) ? 1 : 0;
        }
    }
    return found;
}

// The engine is declared before root so that it is destroyed after the objects living in it.
// mission is borrowed from the plan inside root and is set only once load has returned true.
struct Fixture {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    MissionController* mission = nullptr;

    bool load(int count, benchmark::State& state)
    {
        QQmlComponent component(&engine);
        // The scene comes from the string; the URL only gives relative references a base and names
        // the source in error messages.
        component.setData(planner, QUrl(QStringLiteral("qrc:/bench/MapAidsBench.qml")));
        root.reset(component.create());
        if (!root) {
            state.SkipWithError(qPrintable(component.errorString()));
            return false;
        }
        auto* plan = qobject_cast<PlanMasterController*>(root->property("plan").value<QObject*>());
        mission = plan->missionController();
        for (const QGeoCoordinate& point : zigZagOf(count)) {
            // The current count as the index appends each waypoint, which keeps the zig-zag order.
            mission->insertSimpleMissionItem(point, mission->visualItems()->count(), true);
        }
        settle();
        return true;
    }

    // Row 0 is skipped, as refreshPath does in the scene, so route[i] belongs to row i + 1. The
    // remaining rows must be SimpleMissionItem objects, because the cast result is used unchecked.
    QVector<QGeoCoordinate> route() const
    {
        QVector<QGeoCoordinate> points;
        QmlObjectListModel* items = mission->visualItems();
        for (int index = 1; index < items->count(); ++index) {
            points.append(items->value<SimpleMissionItem>(index)->coordinate());
        }
        return points;
    }
};

void BM_MapAids_crossingSearchAgainstCpp(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fixture fixture;
    if (!fixture.load(count, state)) {
        return;
    }
    const QVector<QGeoCoordinate> route = fixture.route();
    const QGeoCoordinate middle = route[count / 2];
    // drawLines ends with refreshPath, which fills the routePath that starts out empty, so the
    // route is in place before the first search.
    QMetaObject::invokeMethod(fixture.root.get(), "drawLines", Q_ARG(QVariant, lineCount),
                              Q_ARG(QVariant, middle.latitude()), Q_ARG(QVariant, middle.longitude()));
    QVector<QPair<QGeoCoordinate, QGeoCoordinate>> segments;
    for (int i = 1; i < route.size(); ++i) {
        segments.append({route[i - 1], route[i]});
    }
    for (int i = 0; i < lineCount; ++i) {
        const QGeoCoordinate start = middle.atDistanceAndAzimuth(300, 180 + 36 * i);
        segments.append({start, start.atDistanceAndAzimuth(600, 36 * i)});
    }

    double scriptMs = 0;
    double referenceMs = 0;
    int scriptFound = 0;
    for (auto _ : state) {
        QVariant found;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(fixture.root.get(), "search", Q_RETURN_ARG(QVariant, found));
        scriptMs += msSince(timer);
        // The geometry does not change between rounds, so keeping the last count is enough.
        scriptFound = found.toInt();

        timer.start();
        benchmark::DoNotOptimize(crossingsOf(segments));
        referenceMs += msSince(timer);
    }
    // The timings of a search without a result would say nothing about finding crossings, so the
    // run fails instead of reporting a ratio.
    if (scriptFound == 0) {
        state.SkipWithError("the search found no crossing");
        return;
    }
    const double rounds = double(state.iterations());
    state.counters["crossings"] = scriptFound;
    state.counters["script_ms"] = scriptMs / rounds;
    state.counters["cpp_ms"] = referenceMs / rounds;
    state.counters["ratio"] = referenceMs > 0 ? scriptMs / referenceMs : 0;
}

void BM_MapAids_routeDragPreviewAgainstCpp(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fixture fixture;
    if (!fixture.load(count, state)) {
        return;
    }
    const QVector<QGeoCoordinate> route = fixture.route();
    const QGeoCoordinate press = route.first();
    QMetaObject::invokeMethod(fixture.root.get(), "beginDrag", Q_ARG(QVariant, press.latitude()),
                              Q_ARG(QVariant, press.longitude()));
    QmlObjectListModel* items = fixture.mission->visualItems();

    double scriptMs = 0;
    double referenceMs = 0;
    // Incremented before use, it puts the pointer 10 m out in the first round and 105 m out in the
    // twentieth; at step 40 the distance falls back to 5 m.
    int step = 0;
    for (auto _ : state) {
        // Each move ends a few metres further, as a mouse move would.
        const QGeoCoordinate pointer = press.atDistanceAndAzimuth(5.0 * (++step % 40 + 1), 45);
        QVariant failure;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(fixture.root.get(), "previewDrag", Q_RETURN_ARG(QVariant, failure),
                                  Q_ARG(QVariant, pointer.latitude()), Q_ARG(QVariant, pointer.longitude()));
        scriptMs += msSince(timer);
        // previewDrag catches script errors and returns their text, empty on success. Without this
        // check the loop would go on timing previews that broke off early.
        if (!failure.toString().isEmpty()) {
            state.SkipWithError(qPrintable(failure.toString()));
            return;
        }

        timer.start();
        for (int index = 1; index < items->count(); ++index) {
            // Offsets start from the saved route, so they do not add up over the rounds, and the
            // bearing changes with step, so each round writes new coordinates.
            items->value<SimpleMissionItem>(index)->setCoordinate(route[index - 1].atDistanceAndAzimuth(1.0, step));
        }
        referenceMs += msSince(timer);
        // Runs after both timers are read, so work queued by the writes is neither counted nor
        // left for the next round.
        settle();
    }
    const double rounds = double(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["script_ms"] = scriptMs / rounds;
    state.counters["cpp_ms"] = referenceMs / rounds;
    state.counters["ratio"] = referenceMs > 0 ? scriptMs / referenceMs : 0;
    // Judges the average preview, so a single slow one can stay hidden behind a 1.
    state.counters["fits_60Hz"] = scriptMs / rounds < 16.0 ? 1 : 0;
}

} // namespace

// Argument: waypoints of the route.
BENCHMARK(BM_MapAids_crossingSearchAgainstCpp)->Arg(200)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed count keeps the library from choosing its own. Its reported time spans the script, the
// C++ reference and settle together, so the counters are what separates them.
BENCHMARK(BM_MapAids_routeDragPreviewAgainstCpp)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
