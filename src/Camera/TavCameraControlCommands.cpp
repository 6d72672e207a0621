#include "TavCameraControl.h"

#include "Fact.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VideoManager.h"

#include <cmath>

namespace {

// Zoom and focus levels are percentages of the camera's range.
constexpr qreal minLevel = 0.0;
constexpr qreal maxLevel = 100.0;

} // namespace

// Commands to the camera, the periodic status requests and the answers to
// both. The vehicle's command queue repeats a command on its own; the
// retries here are for answers that say "not now" or never came.

void TavCameraControl::setCameraMode(CameraMode mode)
{
    if (_resetting) {
        return;
    }
    qCDebug(CameraControlLog) << "setCameraMode(" << mode << ")";
    switch (mode) {
    case CAM_MODE_VIDEO:
        setVideoMode();
        break;
    case CAM_MODE_PHOTO:
        setPhotoMode();
        break;
    default:
        qCDebug(CameraControlLog) << "setCameraMode() Invalid mode:" << mode;
        break;
    }
}

void TavCameraControl::setVideoMode()
{
    if (_resetting || !hasModes()) {
        return;
    }
    qCDebug(CameraControlLog) << "setVideoMode()";
    if (_cameraMode == CAM_MODE_VIDEO) {
        return;
    }
    _switchMode(CAMERA_MODE_VIDEO);
    // Shown at once; the camera's CAMERA_SETTINGS confirms or corrects it.
    _setCameraMode(CAM_MODE_VIDEO);
}

void TavCameraControl::setPhotoMode()
{
    if (_resetting || !hasModes()) {
        return;
    }
    qCDebug(CameraControlLog) << "setPhotoMode()";
    if (_cameraMode == CAM_MODE_PHOTO) {
        return;
    }
    _switchMode(CAMERA_MODE_IMAGE);
    _setCameraMode(CAM_MODE_PHOTO);
}

// A camera with a mode setting switches through it; its I/O object writes it.
void TavCameraControl::_switchMode(CAMERA_MODE mode)
{
    if (Fact* setting = this->mode()) {
        setting->setRawValue(mode == CAMERA_MODE_VIDEO ? 1 : 0);
        return;
    }
    _sendCommand(MAV_CMD_SET_CAMERA_MODE, true, 0.0f, mode);
}

void TavCameraControl::toggleMode()
{
    if (_resetting) {
        return;
    }
    if (_cameraMode == CAM_MODE_PHOTO || _cameraMode == CAM_MODE_SURVEY) {
        setVideoMode();
    } else if (_cameraMode == CAM_MODE_VIDEO) {
        setPhotoMode();
    }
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
    // Also before the camera first reported its capture status.
    if (_photoStatus != PHOTO_CAPTURE_IDLE) {
        qCWarning(CameraControlLog) << "Camera not idle";
        return false;
    }
    if (_resetting) {
        return false;
    }
    const bool timeLapse = _photoMode == PHOTO_CAPTURE_TIMELAPSE;
    _sendCommand(MAV_CMD_IMAGE_START_CAPTURE, false, 0.0f, timeLapse ? static_cast<float>(_photoLapse) : 0.0f,
                 timeLapse ? static_cast<float>(_photoLapseCount) : 1.0f);
    _setPhotoStatus(PHOTO_CAPTURE_IN_PROGRESS);
    _captureStatusRetries = 0;
    _unansweredCaptureStatusRequests = 0;
    _seriesStarted = timeLapse;
    _grabVideoImage();
    return true;
}

void TavCameraControl::_grabVideoImage()
{
    VideoManager* videoManager = _vehicle && _vehicle->toolbox() ? _vehicle->toolbox()->videoManager() : nullptr;
    if (videoManager) {
        videoManager->grabImage();
    }
}

bool TavCameraControl::stopTakePhoto()
{
    if (_resetting) {
        return false;
    }
    qCDebug(CameraControlLog) << "stopTakePhoto()";
    // A series this station started may not have been reported yet, or its
    // reports may have stopped coming: it can still be stopped.
    const bool series = _seriesStarted || _photoStatus == PHOTO_CAPTURE_INTERVAL_IDLE
                        || _photoStatus == PHOTO_CAPTURE_INTERVAL_IN_PROGRESS;
    if (!series || !capturesPhotos()) {
        return false;
    }
    _sendCommand(MAV_CMD_IMAGE_STOP_CAPTURE, false);
    _seriesStarted = false;
    _setPhotoStatus(PHOTO_CAPTURE_IDLE);
    _captureStatusRetries = 0;
    return true;
}

