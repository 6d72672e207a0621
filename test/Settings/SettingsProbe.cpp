#include "AppSettings.h"
#include "AutoConnectSettings.h"
#include "FlightMapSettings.h"
#include "FlyViewSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "UnitsSettings.h"
#include "VideoSettings.h"

#include <QTextStream>

namespace {

// A group whose metadata lacks the setting asked for.
class IncompleteGroup : public SettingsGroup
{
public:
    explicit IncompleteGroup(QObject* parent)
        : SettingsGroup(QStringLiteral("Units"), QStringLiteral("Units"), parent)
    {
    }

    void ask(const QString& name) { _createSettingsFact(name); }
};

void report(SettingsManager* manager)
{
    QTextStream out(stdout);
    const auto line = [&out](const Fact* fact) { out << fact->name() << '=' << fact->rawValue().toString() << '\n'; };
    line(manager->appSettings()->audioMuted());
    line(manager->videoSettings()->udpPort());
    line(manager->videoSettings()->rtspTimeout());
    line(manager->unitsSettings()->speedUnits());
    line(manager->autoConnectSettings()->autoConnectUDP());
    line(manager->autoConnectSettings()->udpListenPort());
    line(manager->flyViewSettings()->guidedMaximumAltitude());
    line(manager->flightMapSettings()->mapProvider());
}

} // namespace

// Builds the application as main does in the HOME it is given, then runs
// the command of its first argument: "report" prints settings the tests
// check, one "name=value" line each; "missing-fact" asks a group for a
// setting its metadata lacks, which ends the process.
int main(int argc, char* argv[])
{
    auto* app = new TavApplication(argc, argv);
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("missing-fact")) {
        IncompleteGroup group(nullptr);
        group.ask(QStringLiteral("noSuchSetting"));
    } else if (command == QLatin1String("report")) {
        report(app->toolbox()->settingsManager());
    }

    delete app->toolbox();
    delete app;
    return 0;
}
