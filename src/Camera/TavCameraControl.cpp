#include "TavCameraControl.h"

#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "Vehicle.h"

#include <QLocale>
#include <QTime>

#include <cmath>

TAV_LOGGING_CATEGORY(CameraControlLog, "CameraControlLog")
TAV_LOGGING_CATEGORY(CameraControlVerboseLog, "CameraControlVerboseLog")

namespace {

// The camera's names are fixed-size fields that need not end in a NUL.
template<size_t N>
QString fixedText(const uint8_t (&field)[N])
{
    return QString::fromUtf8(reinterpret_cast<const char*>(field), static_cast<int>(qstrnlen(reinterpret_cast<const char*>(field), N)));
}

} // namespace

TavCameraControl::TavCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle, int componentId,
                                   QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _compID(componentId)
{
    if (info) {
        _info = *info;
    }
    _vendor = fixedText(_info.vendor_name);
    _modelName = fixedText(_info.model_name);
    _recordTimer.setSingleShot(false);
    _recordTimer.setInterval(recordClockIntervalMs);
    connect(&_recordTimer, &QTimer::timeout, this, &TavCameraControl::_recTimerHandler);
}

QString TavCameraControl::storageFreeStr() const
{
    return TavMapEngine::megabyteSizeToString(_storageFree);
}

QString TavCameraControl::batteryRemainingStr() const
{
    if (_batteryRemaining < 0) {
        return QString();
    }
    return QLocale().toString(_batteryRemaining) + QStringLiteral(" %");
}

QString TavCameraControl::recordTimeStr() const
{
    return QTime(0, 0).addMSecs(static_cast<int>(_recordTime % (24u * 60u * 60u * 1000u))).toString(QStringLiteral("hh:mm:ss"));
}

bool TavCameraControl::takePhoto()
{
    qCDebug(CameraControlLog) << "takePhoto()";
    if (!capturesPhotos()) {
        qCWarning(CameraControlLog) << "Camera does not handle image capture";
        return false;
    }
    if (_cameraMode == CAM_MODE_VIDEO && !photosInVideoMode()) {
        qCWarning(CameraControlLog) << "Camera does not handle image capture while in video mode";
        return false;
    }
    if (_photoStatus != PHOTO_CAPTURE_IDLE) {
        qCWarning(CameraControlLog) << "Camera not idle";
        return false;
    }
    _sendCommand(MAV_CMD_IMAGE_START_CAPTURE, false, 0.0f, 0.0f, 1.0f);
    _setPhotoStatus(PHOTO_CAPTURE_IN_PROGRESS);
    return true;
}

bool TavCameraControl::startVideo()
{
    qCDebug(CameraControlLog) << "startVideo()";
    if (!capturesVideo() || (_cameraMode == CAM_MODE_PHOTO && !videoInPhotoMode())
        || _videoStatus == VIDEO_CAPTURE_STATUS_RUNNING) {
        return false;
    }
    _sendCommand(MAV_CMD_VIDEO_START_CAPTURE, false, 0.0f);
    return true;
}

bool TavCameraControl::stopVideo()
{
    qCDebug(CameraControlLog) << "stopVideo()";
    if (_videoStatus != VIDEO_CAPTURE_STATUS_RUNNING) {
        return false;
    }
    _sendCommand(MAV_CMD_VIDEO_STOP_CAPTURE, false, 0.0f);
    return true;
}

bool TavCameraControl::toggleVideo()
{
    return _videoStatus == VIDEO_CAPTURE_STATUS_RUNNING ? stopVideo() : startVideo();
}

void TavCameraControl::stepZoom(int direction)
{
    qCDebug(CameraControlLog) << "stepZoom()" << direction;
    if (hasZoom()) {
        _sendCommand(MAV_CMD_SET_CAMERA_ZOOM, false, ZOOM_TYPE_STEP, direction);
    }
}

void TavCameraControl::startZoom(int direction)
{
    qCDebug(CameraControlLog) << "startZoom()" << direction;
    if (hasZoom()) {
        _sendCommand(MAV_CMD_SET_CAMERA_ZOOM, false, ZOOM_TYPE_CONTINUOUS, direction);
    }
}

void TavCameraControl::stopZoom()
{
    qCDebug(CameraControlLog) << "stopZoom()";
    if (hasZoom()) {
        _sendCommand(MAV_CMD_SET_CAMERA_ZOOM, false, ZOOM_TYPE_CONTINUOUS, 0.0f);
    }
}

void TavCameraControl::setCurrentStream(int stream)
{
    if (stream == _currentStream || stream < 0 || stream >= streamCount()) {
        return;
    }
    _currentStream = stream;
    emit currentStreamChanged();
}

