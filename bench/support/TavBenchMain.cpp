#include "TavTestApplication.h"
#include "TempHome.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Runs a program's benchmarks inside the whole system: a HOME of the run's
// own, the application with its toolbox, and debug output off so that it
// does not dominate the measurement.
int main(int argc, char** argv)
{
    TempHome home;
    // A benchmark drawing into real windows names its platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    // Benchmark options are not the application's.
    int appArgc = 1;
    QCoreApplication* app = TavTestApplication::create(appArgc, argv);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    TavTestApplication::destroy(app);
    return 0;
}
