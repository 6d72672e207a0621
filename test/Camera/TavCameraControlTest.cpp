#include "TavCameraControl.h"

#include "ConnectedSimulatedVehicle.h"
#include "SimulatedCamera.h"
#include "SimulatedComponent.h"
#include "TavCameraManager.h"
#include "TavTestApplication.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace VehicleTestHelpers;

namespace {

constexpr int discoveryWaitMs = 30000;
constexpr uint8_t cameraId = MAV_COMP_ID_CAMERA;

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

} // namespace

// The camera's status as its messages set it, one camera shared by all rows:
// each row first brings the camera to the state it starts from.
class TavCameraControlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void statusMessagesSetTheProperties_data();
    void statusMessagesSetTheProperties();
    void commandsReachTheCameraWithTheirParameters();

private:
    void _deliver(int msgid, const QByteArray& payload);

    ConnectedSimulatedVehicle _connection;
    SimulatedCamera* _simulatedCamera = nullptr;
    TavCameraControl* _camera = nullptr;
    uint8_t _sequence = 0;
};

void TavCameraControlTest::initTestCase()
{
    _connection.setSimulatedSetUp([this](SimulatedVehicle& simulated) {
        _simulatedCamera = simulated.addCamera(cameraId);
        mavlink_camera_information_t information{};
        std::strncpy(reinterpret_cast<char*>(information.model_name), "Status Cam", sizeof(information.model_name));
        information.flags = CAMERA_CAP_FLAGS_CAPTURE_VIDEO | CAMERA_CAP_FLAGS_CAPTURE_IMAGE
                            | CAMERA_CAP_FLAGS_HAS_BASIC_ZOOM;
        _simulatedCamera->setInformation(information);
    });
    QVERIFY(_connection.connect());
    TavCameraManager* manager = _connection.vehicle()->cameraManager();
    QTRY_COMPARE_WITH_TIMEOUT(manager->cameras()->count(), 1, discoveryWaitMs);
    _camera = manager->currentCameraInstance();
    QCOMPARE(_camera->modelName(), QStringLiteral("Status Cam"));
}

void TavCameraControlTest::cleanupTestCase()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

void TavCameraControlTest::_deliver(int msgid, const QByteArray& payload)
{
    // Through the parser, as MAVLink 2 sends it: trailing zero bytes cut off.
    deliver(_connection.link(), packetOf(uint32_t(msgid), payload.constData(), ConnectedSimulatedVehicle::systemId,
                                         cameraId, _sequence++));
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
    QTest::newRow("storage status past the known ones is ignored")
        << storage << storageOf(STORAGE_STATUS_READY, 8000, 6000) << storage << storageOf(200, 8000, 0)
        << QByteArray("storageStatus") << QVariant(int(TavCameraControl::STORAGE_READY));
    QTest::newRow("free storage in megabytes")
        << storage << storageOf(STORAGE_STATUS_EMPTY, 0, 0) << storage << storageOf(STORAGE_STATUS_READY, 8000, 512)
        << QByteArray("storageFreeStr") << QVariant(QStringLiteral("512 MB"));
    QTest::newRow("free storage in gigabytes")
        << storage << storageOf(STORAGE_STATUS_EMPTY, 0, 0) << storage << storageOf(STORAGE_STATUS_READY, 8000, 1536)
        << QByteArray("storageFreeStr") << QVariant(QStringLiteral("1.50 GB"));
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

    _deliver(beforeId, before);
    _deliver(messageId, message);
    const QVariant value = _camera->property(property.constData());
    QVERIFY(value.isValid());
    if (expected.type() == QVariant::Int) {
        QCOMPARE(value.toInt(), expected.toInt());
    } else {
        QCOMPARE(value, expected);
    }
}

void TavCameraControlTest::commandsReachTheCameraWithTheirParameters()
{
    const int first = _simulatedCamera->commands().count();
    _deliver(MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS, captureOf(0, 0, 0));
    mavlink_camera_settings_t videoMode{};
    videoMode.mode_id = CAMERA_MODE_VIDEO;
    _deliver(MAVLINK_MSG_ID_CAMERA_SETTINGS, bytesOf(videoMode));
    // This camera takes no photos while in video mode.
    QVERIFY(!_camera->takePhoto());

    // An accepted start puts the camera's own status to running, which it reports.
    QSignalSpy videoSpy(_camera, &TavCameraControl::videoStatusChanged);
    QVERIFY(_camera->startVideo());
    QVERIFY(videoSpy.wait(discoveryWaitMs));
    QCOMPARE(_camera->videoStatus(), TavCameraControl::VIDEO_CAPTURE_STATUS_RUNNING);
    // Running: a second start is refused, the toggle stops.
    QVERIFY(!_camera->startVideo());
    QVERIFY(_camera->toggleVideo());
    QTRY_COMPARE_WITH_TIMEOUT(_camera->videoStatus(), TavCameraControl::VIDEO_CAPTURE_STATUS_STOPPED, discoveryWaitMs);

    mavlink_camera_settings_t photoMode{};
    photoMode.mode_id = CAMERA_MODE_IMAGE;
    _deliver(MAVLINK_MSG_ID_CAMERA_SETTINGS, bytesOf(photoMode));
    QVERIFY(_camera->takePhoto());
    QCOMPARE(_camera->photoStatus(), TavCameraControl::PHOTO_CAPTURE_IN_PROGRESS);
    QVERIFY(!_camera->takePhoto());
    // The stop goes once the start is answered: the vehicle refuses a
    // command while another of the same kind waits for its answer.
    QSignalSpy resultSpy(_connection.vehicle(), &Vehicle::mavCommandResult);
    _camera->startZoom(-1);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(resultSpy.cbegin(), resultSpy.cend(),
                                         [](const QList<QVariant>& result) {
                                             return result.at(2).toInt() == MAV_CMD_SET_CAMERA_ZOOM;
                                         }),
                             discoveryWaitMs);
    _camera->stopZoom();
    QTRY_COMPARE_WITH_TIMEOUT(_simulatedCamera->commands().count(), first + 5, discoveryWaitMs);

    struct Expected {
        int command;
        float param1;
        float param2;
        float param3;
    };
    const QList<Expected> expected{
        {MAV_CMD_VIDEO_START_CAPTURE, 0, 0, 0},
        {MAV_CMD_VIDEO_STOP_CAPTURE, 0, 0, 0},
        {MAV_CMD_IMAGE_START_CAPTURE, 0, 0, 1},
        {MAV_CMD_SET_CAMERA_ZOOM, ZOOM_TYPE_CONTINUOUS, -1, 0},
        {MAV_CMD_SET_CAMERA_ZOOM, ZOOM_TYPE_CONTINUOUS, 0, 0},
    };
    const QList<mavlink_command_long_t> received = _simulatedCamera->commands().mid(first);
    QCOMPARE(received.count(), expected.count());
    for (int index = 0; index < expected.count(); ++index) {
        QCOMPARE(int(received.at(index).command), expected.at(index).command);
        QCOMPARE(float(received.at(index).param1), expected.at(index).param1);
        QCOMPARE(float(received.at(index).param2), expected.at(index).param2);
        QCOMPARE(float(received.at(index).param3), expected.at(index).param3);
    }
}

#include "TavCameraControlTest.moc"

TAV_REGISTER_APP_TEST(TavCameraControlTest)
