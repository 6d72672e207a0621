/*
 * Boots the application once against a simulated vehicle served over TCP, then checks how the
 * window turns down commands. initTestCase leaves behind the window and the connected vehicle that
 * the data rows share, so the rows depend on it having passed. Each row hands its kind to the
 * window's flightAction and reads the answer from statusText.
 */
#include "TavApplication.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "TavTestApplication.h"

#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace {

constexpr int vehicleWaitMs = TavTestWaits::arrivalMs;

} // namespace

// The route planner of the booted application with a vehicle of a generic
// autopilot, which offers neither pause nor take-off: the window refuses
// both commands before it asks for a confirmation.
class MainRootWindowGenericVehicleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsTheVehicleLacksAreRefused_data();
    void commandsTheVehicleLacksAreRefused();
    void cleanupTestCase();

private:
    QObject* _dialog() const { return _window->findChild<QObject*>(QStringLiteral("messageDialog")); }

    // Not owned: borrowed from tavApp() and null until initTestCase has booted the application.
    QQuickWindow* _window = nullptr;
    std::unique_ptr<SimulatedVehicle> _simulated;
};

void MainRootWindowGenericVehicleTest::initTestCase()
{
    _simulated = std::make_unique<SimulatedVehicle>();
    _simulated->setAutopilot(MAV_AUTOPILOT_GENERIC);
    _simulated->setVehicleType(MAV_TYPE_QUADROTOR);
    _simulated->setIds(1, MAV_COMP_ID_AUTOPILOT1);
    // The server has to be listening before connectOverTcp below, which is given its port.
    QVERIFY2(_simulated->startTcpServer(), qPrintable(_simulated->errorString()));

    QVERIFY(tavApp()->_initNormalBoot());
    _window = tavApp()->mainWindow();
    QVERIFY(_window);
    QVERIFY(TavTestApplication::holdStatusNotices());
    QVERIFY(TavTestApplication::connectOverTcp(QStringLiteral("Generic vehicle"), _simulated->port()));
    QTRY_VERIFY_WITH_TIMEOUT(_window->property("connected").toBool(), vehicleWaitMs);
}

void MainRootWindowGenericVehicleTest::cleanupTestCase()
{
    _simulated.reset();
}

void MainRootWindowGenericVehicleTest::commandsTheVehicleLacksAreRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("pause") << 1 << "当前飞控不支持暂停航线";
    QTest::newRow("take-off") << 2 << "当前飞控不支持一键起飞";
}

void MainRootWindowGenericVehicleTest::commandsTheVehicleLacksAreRefused()
{
    QFETCH(int, kind);
    QFETCH(QString, refusal);

    // The rows share one window, so without this reset a refusal left by an earlier row could be
    // mistaken for this one's.
    QVERIFY(_window->setProperty("statusText", QString()));
    QVERIFY(QMetaObject::invokeMethod(_window, "flightAction", Q_ARG(QVariant, kind)));
    // Compared without waiting: the refusal must already be set when flightAction returns.
    QCOMPARE(_window->property("statusText").toString(), refusal);
    // Refused before the confirmation, which alone would send the command.
    QVERIFY(!_dialog()->property("visible").toBool());
}

TAV_REGISTER_APP_TEST(MainRootWindowGenericVehicleTest)
#include "MainRootWindowGenericVehicleTest.moc"
