/*
 * Runs the main and the thermal video receiver from the video settings and the active vehicle's
 * camera streams. Changes of settings, stream or vehicle lead to _restartVideo(), which compares
 * the URI and latency wanted with those running. Starts and stops are requests: _startReceiver()
 * and _stopReceiver() mark them pending, and _onStartComplete() and _onStopComplete() clear the
 * mark and decide what comes next. The state is kept in arrays indexed by receiver id.
 * setToolbox() has to come first, as it creates the receivers; _initVideo() gives them their sinks
 * once there is a window.
 */
#include "VideoManager.h"

#include "GStreamer.h"
#include "MultiVehicleManager.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavCameraControl.h"
#include "TavCameraManager.h"
#include "TavCorePlugin.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "TavVideoStreamInfo.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"
#include "VideoSettings.h"
#include "VideoStreamUris.h"

#include <QCameraInfo>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gst/gst.h>

TAV_LOGGING_CATEGORY(VideoManagerLog, "VideoManagerLog")

VideoManager::VideoManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _subtitleWriter([this] { return _activeVehicle.data(); })
{
    // The video is what the pilot asked for: it goes on without its subtitles.
    connect(&_subtitleWriter, &SubtitleWriter::writeFailed, this, [this](const QString& file, const QString& reason) {
        _app->showAppMessage(tr("Video subtitles stopped: %1 could not be written (%2).")
                                 .arg(QDir::toNativeSeparators(file), reason));
    });
    // A retry goes through _restartVideo(), which reads the settings again, so it uses the URI
    // wanted at that moment and not the one that failed.
    for (size_t id = 0; id < _retryTimers.size(); ++id) {
        _retryTimers[id].setSingleShot(true);
        _retryTimers[id].setInterval(_retryDelayMs);
        connect(&_retryTimers[id], &QTimer::timeout, this, [this, id] { _restartVideo(static_cast<int>(id)); });
    }
}

VideoManager::~VideoManager()
{
    // The receivers go first, while the manager still holds its references to the sinks they were
    // given.
    for (VideoReceiver*& receiver : _receivers) {
        delete receiver;
        receiver = nullptr;
    }
    // The core plugin is gone by now: the references are dropped directly.
    for (void*& sink : _sinks) {
        if (sink) {
            gst_object_unref(GST_ELEMENT(sink));
            sink = nullptr;
        }
    }
}

void VideoManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    // Keeps the QML engine from deleting the manager when a script lets go of it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    qmlRegisterUncreatableType<VideoManager>("Tavrion.VideoManager", 1, 0, "VideoManager",
                                             QStringLiteral("Reference only"));
    qmlRegisterUncreatableType<VideoReceiver>("Tavrion", 1, 0, "VideoReceiver", QStringLiteral("Reference only"));

    _videoSettings = toolbox->settingsManager()->videoSettings();
    const QString videoSource = _videoSettings->videoSource()->rawValue().toString();
    connect(_videoSettings->videoSource(), &Fact::rawValueChanged, this, &VideoManager::_videoSourceChanged);
    connect(_videoSettings->udpPort(), &Fact::rawValueChanged, this, &VideoManager::_udpPortChanged);
    connect(_videoSettings->rtspUrl(), &Fact::rawValueChanged, this, &VideoManager::_rtspUrlChanged);
    connect(_videoSettings->tcpUrl(), &Fact::rawValueChanged, this, &VideoManager::_tcpUrlChanged);
    connect(_videoSettings->aspectRatio(), &Fact::rawValueChanged, this, &VideoManager::_aspectRatioChanged);
    connect(_videoSettings->lowLatencyMode(), &Fact::rawValueChanged, this, &VideoManager::_lowLatencyModeChanged);
    connect(_videoSettings->streamEnabled(), &Fact::rawValueChanged, this, &VideoManager::_streamEnabledChanged);
    connect(toolbox->multiVehicleManager(), &MultiVehicleManager::activeVehicleChanged, this,
            &VideoManager::_setActiveVehicle);

    // Decoder ranks are set once: a changed choice applies at the next start.
    const auto decoder = Tav::checkedIntegral<int>(_videoSettings->forceVideoDecoder()->rawValue().toDouble());
    // A stored value that doesn't fit an int falls back to the default choice.
    GStreamer::blacklist(static_cast<VideoSettings::VideoDecoderOptions>(
        decoder.value_or(VideoSettings::ForceVideoDecoderDefault)));

    _updateUVC();
    emit isGStreamerChanged();
    qCDebug(VideoManagerLog) << "New Video Source:" << videoSource;

    _receivers[mainReceiver] = toolbox->corePlugin()->createVideoReceiver(this);
    _receivers[thermalReceiver] = toolbox->corePlugin()->createVideoReceiver(this);
    _connectReceivers();

    // The URIs must be filled in before startVideo(), because _startReceiver() refuses an empty
    // one.
    _updateSettings(mainReceiver);
    _updateSettings(thermalReceiver);
    if (isGStreamer()) {
        startVideo();
    } else {
        _stopReceivers();
    }
}

