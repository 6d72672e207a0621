/*
 * Finds out which video streams a camera offers, switches between them and turns its tracking
 * reports into a marker rectangle. _checkForVideoStreams sends the first request, handleVideoInfo
 * adds a stream object for each answer, and the info timer asks again for missing ids until the
 * announced number is reached or the attempts run out. The current stream is an index into the
 * labels, which leave thermal streams out, and is resolved to an object by name. Tracking
 * remembers the last target sent, so that a repeated request is not sent twice, and
 * handleTrackingImageStatus updates the marker.
 */
#include "TavCameraControl.h"

#include "TavCameraManager.h"
#include "TavToolbox.h"
#include "TavVideoStreamInfo.h"
#include "Vehicle.h"
#include "VideoManager.h"

#include <cmath>
#include <limits>

// The camera's video streams, the choice among them, and object tracking.

namespace {

constexpr uint8_t allStreams = 0;
constexpr uint8_t trackingStatusIdle = 0;
constexpr uint8_t trackingModeRectangle = 2;
// Marks a tracked point whose camera reports no radius.
constexpr qreal defaultTrackingRadius = 0.05;
// In microseconds, so 500000 means two reports a second. It is a float because it travels as a
// command parameter.
constexpr float trackingStatusIntervalUs = 500000.0f;
// For the message interval command, -1 switches the message off, whereas 0 would ask for its
// default rate.
constexpr float messageIntervalOff = -1.0f;
// Each stream announced may take this many expiries before the search ends.
constexpr int streamInfoTimeoutsPerStream = 5;

// Image coordinates run from 0 to 1; an edge the camera left unknown stays so.
qreal clampedEdge(qreal edge)
{
    // Comparisons with NaN are false, so qBound would turn an unknown edge into an ordinary
    // number.
    return std::isnan(edge) ? edge : qBound(0.0, edge, 1.0);
}

} // namespace

void TavCameraControl::_checkForVideoStreams()
{
    if (!hasVideoStream()) {
        return;
    }
    const VideoManager* videoManager = _vehicle && _vehicle->toolbox() ? _vehicle->toolbox()->videoManager() : nullptr;
    if (videoManager && videoManager->isTaisync()) {
        return;
    }
    // The unique connection lets this method run more than once without the slot being called
    // twice for each expiry.
    connect(&_streamInfoTimer, &QTimer::timeout, this, &TavCameraControl::_streamInfoTimeout, Qt::UniqueConnection);
    // This timer repeats, because it drives the search until that ends. The status timer fires
    // once and is started anew by each status request.
    _streamInfoTimer.setSingleShot(false);
    connect(&_streamStatusTimer, &QTimer::timeout, this, &TavCameraControl::_streamStatusTimeout,
            Qt::UniqueConnection);
    _streamStatusTimer.setSingleShot(true);
    _requestStreamInfo(allStreams);
    _streamInfoTimer.start(timing().streamInfoFirstMs);
}

void TavCameraControl::_requestStreamInfo(uint8_t streamID)
{
    qCDebug(CameraControlLog) << "Requesting video stream info for:" << streamID;
    // Alternates between the general message request and the dedicated older command: count 0
    // sends the first, 1 the second, 2 the first again. A camera that understands just one of them
    // is reached by the second attempt at the latest.
    if (_streamInfoRequestCount++ % 2 == 0) {
        _sendCommand(MAV_CMD_REQUEST_MESSAGE, false, MAVLINK_MSG_ID_VIDEO_STREAM_INFORMATION, streamID);
    } else {
        _sendCommand(MAV_CMD_REQUEST_VIDEO_STREAM_INFORMATION, false, streamID);
    }
}

void TavCameraControl::_requestStreamStatus(uint8_t streamID)
{
    qCDebug(CameraControlLog) << "Requesting video stream status for:" << streamID;
    if (_streamInfoTimeouts % 2 == 0) {
        _sendCommand(MAV_CMD_REQUEST_MESSAGE, false, MAVLINK_MSG_ID_VIDEO_STREAM_STATUS, streamID);
    } else {
        _sendCommand(MAV_CMD_REQUEST_VIDEO_STREAM_STATUS, false, streamID);
    }
    // Starts the wait for the answer. handleVideoStatus stops the timer; if nothing arrives,
    // _streamStatusTimeout asks again.
    _streamStatusTimer.start(timing().streamStatusMs);
}

