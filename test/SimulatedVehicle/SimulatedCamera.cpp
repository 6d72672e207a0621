/*
 * Plays a MAVLink camera on top of a simulated component: COMMAND_LONG messages for it are
 * recorded, checked against the result the command handler holds and, if accepted, turned into
 * reports or changes of the capture state. Requests end in _sendRequested, which sends the stored
 * records; other commands go to _followCapture, which works on _captureStatus. The series timer
 * and _seriesLeft carry a photo series on between messages. The acknowledgement itself is not sent
 * here.
 */
#include "SimulatedCamera.h"

#include "SimulatedCommandHandler.h"
#include "SimulatedComponent.h"
#include "SimulatedMavlinkEndpoint.h"

#include <QTimer>

#include <cmath>
#include <optional>

namespace {

// A command parameter that stands for a number from 0 to max.
std::optional<uint32_t> wholeNumber(float param, uint32_t max)
{
    // The range is checked before the cast, since converting a float outside the target type is
    // undefined. With a max of 255, 2.0 gives 2, while 1.5, -1 and 256 give nothing.
    if (!std::isfinite(param) || param < 0.0f || param > static_cast<float>(max) || std::trunc(param) != param) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(param);
}

} // namespace

SimulatedCamera::SimulatedCamera(SimulatedComponent& component)
    : QObject(&component)
    , _component(component)
    , _seriesTimer(new QTimer(this))
{
    _component.addHandler(this);
    _captureStatus.image_status = 0;
    _captureStatus.video_status = 0;
    connect(_seriesTimer, &QTimer::timeout, this, &SimulatedCamera::_takePicture);
}

bool SimulatedCamera::seriesRunning() const
{
    return _seriesTimer->isActive();
}

void SimulatedCamera::sendCaptureStatus()
{
    _component.endpoint().send(MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS, _captureStatus);
}

void SimulatedCamera::sendBatteryStatus(const mavlink_battery_status_t& battery)
{
    _component.endpoint().send(MAVLINK_MSG_ID_BATTERY_STATUS, battery);
}

void SimulatedCamera::sendTrackingImageStatus(const mavlink_camera_tracking_image_status_t& tracking)
{
    _component.endpoint().send(MAVLINK_MSG_ID_CAMERA_TRACKING_IMAGE_STATUS, tracking);
}

void SimulatedCamera::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_COMMAND_LONG) {
        return;
    }
    mavlink_command_long_t command;
    mavlink_msg_command_long_decode(&message, &command);
    if (!_component.endpoint().isForUs(command.target_system, command.target_component)) {
        return;
    }
    // Recorded and signalled before the result is looked up, so refused and unanswered commands
    // are in the list too, and a directly connected slot can still change the result.
    _commands.append(command);
    emit commandReceived();
    if (_component.commands().resultFor(command.command) != MAV_RESULT_ACCEPTED) {
        return;
    }
    switch (command.command) {
    case MAV_CMD_REQUEST_MESSAGE:
        // A param 1 that is no whole number up to 65535 sends nothing. Param 2 carries the stream
        // id and matters for the two stream messages alone.
        if (const std::optional<uint32_t> msgid = wholeNumber(command.param1, UINT16_MAX)) {
            _sendRequested(*msgid, command.param2);
        }
        break;
    case MAV_CMD_REQUEST_CAMERA_INFORMATION:
        _sendRequested(MAVLINK_MSG_ID_CAMERA_INFORMATION);
        break;
    case MAV_CMD_REQUEST_CAMERA_SETTINGS:
        _sendRequested(MAVLINK_MSG_ID_CAMERA_SETTINGS);
        break;
    case MAV_CMD_REQUEST_STORAGE_INFORMATION:
        _sendRequested(MAVLINK_MSG_ID_STORAGE_INFORMATION);
        break;
    case MAV_CMD_REQUEST_CAMERA_CAPTURE_STATUS:
        _sendRequested(MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS);
        break;
    case MAV_CMD_REQUEST_VIDEO_STREAM_INFORMATION:
        _sendRequested(MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION, command.param1);
        break;
    case MAV_CMD_REQUEST_VIDEO_STREAM_STATUS:
        _sendRequested(MAVLINK_MSG_ID_VIDEO_STREAM_STATUS, command.param1);
        break;
    default:
        _followCapture(command);
        break;
    }
}

