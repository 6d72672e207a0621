#include "TavCameraControl.h"

#include "CameraTestSupport.h"
#include "ConnectedSimulatedVehicle.h"
#include "LogRecorder.h"
#include "SimulatedCamera.h"
#include "SimulatedCommandHandler.h"
#include "SimulatedComponent.h"
#include "SimulatedMavlinkEndpoint.h"
#include "TavCameraManager.h"
#include "TavMapEngine.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "TavVideoStreamInfo.h"
#include "VehicleTestHelpers.h"
#include "VideoManager.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

Q_DECLARE_METATYPE(mavlink_video_stream_information_t)

using namespace CameraTestSupport;
using namespace VehicleTestHelpers;

namespace {

constexpr uint8_t controlledCameraId = MAV_COMP_ID_CAMERA;
// The simulated camera's answer to a command it leaves unanswered.
constexpr int unanswered = MAV_RESULT_ENUM_END;
// Several of the camera's 50 ms heartbeats go out while an answer is held
// back this long.
constexpr int lateAnswerDelayMs = 200;
// Past the vehicle's last try of a request at the class's shortened timings.
constexpr int answerAfterGiveUpDelayMs = 3000;

constexpr uint32_t capturingFlags =
    CAMERA_CAP_FLAGS_CAPTURE_VIDEO | CAMERA_CAP_FLAGS_CAPTURE_IMAGE | CAMERA_CAP_FLAGS_HAS_BASIC_ZOOM;

template<typename Record>
QByteArray bytesOf(const Record& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(Record));
}

QByteArray settingsOf(float zoom, float focus)
{
    mavlink_camera_settings_t settings{};
    settings.mode_id = CAMERA_MODE_IMAGE;
    settings.zoomLevel = zoom;
    settings.focusLevel = focus;
    return bytesOf(settings);
}

QByteArray storageOf(uint8_t status, float total, float available)
{
    mavlink_storage_information_t storage{};
    storage.storage_id = 1;
    storage.storage_count = 1;
    storage.status = status;
    storage.total_capacity = total;
    storage.available_capacity = available;
    return bytesOf(storage);
}

QByteArray captureOf(uint8_t imageStatus, uint8_t videoStatus, uint32_t recordingMs)
{
    mavlink_camera_capture_status_t capture{};
    capture.image_status = imageStatus;
    capture.video_status = videoStatus;
    capture.recording_time_ms = recordingMs;
    return bytesOf(capture);
}

QByteArray batteryOf(int8_t remaining)
{
    mavlink_battery_status_t battery{};
    battery.battery_remaining = remaining;
    return bytesOf(battery);
}

mavlink_video_stream_information_t streamOf(uint8_t id, uint8_t count, const char* name, bool thermal)
{
    mavlink_video_stream_information_t stream{};
    stream.stream_id = id;
    stream.count = count;
    stream.flags = thermal ? VIDEO_STREAM_STATUS_FLAGS_THERMAL : 0;
    stream.resolution_h = 1280;
    stream.resolution_v = 720;
    std::strncpy(stream.name, name, sizeof(stream.name));
    const QByteArray uri = QByteArrayLiteral("rtsp://127.0.0.1:8554/") + QByteArray(name);
    std::strncpy(stream.uri, uri.constData(), sizeof(stream.uri));
    return stream;
}

bool isStatusRequest(const mavlink_command_long_t& command)
{
    switch (command.command) {
    case MAV_CMD_REQUEST_MESSAGE:
    case MAV_CMD_REQUEST_CAMERA_SETTINGS:
    case MAV_CMD_REQUEST_STORAGE_INFORMATION:
    case MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS:
        return true;
    default:
        return false;
    }
}

} // namespace

// One simulated camera; the tests that need a camera in its first state get
// a new one, listed anew as after a lost and regained heartbeat.
class TavCameraControlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void statusMessagesSetTheProperties_data();
    void statusMessagesSetTheProperties();
    void initialisationAsksForSettingsStorageAndCaptureStatus();
    void preferencesAreSharedAndChecked();
    void commandsReachTheCameraWithTheirParameters();
    void commandResultsDriveRetries_data();
    void commandResultsDriveRetries();
    void firstCaptureStatusIsAskedForUntilItComes_data();
    void firstCaptureStatusIsAskedForUntilItComes();
    void cameraLeftHalfListedIsListedAgain();
    void cameraGivenUpIsListedAgain();
    void flushOutlastsAnswersTheVehicleGaveUp();
    void photoStatusReturnsToIdle_data();
    void photoStatusReturnsToIdle();
    void stopEndsASeriesNoStatusShowedRunning();
    void everyFinalAnswerEndsAReset_data();
    void everyFinalAnswerEndsAReset();
    void anotherSendersTwinLeavesTheResetWaiting();
    void streamsAreDiscovered_data();
    void streamsAreDiscovered();
    void streamChoiceStopsAndStartsStreaming();
    void taisyncVideoSkipsStreamDiscovery();
    void trackingImageStatusGivesTheRectangle_data();
    void trackingImageStatusGivesTheRectangle();
    void stoppedTrackingForgetsTheTarget();

private:
    TavCameraManager* _manager() const { return _connection.vehicle()->cameraManager(); }
    // The listed camera; a fresh one where the last case left none.
    TavCameraControl* _currentCamera();
    // The camera as the manager lists it anew; with its initialisation's
    // requests sent one at a time and answered, unless they are left to
    // its own timers.
    // Null when a step failed; _setUpFailure then names it, and the
    // vehicle's command queue.
    TavCameraControl* _freshCamera(uint32_t flags, bool initialise = true);
    TavCameraControl* _setUpFailed(const QString& step);
    // Until the vehicle holds no request to the camera that a new camera's
    // listing or initialisation sends again.
    bool _settleRequests();
    // Heartbeats on until the manager lists the camera.
    bool _listCamera();
    // Heartbeats on, and the manager asking the camera for its information
    // again and again, until done.
    bool _askForInformationUntil(const std::function<bool()>& done);
    // Drops the listed camera as after its lost heartbeat.
    bool _dropCamera();
    void _deliver(int msgid, const QByteArray& payload);
    // Waits until the camera has every command sent before this call, and
    // the vehicle heard the answers to them.
    bool _flush();
    QList<mavlink_command_long_t> _commandsSince(int first) const;
    void _setResult(uint16_t command, int result);

    ConnectedSimulatedVehicle _connection;
    SimulatedCamera* _simulatedCamera = nullptr;
    qint64 _now = 0;
    uint8_t _sequence = 0;
    QList<uint16_t> _resultsSet;
    QString _setUpFailure;
};

void TavCameraControlTest::initTestCase()
{
    TavCameraControl::setTiming(drivenTiming());
    _connection.setSimulatedSetUp([this](SimulatedVehicle& simulated) {
        _simulatedCamera = simulated.addCamera(controlledCameraId);
        _simulatedCamera->setInformation(informationOf("Status Cam", capturingFlags));
        _simulatedCamera->component().setHeartbeatInterval(50);
        mavlink_storage_information_t storage{};
        storage.status = STORAGE_STATUS_READY;
        _simulatedCamera->setStorage(storage);
    });
    QVERIFY(_connection.connect());
    _connection.shortenAckTimeouts();
    // Heartbeat ages stand still: a camera goes only when a test says so.
    // The listing moves the clock on to have the manager ask again; the
    // manager's own loss check, reading that clock, would drop a camera just
    // listed whose heartbeats the case turned off.
    _manager()->setClock([this] { return _now; });
    TavCameraManager::Timing managerTiming = _manager()->timing();
    managerTiming.tickMs = never;
    _manager()->setTiming(managerTiming);
    QTRY_COMPARE_WITH_TIMEOUT(_manager()->cameras()->count(), 1, waitMs);
}