void TavCameraControl::handleVideoInfo(const mavlink_video_stream_information_t& info)
{
    // The uri field need not end with a null character when it is full, so its length is limited
    // to the size of the array.
    qCDebug(CameraControlLog) << "handleVideoInfo:" << info.stream_id << QByteArray(info.uri, int(qstrnlen(info.uri, sizeof(info.uri))));
    // Stream ids count from 1; id 0 only ever addresses all streams.
    if (info.stream_id == allStreams) {
        qCDebug(CameraControlLog) << "Stream information without a stream id ignored";
        return;
    }
    _expectedStreamCount = info.count;
    // Answers may arrive repeatedly, since requests are repeated. A stream that is already known
    // is not created again, but the count below is still checked.
    if (!_findStream(info.stream_id, false)) {
        qCDebug(CameraControlLog) << "Create stream handler for stream ID:" << info.stream_id;
        auto* stream = new TavVideoStreamInfo(this, info);
        _streams.append(stream);
        // A thermal stream joins the stream list but not the labels, so it cannot be picked
        // through setCurrentStream and is reached through thermalStreamInstance.
        if (stream->isThermal()) {
            emit thermalStreamChanged();
        } else {
            _streamLabels.append(stream->name());
            emit streamsChanged();
            emit streamLabelsChanged();
        }
    }
    // With three streams announced and ids 1 and 3 received, 2 is less than 3, so the timer starts
    // over and its expiry asks for id 2.
    if (_streams.count() < _expectedStreamCount) {
        _streamInfoTimer.start(timing().streamInfoMissingMs);
        return;
    }
    qCDebug(CameraControlLog) << "All stream handlers done";
    _streamInfoTimer.stop();
    _streamInfoTimeouts = 0;
    emit autoStreamChanged();
    _emitManagerStreamChanged();
}

void TavCameraControl::_streamInfoTimeout()
{
    ++_streamInfoTimeouts;
    // The limit grows with the number of streams: with two announced, ten expiries are allowed and
    // the eleventh ends the search.
    if (_streamInfoTimeouts > streamInfoTimeoutsPerStream * _expectedStreamCount) {
        qCWarning(CameraControlLog) << "Giving up requesting video stream info";
        _streamInfoTimer.stop();
        // The streams that did answer remain usable, so listeners are told about them although the
        // set is incomplete.
        if (_streams.count() > 0) {
            emit autoStreamChanged();
            _emitManagerStreamChanged();
        }
        return;
    }
    // Asks for the lowest missing id and then returns, so each expiry sends one request. The
    // lookup is told not to warn, because a missing stream is expected here.
    for (int id = 1; id <= _expectedStreamCount; ++id) {
        if (!_findStream(static_cast<uint8_t>(id), false)) {
            _requestStreamInfo(static_cast<uint8_t>(id));
            return;
        }
    }
}

void TavCameraControl::handleVideoStatus(const mavlink_video_stream_status_t& status)
{
    _streamStatusTimer.stop();
    qCDebug(CameraControlLog) << "handleVideoStatus:" << status.stream_id;
    if (TavVideoStreamInfo* stream = _findStream(status.stream_id)) {
        // The signal goes out only when update reports true.
        if (stream->update(status)) {
            emit stream->infoChanged();
        }
    }
    _streamInfoRequestCount = 0;
}

void TavCameraControl::_streamStatusTimeout()
{
    // Without a current stream no request is sent, and the single-shot timer stays idle until the
    // next status request.
    if (TavVideoStreamInfo* stream = currentStreamInstance()) {
        _requestStreamStatus(static_cast<uint8_t>(stream->streamID()));
    }
}

TavVideoStreamInfo* TavCameraControl::currentStreamInstance()
{
    // The index counts labels, not streams. With streams A, a thermal one and C, the labels are A
    // and C, so index 1 means C, while the same index in the stream list would give the thermal
    // one.
    if (_currentStream < 0 || _currentStream >= _streamLabels.count()) {
        return nullptr;
    }
    return _findStream(_streamLabels.at(_currentStream));
}

