/*
 * Checks how the camera manager of a connected vehicle finds, lists, loses and steps through
 * cameras. Each test calls _connect(), which puts simulated cameras on a simulated vehicle, and
 * then drives the manager with heartbeats from the link, direct calls to its tick and step
 * methods, or joystick signals. Tests that depend on time replace the manager's clock with a local
 * variable, so ages and spacings grow only when the test adds to it. _flushTo() makes "nothing was
 * sent" checkable, because it waits until the camera has the earlier commands. cleanup() takes the
 * connection down between tests.
 */
#include "TavCameraManager.h"

#include "CameraTestSupport.h"
#include "ConnectedSimulatedVehicle.h"
#include "SimulatedCamera.h"
#include "SimulatedComponent.h"
#include "TavTestApplication.h"
#include "TavCameraControl.h"
#include "TavTestWaits.h"
#include "TestJoystick.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace VehicleTestHelpers;

namespace {

// Upper bounds on waits that only end a hung test.
constexpr int discoveryWaitMs = TavTestWaits::arrivalMs;

// A quick loss check; the ages it checks run on the clock each test sets.
TavCameraManager::Timing shortTiming()
{
    // Only the tick is changed here. The tests read infoRetryMs, heartbeatLossMs and
    // cameraStepSpacingMs back through timing() instead of repeating their values, so the steps
    // they take around those limits follow a changed default.
    TavCameraManager::Timing timing;
    timing.tickMs = 50;
    return timing;
}

// Interval of the simulated cameras' own heartbeats, in milliseconds. It is short because several
// tests wait in real time for such a heartbeat to bring a camera into the list.
constexpr int fastHeartbeatMs = 50;

mavlink_camera_information_t informationOf(const char* model)
{
    // Fields not set below stay zero. strncpy fills the rest of each name field with zeros, but
    // writes no terminator when a name takes up the whole field, so whoever reads these fields has
    // to respect their size.
    mavlink_camera_information_t information{};
    std::strncpy(reinterpret_cast<char*>(information.vendor_name), "Lumo", sizeof(information.vendor_name));
    std::strncpy(reinterpret_cast<char*>(information.model_name), model, sizeof(information.model_name));
    information.flags = CAMERA_CAP_FLAGS_CAPTURE_VIDEO | CAMERA_CAP_FLAGS_CAPTURE_IMAGE | CAMERA_CAP_FLAGS_HAS_BASIC_ZOOM;
    return information;
}

// The CAMERA_INFORMATION requests a component of the connected system
// received, in order: the command and its first parameter.
QList<QPair<int, float>> informationRequestsTo(SimulatedVehicle* simulated, int componentId)
{
    QList<QPair<int, float>> requests;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        // MAV_CMD_REQUEST_MESSAGE can ask for any message, so it counts only when param1 names
        // CAMERA_INFORMATION; the other command asks for nothing else and counts by itself.
        // Comparing floats for equality works because a message id as small as 259 has an exact
        // float value.
        const bool request = (command.command == MAV_CMD_REQUEST_MESSAGE
                              && command.param1 == float(MAVLINK_MSG_ID_CAMERA_INFORMATION))
                             || command.command == MAV_CMD_REQUEST_CAMERA_INFORMATION;
        if (request && command.target_system == ConnectedSimulatedVehicle::systemId
            && command.target_component == componentId) {
            requests.append({int(command.command), float(command.param1)});
        }
    }
    return requests;
}

mavlink_heartbeat_t cameraHeartbeat()
{
    mavlink_heartbeat_t heartbeat{};
    // Type camera together with an invalid autopilot is how MAVLink marks a component that is not
    // a flight controller.
    heartbeat.type = MAV_TYPE_CAMERA;
    heartbeat.autopilot = MAV_AUTOPILOT_INVALID;
    heartbeat.mavlink_version = MAVLINK_VERSION;
    return heartbeat;
}

} // namespace

class TavCameraManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void heartbeatsOfTheOwnSystemsCamerasAreAsked_data();
    void heartbeatsOfTheOwnSystemsCamerasAreAsked();
    void silentComponentGetsTwelveAlternatingRequests();
    void informationBeforeAnyHeartbeatMakesNoCamera();
    void camerasAreListedLostOnePerTickAndFoundAgain();
    void joystickStepsActOnTheCurrentCamera();
    void onlyTheActiveJoystickStepsCameras();