void TavCameraControlTest::init()
{
    QSettings().clear();
}

void TavCameraControlTest::cleanup()
{
    TavCameraControl::setTiming(drivenTiming());
    for (uint16_t command : qAsConst(_resultsSet)) {
        _simulatedCamera->component().commands().setUnanswered(command, false);
        _simulatedCamera->component().setCommandResult(command, MAV_RESULT_ACCEPTED);
    }
    _resultsSet.clear();
    _simulatedCamera->setCaptureStatusPushed(true);
    _simulatedCamera->component().endpoint().setSendDelay(0);
    QLoggingCategory::setFilterRules(QString());
}

void TavCameraControlTest::cleanupTestCase()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    TavCameraControl::setTiming(TavCameraControl::Timing());
}

bool TavCameraControlTest::_dropCamera()
{
    TavCameraManager* manager = _manager();
    _simulatedCamera->component().setHeartbeatEnabled(false);
    // A heartbeat still on its way would list the camera again once dropped.
    if (!_flush()) {
        return false;
    }
    // A component left unlisted may be one the manager gave up asking after
    // a case refused all its requests: no heartbeat lists it again. Its
    // information, as the camera sends it, lists it so that it goes as any
    // listed camera does; with nothing left unlisted it changes nothing.
    if (manager->cameras()->count() == 0) {
        _deliver(MAVLINK_MSG_ID_CAMERA_INFORMATION, bytesOf(informationOf("Left Cam", 0)));
    }
    const QPointer<TavCameraControl> previous = manager->currentCameraInstance();
    if (previous) {
        _now += manager->timing().heartbeatLossMs + 1;
        manager->_cameraTimeout();
    }
    // Gone for good, so that none of its timers asks the camera anything more.
    return manager->cameras()->count() == 0 && QTest::qWaitFor([&previous] { return previous.isNull(); }, waitMs);
}

TavCameraControl* TavCameraControlTest::_freshCamera(uint32_t flags, bool initialise)
{
    _setUpFailure.clear();
    // The simulated camera has taken every earlier command before it is
    // made idle for the new camera.
    if (!_dropCamera()) {
        return _setUpFailed(QStringLiteral("drop"));
    }
    if (!_flush()) {
        return _setUpFailed(QStringLiteral("flush"));
    }
    // However the last case ended, what it left asking is answered or given
    // up: the new camera's requests would be refused as its twins.
    if (!_settleRequests()) {
        return _setUpFailed(QStringLiteral("settling the earlier requests"));
    }
    _simulatedCamera->setCaptureStatus(mavlink_camera_capture_status_t{});
    _simulatedCamera->setInformation(informationOf("Fresh Cam", flags));
    if (!_listCamera()) {
        return _setUpFailed(QStringLiteral("listing"));
    }
    // A listing that needed more than one request may list the camera from
    // an earlier answer while a later request is still open; the case's own
    // request of that form would be refused as its twin.
    if (!_settleRequests()) {
        return _setUpFailed(QStringLiteral("settling the listing's requests"));
    }
    TavCameraControl* camera = _manager()->currentCameraInstance();
    if (!initialise) {
        return camera;
    }
    for (const char* request : {"_requestCameraSettings", "_requestCameraSettings", "_requestStorageInfo",
                                "_requestCaptureStatus"}) {
        // On a busy machine the vehicle may give up a request the camera then
        // answers late, and the camera follows a given-up request with one
        // of its own: the next request waits until those are settled, or it
        // would be refused as their twin.
        if (!_settleRequests() || !QMetaObject::invokeMethod(camera, request) || !_flush()) {
            return _setUpFailed(QStringLiteral("initialisation at ") + QLatin1String(request));
        }
    }
    return camera;
}

TavCameraControl* TavCameraControlTest::_currentCamera()
{
    if (TavCameraControl* camera = _manager()->currentCameraInstance()) {
        return camera;
    }
    return _freshCamera(capturingFlags);
}

TavCameraControl* TavCameraControlTest::_setUpFailed(const QString& step)
{
    _setUpFailure = QStringLiteral("fresh camera: %1 failed; %2")
                        .arg(step, PendingCommands::describe(_connection.vehicle(), controlledCameraId));
    return nullptr;
}

bool TavCameraControlTest::_settleRequests()
{
    for (MAV_CMD command : {MAV_CMD_REQUEST_MESSAGE, MAV_CMD_REQUEST_CAMERA_INFORMATION, MAV_CMD_REQUEST_CAMERA_SETTINGS,
                            MAV_CMD_REQUEST_STORAGE_INFORMATION, MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS}) {
        if (!PendingCommands::waitUntilSettled(_connection.vehicle(), controlledCameraId, command)) {
            return false;
        }
    }
    return true;
}

bool TavCameraControlTest::_listCamera()
{
    TavCameraManager* manager = _manager();
    return _askForInformationUntil([manager] { return manager->cameras()->count() > 0; });
}

bool TavCameraControlTest::_askForInformationUntil(const std::function<bool()>& done)
{
    const TavCameraManager* manager = _manager();
    const Vehicle* vehicle = _connection.vehicle();
    // The manager asks again only once its clock passed the retry interval,
    // and the class's clock stands still. Whenever nothing asks the camera
    // for its information, the interval is made to have passed, so that the
    // next heartbeat asks again: after a refused or given-up request, after
    // an answer lost on the way, and for a component an earlier case left
    // half listed, whose first heartbeat came after its drop.
    const auto askedEnough = [&] {
        if (done()) {
            return true;
        }
        if (!vehicle->isMavCommandPending(controlledCameraId, MAV_CMD_REQUEST_MESSAGE)
            && !vehicle->isMavCommandPending(controlledCameraId, MAV_CMD_REQUEST_CAMERA_INFORMATION)) {
            _now += manager->timing().infoRetryMs + 1;
        }
        return false;
    };
    SimulatedComponent& component = _simulatedCamera->component();
    component.setHeartbeatEnabled(true);
    const bool reached = QTest::qWaitFor(askedEnough, waitMs);
    component.setHeartbeatEnabled(false);
    return reached;
}

void TavCameraControlTest::_deliver(int msgid, const QByteArray& payload)
{
    // Through the parser, as MAVLink 2 sends it: trailing zero bytes cut off.
    deliver(_connection.link(), packetOf(uint32_t(msgid), payload.constData(), ConnectedSimulatedVehicle::systemId,
                                         controlledCameraId, _sequence++));
}

bool TavCameraControlTest::_flush()
{
    return flushCamera(_connection.vehicle(), *_simulatedCamera);
}

QList<mavlink_command_long_t> TavCameraControlTest::_commandsSince(int first) const
{
    QList<mavlink_command_long_t> commands;
    for (const mavlink_command_long_t& command : _simulatedCamera->commands().mid(first)) {
        if (command.command != MAV_CMD_DO_DIGICAM_CONTROL) {
            commands.append(command);
        }
    }
    return commands;
}

void TavCameraControlTest::_setResult(uint16_t command, int result)
{
    _resultsSet.append(command);
    if (result == unanswered) {
        _simulatedCamera->component().commands().setUnanswered(command, true);
    } else {
        _simulatedCamera->component().setCommandResult(command, static_cast<MAV_RESULT>(result));
    }
}

