#include "CompInfoParam.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

// Parameter names looked up in the metadata of a vehicle that sent many
// indexed names (MOT{n}_DIR and the like): "ratio" is the cost per name with
// the argument's count of indexed names over that with the smallest count,
// measured in the same run; near 1 where a lookup costs the name's length,
// growing with the count where every name meets every indexed name.
namespace {

constexpr int baselineEntries = 256;
constexpr int maxEntries = 65535;
constexpr int namesPerRound = 64;
constexpr int parameterMetadataType = 1;
constexpr uint8_t autopilotCompId = 1;

// Indexed names of three kinds: texts before the tag that differ, texts after
// it that differ, and texts of digits that end where the index starts.
QString indexedName(int entry)
{
    const int kind = entry % 3;
    const int serial = entry / 3;
    if (kind == 0) {
        return QStringLiteral("GROUP%1_{n}_GAIN").arg(serial);
    }
    return kind == 1 ? QStringLiteral("MOT{n}_%1").arg(serial) : QStringLiteral("%1{n}").arg(serial);
}

// A name that no lookup asked for before, matching one of the first
// entries or none.
QString parameterName(int serial)
{
    const int entry = serial % 20;
    switch (serial % 4) {
    case 0:
        return QStringLiteral("GROUP%1_%2_GAIN").arg(entry).arg(serial);
    case 1:
        return QStringLiteral("MOT%1_%2").arg(serial).arg(entry);
    case 2:
        return QStringLiteral("%1%2").arg(entry).arg(serial);
    default:
        return QStringLiteral("MISSING%1").arg(serial);
    }
}

std::unique_ptr<CompInfoParam> holderOf(int entries, const QTemporaryDir& dir)
{
    QJsonArray parameters;
    for (int entry = 0; entry < entries; ++entry) {
        parameters.append(QJsonObject{{QStringLiteral("name"), indexedName(entry)},
                                      {QStringLiteral("type"), QStringLiteral("Int32")},
                                      {QStringLiteral("shortDesc"), QStringLiteral("Entry {n}")}});
    }
    const QString path = dir.filePath(QStringLiteral("parameters%1.json").arg(entries));
    QFile file(path);
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("parameters"), parameters}})
            .toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) {
        return nullptr;
    }
    file.close();
    auto holder = std::make_unique<CompInfoParam>(parameterMetadataType, autopilotCompId, nullptr,
                                                  CompInfo::VehicleAccess(), nullptr);
    holder->setJson(path);
    return holder;
}

double secondsToLookUp(CompInfoParam& holder, int& serial)
{
    const auto start = std::chrono::steady_clock::now();
    for (int name = 0; name < namesPerRound; ++name) {
        benchmark::DoNotOptimize(holder.factMetaDataForName(parameterName(serial++), FactMetaData::ValueType_t::Int32));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CompInfoParam_lookUpIndexedNames(benchmark::State& state)
{
    const QTemporaryDir dir;
    const std::unique_ptr<CompInfoParam> holder = holderOf(static_cast<int>(state.range(0)), dir);
    const std::unique_ptr<CompInfoParam> baselineHolder = holderOf(baselineEntries, dir);
    if (!holder || !baselineHolder) {
        state.SkipWithError("the metadata file could not be written");
        return;
    }
    int serial = 0;
    // Work a holder does once, on its first lookup, is not the lookup's.
    secondsToLookUp(*holder, serial);
    secondsToLookUp(*baselineHolder, serial);

    double seconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        seconds += secondsToLookUp(*holder, serial);
        baselineSeconds += secondsToLookUp(*baselineHolder, serial);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * namesPerRound);
    state.counters["ratio"] = baselineSeconds > 0 ? seconds / baselineSeconds : 0;
}

} // namespace

BENCHMARK(BM_CompInfoParam_lookUpIndexedNames)
    ->RangeMultiplier(4)
    ->Range(baselineEntries, maxEntries)
    ->Unit(benchmark::kMicrosecond);
