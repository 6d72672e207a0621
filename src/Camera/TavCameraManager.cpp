/*
 * Keeps the list of one vehicle's cameras and routes messages and joystick actions to them. A
 * component's first heartbeat opens an entry in _cameraInfoRequest and asks for its details; the
 * answer makes the firmware plugin create a camera control, which joins _cameras and _cameraLabels
 * at the same row. From then on, messages are decoded and handed to the camera with the sender's
 * component id. A repeating timer removes cameras whose heartbeats have stopped, and joystick
 * signals act on the current camera. Heartbeat ages and step spacing are measured on the one clock
 * set by setClock().
 */
#include "TavCameraManager.h"

#include "FirmwarePlugin.h"
#include "Joystick.h"
#include "JoystickManager.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavCameraControl.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QQmlEngine>

TAV_LOGGING_CATEGORY(CameraManagerLog, "CameraManagerLog")

namespace {

// The component ids MAVLink reserves for cameras.
constexpr int firstCameraComponent = MAV_COMP_ID_CAMERA;
constexpr int lastCameraComponent = MAV_COMP_ID_CAMERA6;

// Hands a camera message to the camera of its component, when there is one.
// The decoder zero-fills a payload that MAVLink 2 sent truncated.
template<typename Record>
void forwardTo(TavCameraControl* camera, const mavlink_message_t& message,
               void (*decode)(const mavlink_message_t*, Record*), void (TavCameraControl::*handle)(const Record&))
{
    if (camera) {
        Record record;
        // Record is deduced from the decoder and the handler alike, so pairing a decoder with a
        // handler for another message struct does not compile.
        decode(&message, &record);
        (camera->*handle)(record);
    }
}

} // namespace

TavCameraManager::CameraStruct::CameraStruct(QObject* parent, uint8_t compID_)
    : QObject(parent)
    , compID(compID_)
{
}

// Without a vehicle no message or readiness signal is connected; the timer still runs, but over an
// empty table.
TavCameraManager::TavCameraManager(Vehicle* vehicle)
    : _vehicle(vehicle)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    qCDebug(CameraManagerLog) << "TavCameraManager Created";
    if (_vehicle) {
        connect(_vehicle, &Vehicle::mavlinkMessageReceived, this, &TavCameraManager::_mavlinkMessageReceived);
        connect(tavApp()->toolbox()->multiVehicleManager(), &MultiVehicleManager::parameterReadyVehicleAvailableChanged,
                this, &TavCameraManager::_vehicleReady);
    }
    connect(&_cameraTimeoutTimer, &QTimer::timeout, this, &TavCameraManager::_cameraTimeout);
    _cameraTimeoutTimer.setSingleShot(false);
    // setClock() reads the clock at once, so the timer behind the default clock must be running
    // before that call.
    _monotonic.start();
    setClock([this] { return _monotonic.elapsed(); });
    _cameraTimeoutTimer.start(_timing.tickMs);
}

void TavCameraManager::_vehicleReady(bool ready)
{
    qCDebug(CameraManagerLog) << "_vehicleReady(" << ready << ")";
    TavToolbox* toolbox = tavApp()->toolbox();
    if (!ready || toolbox->multiVehicleManager()->activeVehicle() != _vehicle) {
        return;
    }
    JoystickManager* joysticks = toolbox->joystickManager();
    // A joystick that is already active gives no change signal, so it is taken over by a direct
    // call.
    _activeJoystickChanged(joysticks->activeJoystick());
    // Ready again after a reconnect: still one connection.
    connect(joysticks, &JoystickManager::activeJoystickChanged, this, &TavCameraManager::_activeJoystickChanged,
            Qt::UniqueConnection);
}

