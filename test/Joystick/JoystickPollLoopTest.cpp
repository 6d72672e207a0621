#include "Joystick.h"

#include "ConnectedSimulatedVehicle.h"
#include "JoystickManager.h"
#include "MultiVehicleManager.h"
#include "PendingCommands.h"
#include "SimulatedCamera.h"
#include "TavApplication.h"
#include "TavCameraControl.h"
#include "TavCameraManager.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestPad.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// MANUAL_CONTROL on loopback, however busy the machine.
constexpr int manualControlWaitMsecs = TavTestWaits::arrivalMs;
constexpr float defaultAxisFrequencyHz = 25.0F;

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

// A camera comes up within this, however busy the machine.
constexpr int cameraWaitMsecs = TavTestWaits::arrivalMs;
constexpr int cameraButton = 2;

// A command as the camera received it: its id and first two parameters.
struct CameraCommand
{
    int command;
    float param1;
    float param2;

    bool operator==(const CameraCommand& other) const
    {
        return command == other.command && param1 == other.param1 && param2 == other.param2;
    }
};

// The commands of the kinds expected, in the order the camera received them
// from its first'th command on.
QList<CameraCommand> cameraCommands(const SimulatedCamera& camera, const QList<CameraCommand>& expected, int first)
{
    QList<CameraCommand> received;
    for (const mavlink_command_long_t& command : camera.commands().mid(first)) {
        const bool expectedKind = std::any_of(expected.cbegin(), expected.cend(),
                                              [&command](const CameraCommand& kind) {
                                                  return kind.command == command.command;
                                              });
        if (expectedKind) {
            received.append({int(command.command), command.param1, command.param2});
        }
    }
    return received;
}

} // namespace

Q_DECLARE_METATYPE(CameraCommand)
Q_DECLARE_METATYPE(QList<CameraCommand>)

namespace QTest {
template<>
char* toString(const CameraCommand& command)
{
    return qstrdup(QByteArray("(" + QByteArray::number(command.command) + ", " + QByteArray::number(command.param1)
                              + ", " + QByteArray::number(command.param2) + ")")
                       .constData());
}
} // namespace QTest

// The poll loop bound to a vehicle on loopback UDP: what a plugged-in pad
// sends the simulated autopilot, and when it sends nothing.
class JoystickPollLoopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void sticksArriveAsManualControl();
    void manualControlOnlyWhenAllowed_data();
    void manualControlOnlyWhenAllowed();
    void accumulatorStartsAtZeroForEachBinding();
    void removedVehicleIsReleased();
    void cameraButtonsReachTheVehiclesCamera_data();
    void cameraButtonsReachTheVehiclesCamera();

private:
    // Counts the joystick's axis passes and the ones that sent, as the GUI
    // thread receives them.
    void _countPasses(Joystick* joystick);
    // Connects the vehicle with a camera the camera rows share; false when it did not come up.
    bool _connectCameraVehicle();
    void _closeCameraVehicle();

    TestPad _pad;
    int _axisPasses = 0;
    int _sendingPasses = 0;
    QList<QMetaObject::Connection> _passConnections;
    ConnectedSimulatedVehicle _cameraVehicle;
    SimulatedCamera* _camera = nullptr;
};

// The manager starts SDL as at boot, with no device plugged in.
void JoystickPollLoopTest::initTestCase()
{
    tavApp()->toolbox()->joystickManager()->init();
}

void JoystickPollLoopTest::cleanupTestCase()
{
    _closeCameraVehicle();
    QVERIFY(_pad.unplug());
}

