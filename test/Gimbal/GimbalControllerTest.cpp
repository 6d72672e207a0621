/*
 * Drives the ground station's gimbal controller against a simulated vehicle and checks the
 * hand-shake that makes a gimbal known, who holds control, and the pitch/yaw commands that go out.
 * A case calls _connect, which builds the vehicle with a simulated gimbal manager, then waits for
 * a gimbal, changes what the manager reports and reads back either the gimbal's facts or the
 * commands the manager received. Some tables keep one connection for all their rows, so those rows
 * must count commands relative to what was sent before and apply their own state after connecting.
 * The controller's clock is static and is reset around the cases.
 */
#include "GimbalController.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "Gimbal.h"
#include "MAVLinkProtocol.h"
#include "ParameterManager.h"
#include "PendingCommands.h"
#include "SimulatedComponent.h"
#include "SimulatedGimbalManager.h"
#include "SimulatedParameterHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <functional>

using namespace VehicleTestHelpers;

namespace {

// An upper bound only: the waits built on it end as soon as their condition holds, so a passing
// case seldom takes this long.
constexpr int waitMs = TavTestWaits::arrivalMs;
constexpr uint8_t managerCompid = MAV_COMP_ID_GIMBAL;
constexpr uint8_t gcsComponentId = MAVLinkProtocol::gcsComponentId;
// Keeps the heartbeat-counting cases short: the twelve further heartbeats that
// nothingBeforeParametersReady waits for take about 1.2 seconds at this rate.
constexpr int fastHeartbeatMs = 100;
constexpr uint16_t flagsYawLock = GIMBAL_DEVICE_FLAGS_YAW_LOCK;
// Both bits together, 16 + 32 = 48: the yaw is locked but still reported relative to the vehicle,
// unlike the lock bit alone.
constexpr uint16_t flagsYawLockVehicleFrame = GIMBAL_DEVICE_FLAGS_YAW_LOCK | GIMBAL_DEVICE_FLAGS_YAW_IN_VEHICLE_FRAME;

// A function and not a constant, because the id is held by the running application's toolbox and
// can be read only once that exists.
uint8_t gcsSystemId()
{
    return static_cast<uint8_t>(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId());
}

float factValue(Gimbal* gimbal, const QString& name)
{
    return gimbal->getFact(name)->rawValue().toFloat();
}

// The tolerance absorbs the rounding of angles that pass through quaternions and float arithmetic.
// It does not wrap: 180 and -180 are not near each other, so expected values must use the same
// sign convention as the fact.
bool near(float a, float b)
{
    return std::abs(a - b) < 0.01f;
}

using ManagerSetUp = std::function<void(SimulatedVehicle&, SimulatedGimbalManager&)>;

} // namespace

// Qt Test runs the private slots in the order declared, pairs each with its _data slot, and calls
// init and cleanup around every row, not just around every function.
class GimbalControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void nothingBeforeParametersReady();
    void droppedMessages_data();
    void droppedMessages();
    void statusBeforeInformation();
    void twoDevicesInCompletionOrder();
    void gimbalsLeaveTheVehicleWithTheirController();
    void controlFromStatus_data();
    void controlFromStatus();
    void controlDecidesWhatIsSent();
    void angleCommands_data();
    void angleCommands();
    void yawFrames_data();
    void yawFrames();
    void operatorCommands_data();
    void operatorCommands();
    void statusIntervalRequestsPaced();

private:
    bool _connect(const QList<uint8_t>& deviceIds, const ManagerSetUp& setUp = {}, bool waitForParameters = true);
    Gimbal* _waitForActiveGimbal() const;
    GimbalController* _controller() const { return _connection.vehicle()->gimbalController(); }
    // Every COMMAND_LONG the simulated system received for the component.
    QList<mavlink_command_long_t> _commandsTo(uint8_t componentId, MAV_CMD command) const;
    void _setHeading(float degrees);
    // The vehicle waits for no answer to a pitch/yaw command any more (it
    // came, or was given up), so that the next row's is not refused as its
    // duplicate.
    bool _pitchYawSettled() const;

    void _disconnect();

    // Holds the simulated and the real vehicle of the current case, or of all rows of a shared
    // table. Its set-up function refers back to this object and to _manager.
    ConnectedSimulatedVehicle _connection;
    // Name of the test function the connection was made for. It is what lets _connect tell a
    // further row of the same table from the first row of another one.
    QString _connectedFor;
    // Compared with QTest::currentTestFunction(), so the entries must match the slot names
    // exactly; after renaming a slot without its entry here, each of its rows would connect anew.
    // Rows of the tables listed must leave the vehicle usable for the next row.
    const QStringList _sharedByRows{QStringLiteral("controlFromStatus"), QStringLiteral("angleCommands"),
                                    QStringLiteral("yawFrames"), QStringLiteral("operatorCommands")};
    // Obtained from the simulated vehicle while connecting and valid only as long as that
    // connection; _disconnect clears it first.
    SimulatedGimbalManager* _manager = nullptr;
    // Time in milliseconds that the controller sees once statusIntervalRequestsPaced has installed
    // its clock; it moves only when that case adds to it.
    qint64 _now = 0;
};

