#include "ActuatorComponent.h"

#include "ActuatorTestVehicle.h"
#include "Actuators.h"
#include "Fact.h"
#include "MotorComponent.h"
#include "PX4AutoPilotPlugin.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleGeometryImage.h"
#include "VehicleGeometryImageProvider.h"
#include "VehicleTestHelpers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Airframe, sensors, radio, flight modes and power come first.
constexpr int actuatorsPosition = 5;
constexpr uint8_t secondSystemId = 43;
constexpr int pageSide = 300;

// The actuator page the vehicle's own plug-in offers; null when it offers none.
ActuatorComponent* actuatorComponentOf(Vehicle* vehicle)
{
    const QVariantList components = vehicle->autopilotPlugin()->vehicleComponents();
    return components.count() > actuatorsPosition
               ? qobject_cast<ActuatorComponent*>(components[actuatorsPosition].value<VehicleComponent*>())
               : nullptr;
}

// A pixmap's image in the format of a drawing, for comparing the two.
QImage pixelsOf(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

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
    // Last: the second vehicle stays until the end.
    void eachVehicleDrawsItsOwnMotors();

private:
    ActuatorTestVehicle _vehicle;
    ActuatorTestVehicle _second;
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
    if (_second.vehicle()) {
        QVERIFY(_second.disconnect());
    }
    QVERIFY(_vehicle.disconnect());
}

void ActuatorComponentTest::componentFollowsUnsetFunctions()
{
    // The vehicle's own plug-in, as the toolbox set it up.
    ActuatorComponent* component = actuatorComponentOf(_vehicle.vehicle());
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

void ActuatorComponentTest::eachVehicleDrawsItsOwnMotors()
{
    _second.setSystemId(secondSystemId);
    QVERIFY(_second.connect());
    Vehicle* first = _vehicle.vehicle();
    Vehicle* second = _second.vehicle();
    QCOMPARE(second->id(), int(secondSystemId));
    // Each plug-in offers the page for its own model.
    QVERIFY(actuatorComponentOf(first));
    QVERIFY(actuatorComponentOf(second));
    QVERIFY(first->actuators() != second->actuators());

    // The second vehicle loses a rotor; the first keeps its four.
    _second.fact(QStringLiteral("CA_ROTOR_COUNT"))->setRawValue(3);
    QVERIFY(_second.waitForWrites());
    QCOMPARE(second->actuators()->geometryImage()->drawnMotors(), (QList<int>{0, 1, 2}));
    QCOMPARE(first->actuators()->geometryImage()->drawnMotors(), (QList<int>{0, 1, 2, 3}));

    // The page of each vehicle gets that vehicle's image.
    const std::unique_ptr<GeometryImage::VehicleGeometryImageProvider> provider(
        GeometryImage::VehicleGeometryImageProvider::forVehicles(VehicleTestHelpers::multiVehicleManager()));
    const QSize requested(pageSide, pageSide);
    QSize size;
    const QImage firstImage =
        pixelsOf(provider->requestPixmap(QStringLiteral("%1/1").arg(first->id()), &size, requested).toImage());
    const QImage secondImage =
        pixelsOf(provider->requestPixmap(QStringLiteral("%1/1").arg(second->id()), &size, requested).toImage());
    QCOMPARE(firstImage, pixelsOf(first->actuators()->geometryImage()->draw(requested)));
    QCOMPARE(secondImage, pixelsOf(second->actuators()->geometryImage()->draw(requested)));
    QVERIFY(firstImage != secondImage);

    // The first vehicle's assignment counts its own motors.
    for (int i = 1; i <= 4; ++i) {
        _vehicle.fact(QStringLiteral("PWM_MAIN_FUNC%1").arg(i))->setRawValue(0);
    }
    QVERIFY(first->actuators()->initMotorAssignment());
    QVERIFY2(first->actuators()->motorAssignmentMessage().contains(QStringLiteral("first 4 channels")),
             qPrintable(first->actuators()->motorAssignmentMessage()));
    first->actuators()->abortMotorAssignment();
}

TAV_REGISTER_APP_TEST(ActuatorComponentTest)
#include "ActuatorComponentTest.moc"