void JoystickPollLoopTest::_closeCameraVehicle()
{
    _camera = nullptr;
    _cameraVehicle = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void JoystickPollLoopTest::cleanup()
{
    for (const QMetaObject::Connection& connection : qAsConst(_passConnections)) {
        disconnect(connection);
    }
    _passConnections.clear();
    // The rows of the camera table share one vehicle and its camera.
    if (QByteArray(QTest::currentTestFunction()) != "cameraButtonsReachTheVehiclesCamera") {
        _closeCameraVehicle();
    }
    // Each case starts from the pad's own defaults, whatever the last one changed.
    if (Joystick* joystick = _pad.activate()) {
        joystick->setCalibrating(false);
        joystick->setCalibrated(true);
        joystick->setAccumulator(false);
        joystick->setThrottleMode(Joystick::ThrottleModeDownZero);
        joystick->setAxisFrequencyHz(defaultAxisFrequencyHz);
        joystick->setButtonAction(cameraButton, Joystick::buttonActionNone);
    }
}

void JoystickPollLoopTest::_countPasses(Joystick* joystick)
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


void JoystickPollLoopTest::sticksArriveAsManualControl()
{
    Joystick* joystick = _pad.activate();
    QVERIFY(joystick);
    QVERIFY(joystick->calibrated());
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    QTRY_COMPARE_WITH_TIMEOUT(VehicleTestHelpers::multiVehicleManager()->activeVehicle(), vehicle,
                              TavTestWaits::arrivalMs);

    // Yaw half right; throttle and pitch axes read reversed: throttle full
    // up, pitch half forward; roll full right.
    _pad.setSticks(16384, -32767, 32767, 16384);
    _pad.setButton(0, true);
    _pad.setButton(3, true);
    vehicle->setJoystickEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), vehicle, TavTestWaits::arrivalMs);

    QTRY_VERIFY_WITH_TIMEOUT(received(*connection.simulated(),
                                      [](const mavlink_manual_control_t& control) {
                                          return control.target == ConnectedSimulatedVehicle::systemId
                                                 && control.x == -500 && control.y == 1000 && control.z == 1000
                                                 && control.r == 500 && control.buttons == 0x0009;
                                      }),
                             manualControlWaitMsecs);
    _pad.setButton(0, false);
    _pad.setButton(3, false);
}

void JoystickPollLoopTest::manualControlOnlyWhenAllowed_data()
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

void JoystickPollLoopTest::manualControlOnlyWhenAllowed()
{
    QFETCH(bool, enabled);
    QFETCH(bool, calibrated);
    QFETCH(bool, calibrating);
    QFETCH(bool, sends);
    Joystick* joystick = _pad.activate();
    QVERIFY(joystick);
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), vehicle, TavTestWaits::arrivalMs);
    _pad.setSticks(0, 0, 0, 0);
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
}

void JoystickPollLoopTest::accumulatorStartsAtZeroForEachBinding()
{
    Joystick* joystick = _pad.activate();
    QVERIFY(joystick);
    joystick->setThrottleMode(Joystick::ThrottleModeCenterZero);
    joystick->setAccumulator(true);
    joystick->setAxisFrequencyHz(Joystick::maxAxisFrequencyHz);
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    QTRY_COMPARE_WITH_TIMEOUT(VehicleTestHelpers::multiVehicleManager()->activeVehicle(), vehicle,
                              TavTestWaits::arrivalMs);
    // Throttle held full up: the level rises by 0.04 a frame.
    _pad.setSticks(0, -32767, 0, 0);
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
}

void JoystickPollLoopTest::removedVehicleIsReleased()
{
    Joystick* joystick = _pad.activate();
    QVERIFY(joystick);
    ConnectedSimulatedVehicle connection;
    QVERIFY(connection.connect());
    Vehicle* vehicle = connection.vehicle();
    vehicle->setJoystickEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), vehicle, TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(received(*connection.simulated(), [](const auto&) { return true; }),
                             manualControlWaitMsecs);

    QVERIFY(VehicleTestHelpers::closeEverything());
    QCOMPARE(joystick->pollingVehicle(), nullptr);
    // The last vehicle gone, the poll thread ends.
    QTRY_VERIFY_WITH_TIMEOUT(!joystick->isRunning(), manualControlWaitMsecs);
}