void GimbalControllerTest::init()
{
    // Each case starts its own pacing of the status-interval requests.
    GimbalController::setClock({});
}

// Runs after each row. A passed row of a shared table keeps its connection, even the last one; the
// next function's _connect then finds another name in _connectedFor and disconnects itself.
void GimbalControllerTest::cleanup()
{
    // The rows of these tables share one vehicle and its complete gimbal; a
    // failed row may have left a command unanswered, and the next gets a new one.
    if (QTest::currentTestFailed() || !_sharedByRows.contains(QString::fromLatin1(QTest::currentTestFunction()))) {
        _disconnect();
    }
}

// May run with nothing connected and twice in a row, as happens when a test disconnects in its
// body and cleanup follows. Assigning a fresh connection gives up the old one, and closeEverything
// then has to succeed before another vehicle is set up.
void GimbalControllerTest::_disconnect()
{
    _connectedFor.clear();
    _manager = nullptr;
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

// The last case may have left a clock that reads _now through this object. The clock is static and
// would outlive the object, and no further init comes to replace it.
void GimbalControllerTest::cleanupTestCase()
{
    _disconnect();
    GimbalController::setClock({});
}

// Returns true at once if this function's connection still stands, and then setUp is not run
// again. A row of a shared table must therefore apply its own values with setDevice afterwards;
// only what all rows have in common belongs in setUp. With waitForParameters false it returns
// before the initial connect is through, for cases that hold the parameters back.
bool GimbalControllerTest::_connect(const QList<uint8_t>& deviceIds, const ManagerSetUp& setUp,
                                    bool waitForParameters)
{
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (_connection.vehicle() != nullptr && _connectedFor == function) {
        return true;
    }
    _disconnect();
    _connectedFor = function;
    // The set-up is stored in the connection and called later from connect(), so the ids and the
    // caller's function are captured by value.
    _connection.setSimulatedSetUp([this, deviceIds, setUp](SimulatedVehicle& simulated) {
        BringUpTestSetUp::prepare(simulated);
        // The bring-up of every case waits out no time-out for the identity
        // or for the messages the autopilot does not send.
        BringUpTestSetUp::answerIdentity(simulated);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        _manager = simulated.addGimbalManager(managerCompid, deviceIds);
        _manager->component().setHeartbeatInterval(fastHeartbeatMs);
        // Runs last, so a case can override the defaults made above, for example switch off the
        // heartbeat whose interval was just set.
        if (setUp) {
            setUp(simulated, *_manager);
        }
    });
    if (!_connection.connect()) {
        return false;
    }
    return !waitForParameters || BringUpTestSetUp::waitForInitialConnect(_connection.vehicle());
}

// Gives the active gimbal, or null when none has become active in time, so callers check the
// result before using it. If one is active already no signal is awaited, since none would come.
Gimbal* GimbalControllerTest::_waitForActiveGimbal() const
{
    GimbalController* controller = _controller();
    QSignalSpy activeSpy(controller, &GimbalController::activeGimbalChanged);
    if (controller->activeGimbal() == nullptr && !activeSpy.wait(waitMs)) {
        return nullptr;
    }
    return controller->activeGimbal();
}

// Reads the simulated vehicle's record of received messages, so it reaches back to the connection
// or to the last clearReceivedMessages(), and includes repeats of an unanswered command. Only the
// component is compared, which also finds commands to components that no simulated manager stands
// for.
QList<mavlink_command_long_t> GimbalControllerTest::_commandsTo(uint8_t componentId, MAV_CMD command) const
{
    QList<mavlink_command_long_t> commands;
    for (const mavlink_message_t& message : _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t decoded;
        mavlink_msg_command_long_decode(&message, &decoded);
        if (decoded.target_component == componentId && decoded.command == command) {
            commands.append(decoded);
        }
    }
    return commands;
}

bool GimbalControllerTest::_pitchYawSettled() const
{
    return PendingCommands::waitUntilSettled(_connection.vehicle(), managerCompid, MAV_CMD_DO_GIMBAL_MANAGER_PITCHYAW);
}

// Delivers an autopilot attitude and reads the fact back without waiting. For 100 it sends 100.5,
// shown as 100; without the half degree, rounding in the conversion to radians and back could land
// just below and show 99. The fact runs from 0 to 360, so -90 is expected as 270. A failed
// comparison returns from this helper only, not from the calling test.
void GimbalControllerTest::_setHeading(float degrees)
{
    mavlink_attitude_t attitude{};
    // Half a degree on, as the vehicle shows whole degrees of the heading.
    attitude.yaw = qDegreesToRadians(degrees + 0.5f);
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_ATTITUDE, attitude);
    QCOMPARE(_connection.vehicle()->getFact(QStringLiteral("heading"))->rawValue().toFloat(),
             degrees < 0 ? degrees + 360.0f : degrees);
}

