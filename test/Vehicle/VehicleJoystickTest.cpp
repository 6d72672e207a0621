/*
 * Checks when a vehicle takes its joystick flag from the settings file, which vehicle the joystick
 * polls, and when virtual sticks may send manual control. The tests share one pad that stays
 * plugged in from its first activation to the end of the run, so the order of the slots matters.
 * init() gives each test clean stored flags, a new UDP peer and a new link. A test usually writes
 * the flag before it creates the vehicle and then looks at what the vehicle made of it; messages
 * the vehicle sends are read from the peer socket.
 */
#include "Vehicle.h"

#include "CommTestHelpers.h"
#include "Joystick.h"
#include "JoystickManager.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestPad.h"
#include "VehicleTestHelpers.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

JoystickManager* joystickManager()
{
    return tavApp()->toolbox()->joystickManager();
}

// Gives an invalid QVariant when the key is absent, which keeps "nothing stored" apart from a
// stored false.
QVariant storedFlag(int vehicleId)
{
    return QSettings().value(QStringLiteral("Vehicle%1/JoystickEnabled").arg(vehicleId));
}

void storeFlag(int vehicleId, bool enabled)
{
    QSettings().setValue(QStringLiteral("Vehicle%1/JoystickEnabled").arg(vehicleId), enabled);
}

} // namespace

// Joystick enablement of live vehicles on a real UDP link, stored in the
// application's settings file.
class VehicleJoystickTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    // Runs first: no joystick is known yet.
    void savingWithoutJoysticksLeavesTheSetting();
    void storedFlagIsLoadedOnlyWithAnActiveJoystick_data();
    void storedFlagIsLoadedOnlyWithAnActiveJoystick();
    void activeVehicleCapturesTheJoystick();
    void inactiveVehicleCapturesWhenItBecomesActive();
    void savedFlagIsReadByTheNextVehicle();
    void everyWriteIsSignalled();
    void newActiveJoystickReloadsTheSetting();
    void virtualSticksFlyOnlyWithoutAJoystick();

private:
    Vehicle* _createVehicle(uint8_t systemId);
    Joystick* _attachJoystick();

    SharedLinkInterfacePtr _link;
    // Plays the vehicle's end of the link: the link sends to this socket's port, and manual
    // control messages are read from here.
    std::unique_ptr<QUdpSocket> _peer;
    // Kept across tests and unplugged in cleanupTestCase(), so a test that needs no active
    // joystick has to clear the active one itself.
    TestPad _pad;
};

// The manager starts SDL as at boot, with no device plugged in.
void VehicleJoystickTest::initTestCase()
{
    joystickManager()->init();
}

void VehicleJoystickTest::cleanupTestCase()
{
    QVERIFY(_pad.unplug());
}

void VehicleJoystickTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    // Removing the group drops a flag that an earlier test left behind; vehicles 1 and 2 start
    // with nothing stored.
    QSettings().remove(QStringLiteral("Vehicle1"));
    QSettings().remove(QStringLiteral("Vehicle2"));
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port, which the link then gets as its target.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("joystick link"), {_peer->localPort()});
    QVERIFY(_link);
}

