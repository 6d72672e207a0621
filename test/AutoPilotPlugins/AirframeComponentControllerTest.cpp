/*
 * Drives the airframe controller against a simulated PX4 vehicle and checks both what the
 * controller reports and what the vehicle receives. Each test connects a vehicle with a chosen
 * SYS_AUTOSTART value, waits until it is active and only then creates the controller. A change
 * goes through setAutostartId(), which picks the new id, and changeAutostart(), which writes the
 * parameters and waits for their confirmation under an override cursor. The tests follow that wait
 * to a reboot, to a timeout and to a refusal before it starts.
 */
#include "AirframeComponentController.h"

#include "Airframe.h"
#include "AirframeType.h"
#include "LinkInterface.h"
#include "MultiVehicleManager.h"
#include "PX4SetupVehicle.h"
#include "SimulatedParameterHandler.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleComponent.h"
#include "VehicleLinkManager.h"
#include "VehicleTestHelpers.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An upper bound that only ends a hung test.
constexpr int waitMs = TavTestWaits::arrivalMs;
constexpr uint8_t otherSystemId = 43;

// SYS_AUTOCONFIG starts at 0, so the 1 found after a change can only come from the controller's
// write.
QList<SimulatedParameter> airframeParameters(int autostartId)
{
    return {{QStringLiteral("SYS_AUTOSTART"), MAV_PARAM_TYPE_INT32, double(autostartId)},
            {QStringLiteral("SYS_AUTOCONFIG"), MAV_PARAM_TYPE_INT32, 0}};
}

// Picks the reboot requests out of all COMMAND_LONG messages the simulated vehicle has recorded,
// in the order of that record. Other commands are skipped, so unrelated traffic does not disturb
// the checks.
QList<mavlink_command_long_t> rebootCommands(SimulatedVehicle* simulated)
{
    QList<mavlink_command_long_t> commands;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        if (command.command == MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN) {
            commands.append(command);
        }
    }
    return commands;
}

// Relies on the airframe component being the first in the plugin's list; currentAirframe()
// confirms it by name. Gives null for an empty list or an object of another type.
VehicleComponent* airframeComponent(Vehicle* vehicle)
{
    const QVariantList components = vehicle->autopilotPlugin()->vehicleComponents();
    return components.isEmpty() ? nullptr : qobject_cast<VehicleComponent*>(components.first().value<QObject*>());
}

} // namespace

// The airframe page's controller against the simulated PX4 vehicle: the
// vehicle's airframe found in the catalogue, and the change of airframe
// with its confirmations, reboot and refusals.
class AirframeComponentControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void currentAirframe_data();
    void currentAirframe();
    void changeRebootsTheVehicle();
    void unconfirmedChangeIsNotApplied();
    void refusedWithTwoVehicles();

private:
    void _connect(int autostartId);

    PX4SetupVehicle _px4;
    std::unique_ptr<AirframeComponentController> _controller;
};

void AirframeComponentControllerTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

// The controller is destroyed before its vehicle is closed. The last check makes any test fail
// that leaves the override cursor set, since it would otherwise carry over into the next one.
void AirframeComponentControllerTest::cleanup()
{
    _controller.reset();
    QVERIFY(_px4.close());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// The controller is made only once the vehicle is active, so that it reads this vehicle's
// parameters. The marker message stands before the messages that the change tests compare.
void AirframeComponentControllerTest::_connect(int autostartId)
{
    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, {1, 15, 0}, airframeParameters(autostartId)));
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), _px4.vehicle(), waitMs);
    _controller = std::make_unique<AirframeComponentController>();
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

// The index is the zero-based place within the airframe's type. Id 4073 shares its name with
// another id, so index 12 shows that the match is made by id and not by name. An id without a
// match leaves type and name empty and the index 0; the custom panel then tells 12345, which is
// set but unknown, from 0, which means nothing is chosen.
void AirframeComponentControllerTest::currentAirframe_data()
{
    QTest::addColumn<int>("autostartId");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("custom");

    QTest::newRow("first of its type") << 4001 << "Quadrotor x" << "Generic Quadcopter" << 0 << false;
    QTest::newRow("a name two ids share") << 4073 << "Quadrotor x" << "UVify IFO" << 12 << false;
    QTest::newRow("merged simulation type") << 1102 << "Simulation" << "SIH Tailsitter Duo" << 3 << false;
    QTest::newRow("none chosen") << 0 << "" << "" << 0 << false;
    QTest::newRow("not in the catalogue") << 12345 << "" << "" << 0 << true;
}

void AirframeComponentControllerTest::currentAirframe()
{
    QFETCH(int, autostartId);
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(bool, custom);

    _connect(autostartId);
    QCOMPARE(_controller->autostartId(), autostartId);
    QCOMPARE(_controller->currentAirframeType(), type);
    QCOMPARE(_controller->currentVehicleName(), name);
    QCOMPARE(_controller->currentVehicleIndex(), index);
    QCOMPARE(_controller->showCustomConfigPanel(), custom);
    const QVariantList types = _controller->airframeTypes();
    // The total, the first type and its first airframe are fixed by the catalogue, so a change to
    // the catalogue data has to be matched here.
    QCOMPARE(types.size(), 25);
    auto* first = qobject_cast<AirframeType*>(types.first().value<QObject*>());
    QVERIFY(first);
    QCOMPARE(first->name(), QStringLiteral("Airship"));
    QCOMPARE(first->imageResource(), QStringLiteral("qrc:/qmlimages/Airframe/Airship"));
    auto* cloudship = qobject_cast<Airframe*>(first->airframes().first().value<QObject*>());
    QVERIFY(cloudship);
    QCOMPARE(cloudship->text(), QStringLiteral("Cloudship"));
    QCOMPARE(cloudship->autostartId(), 2507);

    VehicleComponent* component = airframeComponent(_px4.vehicle());
    QVERIFY(component);
    QCOMPARE(component->name(), QStringLiteral("Airframe"));
    // Any nonzero id counts as set up: 12345 is complete although the catalogue does not know it,
    // and only the row with 0 is incomplete.
    QCOMPARE(component->setupComplete(), autostartId != 0);
}

