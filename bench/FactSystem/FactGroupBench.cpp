#include "Fact.h"
#include "FactGroup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every heap allocation of the process is counted, so the benchmark can
// show that a value update allocates nothing.
namespace {
std::atomic<std::size_t> allocationCount{0};
}

void* operator new(std::size_t size)
{
    ++allocationCount;
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (!memory) {
        std::abort();
    }
    return memory;
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

namespace {

// A telemetry group of Double facts whose metadata comes from a file, as
// the vehicle's groups are built, batching at the common 1000 ms rate.
class TelemetryGroup : public FactGroup
{
public:
    TelemetryGroup(int factCount, const QString& metaDataFile)
        : FactGroup(1000, metaDataFile)
    {
        for (int i = 0; i < factCount; ++i) {
            const QString name = QStringLiteral("value%1").arg(i);
            auto* fact = new Fact(0, name, FactMetaData::ValueType_t::Double, this);
            _addFact(fact, name);
            facts.append(fact);
        }
    }

    using FactGroup::_updateAllValues;

    QList<Fact*> facts;
};

QString writeMetaDataFile(const QTemporaryDir& dir, int factCount)
{
    QByteArray json = R"({"fileType": "FactMetaData", "version": 1, "Tav.MetaData.Facts": [)";
    for (int i = 0; i < factCount; ++i) {
        json += QStringLiteral(R"(%1{"name": "value%2", "type": "Double", "units": "m", "decimalPlaces": 2})")
                    .arg(i == 0 ? "" : ",")
                    .arg(i)
                    .toUtf8();
    }
    json += "]}";
    const QString path = dir.filePath(QStringLiteral("Bench.FactMetaData.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(json);
    return path;
}

// The reference of both benchmarks below, in nanoseconds per round: the same
// values stored into a plain array of variants, and the same number of bare
// signal emissions to one connected lambda.
double plainStoreNs(int factCount, std::int64_t rounds)
{
    QVector<QVariant> values(factCount);
    double value = 0;
    QElapsedTimer timer;
    timer.start();
    for (std::int64_t round = 0; round < rounds; ++round) {
        value += 0.5;
        for (QVariant& stored : values) {
            stored = value;
        }
        benchmark::DoNotOptimize(values.first());
    }
    return double(timer.nsecsElapsed()) / double(rounds);
}

class Emitter : public QObject
{
    Q_OBJECT

signals:
    void changed(QVariant value);
};

double bareSignalNs(int factCount, std::int64_t rounds)
{
    Emitter emitter;
    int signalsSeen = 0;
    QObject::connect(&emitter, &Emitter::changed, &emitter, [&signalsSeen] { ++signalsSeen; });
    const QVariant value(0.5);
    QElapsedTimer timer;
    timer.start();
    for (std::int64_t round = 0; round < rounds; ++round) {
        for (int fact = 0; fact < factCount; ++fact) {
            emit emitter.changed(value);
        }
    }
    benchmark::DoNotOptimize(signalsSeen);
    return double(timer.nsecsElapsed()) / double(rounds);
}

// One received message updates every fact of the group. "ratio" is over
// the plain store of the same values, measured in the same run.
void BM_FactGroup_setRawValues(benchmark::State& state)
{
    const int factCount = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    TelemetryGroup group(factCount, writeMetaDataFile(dir, factCount));
    double value = 0;
    std::size_t allocations = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        value += 0.5;
        const std::size_t before = allocationCount.load();
        for (Fact* fact : qAsConst(group.facts)) {
            fact->setRawValue(value);
        }
        allocations += allocationCount.load() - before;
        benchmark::DoNotOptimize(group.facts.first()->rawValue());
    }
    const double updateNs = double(timer.nsecsElapsed()) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * factCount);
    state.counters["allocsPerUpdate"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations() * factCount));
    state.counters["ratio"] = updateNs / plainStoreNs(factCount, state.iterations());
}
BENCHMARK(BM_FactGroup_setRawValues)->RangeMultiplier(4)->Range(4, 64);

// The update tick after a message changed every fact: one valueChanged each.
// "ratio" is over as many bare signal emissions, measured in the same run.
void BM_FactGroup_updateTick(benchmark::State& state)
{
    const int factCount = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    TelemetryGroup group(factCount, writeMetaDataFile(dir, factCount));
    double value = 0;
    int signalsSeen = 0;
    for (Fact* fact : qAsConst(group.facts)) {
        QObject::connect(fact, &Fact::valueChanged, &group, [&signalsSeen] { ++signalsSeen; });
    }
    qint64 tickNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        value += 0.5;
        for (Fact* fact : qAsConst(group.facts)) {
            fact->setRawValue(value);
        }
        state.ResumeTiming();
        timer.start();
        group._updateAllValues();
        tickNs += timer.nsecsElapsed();
    }
    benchmark::DoNotOptimize(signalsSeen);
    state.SetItemsProcessed(state.iterations() * factCount);
    state.counters["ratio"] =
        double(tickNs) / double(state.iterations()) / bareSignalNs(factCount, state.iterations());
}
BENCHMARK(BM_FactGroup_updateTick)->RangeMultiplier(4)->Range(4, 64);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "FactGroupBench.moc"