// The hand-shake waits for the parameters, and the heartbeats that came
// before take none of the manager's six requests.
void GimbalControllerTest::nothingBeforeParametersReady()
{
    // Parameters stay silent and the information is withheld, so neither half of the bring-up can
    // complete until the test allows it. Waiting for the initial connect here would time out,
    // hence the false.
    QVERIFY(_connect(
        {1},
        [](SimulatedVehicle& simulated, SimulatedGimbalManager& manager) {
            simulated.parameterHandler()->setSilent(true);
            manager.setInformationWithheld(true);
        },
        false));
    Vehicle* vehicle = _connection.vehicle();
    int managerHeartbeats = 0;
    // Ends the connection below when the test returns. It is declared after the counter, thus
    // destroyed before it, and the lambda cannot write to a counter that is gone.
    QObject context;
    connect(vehicle, &Vehicle::mavlinkMessageReceived, &context, [&managerHeartbeats](const mavlink_message_t& m) {
        if (m.compid == managerCompid && m.msgid == MAVLINK_MSG_ID_HEARTBEAT) {
            ++managerHeartbeats;
        }
    });
    // Three heartbeats have reached the vehicle by now, so the empty command list below shows that
    // the controller held back and not merely that it had no occasion to ask.
    QTRY_VERIFY_WITH_TIMEOUT(managerHeartbeats >= 3, waitMs);
    QVERIFY(!vehicle->parameterManager()->parametersReady());
    QVERIFY(_manager->commands().isEmpty());

    _connection.simulated()->parameterHandler()->setSilent(false);
    // Called only after the handler speaks again, and it spares the case the real length of the
    // parameter time-out.
    vehicle->parameterManager()->expireInitialListTimeout();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->parameterManager()->parametersReady(), waitMs);

    const auto informationRequests = [this] {
        int requests = 0;
        for (const mavlink_command_long_t& command : _manager->commands()) {
            // The comparison adds 0 or 1. Comparing param1, a float, with the message id is exact,
            // because MAVLink ids have at most 24 bits and a float holds such integers without
            // rounding.
            requests += command.command == MAV_CMD_REQUEST_MESSAGE &&
                        command.param1 == MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION;
        }
        return requests;
    };
    QTRY_VERIFY_WITH_TIMEOUT(informationRequests() > 0, waitMs);
    // A silent manager is asked on its first six heartbeats at most (the
    // vehicle refuses a request while the one before is unanswered), then
    // no more.
    const int heartbeatsAtFirst = managerHeartbeats;
    // With the first request already out, nine more heartbeats exceed the six attempts, leaving
    // room for some on which the vehicle refused a request. The count taken then must stay the
    // same over three further heartbeats.
    QTRY_VERIFY_WITH_TIMEOUT(managerHeartbeats >= heartbeatsAtFirst + 9, waitMs);
    const int requests = informationRequests();
    QVERIFY2(requests <= 6, qPrintable(QString::number(requests)));
    QTRY_VERIFY_WITH_TIMEOUT(managerHeartbeats >= heartbeatsAtFirst + 12, waitMs);
    QCOMPARE(informationRequests(), requests);
}

// The values are cast because each must have exactly the type of its column; a plain 0 would be an
// int and not fit uint8_t. The last two rows differ in how they miss: one leaves the device to its
// sender, the other names a device nobody announced.
void GimbalControllerTest::droppedMessages_data()
{
    QTest::addColumn<uint32_t>("msgid");
    QTest::addColumn<uint8_t>("deviceId");
    QTest::addColumn<uint8_t>("senderCompid");

    QTest::newRow("information for device id 0")
        << uint32_t(MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION) << uint8_t(0) << managerCompid;
    QTest::newRow("status for device id 0")
        << uint32_t(MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS) << uint8_t(0) << managerCompid;
    QTest::newRow("attitude with device id 0 from a component no gimbal names")
        << uint32_t(MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS) << uint8_t(0) << uint8_t(MAV_COMP_ID_GIMBAL2);
    QTest::newRow("attitude for device id 9")
        << uint32_t(MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS) << uint8_t(9) << managerCompid;
}