// The main receiver's streaming, decoding, recording and size are mirrored in the manager for its
// properties. The thermal one reports its starts, stops and recordings, and may be absent.
void VideoManager::_connectReceivers()
{
    VideoReceiver* receiver = _receivers[mainReceiver];
    connect(receiver, &VideoReceiver::streamingChanged, this, [this](bool active) {
        _streaming = active;
        emit streamingChanged();
    });
    connect(receiver, &VideoReceiver::onStartComplete, this,
            [this](VideoReceiver::STATUS status) { _onStartComplete(mainReceiver, status); });
    connect(receiver, &VideoReceiver::onStopComplete, this,
            [this](VideoReceiver::STATUS status) { _onStopComplete(mainReceiver, status); });
    connect(receiver, &VideoReceiver::decodingChanged, this, [this](bool active) {
        qCDebug(VideoManagerLog) << "Video 0 decoding changed, active:" << (active ? "yes" : "no");
        _decoding = active;
        emit decodingChanged();
    });
    connect(receiver, &VideoReceiver::recordingChanged, this, [this](bool active) {
        qCDebug(VideoManagerLog) << "Video 0 recording changed, active:" << (active ? "yes" : "no");
        _recording = active;
        // This also comes for a recording whose subtitles failed earlier; the writer then finds
        // its file closed and does nothing more.
        if (!active) {
            _subtitleWriter.stopCapturingTelemetry();
        }
        emit recordingChanged();
    });
    connect(receiver, &VideoReceiver::recordingStarted, this, [this] {
        qCDebug(VideoManagerLog) << "Video 0 recording started";
        // The name is read when the recording really begins, so _videoFile must be set before that
        // and must still name this recording.
        _subtitleWriter.startCapturingTelemetry(_videoFile);
    });
    connect(receiver, &VideoReceiver::videoSizeChanged, this, [this](QSize size) {
        qCDebug(VideoManagerLog) << "Video 0 resized. New resolution:" << size.width() << "x" << size.height();
        // Sizes come from the stream: only what fits the 16-bit halves is kept.
        const auto width = Tav::checkedIntegral<quint16>(size.width());
        const auto height = Tav::checkedIntegral<quint16>(size.height());
        if (!width || !height) {
            qCWarning(VideoManagerLog) << "Video size out of range:" << size;
            return;
        }
        // Width goes in the upper half and height in the lower: 1920 x 1080 becomes 0x07800438.
        // videoSize() takes the halves apart again.
        _videoSize = (static_cast<quint32>(*width) << 16) | *height;
        emit videoSizeChanged();
    });
    connect(receiver, &VideoReceiver::onTakeScreenshotComplete, this, &VideoManager::_onScreenshotComplete);
    _connectRecordingReports(mainReceiver);

    VideoReceiver* thermal = _receivers[thermalReceiver];
    if (thermal) {
        connect(thermal, &VideoReceiver::onStartComplete, this,
                [this](VideoReceiver::STATUS status) { _onStartComplete(thermalReceiver, status); });
        connect(thermal, &VideoReceiver::onStopComplete, this,
                [this](VideoReceiver::STATUS status) { _onStopComplete(thermalReceiver, status); });
        _connectRecordingReports(thermalReceiver);
    }
}

// Keeps _openRecordings true to what is being written: the entry is cleared when a start fails or
// a recording ends.
void VideoManager::_connectRecordingReports(int id)
{
    VideoReceiver* receiver = _receivers[id];
    connect(receiver, &VideoReceiver::onStartRecordingComplete, this, [this, id](VideoReceiver::STATUS status) {
        if (status != VideoReceiver::STATUS_OK) {
            qCDebug(VideoManagerLog) << "Video" << id << "recording start failed, status:" << status;
            _openRecordings[id].clear();
        }
    });
    // Told before the recording's end, while its file is still known.
    connect(receiver, &VideoReceiver::recordingFailed, this, [this, id](const QString& reason) {
        _app->showAppMessage(tr("Video recording stopped: %1 could not be written (%2).")
                                 .arg(QDir::toNativeSeparators(_openRecordings[id]), reason));
    });
    connect(receiver, &VideoReceiver::recordingChanged, this, [this, id](bool active) {
        if (!active) {
            _openRecordings[id].clear();
        }
    });
}

