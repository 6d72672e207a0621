#include "TavApplication.h"
#include "LinkManager.h"
#include "MissionController.h"
#include "MultiVehicleManager.h"
#include "QmlObjectListModel.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "TCPConfiguration.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

constexpr int vehicleWaitMs = TavTestWaits::arrivalMs;
// Long enough that the self-check waits for the test.
constexpr int heldSelfCheckMs = 24 * 3600 * 1000;

} // namespace

// The booted planner in its verification mode ("--velka-ui-test"): the
// timings it runs by, and an offline self-check that finds a vehicle
// connected.
class MainRootWindowVerificationTest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void timingsAtStart_data();
    void timingsAtStart();
    void onlyTheTestLinkConnects();
    void vehicleConnectedAtSelfCheckFailsAtOnce();
    void closeNeitherAsksNorKeepsTheTestLink();
    void cleanupTestCase();

private:
    QQuickWindow* _window = nullptr;
    QObject* _verification = nullptr;
    QObject* _inputReport = nullptr;
    QVariantMap _timingsAtStart;
    std::unique_ptr<SimulatedVehicle> _simulated;
};

void MainRootWindowVerificationTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    _verification = _window->findChild<QObject*>(QStringLiteral("verification"));
    _inputReport = _window->findChild<QObject*>(QStringLiteral("inputReport"));
    QVERIFY(_verification && _inputReport);
    // Read before the event loop has run a single timer.
    for (const char* name : {"layoutTickMs", "selfCheckDelayMs", "tcpRetryMs"}) {
        _timingsAtStart.insert(QLatin1String(name), _verification->property(name));
    }
    _timingsAtStart.insert(QStringLiteral("reportIntervalMs"), _inputReport->property("reportIntervalMs"));
    QVERIFY(_verification->setProperty("selfCheckDelayMs", heldSelfCheckMs));

    QVERIFY(_window->property("verificationMode").toBool());
    QVERIFY(!_window->property("verificationMapInputMode").toBool());
    // The run holds automatic connections off for its own link.
    QVERIFY(tavApp()->toolbox()->linkManager()->connectionsSuspended());
}

void MainRootWindowVerificationTest::cleanupTestCase()
{
    _simulated.reset();
}

void MainRootWindowVerificationTest::timingsAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("milliseconds");

    QTest::newRow("layout tick") << "layoutTickMs" << 400;
    QTest::newRow("self-check after start") << "selfCheckDelayMs" << 3000;
    QTest::newRow("TCP retry") << "tcpRetryMs" << 200;
    QTest::newRow("input report") << "reportIntervalMs" << 100;
}

void MainRootWindowVerificationTest::timingsAtStart()
{
    QFETCH(QString, name);
    QFETCH(int, milliseconds);

    QCOMPARE(_timingsAtStart.value(name).toInt(), milliseconds);
}

// A vehicle that connected on its own would fail the self-check and replace
// its route: neither the automatic UDP port nor a saved link marked for
// automatic connection opens in this mode.
void MainRootWindowVerificationTest::onlyTheTestLinkConnects()
{
    // The layout check lasts beyond the first automatic-connection pass.
    QTRY_VERIFY_WITH_TIMEOUT(_verification->property("layoutEnded").toBool(), TavTestWaits::arrivalMs);
    LinkManager* links = tavApp()->toolbox()->linkManager();
    QVERIFY(links->links().isEmpty());
    for (const SharedLinkConfigurationPtr& config : links->linkConfigs()) {
        QVERIFY2(config->name() != QLatin1String(LinkManager::udpAutoConnectLinkName), "UDP port opened");
    }

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto* config = qobject_cast<TCPConfiguration*>(links->createConfiguration(2, QStringLiteral("Saved link")));
    QVERIFY(config);
    config->setHost(QStringLiteral("127.0.0.1"));
    config->setPort(server.serverPort());
    config->setAutoConnect(true);
    QVERIFY(links->endCreateConfiguration(config));
    links->startAutoConnectedLinks();
    QVERIFY(!config->link());
    links->removeConfiguration(config);
}