// A message that names no gimbal starts no hand-shake: nothing is asked of
// its sender, and a later gimbal is the first one known.
void GimbalControllerTest::droppedMessages()
{
    QFETCH(uint32_t, msgid);
    QFETCH(uint8_t, deviceId);
    QFETCH(uint8_t, senderCompid);

    // Only what the case delivers reaches the controller from the manager.
    QVERIFY(_connect({}, [](SimulatedVehicle&, SimulatedGimbalManager& manager) {
        manager.component().setHeartbeatEnabled(false);
    }));
    // Drops the commands of the bring-up, so that the checks below see only what the delivered
    // messages caused.
    _connection.simulated()->clearReceivedMessages();

    switch (msgid) {
    case MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION: {
        mavlink_gimbal_manager_information_t information{};
        information.gimbal_device_id = deviceId;
        _connection.deliverFrom(senderCompid, msgid, information);
        break;
    }
    case MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS: {
        mavlink_gimbal_manager_status_t status{};
        status.gimbal_device_id = deviceId;
        // Control is given to this station, so the status is complete except for its device id,
        // and that alone has to cause the drop.
        status.primary_control_sysid = gcsSystemId();
        status.primary_control_compid = gcsComponentId;
        _connection.deliverFrom(senderCompid, msgid, status);
        break;
    }
    default: {
        mavlink_gimbal_device_attitude_status_t attitude{};
        attitude.gimbal_device_id = deviceId;
        // The identity quaternion, a valid attitude without rotation; an all-zero one would be no
        // rotation at all and could be dropped for that reason instead.
        attitude.q[0] = 1.0f;
        _connection.deliverFrom(senderCompid, msgid, attitude);
        break;
    }
    }

    // A real gimbal afterwards; its requests arrive after any the dropped
    // message would have caused.
    mavlink_gimbal_manager_information_t information{};
    information.gimbal_device_id = 1;
    _connection.deliverFrom(MAV_COMP_ID_GIMBAL3, MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION, information);
    // Works as a fence: once this request has arrived, any sent earlier for the dropped message
    // would be in the record too, and the absence checked next means something.
    QTRY_VERIFY_WITH_TIMEOUT(!_commandsTo(MAV_COMP_ID_GIMBAL3, MAV_CMD_SET_MESSAGE_INTERVAL).isEmpty(), waitMs);
    // Covers each component a row could have led to: the manager, the other sender, and 9 in case
    // the device id were taken for a component id.
    for (uint8_t component : {managerCompid, uint8_t(MAV_COMP_ID_GIMBAL2), uint8_t(9)}) {
        QVERIFY(_commandsTo(component, MAV_CMD_REQUEST_MESSAGE).isEmpty());
        QVERIFY(_commandsTo(component, MAV_CMD_SET_MESSAGE_INTERVAL).isEmpty());
    }
    // The gimbal announced above is known but not complete, since no attitude ever comes for it;
    // it must be neither listed nor active.
    QCOMPARE(_controller()->gimbals()->count(), 0);
    QVERIFY(_controller()->activeGimbal() == nullptr);
}

// The status names manager and device; the information it lacks is asked
// of that manager, and the gimbal completes once it comes.
void GimbalControllerTest::statusBeforeInformation()
{
    // Without heartbeats the status sent below is the only thing that can start the hand-shake,
    // and with the information withheld the request for it stays visible as the first command.
    QVERIFY(_connect({1}, [](SimulatedVehicle&, SimulatedGimbalManager& manager) {
        manager.component().setHeartbeatEnabled(false);
        manager.setInformationWithheld(true);
    }));
    // Created before the status is sent, so that the command it triggers cannot slip past the spy.
    QSignalSpy commandSpy(_manager, &SimulatedGimbalManager::commandReceived);
    _manager->sendStatus(1);
    QVERIFY(commandSpy.wait(waitMs));
    const mavlink_command_long_t request = _manager->commands().constFirst();
    QCOMPARE(request.command, uint16_t(MAV_CMD_REQUEST_MESSAGE));
    QCOMPARE(request.param1, float(MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION));

    _manager->setInformationWithheld(false);
    // Sent unasked, so the case does not depend on when the vehicle repeats its request.
    _manager->sendInformation(1);
    Gimbal* gimbal = _waitForActiveGimbal();
    QVERIFY(gimbal != nullptr);
    QCOMPARE(gimbal->managerCompid()->rawValue().toUInt(), uint(managerCompid));
    QCOMPARE(gimbal->deviceId()->rawValue().toUInt(), 1u);
    // The attitude was asked of the manager, which speaks for device 1.
    QVERIFY(!_commandsTo(managerCompid, MAV_CMD_SET_MESSAGE_INTERVAL).isEmpty());
}

// Which device completes first is not fixed, so the test records the order as it happens and
// compares the list and the active gimbal with that record.
void GimbalControllerTest::twoDevicesInCompletionOrder()
{
    QVERIFY(_connect({1, 2}));
    GimbalController* controller = _controller();
    QList<Gimbal*> completed;
    QObject context;
    // The count is the new one, so the gimbal just added sits at count - 1. The lambda must be
    // connected before the first gimbal completes; otherwise the size check below finds fewer than
    // two.
    connect(controller->gimbals(), &QmlObjectListModel::countChanged, &context, [&completed, controller](int count) {
        completed.append(controller->gimbals()->value<Gimbal>(count - 1));
    });
    QTRY_COMPARE_WITH_TIMEOUT(controller->gimbals()->count(), 2, waitMs);

    QCOMPARE(completed.size(), 2);
    QCOMPARE(controller->activeGimbal(), completed.first());
    QCOMPARE(controller->gimbals()->value<Gimbal>(0), completed.at(0));
    QCOMPARE(controller->gimbals()->value<Gimbal>(1), completed.at(1));
    Vehicle* vehicle = _connection.vehicle();
    for (uint8_t deviceId : {1, 2}) {
        // The group name is the manager's component id followed directly by the device id: 154 and
        // 1 give gimbal1541, 154 and 2 give gimbal1542.
        const QString name = QStringLiteral("gimbal%1%2").arg(managerCompid).arg(deviceId);
        auto* gimbal = qobject_cast<Gimbal*>(vehicle->getFactGroup(name));
        QVERIFY2(gimbal != nullptr, qPrintable(name));
        QVERIFY(completed.contains(gimbal));
        QCOMPARE(gimbal->deviceId()->rawValue().toUInt(), uint(deviceId));
    }
    QCOMPARE(vehicle->getFactGroup(QStringLiteral("gimbal1541"))->getFact(QStringLiteral("deviceId"))->shortDescription(),
             QStringLiteral("gimbal device Id"));
}

