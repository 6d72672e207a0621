/*
 * Times two pieces of ADS-B intake, each against a reference measured in the same run, so that the
 * reported ratio says more than the raw speed of the machine. The first benchmark builds a fixed
 * set of text lines, then alternates a pass through the line parser with a pass that only splits
 * at commas. The second fills a fresh vehicle manager with known aircraft and times further
 * reports for them, once with a long list and once with a short one.
 */
#include "ADSBTCPLink.h"
#include "ADSBVehicleManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QElapsedTimer>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>

// The SBS-1 line grammar and the traffic list's intake.
namespace {

constexpr int linesPerMix = 300;

// A recorded-style mix of call-sign, position and velocity lines over a
// handful of aircraft.
QStringList recordedMix()
{
    QStringList lines;
    for (int i = 0; i < linesPerMix; ++i) {
        const QString address = QString::number(0x4CA200 + i % 40, 16).toUpper();
        switch (i % 3) {
        case 0:
            lines << QStringLiteral("MSG,1,111,11111,%1,111111,2024/01/01,12:00:00.000,2024/01/01,12:00:00.000,"
                                    "BAW%2 ,,,,,,,,,,,0\r\n")
                         .arg(address)
                         .arg(i);
            break;
        case 1:
            lines << QStringLiteral("MSG,3,111,11111,%1,111111,2024/01/01,12:00:00.000,2024/01/01,12:00:00.000,,"
                                    "%2,,,51.%3,-0.%4,,,0,0,0,0\r\n")
                         .arg(address)
                         .arg(30000 + i)
                         .arg(4000 + i)
                         .arg(4600 + i);
            break;
        default:
            lines << QStringLiteral("MSG,4,111,11111,%1,111111,2024/01/01,12:00:00.000,2024/01/01,12:00:00.000,,,"
                                    "420,%2.5,,,0,,,,,0\r\n")
                         .arg(address)
                         .arg(i % 360);
            break;
        }
    }
    return lines;
}

// "ratio" is the time through the grammar over the time of only splitting
// the same lines at their commas.
void BM_ADSBTCPLink_parseLine(benchmark::State& state)
{
    const QStringList lines = recordedMix();
    qint64 parseNs = 0;
    qint64 splitNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        // Both passes run inside the framework's timing, so its own time is their sum. The
        // separate clock keeps them apart.
        clock.start();
        for (const QString& line : lines) {
            benchmark::DoNotOptimize(ADSBTCPLink::_parseLine(line));
        }
        parseNs += clock.nsecsElapsed();
        clock.start();
        for (const QString& line : lines) {
            benchmark::DoNotOptimize(line.split(QLatin1Char(',')));
        }
        splitNs += clock.nsecsElapsed();
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
    // Uses the parse time alone, since the framework's rate would include the splitting.
    state.counters["lines_per_s"] =
        parseNs > 0 ? double(state.iterations()) * lines.size() / (double(parseNs) / 1e9) : 0;
    state.counters["ratio"] = splitNs > 0 ? double(parseNs) / double(splitNs) : 0;
}

ADSBVehicle::ADSBVehicleInfo_t positionReport(uint32_t address)
{
    ADSBVehicle::ADSBVehicleInfo_t report;
    report.icaoAddress = address;
    report.coordinate = QGeoCoordinate(51.47, -0.46);
    report.altitude = 11000;
    // The mask names exactly the two fields filled in above.
    report.availableMask = ADSBVehicle::LocationValid | ADSBVehicle::AltitudeValid;
    return report;
}

// Returns the mean time of one update. Filling the list happens before the clock starts. Both
// arguments must be above zero, as one is a modulus and the other a divisor.
double updateNs(int knownAircraft, int updates)
{
    ADSBVehicleManager manager(tavApp(), tavApp()->toolbox());
    manager.setClock([] { return qint64(0); });
    for (int i = 0; i < knownAircraft; ++i) {
        manager.adsbVehicleUpdate(positionReport(uint32_t(i)));
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < updates; ++i) {
        // Addresses stay within the range filled above, so no update introduces a new aircraft.
        // With 20,000 updates, each of 5,000 aircraft gets 4 and each of 50 gets 400.
        ADSBVehicle::ADSBVehicleInfo_t report = positionReport(uint32_t(i % knownAircraft));
        // Makes successive reports differ: of 50 aircraft, number 7 gets altitude 11007, then
        // 11057.
        report.altitude += i;
        manager.adsbVehicleUpdate(report);
    }
    return double(clock.nsecsElapsed()) / updates;
}

// One update among 5,000 known aircraft against one among 50, in the same
// run: "ratio" is the first over the second.
void BM_ADSBVehicleManager_adsbVehicleUpdate(benchmark::State& state)
{
    constexpr int updates = 20000;
    double manyNs = 0;
    double fewNs = 0;
    for (auto _ : state) {
        manyNs += updateNs(5000, updates);
        fewNs += updateNs(50, updates);
    }
    const double iterations = double(state.iterations());
    state.counters["ns_5000"] = manyNs / iterations;
    state.counters["ns_50"] = fewNs / iterations;
    // A value near 1 means that the cost of an update does not grow with the list.
    state.counters["ratio"] = fewNs > 0 ? manyNs / fewNs : 0;
}

} // namespace

BENCHMARK(BM_ADSBTCPLink_parseLine)->Unit(benchmark::kMicrosecond);
// Three iterations are enough, as each already makes 40,000 timed updates.
BENCHMARK(BM_ADSBVehicleManager_adsbVehicleUpdate)->Iterations(3)->Unit(benchmark::kMillisecond);
