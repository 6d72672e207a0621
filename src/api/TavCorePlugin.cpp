#include "TavCorePlugin.h"

#include "AppLogModel.h"
#include "AppMessages.h"
#include "FactMetaData.h"
#include "JoystickManager.h"
#include "TavOptions.h"
#include "TavToolbox.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>

TavCorePlugin::TavCorePlugin(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _options(new TavOptions(this))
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

QString TavCorePlugin::downloadLocationUrl() const
{
    // Named only in the newer-version notice, which this build never shows.
    return QString();
}

bool TavCorePlugin::adjustSettingMetaData(const QString& settingsGroup, FactMetaData& metaData)
{
    // Only the application settings, which live at the root of the file.
    if (!settingsGroup.isEmpty()) {
        return true;
    }
    const QString name = metaData.name();
    if (name == QLatin1String("usePairing")) {
        metaData.setRawDefaultValue(false);
        return false;
    }
    if (name == QLatin1String("indoorPalette")) {
        // The dark (indoor) scheme, typed like the setting's other values.
        metaData.setRawDefaultValue(1u);
        return true;
    }
    return name != QLatin1String("androidSaveToSDCard");
}

bool TavCorePlugin::settingsGroupVisibility(const QString& /*name*/) const
{
    return true;
}

bool TavCorePlugin::mavlinkMessage(Vehicle* /*vehicle*/, LinkInterface* /*link*/, const mavlink_message_t& /*message*/)
{
    return true;
}