void JoystickPollLoopTest::cameraButtonsReachTheVehiclesCamera_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<CameraCommand>>("expected"); // after a press and a release

    const int zoom = MAV_CMD_SET_CAMERA_ZOOM;
    QTest::newRow("trigger") << QStringLiteral("Trigger Camera")
                             << QList<CameraCommand>{{MAV_CMD_IMAGE_START_CAPTURE, 0, 0}};
    QTest::newRow("step zoom in") << QStringLiteral("Step Zoom In") << QList<CameraCommand>{{zoom, ZOOM_TYPE_STEP, 1}};
    QTest::newRow("continuous zoom out, stopped on release")
        << QStringLiteral("Continuous Zoom Out")
        << QList<CameraCommand>{{zoom, ZOOM_TYPE_CONTINUOUS, -1}, {zoom, ZOOM_TYPE_CONTINUOUS, 0}};
}

bool JoystickPollLoopTest::_connectCameraVehicle()
{
    if (_camera) {
        return true;
    }
    SimulatedCamera* camera = nullptr;
    _cameraVehicle.setSimulatedSetUp([&camera](SimulatedVehicle& simulated) {
        // A parameter table, so that the vehicle is ready without waiting out the download's retries.
        simulated.setParameters({{QStringLiteral("SYS_AUTOSTART"), MAV_PARAM_TYPE_INT32, 4001}});
        camera = simulated.addCamera(MAV_COMP_ID_CAMERA);
        mavlink_camera_information_t information{};
        std::strncpy(reinterpret_cast<char*>(information.model_name), "Pad Cam", sizeof(information.model_name));
        information.flags = CAMERA_CAP_FLAGS_CAPTURE_IMAGE | CAMERA_CAP_FLAGS_HAS_BASIC_ZOOM;
        camera->setInformation(information);
    });
    if (!_cameraVehicle.connect() || !camera) {
        return false;
    }
    Vehicle* vehicle = _cameraVehicle.vehicle();
    // A photo is taken only once the camera has said it is idle.
    const auto cameraIdle = [vehicle] {
        const TavCameraControl* current = vehicle->cameraManager()->currentCameraInstance();
        return current && current->photoStatus() == TavCameraControl::PHOTO_CAPTURE_IDLE;
    };
    // The camera manager takes the joystick's camera actions once its vehicle is ready.
    const auto ready = [cameraIdle] {
        return cameraIdle() && VehicleTestHelpers::multiVehicleManager()->parameterReadyVehicleAvailable();
    };
    if (!QTest::qWaitFor(ready, cameraWaitMsecs)) {
        return false;
    }
    _camera = camera;
    return true;
}

// A button of the active joystick, through the camera manager of the
// vehicle it flies, to a camera component of that vehicle.
void JoystickPollLoopTest::cameraButtonsReachTheVehiclesCamera()
{
    QFETCH(QString, action);
    QFETCH(QList<CameraCommand>, expected);
    Joystick* joystick = _pad.activate();
    QVERIFY(joystick);
    QVERIFY(_connectCameraVehicle());
    Vehicle* vehicle = _cameraVehicle.vehicle();
    joystick->setButtonAction(cameraButton, action);
    vehicle->setJoystickEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(joystick->pollingVehicle(), vehicle, TavTestWaits::arrivalMs);

    const int first = _camera->commands().size();
    _pad.setButton(cameraButton, true);
    // Answered, or given up, before the release sends its twin, which would
    // otherwise be refused; the press's command reached the camera first.
    QTRY_VERIFY_WITH_TIMEOUT(!cameraCommands(*_camera, expected, first).isEmpty(), cameraWaitMsecs);
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, MAV_COMP_ID_CAMERA, static_cast<MAV_CMD>(expected.first().command)));
    _pad.setButton(cameraButton, false);
    QTRY_COMPARE_WITH_TIMEOUT(cameraCommands(*_camera, expected, first).size(), expected.size(), cameraWaitMsecs);
    QCOMPARE(cameraCommands(*_camera, expected, first), expected);
}

#include "JoystickPollLoopTest.moc"

TAV_REGISTER_APP_TEST(JoystickPollLoopTest)
