#include "ActuatorComponent.h"

#include "ActuatorTestVehicle.h"
#include "Fact.h"
#include "MotorComponent.h"
#include "PX4AutoPilotPlugin.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Airframe, sensors, radio, flight modes and power come first.
constexpr int actuatorsPosition = 5;

} // namespace

// The setup component of a PX4 vehicle whose actuator metadata came with its
// component information.
class ActuatorComponentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void componentFollowsUnsetFunctions();
    void actuatorsOrMotors_data();
    void actuatorsOrMotors();

private:
    ActuatorTestVehicle _vehicle;
};

void ActuatorComponentTest::initTestCase()
{
    QVERIFY(_vehicle.connect());
}

void ActuatorComponentTest::cleanup()
{
    QVERIFY(_vehicle.restoreParameters());
}

void ActuatorComponentTest::cleanupTestCase()
{
    QVERIFY(_vehicle.disconnect());
}

void ActuatorComponentTest::componentFollowsUnsetFunctions()
{
    // The vehicle's own plug-in, as the toolbox set it up.
    const QVariantList components = _vehicle.vehicle()->autopilotPlugin()->vehicleComponents();
    QVERIFY(components.count() > actuatorsPosition);
    auto* component = qobject_cast<ActuatorComponent*>(components[actuatorsPosition].value<VehicleComponent*>());
    QVERIFY(component);
    QCOMPARE(component->name(), QStringLiteral("Actuators"));
    QCOMPARE(component->description(), QString());
    QCOMPARE(component->iconResource(), QStringLiteral("/qmlimages/MotorComponentIcon.svg"));
    QCOMPARE(component->setupSource(), QUrl(QStringLiteral("qrc:/qml/ActuatorComponent.qml")));
    QCOMPARE(component->summaryQmlSource(), QUrl());
    QVERIFY(component->requiresSetup());
    QVERIFY(component->setupComplete());

    // Motor 1 on no output: the required rotors are not all assigned.
    QSignalSpy completeChanged(component, &VehicleComponent::setupCompleteChanged);
    _vehicle.fact(QStringLiteral("PWM_MAIN_FUNC1"))->setRawValue(0);
    QVERIFY(completeChanged.count() >= 1);
    QVERIFY(!component->setupComplete());
    completeChanged.clear();
    _vehicle.fact(QStringLiteral("PWM_MAIN_FUNC1"))->setRawValue(101);
    QVERIFY(completeChanged.count() >= 1);
    QVERIFY(component->setupComplete());

    // The page exists among the resources.
    QQmlEngine engine;
    QQmlComponent page(&engine, component->setupSource());
    QVERIFY2(page.status() == QQmlComponent::Ready, qPrintable(page.errorString()));
    const std::unique_ptr<QObject> shown(page.create());
    QVERIFY(shown);
}

void ActuatorComponentTest::actuatorsOrMotors_data()
{
    QTest::addColumn<int>("controlAllocation");
    QTest::addColumn<bool>("actuators");

    // The metadata shows its page only while SYS_CTRL_ALLOC is 1.
    QTest::newRow("actuators shown") << 1 << true;
    QTest::newRow("actuators hidden") << 0 << false;
}

void ActuatorComponentTest::actuatorsOrMotors()
{
    QFETCH(int, controlAllocation);
    QFETCH(bool, actuators);
    _vehicle.fact(QStringLiteral("SYS_CTRL_ALLOC"))->setRawValue(controlAllocation);
    QVERIFY(_vehicle.waitForWrites());
    PX4AutoPilotPlugin plugin(_vehicle.vehicle(), nullptr);
    plugin.setActuatorComponentFactory(&ActuatorComponent::createFor);

    const QVariantList components = plugin.vehicleComponents();

    QVERIFY(components.count() > actuatorsPosition);
    auto* component = components[actuatorsPosition].value<VehicleComponent*>();
    QCOMPARE(component->parent(), &plugin);
    QCOMPARE(component->name(), actuators ? QStringLiteral("Actuators") : QStringLiteral("Motors"));
    QCOMPARE(qobject_cast<ActuatorComponent*>(component) != nullptr, actuators);
    QCOMPARE(qobject_cast<MotorComponent*>(component) != nullptr, !actuators);
}

TAV_REGISTER_APP_TEST(ActuatorComponentTest)
#include "ActuatorComponentTest.moc"