private:
    bool _connect(const QList<uint8_t>& cameras, bool cameraHeartbeats);
    TavCameraManager* _manager() const { return _connection.vehicle()->cameraManager(); }
    void _deliverHeartbeat(uint8_t systemId, uint8_t componentId);
    // Waits until the camera has every command sent before this call.
    bool _flushTo(SimulatedCamera* camera);

    ConnectedSimulatedVehicle _connection;
    // Pointers to the cameras added in _connect(), in the order of the ids passed in. They are not
    // owned here and hold only as long as the simulated vehicle behind _connection.
    QList<SimulatedCamera*> _cameras;
    // Packet sequence number of the heartbeats made by hand: one higher for each, wrapping from
    // 255 to 0, and not reset between tests.
    uint8_t _sequence = 0;
};

void TavCameraManagerTest::cleanup()
{
    // The pointers go first, because replacing the connection lets go of the simulated vehicle
    // they came from. closeEverything() comes last, and a failure to close is reported with the
    // test that caused it.
    _cameras.clear();
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

bool TavCameraManagerTest::_connect(const QList<uint8_t>& cameras, bool cameraHeartbeats)
{
    // Registered before connect(), because the cameras have to be there when the simulated vehicle
    // comes up. With cameraHeartbeats false a camera exists and answers but stays silent, so the
    // test alone decides when the manager hears of it. Component 100 gets the model name "Cam
    // 100", which the tests later expect as its label.
    _connection.setSimulatedSetUp([this, cameras, cameraHeartbeats](SimulatedVehicle& simulated) {
        for (uint8_t componentId : cameras) {
            SimulatedCamera* camera = simulated.addCamera(componentId);
            const QByteArray model = QByteArrayLiteral("Cam ") + QByteArray::number(componentId);
            camera->setInformation(informationOf(model.constData()));
            camera->component().setHeartbeatInterval(fastHeartbeatMs);
            camera->component().setHeartbeatEnabled(cameraHeartbeats);
            _cameras.append(camera);
        }
    });
    if (!_connection.connect()) {
        return false;
    }
    // The manager is reached through the vehicle, which is there only after connect() has
    // succeeded, so its timing cannot be set any earlier.
    _manager()->setTiming(shortTiming());
    return true;
}

void TavCameraManagerTest::_deliverHeartbeat(uint8_t systemId, uint8_t componentId)
{
    deliver(_connection.link(), MAVLINK_MSG_ID_HEARTBEAT, cameraHeartbeat(), systemId, componentId, _sequence++);
}

bool TavCameraManagerTest::_flushTo(SimulatedCamera* camera)
{
    return CameraTestSupport::flushCamera(_connection.vehicle(), *camera);
}

void TavCameraManagerTest::heartbeatsOfTheOwnSystemsCamerasAreAsked_data()
{
    QTest::addColumn<int>("systemOffset");
    QTest::addColumn<int>("componentId");
    QTest::addColumn<bool>("asked");

    // The rows stand on both sides of each limit: 99 and 106 lie just outside the accepted ids,
    // 100 and 105 are the first and last inside. An offset of 1 pairs an id that would qualify
    // with a system that is not the vehicle's own.
    QTest::newRow("component below the cameras") << 0 << 99 << false;
    QTest::newRow("component above the cameras") << 0 << 106 << false;
    QTest::newRow("camera of another system") << 1 << 100 << false;
    QTest::newRow("first camera id") << 0 << 100 << true;
    QTest::newRow("last camera id") << 0 << 105 << true;
}

void TavCameraManagerTest::heartbeatsOfTheOwnSystemsCamerasAreAsked()
{
    QFETCH(int, systemOffset);
    QFETCH(int, componentId);
    QFETCH(bool, asked);

    // A silent camera of its own serves as the marker that earlier requests went out.
    QVERIFY(_connect({MAV_COMP_ID_CAMERA3}, false));
    SimulatedVehicle* simulated = _connection.simulated();
    // The autopilot's own heartbeat counts too: it is asked like any camera.
    QTRY_VERIFY_WITH_TIMEOUT(!informationRequestsTo(simulated, MAV_COMP_ID_AUTOPILOT1).isEmpty(), discoveryWaitMs);

    // The marker camera is component 102, which appears in no row, so requests found for
    // componentId below can be put down to this one heartbeat.
    _deliverHeartbeat(uint8_t(ConnectedSimulatedVehicle::systemId + systemOffset), uint8_t(componentId));
    QVERIFY(_flushTo(_cameras.first()));
    const QList<QPair<int, float>> requests = informationRequestsTo(simulated, componentId);
    if (asked) {
        // Nobody answers there: the vehicle may already be repeating the first request.
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first(), (QPair<int, float>(MAV_CMD_REQUEST_MESSAGE, float(MAVLINK_MSG_ID_CAMERA_INFORMATION))));
    } else {
        QVERIFY(requests.isEmpty());
    }
}