void TavCameraControlTest::statusMessagesSetTheProperties_data()
{
    QTest::addColumn<int>("beforeId");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("messageId");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int settings = MAVLINK_MSG_ID_CAMERA_SETTINGS;
    const int storage = MAVLINK_MSG_ID_STORAGE_INFORMATION;
    const int capture = MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS;
    const int battery = MAVLINK_MSG_ID_BATTERY_STATUS;
    // Sizes are written in the locale the program started with.
    const QChar decimalPoint = TavMapEngine::locale().decimalPoint();

    QTest::newRow("NaN zoom keeps the zoom level")
        << settings << settingsOf(20, 10) << settings << settingsOf(nan, 40) << QByteArray("zoomLevel") << QVariant(20.0);
    QTest::newRow("focus beside a NaN zoom")
        << settings << settingsOf(20, 10) << settings << settingsOf(nan, 40) << QByteArray("focusLevel") << QVariant(40.0);
    QTest::newRow("unformatted storage: its status")
        << storage << storageOf(STORAGE_STATUS_READY, 8000, 6000) << storage << storageOf(STORAGE_STATUS_UNFORMATTED, 8000, 0)
        << QByteArray("storageStatus") << QVariant(int(TavCameraControl::STORAGE_UNFORMATTED));
    QTest::newRow("unformatted storage: the free space stays")
        << storage << storageOf(STORAGE_STATUS_READY, 8000, 6000) << storage << storageOf(STORAGE_STATUS_UNFORMATTED, 8000, 0)
        << QByteArray("storageFree") << QVariant(6000u);
    QTest::newRow("unformatted storage: the total stays")
        << storage << storageOf(STORAGE_STATUS_READY, 7000, 6000) << storage << storageOf(STORAGE_STATUS_UNFORMATTED, 8000, 0)
        << QByteArray("storageTotal") << QVariant(7000u);
    QTest::newRow("storage status past the known ones is ignored")
        << storage << storageOf(STORAGE_STATUS_READY, 8000, 6000) << storage << storageOf(200, 8000, 0)
        << QByteArray("storageStatus") << QVariant(int(TavCameraControl::STORAGE_READY));
    QTest::newRow("free storage in megabytes")
        << storage << storageOf(STORAGE_STATUS_EMPTY, 0, 0) << storage << storageOf(STORAGE_STATUS_READY, 8000, 512)
        << QByteArray("storageFreeStr") << QVariant(QStringLiteral("512 MB"));
    QTest::newRow("free storage in gigabytes")
        << storage << storageOf(STORAGE_STATUS_EMPTY, 0, 0) << storage << storageOf(STORAGE_STATUS_READY, 8000, 1536)
        << QByteArray("storageFreeStr") << QVariant(QStringLiteral("1") + decimalPoint + QStringLiteral("50 GB"));
    QTest::newRow("free storage in terabytes")
        << storage << storageOf(STORAGE_STATUS_EMPTY, 0, 0) << storage << storageOf(STORAGE_STATUS_READY, 3000000, 2097152)
        << QByteArray("storageFreeStr") << QVariant(QStringLiteral("2") + decimalPoint + QStringLiteral("00 TB"));
    QTest::newRow("infinite free storage is ignored")
        << storage << storageOf(STORAGE_STATUS_READY, 8000, 512) << storage
        << storageOf(STORAGE_STATUS_READY, 8000, std::numeric_limits<float>::infinity())
        << QByteArray("storageFree") << QVariant(512u);
    QTest::newRow("image status past the known ones is undefined")
        << capture << captureOf(0, 0, 0) << capture << captureOf(7, 0, 0) << QByteArray("photoStatus")
        << QVariant(int(TavCameraControl::PHOTO_CAPTURE_STATUS_UNDEFINED));
    QTest::newRow("last image status 255 is undefined")
        << capture << captureOf(0, 0, 0) << capture << captureOf(255, 0, 0) << QByteArray("photoStatus")
        << QVariant(int(TavCameraControl::PHOTO_CAPTURE_STATUS_UNDEFINED));
    QTest::newRow("interval capture in progress")
        << capture << captureOf(0, 0, 0) << capture << captureOf(3, 0, 0) << QByteArray("photoStatus")
        << QVariant(int(TavCameraControl::PHOTO_CAPTURE_INTERVAL_IN_PROGRESS));
    QTest::newRow("video status past the known ones is undefined")
        << capture << captureOf(0, 0, 0) << capture << captureOf(0, 2, 0) << QByteArray("videoStatus")
        << QVariant(int(TavCameraControl::VIDEO_CAPTURE_STATUS_UNDEFINED));
    QTest::newRow("a running recording's time shows at once")
        << capture << captureOf(0, 1, 0) << capture << captureOf(0, 1, 65000) << QByteArray("recordTimeStr")
        << QVariant(QStringLiteral("00:01:05"));
    QTest::newRow("a stopped recording clears the clock")
        << capture << captureOf(0, 1, 65000) << capture << captureOf(0, 0, 0) << QByteArray("recordTimeStr")
        << QVariant(QStringLiteral("00:00:00"));
    QTest::newRow("battery level")
        << battery << batteryOf(20) << battery << batteryOf(57) << QByteArray("batteryRemainingStr")
        << QVariant(QStringLiteral("57 %"));
    QTest::newRow("negative battery keeps the last level")
        << battery << batteryOf(57) << battery << batteryOf(-1) << QByteArray("batteryRemaining") << QVariant(57);
}

void TavCameraControlTest::statusMessagesSetTheProperties()
{
    QFETCH(int, beforeId);
    QFETCH(QByteArray, before);
    QFETCH(int, messageId);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    TavCameraControl* camera = _currentCamera();
    QVERIFY2(camera, qPrintable(_setUpFailure));
    _deliver(beforeId, before);
    _deliver(messageId, message);
    const QVariant value = camera->property(property.constData());
    QVERIFY(value.isValid());
    if (expected.type() == QVariant::Int) {
        QCOMPARE(value.toInt(), expected.toInt());
    } else {
        QCOMPARE(value, expected);
    }
}

void TavCameraControlTest::initialisationAsksForSettingsStorageAndCaptureStatus()
{
    QVERIFY(_dropCamera());
    QVERIFY(_flush());
    const int first = _simulatedCamera->commands().count();
    TavCameraControl::setTiming(initialisationTiming());
    // The camera reads its intervals as it goes: they stay until the test ends.
    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM, false);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QVERIFY(camera->isBasic());
    QVERIFY(camera->paramComplete());
    QVERIFY(camera->batteryRemainingStr().isEmpty());

    // The capture status is the last it asks for.
    QTRY_COMPARE_WITH_TIMEOUT(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE, waitMs);
    QVERIFY(_flush());
    QCOMPARE(camera->storageStatus(), TavCameraControl::STORAGE_READY);
    QCOMPARE(camera->videoStatus(), TavCameraControl::VIDEO_CAPTURE_STATUS_STOPPED);

    // After the information request: the streams, settings twice in both
    // forms, then storage, then the capture status.
    QList<SentCommand> requests;
    for (const mavlink_command_long_t& command : _commandsSince(first)) {
        const bool information = command.command == MAV_CMD_REQUEST_MESSAGE
                                 && command.param1 == float(MAVLINK_MSG_ID_CAMERA_INFORMATION);
        if (!information) {
            requests.append({int(command.command), command.param1, command.param2});
        }
    }
    const QList<SentCommand> expected{
        {MAV_CMD_REQUEST_MESSAGE, MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION, 0},
        {MAV_CMD_REQUEST_MESSAGE, MAVLINK_MSG_ID_CAMERA_SETTINGS, 0},
        {MAV_CMD_REQUEST_CAMERA_SETTINGS, 1, 0},
        {MAV_CMD_REQUEST_MESSAGE, MAVLINK_MSG_ID_STORAGE_INFORMATION, 0},
        {MAV_CMD_REQUEST_MESSAGE, MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS, 0},
    };
    QCOMPARE(requests, expected);
}

