#include "Fact.h"
#include "FactGroup.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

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

// One received message updates every fact of the group.
void BM_FactGroup_setRawValues(benchmark::State& state)
{
    const int factCount = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    TelemetryGroup group(factCount, writeMetaDataFile(dir, factCount));
    double value = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        value += 0.5;
        const std::size_t before = allocationCount.load();
        for (Fact* fact : qAsConst(group.facts)) {
            fact->setRawValue(value);
        }
        allocations += allocationCount.load() - before;
        benchmark::DoNotOptimize(group.facts.first()->rawValue());
    }
    state.SetItemsProcessed(state.iterations() * factCount);
    state.counters["allocsPerUpdate"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations() * factCount));
}
BENCHMARK(BM_FactGroup_setRawValues)->RangeMultiplier(4)->Range(4, 64);

// The update tick after a message changed every fact: one valueChanged each.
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
    for (auto _ : state) {
        state.PauseTiming();
        value += 0.5;
        for (Fact* fact : qAsConst(group.facts)) {
            fact->setRawValue(value);
        }
        state.ResumeTiming();
        group._updateAllValues();
    }
    benchmark::DoNotOptimize(signalsSeen);
    state.SetItemsProcessed(state.iterations() * factCount);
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