bool TavCameraControl::startVideo()
{
    if (_resetting) {
        return false;
    }
    qCDebug(CameraControlLog) << "startVideo()";
    if (!capturesVideo() || (_cameraMode == CAM_MODE_PHOTO && !videoInPhotoMode())
        || _videoStatus == VIDEO_CAPTURE_STATUS_RUNNING) {
        return false;
    }
    // The status follows the camera's answer or report.
    _sendCommand(MAV_CMD_VIDEO_START_CAPTURE, false);
    return true;
}

bool TavCameraControl::stopVideo()
{
    if (_resetting) {
        return false;
    }
    qCDebug(CameraControlLog) << "stopVideo()";
    if (_videoStatus != VIDEO_CAPTURE_STATUS_RUNNING) {
        return false;
    }
    _sendCommand(MAV_CMD_VIDEO_STOP_CAPTURE, false);
    return true;
}

bool TavCameraControl::toggleVideo()
{
    if (_resetting) {
        return false;
    }
    return _videoStatus == VIDEO_CAPTURE_STATUS_RUNNING ? stopVideo() : startVideo();
}

void TavCameraControl::setZoomLevel(qreal level)
{
    qCDebug(CameraControlLog) << "setZoomLevel()" << level;
    if (!hasZoom() || std::isnan(level)) {
        return;
    }
    // The level shown stays until the camera reports the new one.
    _sendCommand(MAV_CMD_SET_CAMERA_ZOOM, false, ZOOM_TYPE_RANGE, static_cast<float>(qBound(minLevel, level, maxLevel)));
}

void TavCameraControl::setFocusLevel(qreal level)
{
    qCDebug(CameraControlLog) << "setFocusLevel()" << level;
    if (!hasFocus() || std::isnan(level)) {
        return;
    }
    _sendCommand(MAV_CMD_SET_CAMERA_FOCUS, false, FOCUS_TYPE_RANGE, static_cast<float>(qBound(minLevel, level, maxLevel)));
}

void TavCameraControl::stepZoom(int direction)
{
    qCDebug(CameraControlLog) << "stepZoom()" << direction;
    if (hasZoom()) {
        _sendCommand(MAV_CMD_SET_CAMERA_ZOOM, false, ZOOM_TYPE_STEP, static_cast<float>(direction));
    }
}

void TavCameraControl::startZoom(int direction)
{
    qCDebug(CameraControlLog) << "startZoom()" << direction;
    if (hasZoom()) {
        _sendCommand(MAV_CMD_SET_CAMERA_ZOOM, false, ZOOM_TYPE_CONTINUOUS, static_cast<float>(direction));
    }
}

void TavCameraControl::stopZoom()
{
    qCDebug(CameraControlLog) << "stopZoom()";
    if (hasZoom()) {
        _sendCommand(MAV_CMD_SET_CAMERA_ZOOM, false, ZOOM_TYPE_CONTINUOUS, 0.0f);
    }
}

void TavCameraControl::resetSettings()
{
    if (_resetting) {
        return;
    }
    qCDebug(CameraControlLog) << "resetSettings()";
    _resetting = true;
    _sendCommand(MAV_CMD_RESET_CAMERA_SETTINGS, true, 1.0f);
}

void TavCameraControl::formatCard(int id)
{
    if (_resetting) {
        return;
    }
    qCDebug(CameraControlLog) << "formatCard()";
    // The storage figures follow the camera's next STORAGE_INFORMATION.
    _sendCommand(MAV_CMD_STORAGE_FORMAT, true, static_cast<float>(id), 1.0f);
}