void TavCameraControl::handleSettings(const mavlink_camera_settings_t& settings)
{
    qCDebug(CameraControlLog) << "handleSettings() Mode:" << settings.mode_id;
    _setCameraMode(settings.mode_id <= CAM_MODE_SURVEY ? static_cast<CameraMode>(settings.mode_id) : CAM_MODE_UNDEFINED);
    // MAVLink sends NaN for a level the camera does not have.
    if (std::isfinite(settings.zoomLevel) && settings.zoomLevel != _zoomLevel) {
        _zoomLevel = settings.zoomLevel;
        emit zoomLevelChanged();
    }
    if (std::isfinite(settings.focusLevel) && settings.focusLevel != _focusLevel) {
        _focusLevel = settings.focusLevel;
        emit focusLevelChanged();
    }
}

void TavCameraControl::handleStorageInfo(const mavlink_storage_information_t& storage)
{
    qCDebug(CameraControlLog) << "handleStorageInfo:" << storage.available_capacity << storage.status
                              << storage.storage_count << storage.storage_id << storage.total_capacity
                              << storage.used_capacity;
    if (storage.status == STORAGE_STATUS_READY) {
        if (const auto total = Tav::checkedIntegral<quint32>(std::trunc(storage.total_capacity), 0, UINT32_MAX)) {
            if (_setIfChanged(_storageTotal, *total)) {
                emit storageTotalChanged();
            }
        }
        if (const auto available = Tav::checkedIntegral<quint32>(std::trunc(storage.available_capacity), 0, UINT32_MAX)) {
            if (_setIfChanged(_storageFree, *available)) {
                emit storageFreeChanged();
            }
        }
    }
    if (storage.status <= STORAGE_STATUS_NOT_SUPPORTED && storage.status != _storageStatus) {
        _storageStatus = static_cast<StorageStatus>(storage.status);
        emit storageStatusChanged();
    }
}

void TavCameraControl::handleBatteryStatus(const mavlink_battery_status_t& battery)
{
    qCDebug(CameraControlLog) << "handleBatteryStatus:" << battery.battery_remaining;
    // Negative: the camera does not know.
    if (battery.battery_remaining >= 0 && battery.battery_remaining != _batteryRemaining) {
        _batteryRemaining = battery.battery_remaining;
        emit batteryRemainingChanged();
    }
}

void TavCameraControl::handleCaptureStatus(const mavlink_camera_capture_status_t& captureStatus)
{
    qCDebug(CameraControlLog) << "handleCaptureStatus:" << captureStatus.available_capacity
                              << captureStatus.image_interval << captureStatus.image_status
                              << captureStatus.recording_time_ms << captureStatus.video_status;
    if (const auto available = Tav::checkedIntegral<quint32>(std::trunc(captureStatus.available_capacity), 0, UINT32_MAX)) {
        if (_setIfChanged(_storageFree, *available)) {
            emit storageFreeChanged();
        }
    }
    if (captureStatus.recording_time_ms != 0) {
        _recordTime = captureStatus.recording_time_ms;
        // The camera's own clock is the truth: ours counts on from it.
        if (_recordStart.isValid()) {
            _recordStart.start();
            _recordStartOffsetMs = captureStatus.recording_time_ms;
        }
        emit recordTimeChanged();
    }
    // Anything past the known states is the camera's own: treat as unknown.
    _setVideoStatus(captureStatus.video_status < VIDEO_CAPTURE_STATUS_LAST
                        ? static_cast<VideoStatus>(captureStatus.video_status)
                        : VIDEO_CAPTURE_STATUS_UNDEFINED);
    _setPhotoStatus(captureStatus.image_status < PHOTO_CAPTURE_LAST
                        ? static_cast<PhotoStatus>(captureStatus.image_status)
                        : PHOTO_CAPTURE_STATUS_UNDEFINED);
}

void TavCameraControl::_setVideoStatus(VideoStatus status)
{
    if (status == _videoStatus) {
        return;
    }
    _videoStatus = status;
    emit videoStatusChanged();
    if (status == VIDEO_CAPTURE_STATUS_RUNNING) {
        _recordTime = 0;
        _recordStartOffsetMs = 0;
        _recordStart.start();
        _recordTimer.start();
    } else {
        _recordTimer.stop();
        _recordTime = 0;
        emit recordTimeChanged();
    }
}

void TavCameraControl::_setCameraMode(CameraMode mode)
{
    if (mode != _cameraMode) {
        _cameraMode = mode;
        emit cameraModeChanged();
    }
}

void TavCameraControl::_recTimerHandler()
{
    _recordTime = static_cast<quint32>(_recordStartOffsetMs + _recordStart.elapsed());
    emit recordTimeChanged();
}

bool TavCameraControl::_setIfChanged(quint32& member, quint32 value)
{
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

void TavCameraControl::_setPhotoStatus(PhotoStatus status)
{
    if (status != _photoStatus) {
        qCDebug(CameraControlLog) << "Set Photo Status:" << status;
        _photoStatus = status;
        emit photoStatusChanged();
    }
}

void TavCameraControl::_sendCommand(MAV_CMD command, bool showError, float param1, float param2, float param3)
{
    if (_vehicle) {
        _vehicle->sendMavCommand(_compID, command, showError, param1, param2, param3);
    }
}