void TavCameraControlTest::preferencesAreSharedAndChecked()
{
    TavCameraControl* camera = _currentCamera();
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QSignalSpy opacitySpy(camera, &TavCameraControl::thermalOpacityChanged);
    camera->setPhotoLapse(2.5);
    camera->setPhotoLapseCount(10);
    camera->setPhotoMode(TavCameraControl::PHOTO_CAPTURE_TIMELAPSE);
    camera->setThermalMode(TavCameraControl::THERMAL_PIP);
    camera->setThermalOpacity(150);
    QCOMPARE(camera->thermalOpacity(), 100.0);
    camera->setThermalOpacity(99.95);
    camera->setPhotoLapse(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(camera->photoLapse(), 2.5);
    QCOMPARE(opacitySpy.count(), 1);

    // The next camera starts from what the last one stored.
    camera = _freshCamera(capturingFlags);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QCOMPARE(camera->photoLapse(), 2.5);
    QCOMPARE(camera->photoLapseCount(), 10);
    QCOMPARE(camera->photoMode(), TavCameraControl::PHOTO_CAPTURE_TIMELAPSE);
    QCOMPARE(camera->thermalMode(), TavCameraControl::THERMAL_PIP);
    QCOMPARE(camera->thermalOpacity(), 100.0);

    // Stored values that are no such value leave the defaults.
    QSettings settings;
    settings.setValue(QLatin1String(TavCameraControl::photoLapseKey), QStringLiteral("soon"));
    settings.setValue(QLatin1String(TavCameraControl::photoLapseCountKey), -3);
    settings.setValue(QLatin1String(TavCameraControl::photoModeKey), 7);
    settings.setValue(QLatin1String(TavCameraControl::thermalModeKey), 4);
    settings.setValue(QLatin1String(TavCameraControl::thermalOpacityKey), QStringLiteral("nan"));
    settings.sync();
    camera = _freshCamera(capturingFlags);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QCOMPARE(camera->photoLapse(), 1.0);
    QCOMPARE(camera->photoLapseCount(), 0);
    QCOMPARE(camera->photoMode(), TavCameraControl::PHOTO_CAPTURE_SINGLE);
    QCOMPARE(camera->thermalMode(), TavCameraControl::THERMAL_BLEND);
    QCOMPARE(camera->thermalOpacity(), 85.0);
}

void TavCameraControlTest::commandsReachTheCameraWithTheirParameters()
{
    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_BASIC_FOCUS);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    const int first = _simulatedCamera->commands().count();
    mavlink_camera_settings_t videoMode{};
    videoMode.mode_id = CAMERA_MODE_VIDEO;
    _deliver(MAVLINK_MSG_ID_CAMERA_SETTINGS, bytesOf(videoMode));
    // This camera takes no photos while in video mode.
    QVERIFY(!camera->takePhoto());

    // An accepted start sets the status at once, before any report.
    QSignalSpy videoSpy(camera, &TavCameraControl::videoStatusChanged);
    QVERIFY(camera->startVideo());
    QVERIFY(videoSpy.wait(waitMs));
    QCOMPARE(camera->videoStatus(), TavCameraControl::VIDEO_CAPTURE_STATUS_RUNNING);
    // Running: a second start is refused, the toggle stops.
    QVERIFY(!camera->startVideo());
    QVERIFY(camera->toggleVideo());
    QTRY_COMPARE_WITH_TIMEOUT(camera->videoStatus(), TavCameraControl::VIDEO_CAPTURE_STATUS_STOPPED, waitMs);

    mavlink_camera_settings_t photoMode{};
    photoMode.mode_id = CAMERA_MODE_IMAGE;
    _deliver(MAVLINK_MSG_ID_CAMERA_SETTINGS, bytesOf(photoMode));
    QVERIFY(camera->takePhoto());
    QCOMPARE(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IN_PROGRESS);
    QVERIFY(!camera->takePhoto());
    QVERIFY(!camera->stopTakePhoto());
    // Each command once the one before is answered: the vehicle refuses a
    // command while another of the same kind waits for its answer.
    camera->startZoom(-1);
    QVERIFY(_flush());
    camera->stopZoom();
    QVERIFY(_flush());
    camera->setZoomLevel(150);
    QVERIFY(_flush());
    camera->stepZoom(-1);
    camera->setFocusLevel(-5);
    camera->formatCard();
    QVERIFY(_flush());

    QList<SentCommand> received;
    for (const mavlink_command_long_t& command : _commandsSince(first)) {
        if (!isStatusRequest(command)) {
            received.append({int(command.command), command.param1, command.param2});
        }
    }
    const QList<SentCommand> expected{
        {MAV_CMD_VIDEO_START_CAPTURE, 0, 0},
        {MAV_CMD_VIDEO_STOP_CAPTURE, 0, 0},
        {MAV_CMD_IMAGE_START_CAPTURE, 0, 0},
        {MAV_CMD_SET_CAMERA_ZOOM, ZOOM_TYPE_CONTINUOUS, -1},
        {MAV_CMD_SET_CAMERA_ZOOM, ZOOM_TYPE_CONTINUOUS, 0},
        {MAV_CMD_SET_CAMERA_ZOOM, ZOOM_TYPE_RANGE, 100},
        {MAV_CMD_SET_CAMERA_ZOOM, ZOOM_TYPE_STEP, -1},
        {MAV_CMD_SET_CAMERA_FOCUS, FOCUS_TYPE_RANGE, 0},
        {MAV_CMD_STORAGE_FORMAT, 1, 1},
    };
    QCOMPARE(received, expected);
    // A single photo asks for one image.
    const QList<mavlink_command_long_t> sent = _commandsSince(first);
    const auto photo = std::find_if(sent.cbegin(), sent.cend(), [](const mavlink_command_long_t& command) {
        return command.command == MAV_CMD_IMAGE_START_CAPTURE;
    });
    QVERIFY(photo != sent.cend());
    QCOMPARE(photo->param3, 1.0f);
}

