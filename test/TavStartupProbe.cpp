#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QSettings>
#include <QTextStream>

// Constructs the application as main does and reports what start-up did,
// one "key=value" line each, so tests can check start-up in a fresh process
// with a HOME of their own.
int main(int argc, char* argv[])
{
    auto* app = new TavApplication(argc, argv);

    QStringList tools;
    for (const QObject* tool : app->toolbox()->children()) {
        tools.append(QString::fromLatin1(tool->metaObject()->className()));
    }

    QTextStream out(stdout);
    out << "settingsFile=" << QSettings().fileName() << Qt::endl;
    out << "settingsUpgraded=" << app->settingsUpgraded() << Qt::endl;
    out << "logOutput=" << app->logOutput() << Qt::endl;
    out << "fakeMobile=" << app->fakeMobile() << Qt::endl;
    out << "parameterCacheExists=" << ParameterManager::parameterCacheDir().exists() << Qt::endl;
    out << "tools=" << tools.join(',') << Qt::endl;

    delete app->toolbox();
    delete app;
    return 0;
}