void TavCameraControl::_requestCaptureStatus()
{
    qCDebug(CameraControlLog) << "_requestCaptureStatus()";
    // A status that does not come while a capture runs, or before the
    // camera's first one, is asked for again a bounded number of times: a
    // request in the message form that goes unanswered is retried by no
    // one else, and without a status no photo can be taken. A status that
    // comes re-arms or ends this.
    if (_photoBusy() || _photoStatus == PHOTO_CAPTURE_STATUS_UNDEFINED) {
        if (_unansweredCaptureStatusRequests++ >= maxRetries) {
            qCDebug(CameraControlLog) << "Giving up requesting capture status";
            _unansweredCaptureStatusRequests = 0;
            _setPhotoStatus(PHOTO_CAPTURE_IDLE);
            return;
        }
        _captureStatusTimer.start(timing().captureStatusBusyMs);
    }
    _sendRequest(_captureStatusRequestCount, MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS,
                 MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS, 1.0f, 0.0f);
}

void TavCameraControl::_requestCameraSettings()
{
    qCDebug(CameraControlLog) << "_requestCameraSettings()";
    _sendRequest(_settingsRequestCount, MAVLINK_MSG_ID_CAMERA_SETTINGS, MAV_CMD_REQUEST_CAMERA_SETTINGS, 1.0f, 0.0f);
}

void TavCameraControl::_requestStorageInfo()
{
    qCDebug(CameraControlLog) << "_requestStorageInfo()";
    // All storages.
    _sendRequest(_storageRequestCount, MAVLINK_MSG_ID_STORAGE_INFORMATION, MAV_CMD_REQUEST_STORAGE_INFORMATION, 0.0f,
                 1.0f);
}

// The count's parity picks the form; a dedicated form the camera called
// unsupported is not used again.
void TavCameraControl::_sendRequest(int& count, uint32_t msgid, MAV_CMD dedicated, float param1, float param2)
{
    if (count++ % 2 == 0 || _unsupportedRequestForms.contains(dedicated)) {
        _sendCommand(MAV_CMD_REQUEST_MESSAGE, false, static_cast<float>(msgid));
    } else {
        _sendCommand(dedicated, false, param1, param2);
    }
}

bool TavCameraControl::_photoBusy() const
{
    return _photoStatus == PHOTO_CAPTURE_IN_PROGRESS || _photoStatus == PHOTO_CAPTURE_INTERVAL_IDLE
           || _photoStatus == PHOTO_CAPTURE_INTERVAL_IN_PROGRESS;
}

void TavCameraControl::_toldCommandResult(void* resultContext, int /*componentId*/, const mavlink_command_ack_t& ack,
                                          Vehicle::MavCmdResultFailureCode_t failureCode)
{
    static_cast<TavCameraControl*>(resultContext)->_commandAnswered(ack, failureCode, true);
}

void TavCameraControl::_quietCommandResult(void* resultContext, int /*componentId*/,
                                           const mavlink_command_ack_t& ack,
                                           Vehicle::MavCmdResultFailureCode_t failureCode)
{
    static_cast<TavCameraControl*>(resultContext)->_commandAnswered(ack, failureCode, false);
}

void TavCameraControl::_commandAnswered(const mavlink_command_ack_t& ack,
                                        Vehicle::MavCmdResultFailureCode_t failureCode, bool showRefusal)
{
    const int command = ack.command;
    const int result = ack.result;
    if (showRefusal && failureCode == Vehicle::MavCmdFailureNone) {
        Vehicle::showMavCommandRefusal(static_cast<MAV_CMD>(command), ack.result);
    }
    if (failureCode != Vehicle::MavCmdFailureNone) {
        qCDebug(CameraControlLog) << "No response for" << command;
        _retryFailedCommand(command);
        return;
    }
    switch (result) {
    case MAV_RESULT_IN_PROGRESS:
        qCDebug(CameraControlLog) << "In progress response for" << command;
        break;
    case MAV_RESULT_ACCEPTED:
        _commandAccepted(command);
        break;
    case MAV_RESULT_TEMPORARILY_REJECTED:
        qCDebug(CameraControlLog) << "Command temporarily rejected for" << command;
        _retryFailedCommand(command);
        break;
    case MAV_RESULT_FAILED:
        qCDebug(CameraControlLog) << "Command failed for" << command;
        _retryFailedCommand(command);
        break;
    default:
        qCDebug(CameraControlLog) << "Bad response for" << command << result;
        if (result == MAV_RESULT_UNSUPPORTED) {
            _dropUnsupportedRequestForm(command);
        }
        // A final refusal ends a reset too, or the camera would refuse
        // every capture and mode command for good.
        if (command == MAV_CMD_RESET_CAMERA_SETTINGS) {
            _endFailedReset();
        }
        break;
    }
}

