#include "Vehicle.h"

#include "CommTestHelpers.h"
#include "ConnectedSimulatedVehicle.h"
#include "Joystick.h"
#include "JoystickManager.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"
#include "VirtualJoystick.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

// Several of the manager's rescans: a device plugged in is seen on the next one.
constexpr int rescanWaitMsecs = 20 * JoystickManager::rescanIntervalMsecs;
// MANUAL_CONTROL on loopback, however busy the machine.
constexpr int manualControlWaitMsecs = 10000;
const QString padName = QStringLiteral("Test pad");

JoystickManager* joystickManager()
{
    return tavApp()->toolbox()->joystickManager();
}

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
    void sticksArriveAsManualControl();
    void manualControlOnlyWhenAllowed_data();
    void manualControlOnlyWhenAllowed();
    void accumulatorStartsAtZeroForEachBinding();
    void removedVehicleIsReleased();

private:
    Vehicle* _createVehicle(uint8_t systemId);
    Joystick* _attachJoystick();

    // The pad's sticks: yaw, throttle, roll and pitch as a controller lays
    // them out, each to the raw value.
    void _setSticks(Sint16 yaw, Sint16 throttle, Sint16 roll, Sint16 pitch);
    // Counts the joystick's axis passes and the ones that sent, as the GUI
    // thread receives them.
    void _countPasses(Joystick* joystick);

    SharedLinkInterfacePtr _link;
    int _axisPasses = 0;
    int _sendingPasses = 0;
    QList<QMetaObject::Connection> _passConnections;
    std::unique_ptr<QUdpSocket> _peer;
    std::unique_ptr<VirtualJoystick> _pad;
};

// The manager starts SDL as at boot, with no device plugged in.
void VehicleJoystickTest::initTestCase()
{
    joystickManager()->init();
}

void VehicleJoystickTest::cleanupTestCase()
{
    _pad.reset();
    QTRY_VERIFY_WITH_TIMEOUT(joystickManager()->joysticks().isEmpty(), rescanWaitMsecs);
}

void VehicleJoystickTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    QSettings().remove(QStringLiteral("Vehicle1"));
    QSettings().remove(QStringLiteral("Vehicle2"));
    _peer = std::make_unique<QUdpSocket>();
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("joystick link"), {_peer->localPort()});
    QVERIFY(_link);
}

void VehicleJoystickTest::cleanup()
{
    for (const QMetaObject::Connection& connection : qAsConst(_passConnections)) {
        disconnect(connection);
    }
    _passConnections.clear();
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
    vehicle->sendJoystickDataThreadSafe(0, 0, 0, 0, joystickButtons);
    QVERIFY(nextMessage(*_peer, MAVLINK_MSG_ID_MANUAL_CONTROL, message));
    mavlink_msg_manual_control_decode(&message, &control);
    QCOMPARE(int(control.buttons), int(joystickButtons));
}

Vehicle* VehicleJoystickTest::_createVehicle(uint8_t systemId)
{
    return createVehicle(_link.get(), systemId);
}

// A game controller plugged in, found by the manager's rescan; SDL reads it
// as a controller, so it comes calibrated.
Joystick* VehicleJoystickTest::_attachJoystick()
{
    if (!_pad) {
        VirtualJoystick::Description description;
        description.name = padName;
        description.buttons = 15;
        description.hats = 0;
        description.gameController = true;
        _pad = std::make_unique<VirtualJoystick>(description);
        if (!_pad->isAttached()) {
            return nullptr;
        }
        if (!QTest::qWaitFor([] { return joystickManager()->joystickNames().contains(padName); }, rescanWaitMsecs)) {
            return nullptr;
        }
    }
    joystickManager()->setActiveJoystickName(padName);
    return joystickManager()->activeJoystick();
}

void VehicleJoystickTest::savingWithoutJoysticksLeavesTheSetting()
{
    QVERIFY(joystickManager()->joysticks().isEmpty());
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
    QTRY_COMPARE(joystick->pollingVehicle(), vehicle);
}

