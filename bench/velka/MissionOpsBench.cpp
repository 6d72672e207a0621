#include "MissionController.h"
#include "PlanMasterController.h"
#include "QmlObjectListModel.h"
#include "SimpleMissionItem.h"
#include "VisualMissionItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QGeoCoordinate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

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
    function attempt(action) {
        try {
            action(plan.missionController)
        } catch (error) {
            return error.message
        }
        return ""
    }

    function edit() {
        return attempt(function (mission) {
            Ops.apply(mission, Ops.snapshot(mission), coordinate)
        })
    }

    // The state the next undo or redo of a move of one waypoint applies, and
    // that waypoint's index.
    property var oneMoveState: null

    // Undo and redo, in turn, of a move of one waypoint, as the planner runs
    // them: the state the history held exchanged for the route as it
    // stands, which the history keeps for the way back. The history's
    // states share their records but for the waypoint moved. The first call
    // makes the moved state from a snapshot, as the move's own edit did.
    function editOne(index) {
        return attempt(function (mission) {
            var state = oneMoveState
            if (!state || state.index !== index) {
                var moved = Ops.snapshot(mission)
                var record = Ops.copyRecord(moved[index])
                record.latitude += record.latitude > 32.04 ? -1e-5 : 1e-5
                record.params[4] = record.latitude
                moved[index] = record
                state = { index: index, records: moved }
            }
            oneMoveState = { index: index, records: Ops.exchange(mission, state.records, coordinate) }
        })
    }

    function reverse() {
        return attempt(function (mission) {
            var current = Ops.snapshot(mission)
            Ops.apply(mission, Ops.reverseRoute(current), coordinate, current)
        })
    }

    // The edit bracket's snapshot and a rotation of every waypoint.
    function rotate() {
        return attempt(function (mission) {
            Ops.snapshot(mission)
            var items = Ops.ordinary(mission)
            Ops.transform(items, items[0].coordinate, 1, 0, 0, true, coordinate)
        })
    }

    // The planner's route line: one coordinate per waypoint.
    function drawnPath() {
        var items = plan.missionController.visualItems
        var path = []
        for (var i = 1; i < items.count; ++i) {
            path.push(items.get(i).coordinate)
        }
        return path.length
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

// The planner's library in an engine of its own, on a plan of its own.
class Planner
{
public:
    Planner()
        : _component(&_engine)
    {
        _component.setData(planner, QUrl(QStringLiteral("qrc:/bench/MissionOpsBench.qml")));
        _root.reset(_component.create());
    }

    QString errorString() const { return _root ? QString() : _component.errorString(); }
    PlanMasterController* plan() const
    {
        return qobject_cast<PlanMasterController*>(_root->property("plan").value<QObject*>());
    }
    MissionController* mission() const { return plan()->missionController(); }

    // The failure's message, empty when the edit went through.
    QString call(const char* function, const QVariant& argument = QVariant())
    {
        QVariant result;
        if (argument.isValid()) {
            QMetaObject::invokeMethod(_root.get(), function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, argument));
        } else {
            QMetaObject::invokeMethod(_root.get(), function, Q_RETURN_ARG(QVariant, result));
        }
        return result.toString();
    }

private:
    QQmlEngine _engine;
    QQmlComponent _component;
    std::unique_ptr<QObject> _root;
};

// A plan file of the zig-zag, as the planner saves it.
QByteArray planFileOf(const QVector<Waypoint>& route)
{
    QJsonArray items;
    int sequence = 0;
    for (const Waypoint& waypoint : route) {
        items.append(QJsonObject{
            {QStringLiteral("autoContinue"), true},
            {QStringLiteral("command"), 16},
            {QStringLiteral("doJumpId"), ++sequence},
            {QStringLiteral("frame"), 3},
            {QStringLiteral("params"), QJsonArray{0, 0, 0, QJsonValue(), waypoint.coordinate.latitude(),
                                                  waypoint.coordinate.longitude(), waypoint.altitude}},
            {QStringLiteral("type"), QStringLiteral("SimpleItem")},
        });
    }
    const QJsonObject mission{
        {QStringLiteral("cruiseSpeed"), 15},     {QStringLiteral("firmwareType"), 3},
        {QStringLiteral("hoverSpeed"), 5},       {QStringLiteral("items"), items},
        {QStringLiteral("plannedHomePosition"), QJsonArray{32.0395, 118.78, 20}},
        {QStringLiteral("vehicleType"), 2},      {QStringLiteral("version"), 2},
    };
    const QJsonObject plan{
        {QStringLiteral("fileType"), QStringLiteral("Plan")},
        {QStringLiteral("geoFence"), QJsonObject{{QStringLiteral("circles"), QJsonArray()},
                                                 {QStringLiteral("polygons"), QJsonArray()},
                                                 {QStringLiteral("version"), 2}}},
        {QStringLiteral("groundStation"), QStringLiteral("Tavrion")},
        {QStringLiteral("mission"), mission},
        {QStringLiteral("rallyPoints"),
         QJsonObject{{QStringLiteral("points"), QJsonArray()}, {QStringLiteral("version"), 2}}},
        {QStringLiteral("version"), 1},
    };
    return QJsonDocument(plan).toJson();
}