void TavCameraManager::_activeJoystickChanged(Joystick* joystick)
{
    qCDebug(CameraManagerLog) << "Joystick changed";
    // The old connections must go first, or the previous joystick would go on steering the camera,
    // and one reported twice would carry out each step double. Handles of a joystick already
    // destroyed do no harm, as disconnect() then just returns false.
    for (const QMetaObject::Connection& connection : qAsConst(_joystickConnections)) {
        disconnect(connection);
    }
    _joystickConnections.clear();
    _activeJoystick = joystick;
    if (!joystick) {
        return;
    }
    _joystickConnections = {
        connect(joystick, &Joystick::stepZoom, this, &TavCameraManager::_stepZoom),
        connect(joystick, &Joystick::startContinuousZoom, this, &TavCameraManager::_startZoom),
        connect(joystick, &Joystick::stopContinuousZoom, this, &TavCameraManager::_stopZoom),
        connect(joystick, &Joystick::stepCamera, this, &TavCameraManager::_stepCamera),
        connect(joystick, &Joystick::stepStream, this, &TavCameraManager::_stepStream),
        connect(joystick, &Joystick::triggerCamera, this, &TavCameraManager::_triggerCamera),
        connect(joystick, &Joystick::startVideoRecord, this, &TavCameraManager::_startVideoRecording),
        connect(joystick, &Joystick::stopVideoRecord, this, &TavCameraManager::_stopVideoRecording),
        connect(joystick, &Joystick::toggleVideoRecord, this, &TavCameraManager::_toggleVideoRecording),
    };
}

void TavCameraManager::setClock(Clock clock)
{
    _clock = std::move(clock);
    _lastZoomStep = _clock();
    _lastCameraStep = _lastZoomStep;
    // Heartbeat ages are read on the same clock.
    for (CameraStruct* entry : qAsConst(_cameraInfoRequest)) {
        // An age taken across two clocks means nothing: a last heartbeat at 500 on the old clock
        // against 90000 on the new one would look like 89500 ms of silence and could get a live
        // camera removed.
        entry->heartbeatTime = _lastZoomStep;
    }
}

void TavCameraManager::setTiming(const Timing& timing)
{
    _timing = timing;
    _cameraTimeoutTimer.start(_timing.tickMs);
}

TavCameraControl* TavCameraManager::currentCameraInstance()
{
    return _cameras.value<TavCameraControl>(_currentCamera);
}

void TavCameraManager::setCurrentCamera(int index)
{
    // An index out of range is ignored, not clamped, which _stepCamera() relies on when the list
    // is empty.
    if (index == _currentCamera || index < 0 || index >= _cameras.count()) {
        return;
    }
    _currentCamera = index;
    emit currentCameraChanged();
    emit streamChanged();
}

TavVideoStreamInfo* TavCameraManager::currentStreamInstance()
{
    TavCameraControl* camera = currentCameraInstance();
    return camera ? camera->currentStreamInstance() : nullptr;
}

TavVideoStreamInfo* TavCameraManager::thermalStreamInstance()
{
    TavCameraControl* camera = currentCameraInstance();
    return camera ? camera->thermalStreamInstance() : nullptr;
}

void TavCameraManager::_mavlinkMessageReceived(const mavlink_message_t& message)
{
    if (!_vehicle || message.sysid != _vehicle->id()) {
        return;
    }
    // The autopilot's component passes as well, so a camera that reports under that id is found
    // through the same heartbeat and request steps.
    if (message.compid != MAV_COMP_ID_AUTOPILOT1
        && (message.compid < firstCameraComponent || message.compid > lastCameraComponent)) {
        return;
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_HEARTBEAT:
        _handleHeartbeat(message);
        break;
    case MAVLINK_MSG_ID_CAMERA_INFORMATION:
        _handleCameraInfo(message);
        break;
    case MAVLINK_MSG_ID_BATTERY_STATUS:
        _handleBatteryStatus(message);
        break;
    case MAVLINK_MSG_ID_CAMERA_SETTINGS:
        _handleCameraSettings(message);
        break;
    case MAVLINK_MSG_ID_STORAGE_INFORMATION:
        _handleStorageInfo(message);
        break;
    case MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS:
        _handleCaptureStatus(message);
        break;
    case MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION:
        _handleVideoStreamInfo(message);
        break;
    case MAVLINK_MSG_ID_VIDEO_STREAM_STATUS:
        _handleVideoStreamStatus(message);
        break;
    case MAVLINK_MSG_ID_CAMERA_TRACKING_IMAGE_STATUS:
        _handleTrackingImageStatus(message);
        break;
    case MAVLINK_MSG_ID_PARAM_EXT_VALUE:
        _handleParamValue(message);
        break;
    case MAVLINK_MSG_ID_PARAM_EXT_ACK:
        _handleParamAck(message);
        break;
    default:
        break;
    }
}