void SimulatedCamera::_sendRequested(uint32_t msgid, float streamParam)
{
    SimulatedMavlinkEndpoint& endpoint = _component.endpoint();
    switch (msgid) {
    case MAVLINK_MSG_ID_CAMERA_INFORMATION:
        endpoint.send(msgid, _information);
        break;
    case MAVLINK_MSG_ID_CAMERA_SETTINGS:
        endpoint.send(msgid, _settings);
        break;
    case MAVLINK_MSG_ID_STORAGE_INFORMATION:
        endpoint.send(msgid, _storage);
        break;
    case MAVLINK_MSG_ID_CAMERA_CAPTURE_STATUS:
        endpoint.send(msgid, _captureStatus);
        break;
    case MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION:
    case MAVLINK_MSG_ID_VIDEO_STREAM_STATUS:
        _sendStreams(streamParam, msgid);
        break;
    default:
        break;
    }
}

// Sends one message for each stream that matches. With streams 1 and 2 set, 0 sends both, 2 sends
// the second, and 1.5 or 300 is no stream id and sends nothing.
void SimulatedCamera::_sendStreams(float streamParam, uint32_t msgid)
{
    // Stream id 0 asks for every stream.
    const std::optional<uint32_t> streamId = wholeNumber(streamParam, UINT8_MAX);
    if (!streamId) {
        return;
    }
    for (const mavlink_video_stream_information_t& stream : qAsConst(_streams)) {
        if (*streamId != 0 && stream.stream_id != *streamId) {
            continue;
        }
        if (msgid == MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION) {
            _component.endpoint().send(msgid, stream);
            continue;
        }
        mavlink_video_stream_status_t status{};
        status.stream_id = stream.stream_id;
        status.flags = stream.flags;
        status.framerate = stream.framerate;
        status.resolution_h = stream.resolution_h;
        status.resolution_v = stream.resolution_v;
        status.bitrate = stream.bitrate;
        status.rotation = stream.rotation;
        status.hfov = stream.hfov;
        _component.endpoint().send(msgid, status);
    }
}

void SimulatedCamera::_followCapture(const mavlink_command_long_t& command)
{
    switch (command.command) {
    case MAV_CMD_IMAGE_START_CAPTURE:
        _startPhotos(command.param2, command.param3);
        break;
    case MAV_CMD_IMAGE_STOP_CAPTURE:
        _seriesTimer->stop();
        _captureStatus.image_status = 0;
        break;
    case MAV_CMD_VIDEO_START_CAPTURE:
        _captureStatus.video_status = 1;
        break;
    case MAV_CMD_VIDEO_STOP_CAPTURE:
        _captureStatus.video_status = 0;
        _captureStatus.recording_time_ms = 0;
        break;
    default:
        return;
    }
    // Comes after the state change, so the pushed status shows the new state. A start that
    // _startPhotos turns down changes nothing but is still followed by a status.
    if (_captureStatusPushed) {
        sendCaptureStatus();
    }
}

// With no series running, count 3 at 2 seconds takes one picture now, leaves _seriesLeft at 2 and
// starts the timer with 2000 ms; two timeouts then take the rest and stop it.
void SimulatedCamera::_startPhotos(float intervalSeconds, float count)
{
    constexpr uint32_t maxSeriesCount = 10000;
    constexpr float maxIntervalSeconds = 3600.0f;
    const std::optional<uint32_t> images = wholeNumber(count, maxSeriesCount);
    const bool validInterval = std::isfinite(intervalSeconds) && intervalSeconds >= 0.0f
                               && intervalSeconds <= maxIntervalSeconds;
    if (!images || !validInterval) {
        return;
    }
    _captureStatus.image_interval = intervalSeconds;
    _seriesLeft = *images;
    _takePicture();
    // Without an interval there is nothing to repeat, so one picture is taken even for a count of
    // 5.
    if (_seriesLeft == 1 || intervalSeconds == 0.0f) {
        _captureStatus.image_status = 0;
        return;
    }
    // The picture just taken is counted off. Zero stays zero because it stands for an endless
    // series; subtracting would wrap the unsigned value to 4294967295.
    _seriesLeft = _seriesLeft == 0 ? 0 : _seriesLeft - 1;
    // Interval set, capture in progress.
    _captureStatus.image_status = 3;
    _seriesTimer->start(static_cast<int>(intervalSeconds * 1000.0f));
}

void SimulatedCamera::_takePicture()
{
    ++_captureStatus.image_count;
    // _seriesLeft falls only while the timer runs, which leaves the first picture of a fresh
    // series to _startPhotos. An endless series also returns here, before the decrement.
    if (!_seriesTimer->isActive() || _seriesLeft == 0) {
        return;
    }
    if (--_seriesLeft == 0) {
        _seriesTimer->stop();
        _captureStatus.image_status = 0;
    }
}