void TavCameraManagerTest::silentComponentGetsTwelveAlternatingRequests()
{
    // Held before connecting, so that a slow acknowledgement does not make the vehicle repeat a
    // command. A repeat would add an entry to the exact list of requests compared at the end.
    _connection.holdAckTimeouts();
    QVERIFY(_connect({MAV_COMP_ID_CAMERA}, false));
    SimulatedCamera* camera = _cameras.first();
    // The camera acknowledges both forms but never sends its information.
    camera->component().setCommandResult(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_UNSUPPORTED);
    camera->component().setCommandResult(MAV_CMD_REQUEST_CAMERA_INFORMATION, MAV_RESULT_UNSUPPORTED);
    qint64 now = 0;
    _manager()->setClock([&now] { return now; });
    const int retryMs = _manager()->timing().infoRetryMs;
    QSignalSpy resultSpy(_connection.vehicle(), &Vehicle::mavCommandResult);
    // Counts finished commands for this camera alone. The signal's second argument is the
    // component id, so results for commands to the autopilot are left out.
    const auto answered = [&resultSpy] {
        return int(std::count_if(resultSpy.cbegin(), resultSpy.cend(), [](const QList<QVariant>& result) {
            return result.at(1).toInt() == MAV_COMP_ID_CAMERA;
        }));
    };

    // One heartbeat at a time, each once the previous request is answered,
    // so that no request meets its own predecessor still in the queue. A
    // heartbeat inside the retry interval asks nothing.
    _deliverHeartbeat(ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_CAMERA);
    QTRY_COMPARE_WITH_TIMEOUT(answered(), 1, discoveryWaitMs);
    now += retryMs;
    _deliverHeartbeat(ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_CAMERA);
    // The first request went out at time 0, and the heartbeat at exactly retryMs brought none. The
    // second request comes at retryMs + 1, and from then on one more millisecond per heartbeat is
    // enough, so the interval is not expected to start again with each request. The last two
    // rounds go past maxInfoRequests and expect the count to stay there; the flush after the loop
    // would bring out a request too many.
    for (int heartbeat = 2; heartbeat <= TavCameraManager::maxInfoRequests + 2; ++heartbeat) {
        now += 1;
        _deliverHeartbeat(ConnectedSimulatedVehicle::systemId, MAV_COMP_ID_CAMERA);
        QTRY_COMPARE_WITH_TIMEOUT(answered(), std::min(heartbeat, TavCameraManager::maxInfoRequests),
                                  discoveryWaitMs);
    }
    QVERIFY(_flushTo(camera));

    // Requests with an even index, starting at 0, use the general command with the message id,
    // those with an odd index the camera command with 1 as its parameter. Comparing whole lists
    // checks order, number and parameters at once.
    QList<QPair<int, float>> expected;
    for (int request = 0; request < TavCameraManager::maxInfoRequests; ++request) {
        expected.append(request % 2 == 0
                            ? QPair<int, float>(MAV_CMD_REQUEST_MESSAGE, float(MAVLINK_MSG_ID_CAMERA_INFORMATION))
                            : QPair<int, float>(MAV_CMD_REQUEST_CAMERA_INFORMATION, 1.0f));
    }
    QCOMPARE(informationRequestsTo(_connection.simulated(), MAV_COMP_ID_CAMERA), expected);
    QCOMPARE(_manager()->cameras()->count(), 0);
}

void TavCameraManagerTest::informationBeforeAnyHeartbeatMakesNoCamera()
{
    QVERIFY(_connect({MAV_COMP_ID_CAMERA}, false));
    SimulatedCamera* camera = _cameras.first();
    QSignalSpy camerasSpy(_manager(), &TavCameraManager::camerasChanged);

    // This message says "Early", while the camera's own answer says "Cam 100". The label checked
    // at the end therefore tells which of the two the camera was made from.
    _connection.deliverFrom(MAV_COMP_ID_CAMERA, MAVLINK_MSG_ID_CAMERA_INFORMATION, informationOf("Early"));
    QVERIFY(_flushTo(camera));
    QCOMPARE(_manager()->cameras()->count(), 0);

    // Its heartbeat brings the request, which the camera answers.
    camera->component().setHeartbeatEnabled(true);
    QVERIFY(camerasSpy.wait(discoveryWaitMs));
    QCOMPARE(_manager()->cameras()->count(), 1);
    QCOMPARE(_manager()->cameraLabels(), QStringList{QStringLiteral("Cam 100")});
    QCOMPARE(_manager()->currentCameraInstance()->compID(), int(MAV_COMP_ID_CAMERA));
}