void TavCameraManager::_handleHeartbeat(const mavlink_message_t& message)
{
    const QString key = QString::number(message.compid);
    CameraStruct* entry = _cameraInfoRequest.value(key, nullptr);
    if (!entry) {
        qCDebug(CameraManagerLog) << "Hearbeat from " << message.compid;
        // The first heartbeat only opens an entry and asks for the details; the camera itself is
        // created in _handleCameraInfo().
        entry = new CameraStruct(this, message.compid);
        entry->heartbeatTime = _clock();
        _cameraInfoRequest.insert(key, entry);
        _requestCameraInfo(message.compid, 0);
        return;
    }
    if (entry->infoReceived) {
        entry->heartbeatTime = _clock();
        return;
    }
    // Not moved on: past the retry interval each heartbeat brings one more request.
    if (_clock() - entry->heartbeatTime > _timing.infoRetryMs) {
        // The last request carries number maxInfoRequests - 1; with a limit of 4 that would be 3.
        // After that, gaveUp keeps the log line from repeating, while a late answer is still taken
        // by _handleCameraInfo().
        if (entry->tryCount < maxInfoRequests - 1) {
            ++entry->tryCount;
            _requestCameraInfo(message.compid, entry->tryCount);
        } else if (!entry->gaveUp) {
            entry->gaveUp = true;
            qCDebug(CameraManagerLog) << "Giving up requesting camera info from" << _vehicle->id() << message.compid;
        }
    }
}

void TavCameraManager::_requestCameraInfo(int compID, int tryCount)
{
    qCDebug(CameraManagerLog) << "_requestCameraInfo(" << compID << ")";
    if (!_vehicle) {
        return;
    }
    // Cameras know one of the two forms: ask in both, in turn.
    if (tryCount % 2 == 0) {
        // Used for tries 0, 2 and so on. The odd ones take the other branch, so a camera that
        // knows only that form can answer from the second request on.
        _vehicle->sendMavCommand(compID, MAV_CMD_REQUEST_MESSAGE, false, MAVLINK_MSG_ID_CAMERA_INFORMATION);
    } else {
        _vehicle->sendMavCommand(compID, MAV_CMD_REQUEST_CAMERA_INFORMATION, false, 1.0f);
    }
}

void TavCameraManager::_handleCameraInfo(const mavlink_message_t& message)
{
    qCDebug(CameraManagerLog) << "_handleCameraInfo";
    CameraStruct* entry = _cameraInfoRequest.value(QString::number(message.compid), nullptr);
    // Details are taken once per entry and only after a heartbeat, so repeated answers do not list
    // the same camera twice.
    if (!entry || entry->infoReceived) {
        return;
    }
    // Set before the camera is created, so a component for which the firmware plugin makes none is
    // not asked again while its heartbeats continue.
    entry->infoReceived = true;
    mavlink_camera_information_t info;
    mavlink_msg_camera_information_decode(&message, &info);
    TavCameraControl* camera =
        _vehicle->firmwarePlugin()->createCameraControl(&info, _vehicle, message.compid, this);
    if (!camera) {
        return;
    }
    qCDebug(CameraManagerLog) << "_handleCameraInfo:" << camera->modelName() << camera->vendor() << "Comp ID:"
                              << message.compid;
    QQmlEngine::setObjectOwnership(camera, QQmlEngine::CppOwnership);
    // Cameras and labels are appended together because _cameraTimeout() removes both by the same
    // row.
    _cameras.append(camera);
    _cameraLabels.append(camera->modelName());
    emit camerasChanged();
    emit cameraLabelsChanged();
}