void VehicleJoystickTest::inactiveVehicleCapturesWhenItBecomesActive()
{
    Joystick* joystick = _attachJoystick();
    QVERIFY(joystick);
    Vehicle* first = _createVehicle(1);
    QVERIFY(first);
    QTRY_COMPARE(multiVehicleManager()->activeVehicle(), first);
    QTRY_COMPARE(joystick->pollingVehicle(), first);

    Vehicle* second = _createVehicle(2);
    QVERIFY(second);
    second->setJoystickEnabled(true);
    QVERIFY(second->joystickEnabled());
    QCOMPARE(joystick->pollingVehicle(), first);

    multiVehicleManager()->setActiveVehicle(second);
    QTRY_COMPARE(joystick->pollingVehicle(), second);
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
    QVERIFY(!vehicle->joystickEnabled());
    _attachJoystick();
    QVERIFY(vehicle->joystickEnabled());
    joystickManager()->setActiveJoystick(nullptr);
    QVERIFY(!vehicle->joystickEnabled());
}

void VehicleJoystickTest::_setSticks(Sint16 yaw, Sint16 throttle, Sint16 roll, Sint16 pitch)
{
    _pad->setAxis(0, yaw);
    _pad->setAxis(1, throttle);
    _pad->setAxis(2, roll);
    _pad->setAxis(3, pitch);
}

void VehicleJoystickTest::_countPasses(Joystick* joystick)
{
    _axisPasses = 0;
    _sendingPasses = 0;
    // Queued to this thread, in the order the poll thread emitted them.
    _passConnections.append(connect(joystick, &Joystick::rawAxisValueChanged, this, [this](int axis) {
        if (axis == 0) {
            ++_axisPasses;
        }
    }));
    _passConnections.append(connect(joystick, &Joystick::axisValues, this, [this] { ++_sendingPasses; }));
}

namespace {

bool received(const SimulatedVehicle& simulated, const std::function<bool(const mavlink_manual_control_t&)>& match,
              int from = 0)
{
    const QList<mavlink_message_t> messages = simulated.receivedMessages(MAVLINK_MSG_ID_MANUAL_CONTROL);
    return std::any_of(messages.cbegin() + std::min(from, int(messages.size())), messages.cend(),
                       [&match](const mavlink_message_t& message) {
                           mavlink_manual_control_t control;
                           mavlink_msg_manual_control_decode(&message, &control);
                           return match(control);
                       });
}

} // namespace

void VehicleJoystickTest::sticksArriveAsManualControl()
{
    Joystick* joystick = _attachJoystick();
    QVERIFY(joystick);
    QVERIFY(joystick->calibrated());
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    QTRY_COMPARE(multiVehicleManager()->activeVehicle(), vehicle);

    // Yaw half right; throttle and pitch axes read reversed: throttle full
    // up, pitch half forward; roll full right.
    _setSticks(16384, -32767, 32767, 16384);
    _pad->setButton(0, true);
    _pad->setButton(3, true);
    vehicle->setJoystickEnabled(true);
    QTRY_COMPARE(joystick->pollingVehicle(), vehicle);

    QTRY_VERIFY_WITH_TIMEOUT(received(*connection.simulated(),
                                      [](const mavlink_manual_control_t& control) {
                                          return control.target == ConnectedSimulatedVehicle::systemId
                                                 && control.x == -500 && control.y == 1000 && control.z == 1000
                                                 && control.r == 500 && control.buttons == 0x0009;
                                      }),
                             manualControlWaitMsecs);
    _pad->setButton(0, false);
    _pad->setButton(3, false);
}

void VehicleJoystickTest::manualControlOnlyWhenAllowed_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<bool>("calibrating");
    QTest::addColumn<bool>("sends");
    QTest::newRow("bound, enabled and calibrated") << true << true << false << true;
    QTest::newRow("joystick use off") << false << true << false << false;
    QTest::newRow("calibrating") << true << true << true << false;
    QTest::newRow("not calibrated") << true << false << false << false;
}