void TavCameraManagerTest::camerasAreListedLostOnePerTickAndFoundAgain()
{
    QVERIFY(_connect({MAV_COMP_ID_CAMERA, MAV_COMP_ID_CAMERA2}, true));
    TavCameraManager* manager = _manager();
    QTRY_COMPARE_WITH_TIMEOUT(manager->cameras()->count(), 2, discoveryWaitMs);
    QCOMPARE(manager->currentCamera(), 0);
    QStringList labels;
    // Either camera may be found first, so the expected labels are built from the component ids in
    // the manager's own order.
    for (int index = 0; index < 2; ++index) {
        labels.append(QStringLiteral("Cam %1").arg(manager->cameras()->value<TavCameraControl>(index)->compID()));
    }
    QCOMPARE(manager->cameraLabels(), labels);

    qint64 now = 0;
    manager->setClock([&now] { return now; });
    // Silent, and no heartbeat of theirs still on its way to bring one back.
    for (SimulatedCamera* camera : qAsConst(_cameras)) {
        camera->component().setHeartbeatEnabled(false);
        QVERIFY(_flushTo(camera));
    }
    QSignalSpy labelsSpy(manager, &TavCameraManager::cameraLabelsChanged);
    QSignalSpy camerasSpy(manager, &TavCameraManager::camerasChanged);
    QSignalSpy currentSpy(manager, &TavCameraManager::currentCameraChanged);
    // Silence of exactly heartbeatLossMs still counts as present; a loss takes one millisecond
    // more. The tick is called directly and no event loop runs between these checks, so the
    // manager's own timer cannot slip in a further tick and remove a second camera too soon.
    now += manager->timing().heartbeatLossMs;
    manager->_cameraTimeout();
    QCOMPARE(manager->cameras()->count(), 2);

    // Both silent past the loss time: one goes per tick, the lower id
    // first, and its own label with it.
    now += 1;
    manager->_cameraTimeout();
    QCOMPARE(manager->cameras()->count(), 1);
    QCOMPARE(manager->cameraLabels(), QStringList{QStringLiteral("Cam 101")});
    QCOMPARE(labelsSpy.count(), 1);
    // The signals differ by removal: cameraLabelsChanged comes with both, camerasChanged only with
    // the second, which empties the list, and currentCameraChanged with neither, even though no
    // current camera is left afterwards.
    QCOMPARE(camerasSpy.count(), 0);
    QCOMPARE(currentSpy.count(), 0);
    manager->_cameraTimeout();
    QCOMPARE(manager->cameras()->count(), 0);
    QVERIFY(manager->cameraLabels().isEmpty());
    QCOMPARE(labelsSpy.count(), 2);
    QCOMPARE(camerasSpy.count(), 1);
    QCOMPARE(currentSpy.count(), 0);
    QVERIFY(!manager->currentCameraInstance());

    // A camera that comes back is asked again and listed anew.
    _cameras.last()->component().setHeartbeatEnabled(true);
    // The test's clock stands still from here on, so the camera that is heard again does not age
    // while the test waits.
    QTRY_COMPARE_WITH_TIMEOUT(manager->cameras()->count(), 1, discoveryWaitMs);
    QCOMPARE(manager->cameraLabels(), QStringList{QStringLiteral("Cam 101")});
    QCOMPARE(manager->currentCameraInstance()->compID(), int(MAV_COMP_ID_CAMERA2));
}