void MainRootWindowVerificationTest::vehicleConnectedAtSelfCheckFailsAtOnce()
{
    // A vehicle before the layout check's end would change the flight-mode
    // text the check reads.
    QTRY_VERIFY_WITH_TIMEOUT(_verification->property("layoutEnded").toBool(), TavTestWaits::arrivalMs);
    QVERIFY(_window->property("verificationLayoutPassed").toBool());

    _simulated = std::make_unique<SimulatedVehicle>();
    _simulated->setAutopilot(MAV_AUTOPILOT_ARDUPILOTMEGA);
    _simulated->setVehicleType(MAV_TYPE_QUADROTOR);
    _simulated->setIds(1, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));
    QVERIFY(TavTestApplication::connectOverTcp(QStringLiteral("Simulated copter"), _simulated->port()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("vehicle").value<QObject*>(), vehicleWaitMs);

    const QString titleBefore = _window->title();
    QVERIFY(_verification->setProperty("selfCheckDelayMs", 1));
    QTRY_VERIFY_WITH_TIMEOUT(_verification->property("selfCheckRan").toBool(), TavTestWaits::arrivalMs);

    QCOMPARE(_window->title(), QStringLiteral("Orvane TEST FAIL · 设备已连接，不能执行离线验证"));
    QVERIFY(titleBefore != _window->title());
    // Nothing of the check ran: no route, no folder for its files.
    QCOMPARE(_window->property("mission").value<MissionController*>()->visualItems()->count(), 1);
    QCOMPARE(_verification->property("folder").toString(), QString());
    QVERIFY(!_window->property("verificationTcp").value<QObject*>());
}

// Runs the application's event loop as the program does, so that the last
// window's close ends it.
void MainRootWindowVerificationTest::closeNeitherAsksNorKeepsTheTestLink()
{
    // The route edit needs the vehicle's first route transfer to be over.
    QObject* vehicle = _window->property("vehicle").value<QObject*>();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->property("initialPlanRequestComplete").toBool(), vehicleWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_window->property("masterSyncInProgress").toBool(), vehicleWaitMs);
    // An unsaved route, which outside this mode makes the close ask first.
    QVariantMap point{{QStringLiteral("latitude"), 31.56}, {QStringLiteral("longitude"), 119.47}};
    QVERIFY(QMetaObject::invokeMethod(_window, "appendPoints", Q_ARG(QVariant, QVariantList{point}),
                                      Q_ARG(QVariant, false)));
    QCOMPARE(_window->property("mission").value<MissionController*>()->visualItems()->count(), 2);

    // The link the self-check makes for the TCP switch.
    LinkManager* links = tavApp()->toolbox()->linkManager();
    auto* config = qobject_cast<TCPConfiguration*>(
        links->createConfiguration(2, QStringLiteral("Velka isolated TCP verification")));
    QVERIFY(config);
    config->setHost(QStringLiteral("127.0.0.1"));
    config->setPort(_simulated->port());
    QVERIFY(links->endCreateConfiguration(config));
    QVERIFY(_window->setProperty("verificationTcp", QVariant::fromValue<QObject*>(config)));
    QmlObjectListModel* configurations = links->linkConfigurations();
    const int withTestLink = configurations->count();
    // The shutdown drops the vehicle: it must still be there when the
    // test link goes.
    bool vehicleWhenRemoved = false;
    connect(configurations, &QmlObjectListModel::countChanged, this, [&] {
        if (configurations->count() == withTestLink - 1) {
            vehicleWhenRemoved = tavApp()->toolbox()->multiVehicleManager()->vehicles()->count() > 0;
        }
    });

    _window->close();
    QVERIFY(_window->property("closing").toBool());
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    stuck.start(15000);
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(!_window->isVisible());
    QVERIFY(vehicleWhenRemoved);
    QCOMPARE(configurations->count(), withTestLink - 1);
    QVERIFY(!_window->property("verificationTcp").value<QObject*>());
}

namespace {

const bool MainRootWindowVerificationTestRegistered = TavTestRegistry::registerTestClass(
    "MainRootWindowVerificationTest", [] { return new MainRootWindowVerificationTest; },
    {[](int& argc, char** argv) {
         return TavTestApplication::createWithArguments(argc, argv, {QStringLiteral("--velka-ui-test")});
     },
     TavTestApplication::destroy});

} // namespace

#include "MainRootWindowVerificationTest.moc"