void TavCameraControlTest::commandResultsDriveRetries_data()
{
    QTest::addColumn<QByteArray>("trigger");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<SentCommand>>("expected");
    QTest::addColumn<QString>("lastLog");

    const SentCommand storageRequest{MAV_CMD_REQUEST_STORAGE_INFORMATION, 0, 1};
    const SentCommand captureRequest{MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS, 1, 0};
    const SentCommand captureMessageRequest{MAV_CMD_REQUEST_MESSAGE, MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS, 0};
    const QString storageGiveUp = QStringLiteral("Giving up requesting storage status");

    // The initialisation sent one storage request: the next goes in the
    // dedicated form, and each retry advances the count by two.
    QTest::newRow("storage temporarily rejected twice, then given up")
        << QByteArray("storage") << int(MAV_CMD_REQUEST_STORAGE_INFORMATION) << int(MAV_RESULT_TEMPORARILY_REJECTED)
        << QList<SentCommand>{storageRequest, storageRequest} << storageGiveUp;
    QTest::newRow("storage failed twice, then given up")
        << QByteArray("storage") << int(MAV_CMD_REQUEST_STORAGE_INFORMATION) << int(MAV_RESULT_FAILED)
        << QList<SentCommand>{storageRequest, storageRequest} << storageGiveUp;
    QTest::newRow("storage unanswered twice, then given up")
        << QByteArray("storage") << int(MAV_CMD_REQUEST_STORAGE_INFORMATION) << unanswered
        << QList<SentCommand>{storageRequest, storageRequest} << storageGiveUp;
    QTest::newRow("storage denied is not repeated")
        << QByteArray("storage") << int(MAV_CMD_REQUEST_STORAGE_INFORMATION) << int(MAV_RESULT_DENIED)
        << QList<SentCommand>{storageRequest} << QStringLiteral("Bad response for");
    // A refused capture-status request is asked again in the other form.
    QTest::newRow("capture status rejected, asked again")
        << QByteArray("captureStatus") << int(MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS)
        << int(MAV_RESULT_TEMPORARILY_REJECTED) << QList<SentCommand>{captureRequest, captureMessageRequest}
        << QStringLiteral("Command temporarily rejected for");
    QTest::newRow("capture status unanswered, asked again")
        << QByteArray("captureStatus") << int(MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS) << unanswered
        << QList<SentCommand>{captureRequest, captureMessageRequest} << QStringLiteral("No response for");
    QTest::newRow("capture status accepted")
        << QByteArray("captureStatus") << int(MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS) << int(MAV_RESULT_ACCEPTED)
        << QList<SentCommand>{captureRequest} << QString();
    // The capture status, not the command, is asked for again.
    QTest::newRow("photo failed: its capture status is asked for")
        << QByteArray("photo") << int(MAV_CMD_IMAGE_START_CAPTURE) << int(MAV_RESULT_FAILED)
        << QList<SentCommand>{{MAV_CMD_IMAGE_START_CAPTURE, 0, 0}, captureRequest}
        << QStringLiteral("Command failed for");
    QTest::newRow("photo accepted: its capture status is asked for")
        << QByteArray("photo") << int(MAV_CMD_IMAGE_START_CAPTURE) << int(MAV_RESULT_ACCEPTED)
        << QList<SentCommand>{{MAV_CMD_IMAGE_START_CAPTURE, 0, 0}, captureRequest} << QString();
    QTest::newRow("video start denied: nothing follows")
        << QByteArray("video") << int(MAV_CMD_VIDEO_START_CAPTURE) << int(MAV_RESULT_DENIED)
        << QList<SentCommand>{{MAV_CMD_VIDEO_START_CAPTURE, 0, 0}} << QStringLiteral("Bad response for");
}

void TavCameraControlTest::commandResultsDriveRetries()
{
    QFETCH(QByteArray, trigger);
    QFETCH(int, command);
    QFETCH(int, result);
    QFETCH(QList<SentCommand>, expected);
    QFETCH(QString, lastLog);

    TavCameraControl* camera = _freshCamera(capturingFlags);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QLoggingCategory::setFilterRules(QStringLiteral("CameraControlLog.debug=true"));
    const LogRecorder log;
    _setResult(uint16_t(command), result);
    const int first = _simulatedCamera->commands().count();
    if (trigger == "storage") {
        QVERIFY(QMetaObject::invokeMethod(camera, "_requestStorageInfo"));
    } else if (trigger == "captureStatus") {
        QVERIFY(QMetaObject::invokeMethod(camera, "_requestCaptureStatus"));
    } else if (trigger == "photo") {
        QVERIFY(camera->takePhoto());
    } else {
        mavlink_camera_settings_t videoMode{};
        videoMode.mode_id = CAMERA_MODE_VIDEO;
        _deliver(MAVLINK_MSG_ID_CAMERA_SETTINGS, bytesOf(videoMode));
        QVERIFY(camera->startVideo());
    }

    QTRY_VERIFY_WITH_TIMEOUT(_commandsSince(first).count() >= expected.count(), waitMs);
    if (!lastLog.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!log.linesWith(lastLog).isEmpty(), waitMs);
    }
    QVERIFY(_flush());
    QCOMPARE(sentCommands(_commandsSince(first)).mid(0, expected.count()), expected);
    if (!lastLog.isEmpty()) {
        // Given up or refused for good: nothing more of it.
        QCOMPARE(sentCommands(_commandsSince(first)), expected);
    }
}

// Under load the first request, in the message form, may go unanswered: the
// status is asked for again, or the camera could never take a photo.
void TavCameraControlTest::firstCaptureStatusIsAskedForUntilItComes_data()
{
    QTest::addColumn<bool>("reAskedWhileOpen");
    QTest::addColumn<bool>("listingAnsweredLate");

    QTest::newRow("status comes after the second request") << false << false;
    // As on a busy machine: the camera asks in the message form again
    // before the vehicle gave up the first, and that one is refused as its twin.
    QTest::newRow("message form asked again while the first is open") << true << false;
    // As on a busy machine: the listing's first request fails, and further
    // heartbeats ask again in both forms while the answers are on their way.
    QTest::newRow("listing asked in both forms before its answer came") << false << true;
}