void TavCameraManagerTest::joystickStepsActOnTheCurrentCamera()
{
    QVERIFY(_connect({MAV_COMP_ID_CAMERA, MAV_COMP_ID_CAMERA2, MAV_COMP_ID_CAMERA3}, true));
    TavCameraManager* manager = _manager();
    QTRY_COMPARE_WITH_TIMEOUT(manager->cameras()->count(), 3, discoveryWaitMs);
    qint64 now = 0;
    manager->setClock([&now] { return now; });
    const TavCameraManager::Timing timing = manager->timing();
    QSignalSpy currentSpy(manager, &TavCameraManager::currentCameraChanged);

    // Camera steps wrap both ways and share their spacing with stream steps.
    now += timing.cameraStepSpacingMs + 1;
    manager->_stepCamera(-1);
    QCOMPARE(manager->currentCamera(), 2);
    manager->_stepCamera(-1);
    QCOMPARE(manager->currentCamera(), 2);
    now += timing.cameraStepSpacingMs;
    manager->_stepCamera(1);
    QCOMPARE(manager->currentCamera(), 2);
    now += 1;
    // By now a camera step would be accepted again. That the one after the stream step is dropped
    // shows that the stream step took the slot. After another full spacing, +1 leads from 2 back
    // to 0, the second change the spy counts.
    manager->_stepStream(1);
    manager->_stepCamera(1);
    QCOMPARE(manager->currentCamera(), 2);
    now += timing.cameraStepSpacingMs + 1;
    manager->_stepCamera(1);
    QCOMPARE(manager->currentCamera(), 0);
    QCOMPARE(currentSpy.count(), 2);

    // Out-of-range selections change nothing.
    manager->setCurrentCamera(5);
    manager->setCurrentCamera(-1);
    QCOMPARE(manager->currentCamera(), 0);
    QCOMPARE(currentSpy.count(), 2);

    // Zoom steps 30 ms apart: every other one reaches the current camera.
    SimulatedCamera* current = nullptr;
    // The manager's order need not match _cameras, so the simulated twin of the current camera is
    // found by component id.
    for (SimulatedCamera* camera : qAsConst(_cameras)) {
        if (camera->component().componentId() == manager->currentCameraInstance()->compID()) {
            current = camera;
        }
    }
    QVERIFY(current);
    QVERIFY(_flushTo(current));
    // Taken after a flush, so that commands from the setup above cannot be counted as zoom steps.
    const int before = current->commands().count();
    for (int step = 0; step < 4; ++step) {
        now += 30;
        manager->_stepZoom(1);
        // Each step answered before the next: the vehicle refuses a command
        // while its twin still waits for an answer.
        QVERIFY(_flushTo(current));
    }
    // Other commands may have been recorded since, so only zoom commands count. Of the steps at
    // 30, 60, 90 and 120 ms two get through: 30 ms is too close to the previous one sent, 60 ms is
    // not.
    int zoomSteps = 0;
    for (int index = before; index < current->commands().count(); ++index) {
        const mavlink_command_long_t& command = current->commands().at(index);
        if (command.command == MAV_CMD_SET_CAMERA_ZOOM) {
            QCOMPARE(float(command.param1), float(ZOOM_TYPE_STEP));
            QCOMPARE(float(command.param2), 1.0f);
            ++zoomSteps;
        }
    }
    QCOMPARE(zoomSteps, 2);
}

void TavCameraManagerTest::onlyTheActiveJoystickStepsCameras()
{
    QVERIFY(_connect({MAV_COMP_ID_CAMERA, MAV_COMP_ID_CAMERA2}, true));
    TavCameraManager* manager = _manager();
    QTRY_COMPARE_WITH_TIMEOUT(manager->cameras()->count(), 2, discoveryWaitMs);
    qint64 now = 0;
    manager->setClock([&now] { return now; });
    // One more than the spacing, so that each step below is due and a camera left unchanged can
    // only mean that the joystick was not heard.
    const int spacing = manager->timing().cameraStepSpacingMs + 1;
    TestJoystick first(QStringLiteral("First"), 0, 4, 0, multiVehicleManager());
    TestJoystick second(QStringLiteral("Second"), 0, 4, 0, multiVehicleManager());

    manager->_activeJoystickChanged(&first);
    now += spacing;
    emit first.stepCamera(1);
    QCOMPARE(manager->currentCamera(), 1);

    // The joystick made active takes over; the one before is let go.
    manager->_activeJoystickChanged(&second);
    now += spacing;
    // Both joysticks step at the same clock time. Were the first still connected, its step would
    // already move the camera from 1 to 0, which is why the index is checked between the two
    // signals.
    emit first.stepCamera(1);
    QCOMPARE(manager->currentCamera(), 1);
    emit second.stepCamera(1);
    QCOMPARE(manager->currentCamera(), 0);

    // No active joystick at all is a valid state. It also leaves the manager without either of the
    // local joysticks before they go out of scope.
    manager->_activeJoystickChanged(nullptr);
    now += spacing;
    emit second.stepCamera(1);
    QCOMPARE(manager->currentCamera(), 0);
}

#include "TavCameraManagerTest.moc"

TAV_REGISTER_APP_TEST(TavCameraManagerTest)
