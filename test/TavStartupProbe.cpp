#include "AppMessages.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavCacheWorker.h"
#include "TavMapEngine.h"
#include "TavTool.h"
#include "TavToolbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTextStream>

#include <algorithm>

namespace {

// The environment as the application's base class leaves it at the end of
// its own start-up, when the platform's threads (the X event reader) run.
QStringList& environmentAtBaseStartUp()
{
    static QStringList environment;
    return environment;
}

void recordEnvironmentAtBaseStartUp()
{
    environmentAtBaseStartUp() = QProcessEnvironment::systemEnvironment().toStringList();
}

Q_COREAPP_STARTUP_FUNCTION(recordEnvironmentAtBaseStartUp)

// Reads the toolbox a tool was given in the second start-up phase.
struct ToolboxOf : TavTool {
    static TavToolbox* of(const TavTool* tool) { return tool->*(&ToolboxOf::_toolbox); }
};

} // namespace

// Constructs the application as main does and reports what start-up did,
// one "key=value" line each, so tests can check start-up in a fresh process
// with a HOME of their own.
int main(int argc, char* argv[])
{
    AppMessages::previousHandler = qInstallMessageHandler(AppMessages::messageHandler);
    qInfo() << "probe: before the application";

    auto* app = new TavApplication(argc, argv);
    qInfo() << "probe: application built";

    QStringList tools;
    QStringList wired;
    for (const QObject* child : app->toolbox()->children()) {
        const QString name = QString::fromLatin1(child->metaObject()->className());
        tools.append(name);
        const auto* tool = qobject_cast<const TavTool*>(child);
        if (tool && ToolboxOf::of(tool) == app->toolbox()) {
            wired.append(name);
        }
    }

    QTextStream out(stdout);
    out << "settingsFile=" << QSettings().fileName() << Qt::endl;
    out << "settingsUpgraded=" << app->settingsUpgraded() << Qt::endl;
    out << "logOutput=" << app->logOutput() << Qt::endl;
    out << "fakeMobile=" << app->fakeMobile() << Qt::endl;
    out << "parameterCacheExists=" << ParameterManager::parameterCacheDir().exists() << Qt::endl;
    const QStringList fonts{":/fonts/opensans", ":/fonts/opensans-demibold", ":/fonts/NanumGothic-Regular",
                            ":/fonts/NanumGothic-Bold"};
    out << "fontsBuiltIn="
        << std::all_of(fonts.cbegin(), fonts.cend(), [](const QString& font) { return QFile::exists(font); })
        << Qt::endl;
    out << "tools=" << tools.join(',') << Qt::endl;
    out << "wired=" << wired.join(',') << Qt::endl;
    out << "environmentKeptSinceThreads="
        << (QProcessEnvironment::systemEnvironment().toStringList() == environmentAtBaseStartUp()) << Qt::endl;

    QStringList destroyed;
    for (QObject* tool : app->toolbox()->children()) {
        const QString name = QString::fromLatin1(tool->metaObject()->className());
        QObject::connect(tool, &QObject::destroyed, [&destroyed, name] { destroyed.append(name); });
    }
    // Ended as the program ends, with the map cache at work as it is there.
    TavMapEngine::instance()->init();
    const QPointer<TavCacheWorker> mapCache = &TavMapEngine::instance()->worker();
    QObject::connect(app, &QObject::destroyed, [&] {
        out << "destroyed=" << destroyed.join(',') << Qt::endl;
        out << "mapCacheOutlivedApplication=" << !mapCache.isNull() << Qt::endl;
    });
    TavApplication::shutDown(app);
    return 0;
}