// Both parameters are written and confirmed, then the vehicle is told to
// reboot and every link closes, so the vehicle goes away while the page
// stays.
void AirframeComponentControllerTest::changeRebootsTheVehicle()
{
    _connect(4001);
    SimulatedVehicle* simulated = _px4.simulated();
    QSignalSpy autostartSpy(_controller.get(), &AirframeComponentController::autostartIdChanged);
    // Setting the id it already has emits no signal; the new id below emits exactly one.
    _controller->setAutostartId(4001);
    QVERIFY(autostartSpy.isEmpty());
    _controller->setAutostartId(13000);
    QCOMPARE(autostartSpy.size(), 1);

    MultiVehicleManager* vehicles = tavApp()->toolbox()->multiVehicleManager();
    // The call returns while the confirmations are still awaited, which is why the cursor is
    // checked at once and the vehicle's removal is waited for.
    _controller->changeAutostart();
    QVERIFY(QGuiApplication::overrideCursor());
    QTRY_COMPARE_WITH_TIMEOUT(vehicles->vehicles()->count(), 0, waitMs);
    // The simulated vehicle outlives the closed links, so its stored parameters and recorded
    // commands can still be read here.
    QCOMPARE(simulated->parameterValue(QStringLiteral("SYS_AUTOSTART")).value(), 13000.0);
    QCOMPARE(simulated->parameterValue(QStringLiteral("SYS_AUTOCONFIG")).value(), 1.0);
    const QList<mavlink_command_long_t> reboots = rebootCommands(simulated);
    QVERIFY(!reboots.isEmpty());
    // For this MAVLink command, 1 in param1 reboots the autopilot and 0 in param2 leaves the
    // onboard computer alone.
    QCOMPARE(reboots.first().param1, 1.0f);
    QCOMPARE(reboots.first().param2, 0.0f);
    QCOMPARE(int(reboots.first().target_component), int(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // The page outlives the vehicle; a second change finds none and does nothing.
    QTRY_COMPARE_WITH_TIMEOUT(_controller->property("vehicle").value<Vehicle*>(), nullptr, waitMs);
    // Counted just before the second change, so the comparison holds however many reboot commands
    // the first one sent.
    const int rebootsSent = rebootCommands(simulated).size();
    _controller->changeAutostart();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(rebootCommands(simulated).size(), rebootsSent);
}

// Without the two confirmations the wait ends, the user is told and the
// vehicle is not rebooted.
void AirframeComponentControllerTest::unconfirmedChangeIsNotApplied()
{
    _connect(4001);
    // The writes still reach the simulated vehicle but are not confirmed, so the controller's wait
    // stays open until the test ends it.
    _px4.simulated()->parameterHandler()->setIgnoredSets(-1);
    _controller->setAutostartId(13000);
    _controller->changeAutostart();
    QVERIFY(_controller->confirmationTimeoutPending());
    QVERIFY(QGuiApplication::overrideCursor());

    // Ends the wait at once, so the test need not sit through the real timeout. The cursor and the
    // message are checked directly after, as both change within this call.
    _controller->expireConfirmationTimeout();
    QVERIFY(!_controller->confirmationTimeoutPending());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(TavTestApplication::shownMessage(), AirframeComponentController::notConfirmedMessage());
    // The writes were sent; a reboot is never asked for, and the vehicle stays.
    QTRY_VERIFY_WITH_TIMEOUT(!_px4.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty(), waitMs);
    QVERIFY(rebootCommands(_px4.simulated()).isEmpty());
    QCOMPARE(tavApp()->toolbox()->multiVehicleManager()->vehicles()->count(), 1);
}

void AirframeComponentControllerTest::refusedWithTwoVehicles()
{
    _connect(4001);
    // The second vehicle is created on the link the first one uses, and the lock keeps that link
    // alive until the test returns.
    const SharedLinkInterfacePtr link = _px4.vehicle()->vehicleLinkManager()->primaryLink().lock();
    QVERIFY(link);
    QVERIFY(VehicleTestHelpers::createVehicle(link.get(), otherSystemId, MAV_AUTOPILOT_GENERIC));
    QCOMPARE(tavApp()->toolbox()->multiVehicleManager()->vehicles()->count(), 2);
    // Drops what was recorded while connecting, so a PARAM_SET found below could only come from
    // the refused change.
    _px4.simulated()->clearReceivedMessages();

    _controller->setAutostartId(13000);
    _controller->changeAutostart();
    // The refusal happens inside changeAutostart(): the message is there on return, and neither a
    // confirmation wait nor a cursor was started.
    QCOMPARE(TavTestApplication::shownMessage(), AirframeComponentController::multipleVehiclesMessage());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!_controller->confirmationTimeoutPending());
    QVERIFY(_px4.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
}

TAV_REGISTER_APP_TEST(AirframeComponentControllerTest)
#include "AirframeComponentControllerTest.moc"