// The vehicle deletes its controller first: for the rest of its own
// destruction its fact groups must name no gimbal that is gone.
void GimbalControllerTest::gimbalsLeaveTheVehicleWithTheirController()
{
    QVERIFY(_connect({1, 2}));
    GimbalController* controller = _controller();
    QTRY_COMPARE_WITH_TIMEOUT(controller->gimbals()->count(), 2, waitMs);
    Vehicle* vehicle = _connection.vehicle();
    // Shows that the names do contain \"gimbal\" while the controller lives; without it the empty
    // filter result at the end could come from a changed naming.
    QVERIFY(vehicle->factGroupNames().contains(QStringLiteral("gimbal1541")));
    QStringList namesAfterController;
    bool controllerGone = false;
    QObject context;
    // Runs inside the vehicle's destruction, when the controller is gone but the vehicle can still
    // be asked for its names. The vehicle pointer is copied, the results go to locals that outlive
    // the context object.
    connect(controller, &QObject::destroyed, &context, [&, vehicle] {
        namesAfterController = vehicle->factGroupNames();
        controllerGone = true;
    });

    _disconnect();

    QTRY_VERIFY_WITH_TIMEOUT(controllerGone, waitMs);
    // The vehicle still has its other groups at that moment, so an empty filter result means the
    // gimbals were taken out and not that the whole list was cleared.
    QVERIFY(!namesAfterController.isEmpty());
    QCOMPARE(namesAfterController.filter(QStringLiteral("gimbal")), QStringList());
}

// Where ownSystem is true the sysid column is ignored and the station's real id is used. Control
// needs both ids to be non-zero, so 5/0 counts as nobody, and a match needs both too, so this
// system with component 1 counts as another party.
void GimbalControllerTest::controlFromStatus_data()
{
    QTest::addColumn<bool>("ownSystem");
    QTest::addColumn<uint8_t>("sysid");
    QTest::addColumn<uint8_t>("compid");
    QTest::addColumn<bool>("haveControl");
    QTest::addColumn<bool>("othersHaveControl");

    QTest::newRow("this station") << true << uint8_t(0) << gcsComponentId << true << false;
    QTest::newRow("another component of this station's system") << true << uint8_t(0) << uint8_t(1) << false << true;
    QTest::newRow("nobody") << false << uint8_t(0) << uint8_t(0) << false << false;
    QTest::newRow("system without component") << false << uint8_t(5) << uint8_t(0) << false << false;
    QTest::newRow("another station") << false << uint8_t(5) << gcsComponentId << false << true;
}

void GimbalControllerTest::controlFromStatus()
{
    QFETCH(bool, ownSystem);
    QFETCH(uint8_t, sysid);
    QFETCH(uint8_t, compid);
    QFETCH(bool, haveControl);
    QFETCH(bool, othersHaveControl);

    QVERIFY(_connect({1}));
    Gimbal* gimbal = _waitForActiveGimbal();
    QVERIFY(gimbal != nullptr);
    // The manager's own reports say the same from now on.
    SimulatedGimbalManager::Device device = _manager->device(1);
    device.primaryControlSysid = ownSystem ? gcsSystemId() : sysid;
    device.primaryControlCompid = compid;
    _manager->setDevice(1, device);
    mavlink_gimbal_manager_status_t status{};
    status.gimbal_device_id = 1;
    status.primary_control_sysid = device.primaryControlSysid;
    status.primary_control_compid = device.primaryControlCompid;
    // Delivered directly, so the two checks can follow without a wait for the manager's next
    // report.
    _connection.deliverFrom(managerCompid, MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS, status);

    QCOMPARE(gimbal->gimbalHaveControl(), haveControl);
    QCOMPARE(gimbal->gimbalOthersHaveControl(), othersHaveControl);
}