TavVideoStreamInfo* TavCameraControl::thermalStreamInstance()
{
    for (int index = 0; index < _streams.count(); ++index) {
        auto* stream = _streams.value<TavVideoStreamInfo>(index);
        if (stream && stream->isThermal()) {
            return stream;
        }
    }
    return nullptr;
}

void TavCameraControl::setCurrentStream(int stream)
{
    if (stream == _currentStream || stream < 0 || stream >= _streamLabels.count()) {
        return;
    }
    // The old stream has to be looked up and stopped before the index changes, since
    // currentStreamInstance depends on it.
    if (TavVideoStreamInfo* previous = currentStreamInstance()) {
        qCDebug(CameraControlLog) << "Stopping stream:" << previous->uri();
        _sendCommand(MAV_CMD_VIDEO_STOP_STREAMING, false, previous->streamID());
    }
    _currentStream = stream;
    if (TavVideoStreamInfo* next = currentStreamInstance()) {
        qCDebug(CameraControlLog) << "Starting stream:" << next->uri();
        _sendCommand(MAV_CMD_VIDEO_START_STREAMING, false, next->streamID());
        _requestStreamStatus(static_cast<uint8_t>(next->streamID()));
    }
    emit currentStreamChanged();
    _emitManagerStreamChanged();
}

// Leaves the current index alone, so resumeStream starts the same stream again.
void TavCameraControl::stopStream()
{
    if (TavVideoStreamInfo* stream = currentStreamInstance()) {
        _sendCommand(MAV_CMD_VIDEO_STOP_STREAMING, false, stream->streamID());
    }
}

void TavCameraControl::resumeStream()
{
    if (TavVideoStreamInfo* stream = currentStreamInstance()) {
        _sendCommand(MAV_CMD_VIDEO_START_STREAMING, false, stream->streamID());
    }
}

// Returns null for an unknown id. The report flag decides whether that is logged, because the
// search for missing streams asks for ids it does not expect to find.
TavVideoStreamInfo* TavCameraControl::_findStream(uint8_t streamID, bool report)
{
    for (int index = 0; index < _streams.count(); ++index) {
        auto* stream = _streams.value<TavVideoStreamInfo>(index);
        if (!stream) {
            qCritical() << "Null TavVideoStreamInfo instance";
            continue;
        }
        if (stream->streamID() == streamID) {
            return stream;
        }
    }
    if (report) {
        qWarning() << "Stream id not found:" << streamID;
    }
    return nullptr;
}

// Stream names come from the camera; if two are equal, the first in the list is returned.
TavVideoStreamInfo* TavCameraControl::_findStream(const QString& name)
{
    for (int index = 0; index < _streams.count(); ++index) {
        auto* stream = _streams.value<TavVideoStreamInfo>(index);
        if (stream && stream->name() == name) {
            return stream;
        }
    }
    return nullptr;
}

void TavCameraControl::_emitManagerStreamChanged()
{
    if (_vehicle && _vehicle->cameraManager()) {
        emit _vehicle->cameraManager()->streamChanged();
    }
}

// Tracking

void TavCameraControl::setTrackingEnabled(bool enabled)
{
    // Changes the enabled bit and keeps the others. The cast is needed because the bit operation
    // yields an integer, not the enumeration.
    _trackingStatus = static_cast<TrackingStatus>(enabled ? (_trackingStatus | TRACKING_ENABLED)
                                                          : (_trackingStatus & ~TRACKING_ENABLED));
    emit trackingEnabledChanged();
}

void TavCameraControl::startTracking(QRectF rectangle)
{
    // A rectangle equal to the last one sent is dropped. stopTracking clears the memory, after
    // which it is sent again.
    if (rectangle == _trackingMarquee) {
        return;
    }
    _trackingMarquee = rectangle;
    qCDebug(CameraControlLog) << "Start Tracking (Rectangle: [" << rectangle.left() << ", " << rectangle.top()
                              << "] - [" << rectangle.right() << ", " << rectangle.bottom() << "]";
    _sendCommand(MAV_CMD_CAMERA_TRACK_RECTANGLE, true, static_cast<float>(rectangle.left()),
                 static_cast<float>(rectangle.top()), static_cast<float>(rectangle.right()),
                 static_cast<float>(rectangle.bottom()));
}