void VehicleJoystickTest::manualControlOnlyWhenAllowed()
{
    QFETCH(bool, enabled);
    QFETCH(bool, calibrated);
    QFETCH(bool, calibrating);
    QFETCH(bool, sends);
    Joystick* joystick = _attachJoystick();
    QVERIFY(joystick);
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    QTRY_COMPARE(joystick->pollingVehicle(), vehicle);
    _setSticks(0, 0, 0, 0);
    _countPasses(joystick);

    // Joystick use comes last: nothing may be sent before the case is set up.
    joystick->setCalibrated(calibrated);
    joystick->setCalibrating(calibrating);
    vehicle->setJoystickEnabled(enabled);
    // An uncalibrated device switches joystick use off when it is bound.
    QCOMPARE(vehicle->joystickEnabled(), enabled && calibrated);
    QVERIFY(joystick->isRunning());

    if (sends) {
        QTRY_VERIFY_WITH_TIMEOUT(_sendingPasses > 0, manualControlWaitMsecs);
        QTRY_VERIFY_WITH_TIMEOUT(received(*connection.simulated(), [](const auto&) { return true; }),
                                 manualControlWaitMsecs);
    } else {
        constexpr int observedPasses = 5;
        QTRY_VERIFY_WITH_TIMEOUT(_axisPasses >= observedPasses, manualControlWaitMsecs);
        QCOMPARE(_sendingPasses, 0);
        QVERIFY(!received(*connection.simulated(), [](const auto&) { return true; }));
    }
    joystick->setCalibrating(false);
    joystick->setCalibrated(true);
}

void VehicleJoystickTest::accumulatorStartsAtZeroForEachBinding()
{
    Joystick* joystick = _attachJoystick();
    QVERIFY(joystick);
    joystick->setThrottleMode(Joystick::ThrottleModeCenterZero);
    joystick->setAccumulator(true);
    joystick->setAxisFrequencyHz(Joystick::maxAxisFrequencyHz);
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    QTRY_COMPARE(multiVehicleManager()->activeVehicle(), vehicle);
    // Throttle held full up: the level rises by 0.04 a frame.
    _setSticks(0, -32767, 0, 0);
    vehicle->setJoystickEnabled(true);
    const SimulatedVehicle& simulated = *connection.simulated();
    constexpr int raisedLevel = 400;
    QTRY_VERIFY_WITH_TIMEOUT(
        received(simulated, [](const mavlink_manual_control_t& control) { return control.z >= raisedLevel; }),
        manualControlWaitMsecs);

    joystick->stopPollingForVehicle();
    QVERIFY(joystick->wait(manualControlWaitMsecs));
    const int before = simulated.receivedMessages(MAVLINK_MSG_ID_MANUAL_CONTROL).size();
    vehicle->setJoystickEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(
        received(
            simulated, [](const mavlink_manual_control_t& control) { return control.z > 0 && control.z <= 40; },
            before),
        manualControlWaitMsecs);

    joystick->setAccumulator(false);
    joystick->setThrottleMode(Joystick::ThrottleModeDownZero);
    joystick->setAxisFrequencyHz(25.0F);
}

void VehicleJoystickTest::removedVehicleIsReleased()
{
    Joystick* joystick = _attachJoystick();
    QVERIFY(joystick);
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    vehicle->setJoystickEnabled(true);
    QTRY_COMPARE(joystick->pollingVehicle(), vehicle);
    QTRY_VERIFY_WITH_TIMEOUT(received(*connection.simulated(), [](const auto&) { return true; }),
                             manualControlWaitMsecs);

    QVERIFY(closeEverything());
    QCOMPARE(joystick->pollingVehicle(), nullptr);
    // The last vehicle gone, the poll thread ends.
    QTRY_VERIFY_WITH_TIMEOUT(!joystick->isRunning(), manualControlWaitMsecs);
}

#include "VehicleJoystickTest.moc"

TAV_REGISTER_APP_TEST(VehicleJoystickTest)
