#include "TavCorePlugin.h"

#include "AppLogModel.h"
#include "AppMessages.h"
#include "JoystickManager.h"
#include "TavToolbox.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>

TavCorePlugin::TavCorePlugin(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

QQmlApplicationEngine* TavCorePlugin::makeQmlEngine(QObject* parent)
{
    auto* engine = new QQmlApplicationEngine(parent);
    engine->addImportPath(QStringLiteral("qrc:/qml"));
    engine->rootContext()->setContextProperty(QStringLiteral("joystickManager"),
                                              _toolbox->joystickManager());
    engine->rootContext()->setContextProperty(QStringLiteral("debugMessageModel"), AppMessages::logModel());
    return engine;
}

void TavCorePlugin::loadRootWindow(QQmlApplicationEngine* engine)
{
    engine->load(QUrl(QStringLiteral("qrc:/qml/MainRootWindow.qml")));
}

QString TavCorePlugin::versionCheckFileUrl() const
{
    // This build publishes no stable-version file.
    return QString();
}
