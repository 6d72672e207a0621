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

#include <memory>

// A whole-route edit of the route planner (the snapshot of the mission and
// its re-application, as undo, redo and every route edit do it) run by the
// planner's own library in a QML engine on an offline plan, against the
// same route rebuilt from C++ through the mission controller (the old items
// removed, the waypoints inserted and their altitudes set), measured
// alternately in the same run: "ratio" is edit time / rebuild time. Both
// sides share the controller's own per-insert work, so a ratio that grows
// with the route is the library's own.
namespace {

// The planner's way in: the library imported from the resources as the
// planner imports it, coordinates made by QtPositioning.
const QByteArray planner = R"(
import QtQml 2.15
import QtPositioning 5.15
import Tavrion.Controllers 1.0
import "qrc:/velka/MissionOps.js" as Ops

QtObject {
    readonly property PlanMasterController plan: PlanMasterController {
        flyView: false
        Component.onCompleted: start()
    }

    function coordinate(latitude, longitude) {
        return arguments.length === 0 ? QtPositioning.coordinate() : QtPositioning.coordinate(latitude, longitude)
    }

    // The failure's message, empty when the edit went through.
    function edit() {
        try {
            var mission = plan.missionController
            Ops.apply(mission, Ops.snapshot(mission), coordinate)
        } catch (error) {
            return error.message
        }
        return ""
    }
}
)";

struct Waypoint {
    QGeoCoordinate coordinate;
    double altitude;
};

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1.0e6;
}

// The removed items' deletions and the controller's queued recalculations,
// which the event loop runs after an edit, outside the measurement.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QVector<Waypoint> routeOf(MissionController* mission)
{
    QVector<Waypoint> route;
    QmlObjectListModel* items = mission->visualItems();
    for (int index = 1; index < items->count(); ++index) {
        auto* item = items->value<SimpleMissionItem>(index);
        route.append({item->coordinate(), item->altitude()->rawValue().toDouble()});
    }
    return route;
}

void rebuild(MissionController* mission, const QVector<Waypoint>& route)
{
    QmlObjectListModel* items = mission->visualItems();
    for (int index = items->count() - 1; index >= 1; --index) {
        mission->removeVisualItem(index);
    }
    for (const Waypoint& waypoint : route) {
        auto* item =
            qobject_cast<SimpleMissionItem*>(mission->insertSimpleMissionItem(waypoint.coordinate, items->count(), true));
        item->altitude()->setRawValue(waypoint.altitude);
    }
}

// A zig-zag of count waypoints of changing altitude.
QVector<Waypoint> zigZagOf(int count)
{
    QVector<Waypoint> route;
    for (int i = 0; i < count; ++i) {
        route.append({QGeoCoordinate(32.04 + i * 1e-4, 118.78 + (i % 2) * 1e-4), 30.0 + i % 50});
    }
    return route;
}

void BM_MissionOps_snapshotApplyAgainstCppInserts(benchmark::State& state)
{
    const int count = int(state.range(0));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(planner, QUrl(QStringLiteral("qrc:/bench/MissionOpsBench.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    auto* plan = qobject_cast<PlanMasterController*>(root->property("plan").value<QObject*>());
    MissionController* mission = plan->missionController();
    rebuild(mission, zigZagOf(count));
    settle();

    double editMs = 0;
    double referenceMs = 0;
    for (auto _ : state) {
        QVariant failure;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(root.get(), "edit", Q_RETURN_ARG(QVariant, failure));
        editMs += msSince(timer);
        settle();
        if (!failure.toString().isEmpty() || mission->visualItems()->count() != count + 1) {
            state.SkipWithError(qPrintable(QStringLiteral("the edit failed: %1").arg(failure.toString())));
            return;
        }

        const QVector<Waypoint> route = routeOf(mission);
        timer.start();
        rebuild(mission, route);
        referenceMs += msSince(timer);
        settle();
    }
    const double rounds = double(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["edit_ms"] = editMs / rounds;
    state.counters["cpp_ms"] = referenceMs / rounds;
    state.counters["ratio"] = referenceMs > 0 ? editMs / referenceMs : 0;
}

} // namespace

// Argument: waypoints of the route.
BENCHMARK(BM_MissionOps_snapshotApplyAgainstCppInserts)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