// Streams may already be running when the window appears, so attaching a sink also has to catch up
// with a receiver that has started.
void VideoManager::_initVideo()
{
    QQuickWindow* root = _app->mainWindow();
    if (!root) {
        qCDebug(VideoManagerLog) << "mainRootWindow() failed. No root window";
        return;
    }
    _attachSink(mainReceiver, QStringLiteral("videoContent"), "video receiver disabled");
    _attachSink(thermalReceiver, QStringLiteral("thermalVideo"), "thermal video receiver disabled");
}

void VideoManager::_attachSink(int id, const QString& itemName, const char* disabledText)
{
    auto* item = _app->mainWindow()->findChild<QQuickItem*>(itemName);
    VideoReceiver* receiver = _receivers[id];
    if (!item || !receiver) {
        qCDebug(VideoManagerLog) << disabledText;
        return;
    }
    // The manager holds a reference to the sink from here on; the destructor drops it.
    _sinks[id] = _toolbox->corePlugin()->createVideoSink(this, item);
    if (!_sinks[id]) {
        qCDebug(VideoManagerLog) << "createVideoSink() failed";
        return;
    }
    // Whichever comes second begins the decoding: the sink here, or the finished start in
    // _onStartComplete().
    if (_started[id]) {
        receiver->startDecoding(_sinks[id]);
    }
}

bool VideoManager::_unitTestsRunning() const
{
    return _app->runningUnitTests();
}

// Guards the arrays indexed by receiver id against an id that has no entry.
bool VideoManager::_validId(int id)
{
    if (id == mainReceiver || id == thermalReceiver) {
        return true;
    }
    qCDebug(VideoManagerLog) << "Unsupported receiver id" << id;
    return false;
}

void VideoManager::setRetryDelayMs(int delayMs)
{
    // A pending retry takes the new pause from now.
    for (QTimer& timer : _retryTimers) {
        timer.setInterval(delayMs);
    }
}

QSize VideoManager::videoSize() const
{
    return QSize(static_cast<int>(_videoSize >> 16), static_cast<int>(_videoSize & 0xFFFF));
}

// A camera stream with a URI counts as video whatever the source setting says. Before setToolbox()
// there are no settings, and the answer is then false.
bool VideoManager::hasVideo() const
{
    if (autoStreamConfigured()) {
        return true;
    }
    const QString source = _videoSettings ? _videoSettings->videoSource()->rawValue().toString() : QString();
    return !source.isEmpty() && source != VideoSettings::noVideoSource() && source != VideoSettings::disabledVideoSource();
}

bool VideoManager::isGStreamer() const
{
    if (autoStreamConfigured()) {
        return true;
    }
    return _videoSettings && VideoStreamUris::isGStreamerSource(_videoSettings->videoSource()->rawValue().toString());
}

// The device id is filled in by _updateUVC() and cleared there when the source is missing or
// played through GStreamer.
bool VideoManager::isUvc() const
{
    const bool uvc = hasVideo() && !_uvcVideoSourceID.isEmpty();
    qCDebug(VideoManagerLog) << "Is Video source UVC:" << (uvc ? "yes" : "no");
    return uvc;
}

bool VideoManager::uvcEnabled() const
{
    return !QCameraInfo::availableCameras().isEmpty();
}

// Null when there is no vehicle, no camera manager or no current stream. Callers take that as the
// sign to fall back on the settings or a default.
TavVideoStreamInfo* VideoManager::_currentStream() const
{
    TavCameraManager* cameras = _activeVehicle ? _activeVehicle->cameraManager() : nullptr;
    return cameras ? cameras->currentStreamInstance() : nullptr;
}

TavVideoStreamInfo* VideoManager::_thermalStream() const
{
    TavCameraManager* cameras = _activeVehicle ? _activeVehicle->cameraManager() : nullptr;
    return cameras ? cameras->thermalStreamInstance() : nullptr;
}