// Another station's control stops a command with the popup; with nobody in
// control the command takes control first and goes at once.
void GimbalControllerTest::controlDecidesWhatIsSent()
{
    // Control starts with 5/1, neither of which needs to be this station, so the first command
    // meets a foreign holder.
    QVERIFY(_connect({1}, [](SimulatedVehicle&, SimulatedGimbalManager& manager) {
        SimulatedGimbalManager::Device device;
        device.pitchDegrees = -10.0f;
        device.primaryControlSysid = 5;
        device.primaryControlCompid = 1;
        manager.setDevice(1, device);
    }));
    Gimbal* gimbal = _waitForActiveGimbal();
    QVERIFY(gimbal != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(gimbal->gimbalOthersHaveControl(), waitMs);
    GimbalController* controller = _controller();
    QSignalSpy popupSpy(controller, &GimbalController::showAcquireGimbalControlPopup);
    // The popup is raised within the call, so its count is read at once.
    controller->centerGimbal();
    QCOMPARE(popupSpy.count(), 1);

    // The other station lets go.
    SimulatedGimbalManager::Device released = _manager->device(1);
    released.primaryControlSysid = 0;
    released.primaryControlCompid = 0;
    _manager->setDevice(1, released);
    _manager->sendStatus(1);
    QTRY_VERIFY_WITH_TIMEOUT(!gimbal->gimbalOthersHaveControl(), waitMs);
    // The step below starts from the reported pitch, so the report has to be in first: -10 plus
    // one degree is the -9 expected later. From an unreported 0 it would become 1.
    QTRY_VERIFY_WITH_TIMEOUT(near(factValue(gimbal, QStringLiteral("gimbalPitch")), -10.0f), waitMs);

    controller->gimbalPitchStep(1);
    QCOMPARE(popupSpy.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(_manager->pitchYawCommands().size(), 1, waitMs);
    // Keeps only the two command kinds of interest, in order of arrival, because the hand-shake's
    // requests are in the same list.
    QList<uint16_t> order;
    for (const mavlink_command_long_t& command : _manager->commands()) {
        if (command.command == MAV_CMD_DO_GIMBAL_MANAGER_CONFIGURE ||
            command.command == MAV_CMD_DO_GIMBAL_MANAGER_PITCHYAW) {
            order.append(command.command);
        }
    }
    // Nothing of the refused centring went out.
    QCOMPARE(order, (QList<uint16_t>{MAV_CMD_DO_GIMBAL_MANAGER_CONFIGURE, MAV_CMD_DO_GIMBAL_MANAGER_PITCHYAW}));
    const mavlink_command_long_t configure = _commandsTo(managerCompid, MAV_CMD_DO_GIMBAL_MANAGER_CONFIGURE).first();
    QCOMPARE(configure.param1, float(gcsSystemId()));
    QCOMPARE(configure.param2, float(gcsComponentId));
    // The device the control is taken for, here device 1 of the manager.
    QCOMPARE(configure.param7, 1.0f);
    const SimulatedGimbalManager::PitchYaw step = _manager->pitchYawCommands().first();
    QVERIFY(near(step.pitch, -9.0f));
    QCOMPARE(step.flags, 44u);
    // Control counts as held only once the manager's status says so, not when the request is sent,
    // hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(gimbal->gimbalHaveControl(), waitMs);
}

// Yaw from north is brought into -180 to 180 by a full turn: 270 - 360 = -90 and -200 + 360 = 160,
// while 180 itself is kept and not turned into -180. Yaw from the nose is passed on unwrapped, so
// 270 stays 270.
void GimbalControllerTest::angleCommands_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<float>("yaw");
    QTest::addColumn<float>("sentYaw");
    QTest::addColumn<uint32_t>("sentFlags");

    QTest::newRow("absolute yaw 270 goes as -90") << true << 270.0f << -90.0f << 92u;
    QTest::newRow("absolute yaw -200 goes as 160") << true << -200.0f << 160.0f << 92u;
    QTest::newRow("absolute yaw 180 stays") << true << 180.0f << 180.0f << 92u;
    QTest::newRow("body yaw goes as given") << false << 270.0f << 270.0f << 44u;
}

void GimbalControllerTest::angleCommands()
{
    QFETCH(bool, absolute);
    QFETCH(float, yaw);
    QFETCH(float, sentYaw);
    QFETCH(uint32_t, sentFlags);

    const uint8_t own = gcsSystemId();
    // Control is already with this station, so the commands go out alone. Device 2 is used so that
    // the id checked below must come from the gimbal and cannot be a fixed 1.
    QVERIFY(_connect({2}, [own](SimulatedVehicle&, SimulatedGimbalManager& manager) {
        SimulatedGimbalManager::Device device;
        device.primaryControlSysid = own;
        device.primaryControlCompid = gcsComponentId;
        manager.setDevice(2, device);
    }));
    Gimbal* gimbal = _waitForActiveGimbal();
    QVERIFY(gimbal != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(gimbal->gimbalHaveControl(), waitMs);

    // The manager's list grows over the rows of the shared connection, so each row waits for one
    // more than it found.
    const int sentBefore = _manager->pitchYawCommands().size();
    if (absolute) {
        _controller()->sendPitchAbsoluteYaw(-20.0f, yaw);
    } else {
        _controller()->sendPitchBodyYaw(-20.0f, yaw);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_manager->pitchYawCommands().size(), sentBefore + 1, waitMs);
    // Must come before the row ends: the connection is reused, and the next row sends the same
    // command to the same component.
    QVERIFY(_pitchYawSettled());
    const SimulatedGimbalManager::PitchYaw sent = _manager->pitchYawCommands().last();
    QCOMPARE(sent.pitch, -20.0f);
    QCOMPARE(sent.yaw, sentYaw);
    QCOMPARE(sent.flags, sentFlags);
    QCOMPARE(sent.deviceId, 2.0f);
    // Control was held: none was asked for.
    QVERIFY(_commandsTo(managerCompid, MAV_CMD_DO_GIMBAL_MANAGER_CONFIGURE).isEmpty());
}

// The absolute yaw is body yaw plus heading, wrapped: 100 + 120 = 220 gives -140. In the earth
// frame it goes the other way: -170 - 90 = -260 gives a body yaw of 100. The body yaw is 100 in
// all rows, so a wrong choice of frame shows up as a differing value.
void GimbalControllerTest::yawFrames_data()
{
    QTest::addColumn<uint16_t>("flags");
    QTest::addColumn<float>("heading");
    QTest::addColumn<float>("yaw");
    QTest::addColumn<float>("bodyYaw");
    QTest::addColumn<float>("absoluteYaw");

    QTest::newRow("flags 0: vehicle frame") << uint16_t(0) << 120.0f << 100.0f << 100.0f << -140.0f;
    QTest::newRow("flags 16: yaw lock alone is the earth frame")
        << flagsYawLock << 90.0f << -170.0f << 100.0f << -170.0f;
    QTest::newRow("flags 48: yaw lock in the vehicle frame")
        << flagsYawLockVehicleFrame << 120.0f << 100.0f << 100.0f << -140.0f;
}

void GimbalControllerTest::yawFrames()
{
    QFETCH(uint16_t, flags);
    QFETCH(float, heading);
    QFETCH(float, yaw);
    QFETCH(float, bodyYaw);
    QFETCH(float, absoluteYaw);

    QVERIFY(_connect({1}, [](SimulatedVehicle&, SimulatedGimbalManager& manager) {
        SimulatedGimbalManager::Device device;
        device.rollDegrees = 2.0f;
        device.pitchDegrees = -30.0f;
        manager.setDevice(1, device);
    }));
    Gimbal* gimbal = _waitForActiveGimbal();
    QVERIFY(gimbal != nullptr);
    // Set before the new attitude is reported, since the conversion between the two frames uses
    // the heading.
    _setHeading(heading);
    SimulatedGimbalManager::Device device = _manager->device(1);
    device.yawDegrees = yaw;
    device.flags = flags;
    _manager->setDevice(1, device);

    // The yaw lock tells this row's attitude from the one before.
    const bool yawLock = (flags & GIMBAL_DEVICE_FLAGS_YAW_LOCK) != 0;
    // The rows share a gimbal, and the first and third expect the same two angles, so the angles
    // alone could still be those of an earlier report.
    QTRY_VERIFY_WITH_TIMEOUT(gimbal->yawLock() == yawLock &&
                                 near(factValue(gimbal, QStringLiteral("gimbalYaw")), bodyYaw) &&
                                 near(factValue(gimbal, QStringLiteral("gimbalAzimuth")), absoluteYaw),
                             waitMs);
    QVERIFY(near(factValue(gimbal, QStringLiteral("gimbalRoll")), 2.0f));
    QVERIFY(near(factValue(gimbal, QStringLiteral("gimbalPitch")), -30.0f));
    QVERIFY(!gimbal->retracted());
}

// Declared as a metatype ahead of the table, because addColumn<Operation> and QFETCH carry the
// value through QVariant-style storage.
enum class Operation { Retract, YawLockOn, YawLockOff, JoystickYawLock, ClickAndPoint, ClickAndDrag, YawStep };
Q_DECLARE_METATYPE(Operation)

void GimbalControllerTest::operatorCommands_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("yaw");
    QTest::addColumn<uint32_t>("flags");

    // The gimbal looks 40 degrees right of the nose and 30 down, the vehicle
    // heads 100: its yaw is 140 from north.
    QTest::newRow("retract keeps the vehicle-frame yaw") << Operation::Retract << -30.0f << 40.0f << 1u;
    QTest::newRow("yaw lock holds the yaw from north") << Operation::YawLockOn << -30.0f << 140.0f << 28u;
    QTest::newRow("yaw lock off") << Operation::YawLockOff << -30.0f << 40.0f << 12u;
    QTest::newRow("joystick yaw lock") << Operation::JoystickYawLock << -30.0f << 140.0f << 28u;
    QTest::newRow("click and point: half the field of view")
        << Operation::ClickAndPoint << -37.0f << 57.5f << 44u;
    QTest::newRow("click and drag: a tenth of the top speed") << Operation::ClickAndDrag << -27.0f << 43.0f << 44u;
    QTest::newRow("yaw step") << Operation::YawStep << -30.0f << 45.0f << 44u;
}

void GimbalControllerTest::operatorCommands()
{
    QFETCH(Operation, operation);
    QFETCH(float, pitch);
    QFETCH(float, yaw);
    QFETCH(uint32_t, flags);

    const uint8_t own = gcsSystemId();
    QVERIFY(_connect({1}, [own](SimulatedVehicle&, SimulatedGimbalManager& manager) {
        SimulatedGimbalManager::Device device;
        device.pitchDegrees = -30.0f;
        device.yawDegrees = 40.0f;
        device.primaryControlSysid = own;
        device.primaryControlCompid = gcsComponentId;
        manager.setDevice(1, device);
    }));
    Gimbal* gimbal = _waitForActiveGimbal();
    QVERIFY(gimbal != nullptr);
    _setHeading(100.0f);
    // The operations start from the reported attitude, so both it and the heading must have
    // arrived: 40 + 100 = 140 proves the two at once.
    QTRY_VERIFY_WITH_TIMEOUT(near(factValue(gimbal, QStringLiteral("gimbalAzimuth")), 140.0f), waitMs);
    QVERIFY(near(factValue(gimbal, QStringLiteral("gimbalPitch")), -30.0f));

    GimbalController* controller = _controller();
    const int sentBefore = _manager->pitchYawCommands().size();
    switch (operation) {
    case Operation::Retract:
        controller->toggleGimbalRetracted(true);
        break;
    case Operation::YawLockOn:
        controller->toggleGimbalYawLock(true);
        break;
    case Operation::YawLockOff:
        controller->toggleGimbalYawLock(false);
        break;
    case Operation::JoystickYawLock:
        controller->gimbalYawLock(true);
        break;
    case Operation::ClickAndPoint:
        controller->gimbalOnScreenControl(0.5f, -0.2f, true, false, false);
        break;
    case Operation::ClickAndDrag:
        controller->gimbalOnScreenControl(1.0f, 1.0f, false, true, false);
        break;
    case Operation::YawStep:
        controller->gimbalYawStep(5);
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_manager->pitchYawCommands().size(), sentBefore + 1, waitMs);
    QVERIFY(_pitchYawSettled());
    const SimulatedGimbalManager::PitchYaw sent = _manager->pitchYawCommands().last();
    QVERIFY2(near(sent.pitch, pitch), qPrintable(QString::number(sent.pitch)));
    QVERIFY2(near(sent.yaw, yaw), qPrintable(QString::number(sent.yaw)));
    QCOMPARE(sent.flags, flags);
    QCOMPARE(sent.deviceId, 1.0f);
}

// Gimbals of different managers that all need their status share one pace:
// a request a second.
void GimbalControllerTest::statusIntervalRequestsPaced()
{
    _now = 1000000;
    // Installed before connecting, so the controller made for this vehicle reads this clock from
    // its first request on.
    GimbalController::setClock([this] { return _now; });
    QVERIFY(_connect({}, [](SimulatedVehicle&, SimulatedGimbalManager& manager) {
        manager.component().setHeartbeatEnabled(false);
    }));
    // No simulated manager stands behind these ids; each is known only through the information
    // delivered below, and their commands are read from the vehicle's record.
    const QList<uint8_t> managers{MAV_COMP_ID_GIMBAL2, MAV_COMP_ID_GIMBAL3, MAV_COMP_ID_GIMBAL4};
    // Managers asked for their status, each once however often the vehicle
    // repeats an unanswered request.
    const auto askedForStatus = [this, &managers] {
        QList<uint8_t> asked;
        for (uint8_t component : managers) {
            for (const mavlink_command_long_t& command : _commandsTo(component, MAV_CMD_SET_MESSAGE_INTERVAL)) {
                if (command.param1 == MAVLINK_MSG_ID_GIMBAL_MANAGER_STATUS && !asked.contains(component)) {
                    asked.append(component);
                }
            }
        }
        return asked;
    };
    // Serves as the sign that the controller is done with the status request of a gimbal, because
    // the attitude is asked for after it.
    const auto askedForAttitude = [this](uint8_t component) {
        for (const mavlink_command_long_t& command : _commandsTo(component, MAV_CMD_SET_MESSAGE_INTERVAL)) {
            if (command.param1 == MAVLINK_MSG_ID_GIMBAL_DEVICE_ATTITUDE_STATUS) {
                return true;
            }
        }
        return false;
    };
    const auto informationFrom = [this](uint8_t component) {
        mavlink_gimbal_manager_information_t information{};
        information.gimbal_device_id = 1;
        _connection.deliverFrom(component, MAVLINK_MSG_ID_GIMBAL_MANAGER_INFORMATION, information);
    };

    informationFrom(managers[0]);
    QTRY_COMPARE_WITH_TIMEOUT(askedForStatus(), QList<uint8_t>{managers[0]}, waitMs);

    // Half a second after the first request, so the second gimbal's turn falls inside the pace and
    // its status request is left out.
    _now += 500;
    informationFrom(managers[1]);
    // Its attitude request went out after the status request it did not get.
    QTRY_VERIFY_WITH_TIMEOUT(askedForAttitude(managers[1]), waitMs);
    QCOMPARE(askedForStatus(), QList<uint8_t>{managers[0]});

    // Now 500 + 501 = 1001 ms after the first request, just past the second. Only a request that
    // was sent starts the interval anew; were the one held back at 500 counted, only 501 ms would
    // have passed and the third gimbal would not be asked.
    _now += 501;
    informationFrom(managers[2]);
    QTRY_COMPARE_WITH_TIMEOUT(askedForStatus(), (QList<uint8_t>{managers[0], managers[2]}), waitMs);
}

#include "GimbalControllerTest.moc"

TAV_REGISTER_APP_TEST(GimbalControllerTest)