void TavCameraControl::startTracking(QPointF point, double radius)
{
    // Both parts must be equal for the request to be dropped, so the same point with another
    // radius is sent.
    if (point == _trackingPoint && radius == _trackingRadius) {
        return;
    }
    _trackingPoint = point;
    _trackingRadius = radius;
    qCDebug(CameraControlLog) << "Start Tracking (Point: [" << point.x() << ", " << point.y() << "], Radius:  "
                              << radius;
    _sendCommand(MAV_CMD_CAMERA_TRACK_POINT, true, static_cast<float>(point.x()), static_cast<float>(point.y()),
                 static_cast<float>(radius));
}

void TavCameraControl::stopTracking()
{
    qCDebug(CameraControlLog) << "Stop Tracking";
    _sendCommand(MAV_CMD_CAMERA_STOP_TRACKING, true);
    // Ends the periodic reports that _requestTrackingStatus asks for.
    _sendCommand(MAV_CMD_SET_MESSAGE_INTERVAL, true, MAVLINK_MSG_ID_CAMERA_TRACKING_IMAGE_STATUS, messageIntervalOff);
    // Forgotten, so that tracking the same target again is sent again, and
    // the marker goes.
    _trackingMarquee = QRectF();
    _trackingPoint = QPointF();
    _trackingRadius = 0.0;
    _trackingImageRect = QRectF();
    emit trackingImageStatusChanged();
}

void TavCameraControl::_requestTrackingStatus()
{
    _sendCommand(MAV_CMD_SET_MESSAGE_INTERVAL, true, MAVLINK_MSG_ID_CAMERA_TRACKING_IMAGE_STATUS,
                 trackingStatusIntervalUs);
}

void TavCameraControl::handleTrackingImageStatus(const mavlink_camera_tracking_image_status_t& tracking)
{
    _trackingImageStatus = tracking;
    // Either side can end the display: the camera by reporting idle, or the user by switching
    // tracking off while reports still arrive. The empty rectangle removes the marker.
    if (tracking.tracking_status == trackingStatusIdle || !trackingEnabled()) {
        _trackingImageRect = QRectF();
        qCDebug(CameraControlLog) << "Tracking off";
        emit trackingImageStatusChanged();
        return;
    }
    QRectF rect;
    if (tracking.tracking_mode == trackingModeRectangle) {
        rect.setCoords(tracking.rec_top_x, tracking.rec_top_y, tracking.rec_bottom_x, tracking.rec_bottom_y);
    } else {
        // An unknown, zero or negative radius would leave no visible marker, so the default is
        // used. A point at 0.5, 0.4 then gives left 0.45, top 0.35 and right 0.55, with the bottom
        // left unknown.
        const qreal radius = std::isnan(tracking.radius) || tracking.radius <= 0.0f ? defaultTrackingRadius
                                                                                    : qreal(tracking.radius);
        // Only the width sizes a point's marker.
        rect.setCoords(tracking.point_x - radius, tracking.point_y - radius, tracking.point_x + radius,
                       std::numeric_limits<qreal>::quiet_NaN());
    }
    // Each edge moves on its own; the opposite one stays.
    rect.setLeft(clampedEdge(rect.left()));
    rect.setTop(clampedEdge(rect.top()));
    rect.setRight(clampedEdge(rect.right()));
    rect.setBottom(clampedEdge(rect.bottom()));
    // Stored after clamping. A point at 0.02 with the default radius has its left edge moved from
    // -0.03 to 0 while the right one stays at 0.07, so the marker is cut off at the border and not
    // shifted.
    _trackingImageRect = rect;
    qCDebug(CameraControlLog) << "Tracking Image Status [left:" << rect.left() << "top:" << rect.top()
                              << "right:" << rect.right() << "bottom:" << rect.bottom() << "]";
    emit trackingImageStatusChanged();
}