void TavCameraControlTest::firstCaptureStatusIsAskedForUntilItComes()
{
    QFETCH(bool, reAskedWhileOpen);
    QFETCH(bool, listingAnsweredLate);

    if (listingAnsweredLate) {
        _setResult(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_DENIED);
        _simulatedCamera->component().endpoint().setSendDelay(lateAnswerDelayMs);
    }
    TavCameraControl* camera = _freshCamera(capturingFlags, false);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    _simulatedCamera->component().endpoint().setSendDelay(0);
    QCOMPARE(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_STATUS_UNDEFINED);
    _setResult(MAV_CMD_REQUEST_MESSAGE, unanswered);
    const int first = _simulatedCamera->commands().count();

    QVERIFY(QMetaObject::invokeMethod(camera, "_requestCaptureStatus"));
    if (reAskedWhileOpen) {
        // The camera's own re-asks, in both forms, before any answer came.
        QVERIFY(QMetaObject::invokeMethod(camera, "_requestCaptureStatus"));
        QVERIFY(_connection.vehicle()->isMavCommandPending(controlledCameraId, MAV_CMD_REQUEST_MESSAGE));
        QVERIFY(QMetaObject::invokeMethod(camera, "_requestCaptureStatus"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE, waitMs);
    // The vehicle gives up on the unanswered request before the next case
    // may ask the camera anything in that form again; a refused twin's
    // result is no sign of that.
    QVERIFY(PendingCommands::waitUntilSettled(_connection.vehicle(), controlledCameraId, MAV_CMD_REQUEST_MESSAGE));
    QVERIFY(_flush());
    const QList<SentCommand> expected{
        {MAV_CMD_REQUEST_MESSAGE, MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS, 0},
        {MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS, 1, 0},
    };
    // The vehicle's own retries of the unanswered request follow.
    QCOMPARE(sentCommands(_commandsSince(first)).mid(0, expected.count()), expected);
}

// As on a busy machine: a heartbeat still on its way when a case dropped its
// camera arrives after the drop, and the manager's request it brings is
// refused. Nothing asks the camera anything more while the class's clock
// stands still; the next listing still lists it.
void TavCameraControlTest::cameraLeftHalfListedIsListedAgain()
{
    QVERIFY(_dropCamera());
    _setResult(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_DENIED);
    const int first = _simulatedCamera->commands().count();
    SimulatedComponent& component = _simulatedCamera->component();
    component.setHeartbeatEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(!_commandsSince(first).isEmpty(), waitMs);
    component.setHeartbeatEnabled(false);
    QVERIFY(_flush());
    QVERIFY(PendingCommands::waitUntilSettled(_connection.vehicle(), controlledCameraId, MAV_CMD_REQUEST_MESSAGE));
    QCOMPARE(_manager()->cameras()->count(), 0);
    component.setCommandResult(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_ACCEPTED);

    // The listing itself, not the drop that comes first in a fresh camera.
    _simulatedCamera->setInformation(informationOf("Fresh Cam", capturingFlags));
    QVERIFY(_listCamera());
    QCOMPARE(_manager()->currentCameraInstance()->modelName(), QStringLiteral("Fresh Cam"));
}

// As after a case whose camera refused every request of the listing: the
// manager gave the component up and asks it nothing more, however many
// heartbeats come. The next case still gets its camera.
void TavCameraControlTest::cameraGivenUpIsListedAgain()
{
    QVERIFY(_dropCamera());
    _setResult(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_DENIED);
    _setResult(MAV_CMD_REQUEST_CAMERA_INFORMATION, MAV_RESULT_DENIED);
    QLoggingCategory::setFilterRules(QStringLiteral("CameraManagerLog.debug=true"));
    const LogRecorder log;
    QVERIFY(_askForInformationUntil(
        [&log] { return !log.linesWith(QStringLiteral("Giving up requesting camera info")).isEmpty(); }));
    QVERIFY(_flush());
    QVERIFY(_settleRequests());
    QCOMPARE(_manager()->cameras()->count(), 0);
    for (MAV_CMD command : {MAV_CMD_REQUEST_MESSAGE, MAV_CMD_REQUEST_CAMERA_INFORMATION}) {
        _simulatedCamera->component().setCommandResult(command, MAV_RESULT_ACCEPTED);
    }

    TavCameraControl* camera = _freshCamera(capturingFlags);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QCOMPARE(camera->modelName(), QStringLiteral("Fresh Cam"));
}

// As on a busy machine: the vehicle gives up requests whose answers are on
// their way. The class's flush still returns only once they were heard.
void TavCameraControlTest::flushOutlastsAnswersTheVehicleGaveUp()
{
    TavCameraControl* camera = _freshCamera(capturingFlags);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    const mavlink_storage_information_t before = _simulatedCamera->storage();
    mavlink_storage_information_t storage = before;
    storage.total_capacity = 4321;
    _simulatedCamera->setStorage(storage);
    _simulatedCamera->component().endpoint().setSendDelay(answerAfterGiveUpDelayMs);

    QVERIFY(QMetaObject::invokeMethod(camera, "_requestStorageInfo"));
    QVERIFY(_flush());
    QCOMPARE(camera->storageTotal(), 4321u);
    _simulatedCamera->setStorage(before);
}

// As ArduPilot does: the capture status comes only when asked, and the older
// capture-status command may be answered as unsupported.
void TavCameraControlTest::photoStatusReturnsToIdle_data()
{
    QTest::addColumn<bool>("olderRequestUnsupported");
    QTest::addColumn<int>("seriesCount");
    QTest::addColumn<int>("photos");

    QTest::newRow("three single photos, older request unsupported") << true << 0 << 3;
    QTest::newRow("series of four, older request unsupported") << true << 4 << 1;
    QTest::newRow("series of four, both requests answered") << false << 4 << 1;
}

void TavCameraControlTest::photoStatusReturnsToIdle()
{
    QFETCH(bool, olderRequestUnsupported);
    QFETCH(int, seriesCount);
    QFETCH(int, photos);

    TavCameraControl* camera = _freshCamera(capturingFlags);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    _simulatedCamera->setCaptureStatusPushed(false);
    if (olderRequestUnsupported) {
        _setResult(MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS, MAV_RESULT_UNSUPPORTED);
    }
    if (seriesCount > 0) {
        camera->setPhotoMode(TavCameraControl::PHOTO_CAPTURE_TIMELAPSE);
        camera->setPhotoLapse(0.1);
        camera->setPhotoLapseCount(seriesCount);
    }
    const uint32_t before = _simulatedCamera->picturesTaken();
    const int first = _simulatedCamera->commands().count();
    for (int photo = 0; photo < photos; ++photo) {
        QVERIFY(camera->takePhoto());
        QTRY_COMPARE_WITH_TIMEOUT(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE, waitMs);
    }
    // On a busy machine a late answer to an earlier status request shows idle
    // before the camera even has the last photo's command: the camera's own
    // count and series decide, and the status once the camera is done.
    QVERIFY(_flush());
    QTRY_COMPARE_WITH_TIMEOUT(_simulatedCamera->picturesTaken() - before, uint32_t(photos * qMax(seriesCount, 1)),
                              waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_simulatedCamera->seriesRunning(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE, waitMs);

    // Idle is idle: a single photo is taken without a stop first.
    camera->setPhotoMode(TavCameraControl::PHOTO_CAPTURE_SINGLE);
    QVERIFY(camera->takePhoto());
    QTRY_COMPARE_WITH_TIMEOUT(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE, waitMs);
    if (olderRequestUnsupported) {
        // Refused once, never asked in that form again.
        QVERIFY(_flush());
        const QList<mavlink_command_long_t> sent = _commandsSince(first);
        QCOMPARE(std::count_if(sent.cbegin(), sent.cend(),
                               [](const mavlink_command_long_t& command) {
                                   return command.command == MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS;
                               }),
                 1);
    }
}

void TavCameraControlTest::stopEndsASeriesNoStatusShowedRunning()
{
    TavCameraControl* camera = _freshCamera(capturingFlags);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    _simulatedCamera->setCaptureStatusPushed(false);
    _setResult(MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS, MAV_RESULT_UNSUPPORTED);
    // Until stopped; a status request is answered only after its refusal.
    camera->setPhotoMode(TavCameraControl::PHOTO_CAPTURE_TIMELAPSE);
    camera->setPhotoLapse(0.05);
    camera->setPhotoLapseCount(0);
    const int first = _simulatedCamera->commands().count();
    QVERIFY(camera->takePhoto());
    QTRY_VERIFY_WITH_TIMEOUT(_simulatedCamera->seriesRunning(), waitMs);

    QVERIFY(camera->stopTakePhoto());
    QCOMPARE(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE);
    QVERIFY(_flush());
    QVERIFY(!_simulatedCamera->seriesRunning());
    QList<SentCommand> captures;
    for (const mavlink_command_long_t& command : _commandsSince(first)) {
        if (!isStatusRequest(command)) {
            captures.append({int(command.command), command.param1, command.param2});
        }
    }
    QCOMPARE(captures, (QList<SentCommand>{{MAV_CMD_IMAGE_START_CAPTURE, 0, 0.05f}, {MAV_CMD_IMAGE_STOP_CAPTURE, 0, 0}}));
    // Stopped: nothing left to stop, once a report sent before the stop passed.
    QTRY_COMPARE_WITH_TIMEOUT(camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IDLE, waitMs);
    QVERIFY(!camera->stopTakePhoto());
}

// Another sender resets the camera while this camera's reset waits: the
// queue refuses that one as a twin, which answers nothing of this reset.
void TavCameraControlTest::anotherSendersTwinLeavesTheResetWaiting()
{
    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_MODES
                                            | CAMERA_CAP_FLAGS_CAN_CAPTURE_VIDEO_IN_IMAGE_MODE);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    _setResult(MAV_CMD_RESET_CAMERA_SETTINGS, unanswered);
    Vehicle* vehicle = _connection.vehicle();
    camera->resetSettings();

    vehicle->sendMavCommand(controlledCameraId, MAV_CMD_RESET_CAMERA_SETTINGS, false, 1.0f);
    QVERIFY(vehicle->isMavCommandPending(controlledCameraId, MAV_CMD_RESET_CAMERA_SETTINGS));
    QVERIFY(!camera->startVideo());

    // The reset given up unanswered ends it.
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, controlledCameraId, MAV_CMD_RESET_CAMERA_SETTINGS));
    QVERIFY(camera->startVideo());
}