void TavCameraManager::_handleStorageInfo(const mavlink_message_t& message)
{
    // The component id picks the camera, here and in the handlers below; a message from a
    // component with no listed camera is dropped.
    forwardTo(_findCamera(message.compid), message, mavlink_msg_storage_information_decode,
              &TavCameraControl::handleStorageInfo);
}

void TavCameraManager::_handleCameraSettings(const mavlink_message_t& message)
{
    forwardTo(_findCamera(message.compid), message, mavlink_msg_camera_settings_decode,
              &TavCameraControl::handleSettings);
}

void TavCameraManager::_handleParamAck(const mavlink_message_t& message)
{
    forwardTo(_findCamera(message.compid), message, mavlink_msg_param_ext_ack_decode,
              &TavCameraControl::handleParamAck);
}

void TavCameraManager::_handleParamValue(const mavlink_message_t& message)
{
    forwardTo(_findCamera(message.compid), message, mavlink_msg_param_ext_value_decode,
              &TavCameraControl::handleParamValue);
}

void TavCameraManager::_handleCaptureStatus(const mavlink_message_t& message)
{
    forwardTo(_findCamera(message.compid), message, mavlink_msg_camera_capture_status_decode,
              &TavCameraControl::handleCaptureStatus);
}

void TavCameraManager::_handleBatteryStatus(const mavlink_message_t& message)
{
    // The autopilot's own battery reports pass the message filter too. They end here unless a
    // camera is listed under the autopilot's component id.
    forwardTo(_findCamera(message.compid), message, mavlink_msg_battery_status_decode,
              &TavCameraControl::handleBatteryStatus);
}

void TavCameraManager::_handleVideoStreamInfo(const mavlink_message_t& message)
{
    forwardTo(_findCamera(message.compid), message, mavlink_msg_video_stream_information_decode,
              &TavCameraControl::handleVideoInfo);
}

void TavCameraManager::_handleVideoStreamStatus(const mavlink_message_t& message)
{
    forwardTo(_findCamera(message.compid), message, mavlink_msg_video_stream_status_decode,
              &TavCameraControl::handleVideoStatus);
}

void TavCameraManager::_handleTrackingImageStatus(const mavlink_message_t& message)
{
    forwardTo(_findCamera(message.compid), message, mavlink_msg_camera_tracking_image_status_decode,
              &TavCameraControl::handleTrackingImageStatus);
}

void TavCameraManager::_cameraTimeout()
{
    const QStringList keys = _cameraInfoRequest.keys();
    for (const QString& key : keys) {
        CameraStruct* entry = _cameraInfoRequest.value(key);
        // An entry still waiting for its details is not dropped here, so its count of requests
        // outlasts a pause in the heartbeats.
        if (!entry->infoReceived || _clock() - entry->heartbeatTime <= _timing.heartbeatLossMs) {
            continue;
        }
        bool hadAutoStream = false;
        if (TavCameraControl* camera = _findCamera(entry->compID)) {
            qWarning() << "Camera" << camera->modelName() << "stopped transmitting. Removing from list.";
            // Labels run parallel to the cameras: drop the one at the camera's row,
            // which still holds the name the camera was listed under.
            const int index = _cameras.indexOf(camera);
            _cameraLabels.removeAt(index);
            _cameras.removeAt(index);
            hadAutoStream = camera->autoStream();
            camera->deleteLater();
        }
        delete entry;
        // With the entry gone, the next heartbeat from this component counts as its first and
        // starts the requests again.
        _cameraInfoRequest.remove(key);
        emit cameraLabelsChanged();
        if (_cameras.count() > 0) {
            setCurrentCamera(0);
        } else {
            emit camerasChanged();
            if (hadAutoStream) {
                emit streamChanged();
            }
        }
        // At most one entry is removed per tick; others that fell silent follow on later ticks.
        return;
    }
}