// Some autopilots answer the older dedicated request commands with
// "unsupported": the request goes out again at once in the other form.
void TavCameraControl::_dropUnsupportedRequestForm(int command)
{
    switch (command) {
    case MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS:
        _unsupportedRequestForms.insert(MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS);
        _requestCaptureStatus();
        break;
    case MAV_CMD_REQUEST_CAMERA_SETTINGS:
        _unsupportedRequestForms.insert(MAV_CMD_REQUEST_CAMERA_SETTINGS);
        _requestCameraSettings();
        break;
    case MAV_CMD_REQUEST_STORAGE_INFORMATION:
        _unsupportedRequestForms.insert(MAV_CMD_REQUEST_STORAGE_INFORMATION);
        _requestStorageInfo();
        break;
    default:
        break;
    }
}

void TavCameraControl::_commandAccepted(int command)
{
    const Timing& intervals = timing();
    switch (command) {
    case MAV_CMD_REQUEST_STORAGE_INFORMATION:
        _storageRequestCount = 0;
        break;
    case MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS:
        _captureStatusRetries = 0;
        break;
    case MAV_CMD_RESET_CAMERA_SETTINGS:
        _resetting = false;
        if (isBasic()) {
            _requestCameraSettings();
        } else {
            QTimer::singleShot(intervals.resetParametersMs, this, &TavCameraControl::_requestAllParameters);
            QTimer::singleShot(intervals.resetSettingsMs, this, &TavCameraControl::_requestCameraSettings);
        }
        break;
    case MAV_CMD_IMAGE_START_CAPTURE:
        _captureStatusTimer.start(intervals.captureStatusBusyMs);
        break;
    case MAV_CMD_VIDEO_START_CAPTURE:
        _setVideoStatus(VIDEO_CAPTURE_STATUS_RUNNING);
        _captureStatusTimer.start(intervals.captureStatusBusyMs);
        break;
    case MAV_CMD_VIDEO_STOP_CAPTURE:
        _setVideoStatus(VIDEO_CAPTURE_STATUS_STOPPED);
        _captureStatusTimer.start(intervals.captureStatusBusyMs);
        break;
    default:
        break;
    }
}

void TavCameraControl::_retryFailedCommand(int command)
{
    const Timing& intervals = timing();
    switch (command) {
    case MAV_CMD_REQUEST_STORAGE_INFORMATION:
        // The request itself counts too: each retry moves the count on by two.
        if (++_storageRequestCount < maxRetries) {
            QTimer::singleShot(intervals.requestRetryMs, this, &TavCameraControl::_requestStorageInfo);
        } else {
            qCDebug(CameraControlLog) << "Giving up requesting storage status";
        }
        break;
    case MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS:
        if (++_captureStatusRetries < maxRetries) {
            _captureStatusTimer.start(intervals.requestRetryMs);
        } else {
            qCDebug(CameraControlLog) << "Giving up requesting capture status";
        }
        break;
    case MAV_CMD_RESET_CAMERA_SETTINGS:
        _endFailedReset();
        break;
    case MAV_CMD_IMAGE_START_CAPTURE:
    case MAV_CMD_IMAGE_STOP_CAPTURE:
        // The capture status tells whether the command took effect after all.
        if (++_captureStatusRetries < maxRetries) {
            _captureStatusTimer.start(intervals.captureStatusBusyMs);
        } else {
            qCDebug(CameraControlLog) << "Giving up start/stop image capture";
            _seriesStarted = false;
            _setPhotoStatus(PHOTO_CAPTURE_IDLE);
        }
        break;
    default:
        break;
    }
}

void TavCameraControl::_endFailedReset()
{
    _resetting = false;
    qCDebug(CameraControlLog) << "Failed to reset camera settings";
}