// The camera's own ratio goes before the setting, and 1.0 stands in until the settings are known.
double VideoManager::aspectRatio() const
{
    if (const TavVideoStreamInfo* stream = _currentStream()) {
        const double ratio = stream->aspectRatio();
        qCDebug(VideoManagerLog) << "Primary AR:" << ratio;
        return ratio;
    }
    return _videoSettings ? _videoSettings->aspectRatio()->rawValue().toDouble() : 1.0;
}

double VideoManager::thermalAspectRatio() const
{
    if (const TavVideoStreamInfo* stream = _thermalStream()) {
        const double ratio = stream->aspectRatio();
        qCDebug(VideoManagerLog) << "Thermal AR:" << ratio;
        return ratio;
    }
    return 1.0;
}

double VideoManager::hfov() const
{
    const TavVideoStreamInfo* stream = _currentStream();
    return stream ? stream->hfov() : 1.0;
}

double VideoManager::thermalHfov() const
{
    const TavVideoStreamInfo* stream = _thermalStream();
    return stream ? stream->hfov() : 1.0;
}

bool VideoManager::autoStreamConfigured() const
{
    const TavVideoStreamInfo* stream = _currentStream();
    return stream && !stream->uri().isEmpty();
}

bool VideoManager::hasThermal() const
{
    return _thermalStream() != nullptr;
}

void VideoManager::setFullScreen(bool fullScreen)
{
    // Full screen hides the controls the pilot needs without a vehicle.
    if (fullScreen && (!_activeVehicle || _activeVehicle->vehicleLinkManager()->communicationLost())) {
        fullScreen = false;
    }
    // The signal goes out for a refused request too, so that a view which already switched returns
    // to the real state.
    _fullScreen = fullScreen;
    emit fullScreenChanged();
}

void VideoManager::setIsTaisync(bool isTaisync)
{
    _isTaisync = isTaisync;
    emit isTaisyncChanged();
}

bool VideoManager::_setStreamUri(int id, const QString& uri)
{
    if (uri == _uris[id]) {
        return false;
    }
    _uris[id] = uri;
    return true;
}

// Reads the wanted latency and URI into the arrays and tells whether either changed. It starts and
// stops nothing itself; the callers compare and act.
bool VideoManager::_updateSettings(int id)
{
    if (!_videoSettings || !_validId(id)) {
        return false;
    }
    const bool lowLatency = _videoSettings->lowLatencyMode()->rawValue().toBool();
    bool changed = lowLatency != _lowLatency[id];
    _lowLatency[id] = lowLatency;

    // Once the camera has a current stream, it decides for both receivers and the manual settings
    // are not consulted for a URI.
    if (const TavVideoStreamInfo* stream = _currentStream()) {
        if (id == mainReceiver) {
            qCDebug(VideoManagerLog) << "Configure primary stream:" << VideoSettings::loggedUri(stream->uri());
            // The latency and URI are stored before the source setting is written below. The
            // nested call through _videoSourceChanged() then finds nothing changed and doesn't
            // write the setting again.
            changed |= _setStreamUri(id, VideoStreamUris::cameraUri(stream->type(), stream->uri()));
            const QString source = VideoStreamUris::cameraSource(stream->type());
            if (changed && !source.isEmpty()) {
                // Comes back through _videoSourceChanged.
                _videoSettings->videoSource()->setRawValue(source);
            }
            return changed;
        }
        if (const TavVideoStreamInfo* thermal = _thermalStream()) {
            qCDebug(VideoManagerLog) << "Configure secondary stream:" << VideoSettings::loggedUri(thermal->uri());
            changed |= _setStreamUri(id, VideoStreamUris::cameraUri(thermal->type(), thermal->uri()));
        }
        return changed;
    }

    // Set by hand: only the main receiver has a source; the thermal one
    // gets a URI only from a camera's thermal stream.
    VideoStreamUris::Manual settings;
    settings.source = _videoSettings->videoSource()->rawValue().toString();
    // Accepts 1 to 65535. For 0 or 70000 the port text stays empty and the URI is built without a
    // port.
    if (const auto port = Tav::checkedIntegral<quint16>(_videoSettings->udpPort()->rawValue().toDouble(), 1)) {
        settings.udpPort = QString::number(*port);
    } else {
        qCWarning(VideoManagerLog) << "UDP port out of range:" << _videoSettings->udpPort()->rawValue();
    }
    settings.rtspUrl = _videoSettings->rtspUrl()->rawValue().toString();
    settings.tcpUrl = _videoSettings->tcpUrl()->rawValue().toString();
    bool known = false;
    const QString uri = VideoStreamUris::manualUri(settings, known);
    // A USB camera is chosen by its name, which is no stream source, so an unknown source is no
    // error there.
    if (!known && !isUvc()) {
        qCCritical(VideoManagerLog) << "Video source URI \"" + settings.source + "\" is not supported. Please add support!";
    }
    changed |= _setStreamUri(mainReceiver, uri);
    return changed;
}

