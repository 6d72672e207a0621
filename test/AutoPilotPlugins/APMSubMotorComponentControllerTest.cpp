/*
 * Checks which of a simulated submarine's status texts the motor page's controller gathers into
 * its motorDetectionMessages property. The controller is created through the QML engine and read
 * through its properties. One test runs with no vehicle connected; the other delivers a heartbeat
 * in a chosen mode over a UDP link, waits until that vehicle is active, creates the controller and
 * then sends texts. The order matters, because the expected result holds only texts sent after the
 * controller exists.
 */
#include "APMSubMotorComponentController.h"

#include "CommTestHelpers.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The heartbeat and the texts both carry this id, so the texts are credited to the vehicle the
// heartbeat created.
constexpr uint8_t subSystemId = 11;
constexpr uint32_t motorDetectionMode = 20;
constexpr uint32_t manualMode = 19;

// The ArduSub vehicle's heartbeat in the given mode.
QByteArray subHeartbeat(uint32_t customMode)
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = MAV_TYPE_SUBMARINE;
    heartbeat.autopilot = MAV_AUTOPILOT_ARDUPILOTMEGA;
    // MAVLink gives custom_mode a meaning only while this flag is set, and the mode is what the
    // test's rows vary.
    heartbeat.base_mode = MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;
    heartbeat.custom_mode = customMode;
    heartbeat.system_status = MAV_STATE_STANDBY;
    return VehicleTestHelpers::packetOf(MAVLINK_MSG_ID_HEARTBEAT, &heartbeat, subSystemId, MAV_COMP_ID_AUTOPILOT1, 0);
}

void sendStatusText(LinkInterface* link, const char* text)
{
    mavlink_statustext_t statusText{};
    statusText.severity = MAV_SEVERITY_INFO;
    // strncpy zero-fills the rest of the field and leaves a text of full length unterminated,
    // which the MAVLink text field allows.
    std::strncpy(statusText.text, text, sizeof(statusText.text));
    VehicleTestHelpers::deliver(link, MAVLINK_MSG_ID_STATUSTEXT, statusText, subSystemId, MAV_COMP_ID_AUTOPILOT1);
}

} // namespace

// The ArduSub motor page's controller as QML makes it.
class APMSubMotorComponentControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startsEmptyAndBoundToOfflineVehicle();
    void collectsMotorTextsDuringMotorDetection_data();
    void collectsMotorTextsDuringMotorDetection();

private:
    QObject* _createController();

    QQmlEngine _engine;
    std::unique_ptr<QObject> _controller;
};

void APMSubMotorComponentControllerTest::initTestCase()
{
    // The ArduPilot plugin registers the controller in the running system.
    qmlRegisterType<APMSubMotorComponentController>("Tavrion.Controllers", 1, 0, "APMSubMotorComponentController");
}

// The controller goes before the vehicles and links it is bound to are closed.
void APMSubMotorComponentControllerTest::cleanup()
{
    _controller.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

// Returns a pointer that _controller owns, valid until the next call or cleanup(). A QML failure
// gives null and logs the component's errors, so callers verify the result first.
QObject* APMSubMotorComponentControllerTest::_createController()
{
    QQmlComponent component(&_engine);
    component.setData("import Tavrion.Controllers 1.0\nAPMSubMotorComponentController {}", QUrl());
    _controller.reset(component.create());
    if (!_controller) {
        qWarning() << component.errors();
    }
    return _controller.get();
}

void APMSubMotorComponentControllerTest::startsEmptyAndBoundToOfflineVehicle()
{
    QObject* controller = _createController();
    QVERIFY(controller);

    QCOMPARE(controller->property("vehicle").value<Vehicle*>(),
        tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle());
    QCOMPARE(controller->property("motorDetectionMessages").toString(), QString());
}

// In motor detection each kept text ends with a newline and arrival order holds. Of the three
// texts sent to the open page, "Calibration started" is left out; in the other mode the result
// stays empty.
void APMSubMotorComponentControllerTest::collectsMotorTextsDuringMotorDetection_data()
{
    QTest::addColumn<uint>("customMode");
    QTest::addColumn<QString>("collected");
    // Shown as the vehicle wrote it, not as the escaped form it arrives in.
    QTest::newRow("motor detection") << motorDetectionMode << "Thruster 1: \"rev\" <a & b>\nMOTOR 3 OK\n";
    QTest::newRow("other mode") << manualMode << "";
}

void APMSubMotorComponentControllerTest::collectsMotorTextsDuringMotorDetection()
{
    QFETCH(uint, customMode);
    QFETCH(QString, collected);
    const SharedLinkInterfacePtr link = CommTestHelpers::openUdpLink(QStringLiteral("sub"));
    QVERIFY(link);
    // Said before the page exists, so not collected.
    VehicleTestHelpers::deliver(link.get(), subHeartbeat(customMode));
    Vehicle* vehicle = VehicleTestHelpers::multiVehicleManager()->getVehicleById(subSystemId);
    QVERIFY(vehicle);
    // The controller must be created after this wait, as it is expected to bind to this vehicle
    // and not to the offline one.
    QTRY_COMPARE_WITH_TIMEOUT(VehicleTestHelpers::multiVehicleManager()->activeVehicle(), vehicle,
                              TavTestWaits::arrivalMs);
    sendStatusText(link.get(), "Thruster 9: early");

    QObject* controller = _createController();
    QVERIFY(controller);
    QCOMPARE(controller->property("vehicle").value<Vehicle*>(), vehicle);
    sendStatusText(link.get(), "Thruster 1: \"rev\" <a & b>");
    sendStatusText(link.get(), "Calibration started");
    sendStatusText(link.get(), "MOTOR 3 OK");
    // A text that is always kept marks the end of the burst.
    QSignalSpy textSpy(vehicle, &Vehicle::textMessageReceived);
    sendStatusText(link.get(), "end");
    // Texts sent earlier may still reach the spy, so every recorded signal is searched for the
    // marker. Without this wait the empty result of the other mode could pass before any text had
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(textSpy.cbegin(), textSpy.cend(),
        [](const QList<QVariant>& arguments) { return arguments.at(3).toString() == "end"; }), TavTestWaits::arrivalMs);

    QCOMPARE(controller->property("motorDetectionMessages").toString(), collected);
}

TAV_REGISTER_APP_TEST(APMSubMotorComponentControllerTest)
#include "APMSubMotorComponentControllerTest.moc"