QString writePlanFile(const QTemporaryDir& dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("route-%1.plan").arg(count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(planFileOf(zigZagOf(count))) < 0) {
        return QString();
    }
    return path;
}

// The longest time (ms) the event loop stays away while an action, the work
// it leaves to the event loop until finished() holds, and the passes it
// queues run, as a 1 ms timer on the same thread sees it.
double longestBlockMs(const std::function<void()>& action,
                      const std::function<bool()>& finished = [] { return true; })
{
    constexpr qint64 settleMs = 200;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&clock, &last, &longest] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    bool acted = false;
    QTimer::singleShot(0, &probe, [&action, &acted] {
        action();
        acted = true;
    });
    probe.start();
    last = clock.nsecsElapsed();
    qint64 doneAt = -1;
    while (doneAt < 0 || clock.elapsed() < doneAt + settleMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(settleMs));
        if (doneAt < 0 && acted && finished()) {
            doneAt = clock.elapsed();
        }
    }
    return double(longest) / 1.0e6;
}

// Opens the file as the planner does, then runs the event loop until the
// plan has read it whole; whether it loaded.
bool openAsPlanner(PlanMasterController* plan, const QString& path)
{
    QEventLoop loop;
    bool opened = false;
    bool loaded = false;
    QObject::connect(plan, &PlanMasterController::fileOpened, &loop, [&loop, &opened, &loaded](bool ok) {
        opened = true;
        loaded = ok;
        loop.quit();
    });
    if (!plan->openFile(path)) {
        return false;
    }
    if (!opened) {
        loop.exec();
    }
    return loaded;
}

// Plain coordinate writes of every waypoint from C++: the least any edit of
// the whole route costs. Milliseconds per route.
double coordinateWritesMs(MissionController* mission, int rounds)
{
    QmlObjectListModel* items = mission->visualItems();
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        for (int index = 1; index < items->count(); ++index) {
            auto* item = items->value<VisualMissionItem>(index);
            const QGeoCoordinate coordinate = item->coordinate();
            item->setCoordinate(QGeoCoordinate(coordinate.latitude() + (round % 2 ? -1e-6 : 1e-6),
                                               coordinate.longitude()));
        }
    }
    const double ms = msSince(timer) / rounds;
    settle();
    return ms;
}

constexpr int routeSizes[] = {100, 1000, 5000};

// Rounds of an edit run before it is measured. The first round after an
// edit of another kind reads again every item that edit changed (after the
// writes of every coordinate, the whole route); and the engine interprets
// a function for its first few calls and runs it compiled from then on, as
// every edit after the first few of a session runs. Counted among the
// measured rounds, both made the figures of a fresh engine, the short
// route's most, and so the ratios, swing.
constexpr int warmUpRounds = 5;

// Rounds of the edit of one waypoint, which takes a fraction of a
// millisecond: a round the machine interrupts moves a mean of a few rounds
// by as much as the edit itself takes.
constexpr int oneEditRounds = 31;

// Blocks of rounds of the edit of one waypoint, the sizes in turn: a busy
// stretch of the machine falls on every size of a block alike, and the
// growth is taken within each block. Interleaved round by round, the short
// route ran on caches the longer ones had just emptied.
constexpr int oneEditBlocks = 7;

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Median milliseconds of an edit of the planner repeated over rounds, as the
// user repeats edits; negative on a failure.
double editMs(Planner& planner, const char* function, const QVariant& argument, int rounds)
{
    for (int round = 0; round < warmUpRounds; ++round) {
        if (!planner.call(function, argument).isEmpty()) {
            return -1;
        }
        settle();
    }
    std::vector<double> roundMs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString failure = planner.call(function, argument);
        roundMs.push_back(msSince(timer));
        settle();
        if (!failure.isEmpty()) {
            return -1;
        }
    }
    return medianOf(roundMs);
}