// A receiver may start when nobody stopped the video, no disarmed pause holds it, streaming is
// enabled and it has a URI. Without a camera's thermal stream to give it a URI, the thermal
// receiver thus stays idle.
bool VideoManager::_videoWanted(int id) const
{
    return !_videoStopped && !_heldWhileDisarmed && _videoSettings
           && _videoSettings->streamEnabled()->rawValue().toBool() && !_uris[id].isEmpty();
}

void VideoManager::_restartVideo(int id)
{
    if (_unitTestsRunning() || !_validId(id)) {
        return;
    }
    _updateSettings(id);
    qCDebug(VideoManagerLog) << "New Video URI" << VideoSettings::loggedUri(_uris[id]);
    // Compared with what the receiver was started with, not with the last wanted values. Writing
    // the same port again changes nothing here, while a switch of latency alone is enough for a
    // restart.
    if (_started[id] && _uris[id] == _runningUris[id] && _lowLatency[id] == _runningLowLatency[id]) {
        qCDebug(VideoManagerLog) << "No sense to restart video streaming, skipped" << id;
        return;
    }
    qCDebug(VideoManagerLog) << "Restart video streaming" << id;
    if (_started[id]) {
        // The new start follows in _onStopComplete(), with the URI wanted by then.
        _stopReceiver(id, StopReason::Restart);
    } else {
        _startReceiver(id);
    }
}

void VideoManager::_restartBoth()
{
    _restartVideo(mainReceiver);
    _restartVideo(thermalReceiver);
}

// Asks the receiver to start and returns at once; the outcome arrives in _onStartComplete(). Calls
// made while a start or stop is pending are dropped, since its completion looks at the wanted
// state again.
void VideoManager::_startReceiver(int id)
{
    if (!_validId(id)) {
        return;
    }
    VideoReceiver* receiver = _receivers[id];
    // A start under way reports first; a stop under way starts it again.
    if (!receiver || !_videoWanted(id) || _startPending[id] || _stopPending[id]) {
        return;
    }
    // A time-out that doesn't fit an unsigned, such as -1, blocks the start whatever the source
    // is.
    const auto rtspTimeout = Tav::checkedIntegral<unsigned>(_videoSettings->rtspTimeout()->rawValue().toDouble());
    if (!rtspTimeout) {
        qCWarning(VideoManagerLog) << "RTSP time-out out of range:" << _videoSettings->rtspTimeout()->rawValue();
        return;
    }
    const unsigned timeout =
        VideoStreamUris::startTimeout(_videoSettings->videoSource()->rawValue().toString(), *rtspTimeout);
    // A start made now replaces the waiting retry.
    _retryTimers[id].stop();
    _stopReasons[id] = StopReason::None;
    // Set before start() is called: a report that came during the call would otherwise clear the
    // mark too early and leave it set for good.
    _startPending[id] = true;
    // The settings may change while the receiver starts. These copies tell what it was really
    // given and become the running values on success.
    _startingUris[id] = _uris[id];
    _startingLowLatency[id] = _lowLatency[id];
    receiver->start(_uris[id], timeout, _lowLatency[id] ? -1 : 0);
}

void VideoManager::_stopReceiver(int id, StopReason reason)
{
    if (!_validId(id) || !_receivers[id]) {
        return;
    }
    // Done even when nothing runs: after a failed start the waiting retry is all there is to
    // cancel.
    _retryTimers[id].stop();
    // A receiver that runs nothing has nothing to stop, and does not answer.
    if (!_started[id] && !_startPending[id]) {
        return;
    }
    // A final stop overrides a restart asked before it.
    if (_stopReasons[id] != StopReason::Halt) {
        _stopReasons[id] = reason;
    }
    // The stop already asked for will do; a second call can still turn its reason from Restart
    // into Halt.
    if (_stopPending[id]) {
        return;
    }
    // Marked before stop() for the same reason as in _startReceiver(): the report may come during
    // the call.
    _stopPending[id] = true;
    _receivers[id]->stop();
}