void TavCameraControlTest::everyFinalAnswerEndsAReset_data()
{
    QTest::addColumn<int>("result");

    QTest::newRow("accepted") << int(MAV_RESULT_ACCEPTED);
    QTest::newRow("temporarily rejected") << int(MAV_RESULT_TEMPORARILY_REJECTED);
    QTest::newRow("denied") << int(MAV_RESULT_DENIED);
    QTest::newRow("unsupported") << int(MAV_RESULT_UNSUPPORTED);
    QTest::newRow("failed") << int(MAV_RESULT_FAILED);
    QTest::newRow("cancelled") << int(MAV_RESULT_CANCELLED);
    QTest::newRow("unanswered") << unanswered;
}

void TavCameraControlTest::everyFinalAnswerEndsAReset()
{
    QFETCH(int, result);

    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_MODES
                                            | CAMERA_CAP_FLAGS_CAN_CAPTURE_VIDEO_IN_IMAGE_MODE);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    _setResult(MAV_CMD_RESET_CAMERA_SETTINGS, result);
    const int first = _simulatedCamera->commands().count();
    camera->resetSettings();

    // Until the answer: capture, mode, format and a second reset are
    // refused; zoom is not.
    QVERIFY(!camera->takePhoto());
    QVERIFY(!camera->startVideo());
    camera->setCameraMode(TavCameraControl::CAM_MODE_VIDEO);
    QCOMPARE(camera->cameraMode(), TavCameraControl::CAM_MODE_PHOTO);
    camera->formatCard(2);
    camera->resetSettings();
    camera->stepZoom(1);
    QVERIFY(PendingCommands::waitUntilSettled(_connection.vehicle(), controlledCameraId, MAV_CMD_RESET_CAMERA_SETTINGS));
    QVERIFY(_flush());
    QList<SentCommand> sent;
    for (const mavlink_command_long_t& command : _commandsSince(first)) {
        if (!isStatusRequest(command)) {
            sent.append({int(command.command), command.param1, command.param2});
        }
    }
    QCOMPARE(sent, (QList<SentCommand>{{MAV_CMD_RESET_CAMERA_SETTINGS, 1, 0}, {MAV_CMD_SET_CAMERA_ZOOM, ZOOM_TYPE_STEP, 1}}));

    // Whatever the answer, the reset is over.
    QVERIFY(camera->startVideo());
    camera->setCameraMode(TavCameraControl::CAM_MODE_VIDEO);
    QCOMPARE(camera->cameraMode(), TavCameraControl::CAM_MODE_VIDEO);
}

void TavCameraControlTest::streamsAreDiscovered_data()
{
    QTest::addColumn<QList<mavlink_video_stream_information_t>>("streams");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("thermal");
    QTest::addColumn<QList<int>>("requestedIds");

    QTest::newRow("one visible, one thermal")
        << QList<mavlink_video_stream_information_t>{streamOf(1, 2, "Day", false), streamOf(2, 2, "IR", true)}
        << QStringList{QStringLiteral("Day")} << QStringLiteral("Day") << QStringLiteral("IR") << QList<int>{0};
    // Two announced, one described: the other is asked for by id until
    // five expiries per announced stream have passed.
    QTest::newRow("count 2 with one answer")
        << QList<mavlink_video_stream_information_t>{streamOf(1, 2, "Day", false)} << QStringList{QStringLiteral("Day")}
        << QStringLiteral("Day") << QString() << QList<int>{0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    // Nothing described: stream 1 on each expiry, given up on the sixth.
    QTest::newRow("never answered") << QList<mavlink_video_stream_information_t>{} << QStringList() << QString()
                                    << QString() << QList<int>{0, 1, 1, 1, 1, 1};
}

void TavCameraControlTest::streamsAreDiscovered()
{
    QFETCH(QList<mavlink_video_stream_information_t>, streams);
    QFETCH(QStringList, labels);
    QFETCH(QString, current);
    QFETCH(QString, thermal);
    QFETCH(QList<int>, requestedIds);

    _simulatedCamera->setStreams(streams);
    QLoggingCategory::setFilterRules(QStringLiteral("CameraControlLog.debug=true"));
    const LogRecorder log;
    QVERIFY(_dropCamera());
    const int first = _simulatedCamera->commands().count();
    QSignalSpy streamSpy(_manager(), &TavCameraManager::streamChanged);
    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QVERIFY(QMetaObject::invokeMethod(camera, "_checkForVideoStreams"));
    const bool complete = streams.count() == streams.value(0).count && !streams.isEmpty();
    if (complete) {
        QTRY_VERIFY_WITH_TIMEOUT(!log.linesWith(QStringLiteral("All stream handlers done")).isEmpty(), waitMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!log.linesWith(QStringLiteral("Giving up requesting video stream info")).isEmpty(),
                                 waitMs);
    }
    QVERIFY(_flush());
    _simulatedCamera->setStreams({});

    QCOMPARE(camera->streamLabels(), labels);
    QCOMPARE(camera->autoStream(), !streams.isEmpty());
    QCOMPARE(camera->currentStreamInstance() ? camera->currentStreamInstance()->name() : QString(), current);
    QCOMPARE(camera->thermalStreamInstance() ? camera->thermalStreamInstance()->name() : QString(), thermal);
    QCOMPARE(_manager()->currentStreamInstance(), camera->currentStreamInstance());
    // The video manager hears of the streams once they are known or given up.
    QCOMPARE(streamSpy.isEmpty(), streams.isEmpty());
    // The first asks for all streams; the forms alternate while no stream
    // status comes in between (which starts them over).
    QList<int> sentIds;
    QList<int> forms;
    for (const mavlink_command_long_t& command : _commandsSince(first)) {
        if (command.command == MAV_CMD_REQUEST_VIDEO_STREAM_INFORMATION) {
            sentIds.append(int(command.param1));
            forms.append(command.command);
        } else if (command.command == MAV_CMD_REQUEST_MESSAGE
                   && command.param1 == float(MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION)) {
            sentIds.append(int(command.param2));
            forms.append(command.command);
        }
    }
    QCOMPARE(sentIds, requestedIds);
    QCOMPARE(forms.first(), int(MAV_CMD_REQUEST_MESSAGE));
    if (streams.isEmpty()) {
        for (int index = 1; index < forms.count(); ++index) {
            QVERIFY(forms.at(index) != forms.at(index - 1));
        }
    }
    // One label only: the thermal stream is never chosen.
    camera->setCurrentStream(1);
    QCOMPARE(camera->currentStream(), 0);
}

void TavCameraControlTest::streamChoiceStopsAndStartsStreaming()
{
    _simulatedCamera->setStreams({streamOf(1, 3, "Wide", false), streamOf(2, 3, "Zoom", false),
                                  streamOf(3, 3, "Zoom", false)});
    QLoggingCategory::setFilterRules(QStringLiteral("CameraControlLog.debug=true"));
    const LogRecorder log;
    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QVERIFY(QMetaObject::invokeMethod(camera, "_checkForVideoStreams"));
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesWith(QStringLiteral("All stream handlers done")).isEmpty(), waitMs);
    QCOMPARE(camera->streamLabels(), (QStringList{QStringLiteral("Wide"), QStringLiteral("Zoom"), QStringLiteral("Zoom")}));

    QSignalSpy currentSpy(camera, &TavCameraControl::currentStreamChanged);
    QSignalSpy managerSpy(_manager(), &TavCameraManager::streamChanged);
    QSignalSpy infoSpy(camera->streams()->value<TavVideoStreamInfo>(1), &TavVideoStreamInfo::infoChanged);
    const int first = _simulatedCamera->commands().count();
    camera->setCurrentStream(2);
    QCOMPARE(currentSpy.count(), 1);
    QCOMPARE(managerSpy.count(), 1);
    // Two streams of one name: the first of them is the one chosen.
    QCOMPARE(camera->currentStreamInstance()->streamID(), 2);
    QVERIFY(_flush());
    const QList<SentCommand> expected{
        {MAV_CMD_VIDEO_STOP_STREAMING, 1, 0},
        {MAV_CMD_VIDEO_START_STREAMING, 2, 0},
        {MAV_CMD_REQUEST_MESSAGE, MAVLINK_MSG_ID_VIDEO_STREAM_STATUS, 2},
    };
    QCOMPARE(sentCommands(_commandsSince(first)).mid(0, expected.count()), expected);
    // The status the camera sends back is the stream's own: nothing changed.
    QCOMPARE(infoSpy.count(), 0);
    _simulatedCamera->setStreams({});
}

