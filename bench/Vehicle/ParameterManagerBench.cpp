#include "ConnectedSimulatedVehicle.h"
#include "ParameterManager.h"
#include "SimulatedFtpServer.h"
#include "SimulatedPacketLoss.h"
#include "SimulatedParameterHandler.h"
#include "SimulatedParameterPackage.h"
#include "VehicleTestHelpers.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

// The initial parameter download of a vehicle over loopback UDP, from the
// full request to parametersReady, with the protocol's real time-outs: the
// simulated autopilot paces its list as an autopilot does, and what it loses
// is asked for again once the stream has been silent for the wait period.
// Process CPU time counts the simulated autopilot and the link threads too.
namespace {

constexpr int parameterCount = 1500;
constexpr int downloadTimeoutMs = 120000;
constexpr quint32 lossSeed = 1500;

QList<SimulatedParameter> benchParameters()
{
    QList<SimulatedParameter> parameters;
    for (int i = 0; i < parameterCount; ++i) {
        SimulatedParameter parameter;
        parameter.name = QStringLiteral("BENCH_%1").arg(i, 4, 10, QLatin1Char('0'));
        parameter.type = i % 2 ? MAV_PARAM_TYPE_REAL32 : MAV_PARAM_TYPE_INT32;
        parameter.value = i;
        parameters.append(parameter);
    }
    return parameters;
}

void BM_ParameterManager_initialDownload(benchmark::State& state)
{
    const double lossProbability = static_cast<double>(state.range(0)) / 100.0;
    const QList<SimulatedParameter> parameters = benchParameters();
    for (auto _ : state) {
        state.PauseTiming();
        auto connection = std::make_unique<ConnectedSimulatedVehicle>();
        connection->setSimulatedSetUp([&](SimulatedVehicle& simulated) {
            simulated.setParameters(parameters);
            simulated.parameterHandler()->setValueLoss(lossProbability > 0
                                                           ? SimulatedPacketLoss::random(lossProbability, lossSeed)
                                                           : SimulatedPacketLoss::none());
        });
        if (!connection->connect()) {
            state.SkipWithError("the simulated vehicle did not come up");
            break;
        }
        ParameterManager* manager = connection->vehicle()->parameterManager();
        state.ResumeTiming();

        // Waits in the event loop, so the waiting itself costs no CPU.
        QSignalSpy readySpy(manager, &ParameterManager::parametersReadyChanged);
        manager->refreshAllParameters(MAV_COMP_ID_ALL);
        const bool ready = manager->parametersReady() || readySpy.wait(downloadTimeoutMs);

        state.PauseTiming();
        const bool complete =
            ready && !manager->missingParameters() && manager->parameterNames(-1).size() == parameterCount;
        connection.reset();
        const bool closed = VehicleTestHelpers::closeEverything();
        state.ResumeTiming();
        if (!complete || !closed) {
            state.SkipWithError("the download did not complete");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * parameterCount);
}

// About as many parameters as an ArduPilot copter has.
constexpr int arduPilotCopterParameterCount = 1350;
// ArduPilot announces its package at about this many bytes a parameter.
constexpr int arduPilotEstimateBytesPerParameter = 12;

// From the first heartbeat to parametersReady of an ArduPilot copter, in
// milliseconds; -1 when the load did not complete.
double arduPilotLoadMs(const QList<SimulatedParameter>& parameters, bool withPackage)
{
    auto connection = std::make_unique<ConnectedSimulatedVehicle>();
    connection->setSimulatedSetUp([&](SimulatedVehicle& simulated) {
        simulated.setParameters(parameters);
        if (withPackage) {
            const QString path = QStringLiteral("@PARAM/param.pck");
            simulated.ftpServer()->setFiles({{path, SimulatedParameterPackage::of(parameters)}});
            simulated.ftpServer()->setAnnouncedSize(
                path, uint32_t(parameters.size() * arduPilotEstimateBytesPerParameter));
        }
    });
    QElapsedTimer elapsed;
    elapsed.start();
    if (!connection->connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR)) {
        return -1;
    }
    ParameterManager* manager = connection->vehicle()->parameterManager();
    QSignalSpy readySpy(manager, &ParameterManager::parametersReadyChanged);
    const bool ready = manager->parametersReady() || readySpy.wait(downloadTimeoutMs);
    const double ms = double(elapsed.nsecsElapsed()) / 1.0e6;
    const bool complete = ready && manager->parameterNames(-1).size() == parameters.size();
    connection.reset();
    const bool closed = VehicleTestHelpers::closeEverything();
    return complete && closed ? ms : -1;
}

// The parameter package over FTP against the parameter list, on the same
// simulated copter in the same run: "ratio" is package time / list time.
void BM_ParameterManager_arduPilotPackageAgainstList(benchmark::State& state)
{
    QList<SimulatedParameter> parameters = benchParameters();
    parameters = parameters.mid(0, arduPilotCopterParameterCount);
    double packageMs = 0;
    double listMs = 0;
    for (auto _ : state) {
        const double package = arduPilotLoadMs(parameters, true);
        const double list = arduPilotLoadMs(parameters, false);
        if (package < 0 || list < 0) {
            state.SkipWithError("a parameter load did not complete");
            break;
        }
        packageMs += package;
        listMs += list;
    }
    const double iterations = double(state.iterations());
    state.counters["package_ms"] = packageMs / iterations;
    state.counters["list_ms"] = listMs / iterations;
    state.counters["ratio"] = listMs > 0 ? packageMs / listMs : 0;
}

} // namespace

BENCHMARK(BM_ParameterManager_arduPilotPackageAgainstList)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The argument is the percentage of parameter values lost.
BENCHMARK(BM_ParameterManager_initialDownload)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