void VideoManager::_stopReceivers()
{
    _stopReceiver(thermalReceiver, StopReason::Halt);
    _stopReceiver(mainReceiver, StopReason::Halt);
}

void VideoManager::startVideo()
{
    if (_unitTestsRunning()) {
        return;
    }
    // Cleared before the checks below, so that enabling the stream later can start it without
    // another startVideo().
    _videoStopped = false;
    if (!_videoSettings->streamEnabled()->rawValue().toBool() || !_videoSettings->streamConfigured()) {
        qCDebug(VideoManagerLog) << "Stream not enabled/configured";
        return;
    }
    // The URIs are those of the last _updateSettings(); they are not read again here.
    _startReceiver(mainReceiver);
    _startReceiver(thermalReceiver);
}

void VideoManager::stopVideo()
{
    if (_unitTestsRunning()) {
        return;
    }
    // Keeps retries and changed settings from starting the video again until startVideo() is
    // called, because _videoWanted() is false from here on.
    _videoStopped = true;
    _stopReceivers();
}

void VideoManager::_onStartComplete(int id, VideoReceiver::STATUS status)
{
    // Cleared for a failure as well, or _startReceiver() would refuse later attempts.
    _startPending[id] = false;
    qCDebug(VideoManagerLog) << "Video" << id << "Start complete, status:" << status;
    switch (status) {
    case VideoReceiver::STATUS_OK:
        _started[id] = true;
        _runningUris[id] = _startingUris[id];
        _runningLowLatency[id] = _startingLowLatency[id];
        // Without a sink the stream runs undecoded until _attachSink() provides one.
        if (_sinks[id]) {
            qCDebug(VideoManagerLog) << "Video" << id << "start decoding";
            _receivers[id]->startDecoding(_sinks[id]);
        }
        // The settings moved on while the receiver started.
        if (_uris[id] != _runningUris[id] || _lowLatency[id] != _runningLowLatency[id]) {
            _restartVideo(id);
        }
        break;
    // These two are not retried: the receiver stays idle until something else asks for a start.
    case VideoReceiver::STATUS_INVALID_STATE:
    case VideoReceiver::STATUS_INVALID_URL:
        break;
    default:
        // A broken source must not spin the GUI thread.
        _retryTimers[id].start();
        break;
    }
}

void VideoManager::_onStopComplete(int id, VideoReceiver::STATUS status)
{
    qCDebug(VideoManagerLog) << "Video" << id << "Stop complete, status:" << status;
    // Nothing ran and nothing was asked to stop: a late report of a start
    // that failed, whose retry pause must stand.
    if (!_started[id] && !_stopPending[id]) {
        qCDebug(VideoManagerLog) << "Video" << id << "stop report without a running stream ignored";
        return;
    }
    _started[id] = false;
    _stopPending[id] = false;
    // Read and reset together, so that a later stop nobody asked for is not taken for this one.
    const StopReason reason = _stopReasons[id];
    _stopReasons[id] = StopReason::None;
    if (status == VideoReceiver::STATUS_INVALID_URL) {
        qCDebug(VideoManagerLog) << "Invalid video URL. Not restarting";
        return;
    }
    // An unasked stop is a stream that ended by itself.
    if (reason == StopReason::Halt) {
        return;
    }
    // Reached after a restart and after a stream that ended by itself. _startReceiver() still
    // checks _videoWanted(), so a stream disabled meanwhile stays off.
    _startReceiver(id);
}

void VideoManager::_videoSourceChanged()
{
    // Must come before _updateSettings(), which asks isUvc() before it reports a source as
    // unsupported.
    _updateUVC();
    _updateSettings(mainReceiver);
    emit hasVideoChanged();
    emit isGStreamerChanged();
    emit isUvcChanged();
    emit isAutoStreamChanged();
    if (hasVideo()) {
        _restartVideo(mainReceiver);
    } else {
        // Without a source the thermal receiver is stopped too, not just the main one.
        _stopReceivers();
    }
}

void VideoManager::_udpPortChanged()
{
    // If the port is not part of the URI in use, the URI stays the same and _restartVideo() leaves
    // the stream running.
    _restartVideo(mainReceiver);
}

void VideoManager::_rtspUrlChanged()
{
    _restartVideo(mainReceiver);
}