void VehicleJoystickTest::cleanup()
{
    // The test's own reference goes before everything is closed, and the peer outlives the link
    // that sends to it.
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

void VehicleJoystickTest::virtualSticksFlyOnlyWithoutAJoystick()
{
    // No joystick of its own sends in between.
    joystickManager()->setActiveJoystick(nullptr);
    Vehicle* vehicle = _createVehicle(1);
    QVERIFY(vehicle);
    mavlink_message_t message;
    mavlink_manual_control_t control;

    // The second argument arrives as x and the first as y, each times 1000: -0.25 becomes -250 and
    // 0.5 becomes 500. The third and fourth become r and z.
    vehicle->virtualTabletJoystickValue(0.5, -0.25, 1.0, 0.75);
    QVERIFY(nextMessage(*_peer, MAVLINK_MSG_ID_MANUAL_CONTROL, message));
    mavlink_msg_manual_control_decode(&message, &control);
    QCOMPARE(int(control.x), -250);
    QCOMPARE(int(control.y), 500);
    QCOMPARE(int(control.r), 1000);
    QCOMPARE(int(control.z), 750);
    QCOMPARE(int(control.buttons), 0);

    vehicle->setJoystickEnabled(true);
    vehicle->virtualTabletJoystickValue(0.5, -0.25, 1.0, 0.75);
    // What the joystick sends is the next manual control to arrive.
    constexpr uint16_t joystickButtons = 7;
    // The virtual sticks sent buttons 0 above, so reading 7 shows that the call made with the
    // joystick enabled put no message on the link.
    vehicle->sendJoystickDataThreadSafe(0, 0, 0, 0, joystickButtons);
    QVERIFY(nextMessage(*_peer, MAVLINK_MSG_ID_MANUAL_CONTROL, message));
    mavlink_msg_manual_control_decode(&message, &control);
    QCOMPARE(int(control.buttons), int(joystickButtons));
}

Vehicle* VehicleJoystickTest::_createVehicle(uint8_t systemId)
{
    return createVehicle(_link.get(), systemId);
}

Joystick* VehicleJoystickTest::_attachJoystick()
{
    return _pad.activate();
}

void VehicleJoystickTest::savingWithoutJoysticksLeavesTheSetting()
{
    QVERIFY(joystickManager()->joysticks().isEmpty());
    // The stored false differs from the true set below, so a save that went through would show.
    storeFlag(1, false);
    Vehicle* vehicle = _createVehicle(1);
    QVERIFY(vehicle);
    vehicle->setJoystickEnabled(true);
    vehicle->saveJoystickSettings();
    QCOMPARE(storedFlag(1), QVariant(false));
}

void VehicleJoystickTest::storedFlagIsLoadedOnlyWithAnActiveJoystick_data()
{
    QTest::addColumn<bool>("activeJoystick");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("active joystick") << true << true;
    QTest::newRow("no active joystick") << false << false;
}

void VehicleJoystickTest::storedFlagIsLoadedOnlyWithAnActiveJoystick()
{
    QFETCH(bool, activeJoystick);
    QFETCH(bool, enabled);
    _attachJoystick();
    if (!activeJoystick) {
        joystickManager()->setActiveJoystick(nullptr);
    }
    // Stored before the vehicle exists, because the flag is expected to be loaded by the time the
    // vehicle has been created.
    storeFlag(1, true);
    Vehicle* vehicle = _createVehicle(1);
    QVERIFY(vehicle);
    QCOMPARE(vehicle->joystickEnabled(), enabled);
}

void VehicleJoystickTest::activeVehicleCapturesTheJoystick()
{
    Joystick* joystick = _attachJoystick();
    QVERIFY(joystick);
    storeFlag(1, true);
    Vehicle* vehicle = _createVehicle(1);
    QVERIFY(vehicle);
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), vehicle, TavTestWaits::arrivalMs);
}

void VehicleJoystickTest::inactiveVehicleCapturesWhenItBecomesActive()
{
    Joystick* joystick = _attachJoystick();
    QVERIFY(joystick);
    Vehicle* first = _createVehicle(1);
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), first, TavTestWaits::arrivalMs);
    // The joystick polls the active vehicle here although no flag is stored for vehicle 1.
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), first, TavTestWaits::arrivalMs);

    Vehicle* second = _createVehicle(2);
    QVERIFY(second);
    second->setJoystickEnabled(true);
    QVERIFY(second->joystickEnabled());
    // Enabling the flag on a vehicle that is not active leaves the joystick with the first one; it
    // moves over with setActiveVehicle() below.
    QCOMPARE(joystick->pollingVehicle(), first);

    multiVehicleManager()->setActiveVehicle(second);
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), second, TavTestWaits::arrivalMs);
}

void VehicleJoystickTest::savedFlagIsReadByTheNextVehicle()
{
    _attachJoystick();
    Vehicle* vehicle = _createVehicle(2);
    QVERIFY(vehicle);
    QVERIFY(!vehicle->joystickEnabled());
    vehicle->setJoystickEnabled(true);
    // Setting the flag does not store it.
    QCOMPARE(storedFlag(2), QVariant());
    vehicle->saveJoystickSettings();
    QCOMPARE(storedFlag(2), QVariant(true));

    // Ends the first vehicle, so the flag can reach the next one through the settings alone. The
    // peer stays bound, and the new link uses its port again.
    QVERIFY(closeEverything());
    _link = openUdpLink(QStringLiteral("joystick link"), {_peer->localPort()});
    Vehicle* next = _createVehicle(2);
    QVERIFY(next);
    QVERIFY(next->joystickEnabled());
}

void VehicleJoystickTest::everyWriteIsSignalled()
{
    _attachJoystick();
    Vehicle* vehicle = _createVehicle(1);
    QVERIFY(vehicle);
    QSignalSpy enabledSpy(vehicle, &Vehicle::joystickEnabledChanged);
    vehicle->setJoystickEnabled(true);
    // The value does not change here, yet a second signal is expected: two writes, two signals.
    vehicle->setJoystickEnabled(true);
    QCOMPARE(enabledSpy.count(), 2);
}

void VehicleJoystickTest::newActiveJoystickReloadsTheSetting()
{
    _attachJoystick();
    joystickManager()->setActiveJoystick(nullptr);
    storeFlag(1, true);
    Vehicle* vehicle = _createVehicle(1);
    QVERIFY(vehicle);
    // The stored true is ignored while no joystick is active. Activating the pad turns the flag on
    // and taking it away turns it off, both in the same vehicle and without waiting.
    QVERIFY(!vehicle->joystickEnabled());
    _attachJoystick();
    QVERIFY(vehicle->joystickEnabled());
    joystickManager()->setActiveJoystick(nullptr);
    QVERIFY(!vehicle->joystickEnabled());
}

#include "VehicleJoystickTest.moc"

TAV_REGISTER_APP_TEST(VehicleJoystickTest)