TavCameraControl* TavCameraManager::_findCamera(int id)
{
    for (int i = 0; i < _cameras.count(); ++i) {
        auto* camera = _cameras.value<TavCameraControl>(i);
        if (!camera) {
            qCritical() << "Null TavCameraControl instance";
            continue;
        }
        if (camera->compID() == id) {
            return camera;
        }
    }
    return nullptr;
}

void TavCameraManager::_stepZoom(int direction)
{
    const qint64 now = _clock();
    // The limit is inclusive: with a spacing of 100 ms and the last step at 1000, a step at 1100
    // is dropped and one at 1101 passes. Dropped steps leave _lastZoomStep alone, so a steady run
    // of them still gets through at intervals.
    if (now - _lastZoomStep <= _timing.zoomStepSpacingMs) {
        return;
    }
    _lastZoomStep = now;
    qCDebug(CameraManagerLog) << "Step Camera Zoom" << direction;
    if (TavCameraControl* camera = currentCameraInstance()) {
        camera->stepZoom(direction);
    }
}

void TavCameraManager::_startZoom(int direction)
{
    qCDebug(CameraManagerLog) << "Start Camera Zoom" << direction;
    if (TavCameraControl* camera = currentCameraInstance()) {
        camera->startZoom(direction);
    }
}

void TavCameraManager::_stopZoom()
{
    qCDebug(CameraManagerLog) << "Stop Camera Zoom";
    // Not held back by the step spacing, since a lost stop would leave the camera zooming.
    if (TavCameraControl* camera = currentCameraInstance()) {
        camera->stopZoom();
    }
}

void TavCameraManager::_stepCamera(int direction)
{
    const qint64 now = _clock();
    if (now - _lastCameraStep <= _timing.cameraStepSpacingMs) {
        return;
    }
    _lastCameraStep = now;
    qCDebug(CameraManagerLog) << "Step Camera" << direction;
    // Steps wrap at both ends: with three cameras, -1 from row 0 gives -1 and then 2, and +1 from
    // row 2 gives 3 and then 0. With no cameras the result is -1 or 0, and setCurrentCamera()
    // ignores both.
    int index = direction + _currentCamera;
    if (index < 0) {
        index = _cameras.count() - 1;
    }
    setCurrentCamera(index < _cameras.count() ? index : 0);
}

void TavCameraManager::_stepStream(int direction)
{
    const qint64 now = _clock();
    if (now - _lastCameraStep <= _timing.cameraStepSpacingMs) {
        return;
    }
    // The time is shared with _stepCamera(), so a camera step also holds back a stream step that
    // follows too soon, and the other way round. It is set even when there is no camera to step.
    _lastCameraStep = now;
    TavCameraControl* camera = currentCameraInstance();
    if (!camera) {
        return;
    }
    qCDebug(CameraManagerLog) << "Step Camera Stream" << direction;
    int index = direction + camera->currentStream();
    if (index < 0) {
        index = camera->streams()->count() - 1;
    }
    camera->setCurrentStream(index < camera->streams()->count() ? index : 0);
}

void TavCameraManager::_triggerCamera()
{
    // Triggers are not spaced in time as steps are: each one asks the current camera for a photo.
    if (TavCameraControl* camera = currentCameraInstance()) {
        camera->takePhoto();
    }
}

void TavCameraManager::_startVideoRecording()
{
    if (TavCameraControl* camera = currentCameraInstance()) {
        camera->startVideo();
    }
}

void TavCameraManager::_stopVideoRecording()
{
    if (TavCameraControl* camera = currentCameraInstance()) {
        camera->stopVideo();
    }
}

void TavCameraManager::_toggleVideoRecording()
{
    // The choice between starting and stopping is left to the camera control.
    if (TavCameraControl* camera = currentCameraInstance()) {
        camera->toggleVideo();
    }
}