// Whole-route edits at 100, 1000 and 5000 waypoints in one run: undo and
// redo of a move of one waypoint, in blocks,
// the reverse (every waypoint changes) and a rotation of every waypoint with
// its snapshot; each against plain coordinate writes of the same route, and
// the growth from one size to the next (10 and 5 when linear). The block
// probe holds the longest event-loop stall at 5000 waypoints.
void BM_MissionOps_wholeRouteEdits(benchmark::State& state)
{
    constexpr int sizes = int(std::size(routeSizes));
    QTemporaryDir dir;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Planner>> planners;
        for (const int count : routeSizes) {
            planners.push_back(std::make_unique<Planner>());
            Planner& planner = *planners.back();
            if (!planner.errorString().isEmpty()) {
                state.SkipWithError(qPrintable(planner.errorString()));
                return;
            }
            planner.plan()->loadFromFile(writePlanFile(dir, count));
            settle();
            if (planner.mission()->visualItems()->count() != count + 1) {
                state.SkipWithError("the route did not load");
                return;
            }
        }

        std::vector<double> oneMs[sizes];
        std::vector<double> oneGrowth[sizes - 1];
        for (int block = 0; block < oneEditBlocks; ++block) {
            for (int size = 0; size < sizes; ++size) {
                oneMs[size].push_back(editMs(*planners[size], "editOne", routeSizes[size] / 2, oneEditRounds));
                if (oneMs[size].back() < 0) {
                    state.SkipWithError("an edit failed");
                    return;
                }
            }
            for (int size = 1; size < sizes; ++size) {
                oneGrowth[size - 1].push_back(oneMs[size].back() / oneMs[size - 1].back());
            }
        }

        double everyMs[sizes] = {};
        for (int size = 0; size < sizes; ++size) {
            const int count = routeSizes[size];
            Planner& planner = *planners[size];
            const int rounds = count >= 5000 ? 2 : 5;
            const double writesMs = coordinateWritesMs(planner.mission(), rounds);
            everyMs[size] = editMs(planner, "reverse", QVariant(), rounds);
            const double rotateMs = editMs(planner, "rotate", QVariant(), rounds);
            if (everyMs[size] < 0 || rotateMs < 0) {
                state.SkipWithError("an edit failed");
                return;
            }
            const double one = medianOf(oneMs[size]);
            const QString at = QString::number(count);
            state.counters[qPrintable(QStringLiteral("writes_ms_") + at)] = writesMs;
            state.counters[qPrintable(QStringLiteral("one_ms_") + at)] = one;
            state.counters[qPrintable(QStringLiteral("one_ratio_") + at)] = one / writesMs;
            state.counters[qPrintable(QStringLiteral("reverse_ms_") + at)] = everyMs[size];
            state.counters[qPrintable(QStringLiteral("reverse_ratio_") + at)] = everyMs[size] / writesMs;
            state.counters[qPrintable(QStringLiteral("rotate_ms_") + at)] = rotateMs;
            if (count == 5000) {
                state.counters["one_block_ms_5000"] =
                    longestBlockMs([&planner, count] { planner.call("editOne", count / 3); });
                state.counters["reverse_block_ms_5000"] =
                    longestBlockMs([&planner] { planner.call("reverse"); });
            }
        }
        state.counters["one_growth_100_1000"] = medianOf(oneGrowth[0]);
        state.counters["one_growth_1000_5000"] = medianOf(oneGrowth[1]);
        state.counters["reverse_growth_100_1000"] = everyMs[1] / everyMs[0];
        state.counters["reverse_growth_1000_5000"] = everyMs[2] / everyMs[1];
    }
}

// A plan file opened as the planner opens it, to the planner's route line,
// at 100, 1000 and 5000 waypoints, against a plain JSON parse of the same
// file, with the growth from one size to the next and the longest
// event-loop stall at 5000.
void BM_MissionOps_openPlanFile(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        double openMs[3] = {};
        for (int size = 0; size < 3; ++size) {
            const int count = routeSizes[size];
            const QString path = writePlanFile(dir, count);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("the plan file could not be written");
                return;
            }
            const QByteArray bytes = file.readAll();
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes).object().count());
            const double parseMs = msSince(timer);

            Planner planner;
            timer.start();
            const bool loaded = openAsPlanner(planner.plan(), path);
            settle();
            const int drawn = planner.call("drawnPath").toInt();
            openMs[size] = msSince(timer);
            if (!loaded || drawn != count) {
                state.SkipWithError("the route was not drawn");
                return;
            }
            const QString at = QString::number(count);
            state.counters[qPrintable(QStringLiteral("parse_ms_") + at)] = parseMs;
            state.counters[qPrintable(QStringLiteral("open_ms_") + at)] = openMs[size];
            state.counters[qPrintable(QStringLiteral("open_ratio_") + at)] = openMs[size] / parseMs;
            if (count == 5000) {
                Planner again;
                bool drawnAgain = false;
                QObject::connect(again.plan(), &PlanMasterController::fileOpened, again.plan(),
                                 [&again, &drawnAgain] {
                                     again.call("drawnPath");
                                     drawnAgain = true;
                                 });
                state.counters["open_block_ms_5000"] =
                    longestBlockMs([&again, &path] { again.plan()->openFile(path); },
                                   [&drawnAgain] { return drawnAgain; });
            }
        }
        state.counters["open_growth_100_1000"] = openMs[1] / openMs[0];
        state.counters["open_growth_1000_5000"] = openMs[2] / openMs[1];
    }
}

} // namespace

BENCHMARK(BM_MissionOps_wholeRouteEdits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MissionOps_openPlanFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: waypoints of the route.
BENCHMARK(BM_MissionOps_snapshotApplyAgainstCppInserts)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
