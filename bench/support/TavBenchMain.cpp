#include "TavTestApplication.h"
#include "TempHome.h"
#include "UrlFactory.h"

#include <QCoreApplication>
#include <QSettings>

#include <benchmark/benchmark.h>

namespace {

// Terrain queries and the internet check go to a closed port on this
// machine, never to the internet; a benchmark serving terrain sets its own.
void keepServicesLocal()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(UrlFactory::hostSettingsGroup));
    settings.setValue(QStringLiteral("Elevation"), QStringLiteral("http://127.0.0.1:1/"));
    settings.setValue(QStringLiteral("InternetCheck"), QStringLiteral("127.0.0.1:1"));
    settings.endGroup();
}

} // namespace

// Runs a program's benchmarks inside the whole system: a HOME of the run's
// own, the application with its toolbox, services kept on this machine, and
// debug output off so that it does not dominate the measurement.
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
    keepServicesLocal();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    TavTestApplication::destroy(app);
    return 0;
}
