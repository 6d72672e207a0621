#include "TavTestApplication.h"

#include "AppSettings.h"
#include "Fact.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "TCPConfiguration.h"
#include "TavCorePlugin.h"
#include "TavOptions.h"
#include "TavApplication.h"
#include "TavMapEngine.h"
#include "TavToolbox.h"
#include "UrlFactory.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QVector>

#include <functional>

namespace TavTestApplication {

QCoreApplication* create(int& argc, char** argv)
{
    auto* app = new TavApplication(argc, argv);
    app->setRunningUnitTests(true);
    app->_initCommon();
    app->toolbox()->linkManager()->setAutoConnectInterval(autoConnectPassOffMs);
    // Vehicles announce much; synthesising it all would take the cores the
    // protocol time-outs are measured against. The speech tests unmute.
    app->toolbox()->settingsManager()->appSettings()->audioMuted()->setRawValue(true);
    // Tests never reach the internet: vehicles skip the latest-release check,
    // and a missing elevation tile is asked of a closed local port.
    app->toolbox()->corePlugin()->options()->setCheckFirmwareVersion(false);
    // The map engine reads its service addresses once, when it is made.
    QSettings settings;
    settings.beginGroup(QLatin1String(UrlFactory::hostSettingsGroup));
    settings.setValue(QStringLiteral("Elevation"), QStringLiteral("http://127.0.0.1:1"));
    settings.endGroup();
    // The map cache finds no internet either: nothing listens on port 1.
    TavMapEngine::instance()->worker().setInternetHost(QStringLiteral("127.0.0.1"), 1);
    TavMapEngine::instance()->init();
    return app;
}

QCoreApplication* createWithArguments(int& argc, char** argv, const QStringList& extraArguments)
{
    // The application keeps the count and the strings for its whole life.
    static QList<QByteArray> storage;
    static QVector<char*> arguments;
    static int count = 0;
    for (int i = 0; i < argc; ++i) {
        storage.append(QByteArray(argv[i]));
    }
    for (const QString& argument : extraArguments) {
        storage.append(argument.toLocal8Bit());
    }
    for (QByteArray& argument : storage) {
        arguments.append(argument.data());
    }
    arguments.append(nullptr);
    count = storage.size();
    return create(count, arguments.data());
}

void destroy(QCoreApplication* coreApp)
{
    TavApplication::shutDown(static_cast<TavApplication*>(coreApp));
}

namespace {

QObject* mainWindow()
{
    return tavApp()->qmlAppEngine()->rootObjects().first();
}

QObject* messageDialog()
{
    return mainWindow()->findChild<QObject*>(QStringLiteral("messageDialog"));
}

} // namespace

QString shownMessage()
{
    return messageDialog()->property("text").toString();
}

bool holdStatusNotices()
{
    // Longer than any test class runs.
    constexpr int heldMs = 10 * 60 * 1000;
    return mainWindow()->setProperty("statusShownMs", heldMs);
}

QQuickItem* namedItem(const QString& objectName)
{
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == objectName) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child)) {
                return found;
            }
        }
        return nullptr;
    };
    auto* window = qobject_cast<QQuickWindow*>(mainWindow());
    return window ? find(window->contentItem()) : nullptr;
}

void waitOutABusyMachine(QObject* context)
{
    MultiVehicleManager* vehicles = tavApp()->toolbox()->multiVehicleManager();
    vehicles->setVehicleAckTimeoutMsecs(TavTestWaits::arrivalMs);
    QObject::connect(vehicles, &MultiVehicleManager::vehicleAdded, context, [](Vehicle* vehicle) {
        vehicle->vehicleLinkManager()->setCommLostTimeoutMs(TavTestWaits::arrivalMs);
    });
}

bool connectOverTcp(const QString& name, quint16 port)
{
    LinkManager* links = tavApp()->toolbox()->linkManager();
    auto* config = qobject_cast<TCPConfiguration*>(links->createConfiguration(int(LinkConfiguration::LinkType::TypeTcp), name));
    if (!config) {
        return false;
    }
    config->setHost(QStringLiteral("127.0.0.1"));
    config->setPort(port);
    if (!links->endCreateConfiguration(config)) {
        return false;
    }
    links->createConnectedLink(config);
    return true;
}

ShownMessages::ShownMessages()
    : _text(messageDialog(), QStringLiteral("text"))
{
    _text.connectNotifySignal(this, SLOT(_record()));
}

void ShownMessages::_record()
{
    _texts.append(_text.read().toString());
}

} // namespace TavTestApplication