void TavCameraControlTest::taisyncVideoSkipsStreamDiscovery()
{
    _simulatedCamera->setStreams({streamOf(1, 1, "Wide", false)});
    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    VideoManager* videoManager = _connection.vehicle()->toolbox()->videoManager();
    QVERIFY(!videoManager->isTaisync());
    videoManager->setIsTaisync(true);
    const int first = _simulatedCamera->commands().count();
    QVERIFY(QMetaObject::invokeMethod(camera, "_checkForVideoStreams"));
    QVERIFY(_flush());
    videoManager->setIsTaisync(false);
    _simulatedCamera->setStreams({});

    QVERIFY(_commandsSince(first).isEmpty());
    QVERIFY(!camera->autoStream());
}

void TavCameraControlTest::trackingImageStatusGivesTheRectangle_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<float>("radius");
    QTest::addColumn<QRectF>("rectangle");
    QTest::addColumn<QRectF>("expected");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("point without a radius") << true << 1 << QPointF(0.5, 0.5) << 0.0f << QRectF()
                                            << QRectF(0.45, 0.45, 0.1, nan);
    QTest::newRow("point near the left edge") << true << 1 << QPointF(0.02, 0.9) << 0.1f << QRectF()
                                              << QRectF(0.0, 0.8, 0.12, nan);
    QTest::newRow("point with a NaN radius") << true << 1 << QPointF(0.5, 0.5) << nan << QRectF()
                                             << QRectF(0.45, 0.45, 0.1, nan);
    QTest::newRow("rectangle past the bottom right") << true << 2 << QPointF() << 0.0f
                                                     << QRectF(QPointF(0.6, 0.7), QPointF(1.3, 1.2))
                                                     << QRectF(QPointF(0.6, 0.7), QPointF(1.0, 1.0));
    QTest::newRow("tracking disabled") << false << 1 << QPointF(0.5, 0.5) << 0.0f << QRectF() << QRectF();
}

void TavCameraControlTest::trackingImageStatusGivesTheRectangle()
{
    QFETCH(bool, enabled);
    QFETCH(int, mode);
    QFETCH(QPointF, point);
    QFETCH(float, radius);
    QFETCH(QRectF, rectangle);
    QFETCH(QRectF, expected);

    TavCameraControl* camera = _currentCamera();
    QVERIFY2(camera, qPrintable(_setUpFailure));
    camera->setTrackingEnabled(enabled);
    mavlink_camera_tracking_image_status_t tracking{};
    tracking.tracking_status = 1;
    tracking.tracking_mode = uint8_t(mode);
    tracking.point_x = float(point.x());
    tracking.point_y = float(point.y());
    tracking.radius = radius;
    tracking.rec_top_x = float(rectangle.left());
    tracking.rec_top_y = float(rectangle.top());
    tracking.rec_bottom_x = float(rectangle.right());
    tracking.rec_bottom_y = float(rectangle.bottom());
    QSignalSpy statusSpy(camera, &TavCameraControl::trackingImageStatusChanged);
    _simulatedCamera->sendTrackingImageStatus(tracking);
    QVERIFY(statusSpy.wait(waitMs));

    QVERIFY(camera->trackingImageStatus());
    const QRectF rect = camera->trackingImageRect();
    QVERIFY(qAbs(rect.left() - expected.left()) < 1e-6);
    QVERIFY(qAbs(rect.top() - expected.top()) < 1e-6);
    QVERIFY(qAbs(rect.width() - expected.width()) < 1e-6);
    if (std::isnan(expected.height())) {
        QVERIFY(std::isnan(rect.height()));
    } else {
        QVERIFY(qAbs(rect.height() - expected.height()) < 1e-6);
    }
    camera->setTrackingEnabled(false);
}

void TavCameraControlTest::stoppedTrackingForgetsTheTarget()
{
    TavCameraControl* camera = _freshCamera(capturingFlags | CAMERA_CAP_FLAGS_HAS_TRACKING_POINT);
    QVERIFY2(camera, qPrintable(_setUpFailure));
    QVERIFY(camera->hasTracking());
    QCOMPARE(int(camera->trackingStatus()),
             int(TavCameraControl::TRACKING_SUPPORTED | TavCameraControl::TRACKING_POINT));
    const int first = _simulatedCamera->commands().count();
    // The zero rectangle is the one already held: nothing goes.
    camera->startTracking(QRectF());
    camera->startTracking(QPointF(0.25, 0.75), 0.1);
    camera->startTracking(QPointF(0.25, 0.75), 0.1);
    QVERIFY(_flush());
    QSignalSpy statusSpy(camera, &TavCameraControl::trackingImageStatusChanged);
    camera->stopTracking();
    QCOMPARE(statusSpy.count(), 1);
    QCOMPARE(camera->trackingImageRect(), QRectF());
    QVERIFY(_flush());
    camera->startTracking(QPointF(0.25, 0.75), 0.1);
    QVERIFY(_flush());

    const QList<SentCommand> expected{
        {MAV_CMD_CAMERA_TRACK_POINT, 0.25f, 0.75f},
        {MAV_CMD_CAMERA_STOP_TRACKING, 0, 0},
        {MAV_CMD_SET_MESSAGE_INTERVAL, MAVLINK_MSG_ID_CAMERA_TRACKING_IMAGE_STATUS, -1},
        {MAV_CMD_CAMERA_TRACK_POINT, 0.25f, 0.75f},
    };
    QList<SentCommand> sent;
    for (const mavlink_command_long_t& command : _commandsSince(first)) {
        if (!isStatusRequest(command)) {
            sent.append({int(command.command), command.param1, command.param2});
        }
    }
    QCOMPARE(sent, expected);
}

#include "TavCameraControlTest.moc"

TAV_REGISTER_APP_TEST(TavCameraControlTest)