void VideoManager::_tcpUrlChanged()
{
    _restartVideo(mainReceiver);
}

void VideoManager::_lowLatencyModeChanged()
{
    // The latency is one setting for both receivers, so each has to be compared and restarted.
    _restartBoth();
}

void VideoManager::_streamEnabledChanged()
{
    if (_videoSettings->streamEnabled()->rawValue().toBool()) {
        _restartBoth();
    } else {
        // Stopped with the reason Halt, so _onStopComplete() does not start them again.
        _stopReceivers();
    }
}

// With "disable when disarmed" the stream pauses from disarming to the next
// arming; the user's stored choice to stream stays as it is.
void VideoManager::_armedChanged(bool armed)
{
    if (armed) {
        if (_heldWhileDisarmed) {
            // Cleared before the restart, because _videoWanted() refuses a start while the pause
            // holds.
            _heldWhileDisarmed = false;
            _restartBoth();
        }
        return;
    }
    if (_videoSettings->disableWhenDisarmed()->rawValue().toBool()) {
        // Set before the stop, so that a change of settings during the pause cannot start the
        // stream either.
        _heldWhileDisarmed = true;
        _stopReceivers();
    }
}

void VideoManager::_aspectRatioChanged()
{
    emit aspectRatioChanged();
}

void VideoManager::_communicationLostChanged(bool communicationLost)
{
    // A link that comes back does not restore full screen; the pilot has to ask for it again.
    if (communicationLost) {
        setFullScreen(false);
    }
}

void VideoManager::_updateUVC()
{
    const QString oldId = _uvcVideoSourceID;
    if (!hasVideo() || isGStreamer()) {
        _uvcVideoSourceID.clear();
    } else {
        const QString source = _videoSettings->videoSource()->rawValue().toString();
        const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
        for (const QCameraInfo& camera : cameras) {
            // The setting holds the camera's readable description, while the device name is what
            // identifies it. Of two cameras with the same description the first is taken.
            if (camera.description() == source) {
                _uvcVideoSourceID = camera.deviceName();
                qCDebug(VideoManagerLog) << "Found USB source:" << _uvcVideoSourceID << " Name:" << source;
                break;
            }
        }
    }
    // Both signals are sent just for a real change, so this can be called whenever the source may
    // have changed.
    if (oldId != _uvcVideoSourceID) {
        qCDebug(VideoManagerLog) << "UVC changed from [" << oldId << "] to [" << _uvcVideoSourceID << "]";
        emit uvcVideoSourceIDChanged();
        emit isUvcChanged();
    }
}

void VideoManager::_setActiveVehicle(Vehicle* vehicle)
{
    // The old vehicle is unhooked first: its arming, link loss or new streams must no longer steer
    // the video. Its camera is told to stop streaming as well.
    if (_activeVehicle) {
        disconnect(_activeVehicle->vehicleLinkManager(), &VehicleLinkManager::communicationLostChanged, this,
                   &VideoManager::_communicationLostChanged);
        disconnect(_activeVehicle, &Vehicle::armedChanged, this, &VideoManager::_armedChanged);
        if (TavCameraManager* cameras = _activeVehicle->cameraManager()) {
            if (TavCameraControl* camera = cameras->currentCameraInstance()) {
                camera->stopStream();
            }
            disconnect(cameras, &TavCameraManager::streamChanged, this, &VideoManager::_restartBoth);
        }
    }
    _activeVehicle = vehicle;
    // A pause for a vehicle's disarming ends with that vehicle.
    _heldWhileDisarmed = false;
    if (vehicle) {
        connect(vehicle->vehicleLinkManager(), &VehicleLinkManager::communicationLostChanged, this,
                &VideoManager::_communicationLostChanged);
        connect(vehicle, &Vehicle::armedChanged, this, &VideoManager::_armedChanged);
        if (TavCameraManager* cameras = vehicle->cameraManager()) {
            // Stream details may arrive or change after the vehicle became active; each change
            // then compares both receivers again.
            connect(cameras, &TavCameraManager::streamChanged, this, &VideoManager::_restartBoth);
            if (TavCameraControl* camera = cameras->currentCameraInstance()) {
                camera->resumeStream();
            }
        }
    } else {
        setFullScreen(false);
    }
    emit autoStreamConfiguredChanged();
    // The new vehicle's camera may bring other URIs. A receiver whose URI and latency stay the
    // same keeps running through the switch.
    _restartBoth();
}
