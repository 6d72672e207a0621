/*
 * Represents one camera of a vehicle: it sends requests and commands to the camera's component and
 * turns the status messages that come back into properties with change signals. Construction
 * decodes the camera information and either starts the requests at once or hands a definition file
 * over first. From then on the handle methods receive the messages, and capture status keeps
 * itself going, as each answer decides when the next request is due. While video is recorded a
 * local clock fills the time between reports. The user's photo and thermal preferences are kept in
 * the settings file, apart from the camera's own state.
 */
#include "TavCameraControl.h"

#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TavMapEngine.h"
#include "Vehicle.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QTime>

#include <cmath>
#include <limits>
#include <optional>

TAV_LOGGING_CATEGORY(CameraControlLog, "CameraControlLog")
TAV_LOGGING_CATEGORY(CameraControlVerboseLog, "CameraControlVerboseLog")

const char* const TavCameraControl::photoModeKey = "PhotoMode";
// These strings name the entries in the settings file; after a rename, the value stored under the
// old name is no longer found.
const char* const TavCameraControl::photoLapseKey = "PhotoLapse";
const char* const TavCameraControl::photoLapseCountKey = "PhotoLapseCount";
const char* const TavCameraControl::thermalOpacityKey = "ThermalOpacity";
const char* const TavCameraControl::thermalModeKey = "ThermalMode";

namespace {

// One set of intervals for all cameras. Each is read at the moment its timer is started, so
// setTiming() leaves timers that already run as they are, and the record clock keeps the interval
// its constructor read.
TavCameraControl::Timing currentTiming;

// 86,400,000, which still fits an int.
constexpr int millisecondsPerDay = 24 * 60 * 60 * 1000;
// A change of the thermal opacity smaller than this is no change.
constexpr qreal thermalOpacityResolution = 0.1;
constexpr qreal maxThermalOpacity = 100.0;

// The camera's names are fixed-size fields that need not end in a NUL.
template<typename Char, size_t N>
QString fixedText(const Char (&field)[N])
{
    // qstrnlen stops at the first NUL or after N characters, so a field filled to its last byte is
    // read whole and not beyond. The cast lets the same code take char and unsigned byte arrays.
    return QString::fromUtf8(reinterpret_cast<const char*>(field),
                             static_cast<int>(qstrnlen(reinterpret_cast<const char*>(field), N)));
}

// A preference of the settings file, taken only when it reads as a finite
// number in range; anything else leaves the default.
std::optional<double> storedNumber(const QSettings& settings, const char* key)
{
    // The conversion also succeeds for text such as "nan" or "inf", hence the separate test for a
    // finite number.
    bool ok = false;
    const double stored = settings.value(QLatin1String(key)).toDouble(&ok);
    if (!ok || !std::isfinite(stored)) {
        return std::nullopt;
    }
    return stored;
}

int storedInt(const QSettings& settings, const char* key, int fallback, int min, int max)
{
    const std::optional<double> stored = storedNumber(settings, key);
    return stored ? Tav::checkedIntegral<int>(*stored, min, max).value_or(fallback) : fallback;
}

qreal storedReal(const QSettings& settings, const char* key, qreal fallback, qreal min, qreal max)
{
    const std::optional<double> stored = storedNumber(settings, key);
    // A value out of range is replaced and not clamped: a stored opacity of 150 gives the
    // fallback, not 100.
    return stored && *stored >= min && *stored <= max ? *stored : fallback;
}

} // namespace

const TavCameraControl::Timing& TavCameraControl::timing()
{
    return currentTiming;
}

void TavCameraControl::setTiming(const Timing& timing)
{
    currentTiming = timing;
}

TavCameraControl::TavCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle, int componentId,
                                   QObject* parent)
    : FactGroup(0, QString(), parent)
    , _vehicle(vehicle)
    , _compID(componentId)
{
    // Without this the QML engine could take ownership of an object that has no parent and is
    // returned to it by a method, and garbage-collect it while C++ still uses it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (info) {
        _info = *info;
    }
    // Connected before the definition file is handled, so that the signal is not lost even if it
    // is emitted straight away.
    connect(this, &TavCameraControl::dataReady, this, &TavCameraControl::_dataReady);
    _vendor = fixedText(_info.vendor_name);
    _modelName = fixedText(_info.model_name);
    const QString definitionUri = fixedText(_info.cam_definition_uri);
    // Without a definition file there is nothing to wait for and the setup runs inside the
    // constructor. Signals it emits come before the creator can connect to them, so the creator
    // has to read the state itself.
    if (definitionUri.isEmpty()) {
        _initWhenReady();
    } else {
        _handleDefinitionFile(definitionUri);
    }
    _loadPreferences();
    _recordTimer.setSingleShot(false);
    _recordTimer.setInterval(timing().recordClockMs);
    connect(&_recordTimer, &QTimer::timeout, this, &TavCameraControl::_recTimerHandler);
    // The two capabilities are independent and each adds its own flag to those already set, so a
    // camera with both ends up with rectangle and point. The cast is needed because combining enum
    // values yields an int.
    if (_hasCapability(CAMERA_CAP_FLAGS_HAS_TRACKING_RECTANGLE)) {
        _trackingStatus = static_cast<TrackingStatus>(_trackingStatus | TRACKING_SUPPORTED | TRACKING_RECTANGLE);
    }
    if (_hasCapability(CAMERA_CAP_FLAGS_HAS_TRACKING_POINT)) {
        _trackingStatus = static_cast<TrackingStatus>(_trackingStatus | TRACKING_SUPPORTED | TRACKING_POINT);
    }
}

TavCameraControl::~TavCameraControl() = default;

void TavCameraControl::_loadPreferences()
{
    // The members are set directly and not through the setters, which would write each value back
    // to the file and emit its signal.
    const QSettings settings;
    _photoMode = static_cast<PhotoMode>(
        storedInt(settings, photoModeKey, PHOTO_CAPTURE_SINGLE, PHOTO_CAPTURE_SINGLE, PHOTO_CAPTURE_TIMELAPSE));
    // Bounded by the largest float and not double, because command parameters are sent as float.
    _photoLapse = storedReal(settings, photoLapseKey, _photoLapse, 0.0, std::numeric_limits<float>::max());
    _photoLapseCount = storedInt(settings, photoLapseCountKey, _photoLapseCount, 0, std::numeric_limits<int>::max());
    _thermalOpacity = storedReal(settings, thermalOpacityKey, _thermalOpacity, 0.0, maxThermalOpacity);
    _thermalMode = static_cast<ThermalViewMode>(
        storedInt(settings, thermalModeKey, THERMAL_BLEND, THERMAL_OFF, THERMAL_PIP));
}

// Must run only once per camera: each further call would connect the capture timer again, and one
// timeout would then send several requests.
void TavCameraControl::_initWhenReady()
{
    qCDebug(CameraControlLog) << "_initWhenReady()";
    const Timing& intervals = timing();
    if (isBasic()) {
        qCDebug(CameraControlLog) << "Basic, MAVLink only messages.";
        // Both requests are sent in any case; an answer to the first does not cancel the second.
        QTimer::singleShot(intervals.settingsRequestMs, this, &TavCameraControl::_requestCameraSettings);
        QTimer::singleShot(intervals.settingsRepeatMs, this, &TavCameraControl::_requestCameraSettings);
        QTimer::singleShot(intervals.streamCheckMs, this, &TavCameraControl::_checkForVideoStreams);
        // A basic camera has no parameters to load, so the set counts as complete at once. In the
        // other branch the flag stays untouched here, and accessors such as mode() give null until
        // it is set.
        _paramComplete = true;
        emit parametersReady();
    } else {
        _requestAllParameters();
        QTimer::singleShot(intervals.settingsWithParametersMs, this, &TavCameraControl::_requestCameraSettings);
        QTimer::singleShot(intervals.settingsWithParametersRepeatMs, this, &TavCameraControl::_requestCameraSettings);
    }
    connect(&_captureStatusTimer, &QTimer::timeout, this, &TavCameraControl::_requestCaptureStatus);
    // Single shot, so that each further request is a fresh decision made from the last status and
    // not a fixed rhythm.
    _captureStatusTimer.setSingleShot(true);
    QTimer::singleShot(intervals.storageRequestMs, this, &TavCameraControl::_requestStorageInfo);
    _captureStatusTimer.start(intervals.firstCaptureStatusMs);
    emit infoChanged();
    if (_definitionNetworkManager) {
        // Deferred deletion, since this may be running in a handler called by the manager itself.
        _definitionNetworkManager->deleteLater();
        _definitionNetworkManager = nullptr;
    }
}

QString TavCameraControl::firmwareVersion() const
{
    return QString::asprintf("%d.%d.%d", static_cast<int>(_info.firmware_version >> 24),
                             static_cast<int>((_info.firmware_version >> 16) & 0xff),
                             static_cast<int>(_info.firmware_version & 0xffff));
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
    // Wraps at 24 hours, as QTime knows no more: 25 hours, or 90,000,000 ms, leave 3,600,000 and
    // show as 01:00:00. The remainder also keeps the value within the int that addMSecs takes.
    return QTime(0, 0).addMSecs(static_cast<int>(_recordTime % millisecondsPerDay)).toString(QStringLiteral("hh:mm:ss"));
}

QStringList TavCameraControl::activeSettings() const
{
    qCDebug(CameraControlLog) << "Active:" << _activeSettings;
    return _activeSettings;
}

Fact* TavCameraControl::_activeSettingFact(const QString& name)
{
    // Null has two causes that callers cannot tell apart: the parameters are not complete yet, or
    // the setting is not active in the camera's present state.
    if (!_paramComplete || !_activeSettings.contains(name)) {
        return nullptr;
    }
    return getFact(name);
}

Fact* TavCameraControl::mode()
{
    const QString name = QStringLiteral("CAM_MODE");
    // The existence test still matters once loading is complete, because a basic camera is
    // complete without having any such parameter.
    return _paramComplete && factExists(name) ? getFact(name) : nullptr;
}

// Preferences

void TavCameraControl::setPhotoMode(PhotoMode mode)
{
    if (_resetting || (mode != PHOTO_CAPTURE_SINGLE && mode != PHOTO_CAPTURE_TIMELAPSE)) {
        return;
    }
    _photoMode = mode;
    QSettings().setValue(QLatin1String(photoModeKey), static_cast<int>(mode));
    emit photoModeChanged();
}

void TavCameraControl::setPhotoLapse(qreal interval)
{
    // It goes out as the capture command's interval, which has no NaN or negative form.
    if (!std::isfinite(interval) || interval < 0.0) {
        qCDebug(CameraControlLog) << "setPhotoLapse() ignores" << interval;
        return;
    }
    _photoLapse = interval;
    QSettings().setValue(QLatin1String(photoLapseKey), interval);
    emit photoLapseChanged();
}

void TavCameraControl::setPhotoLapseCount(int count)
{
    // 0 is "until stopped"; a negative count has no meaning to the camera.
    if (count < 0) {
        qCDebug(CameraControlLog) << "setPhotoLapseCount() ignores" << count;
        return;
    }
    _photoLapseCount = count;
    QSettings().setValue(QLatin1String(photoLapseCountKey), count);
    emit photoLapseCountChanged();
}

void TavCameraControl::setThermalMode(ThermalViewMode mode)
{
    if (mode < THERMAL_OFF || mode > THERMAL_PIP) {
        return;
    }
    QSettings().setValue(QLatin1String(thermalModeKey), static_cast<uint>(mode));
    _thermalMode = mode;
    emit thermalModeChanged();
}

void TavCameraControl::setThermalOpacity(qreal opacity)
{
    // NaN has no place in the clamping below, whereas infinity does: it ends up as 0 or 100.
    if (std::isnan(opacity)) {
        return;
    }
    const qreal clamped = qBound(0.0, opacity, maxThermalOpacity);
    // The comparison is with the last accepted value, so small steps add up: from 50, a change to
    // 50.05 is ignored, but a following 50.12 is taken.
    if (std::abs(clamped - _thermalOpacity) <= thermalOpacityResolution) {
        return;
    }
    _thermalOpacity = clamped;
    QSettings().setValue(QLatin1String(thermalOpacityKey), clamped);
    emit thermalOpacityChanged();
}

// Status messages

void TavCameraControl::handleSettings(const mavlink_camera_settings_t& settings)
{
    qCDebug(CameraControlLog) << "handleSettings() Mode:" << settings.mode_id;
    _setCameraMode(settings.mode_id <= CAM_MODE_SURVEY ? static_cast<CameraMode>(settings.mode_id) : CAM_MODE_UNDEFINED);
    // MAVLink sends NaN for a level the camera does not have.
    if (std::isfinite(settings.zoomLevel) && settings.zoomLevel != _zoomLevel) {
        _zoomLevel = settings.zoomLevel;
        emit zoomLevelChanged();
    }
    // NaN differs from every number, itself included, so without the finite test it would be
    // stored and announced with each message.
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
    // Sizes are taken only from a ready storage, while the status further down is handled in any
    // case. When a storage stops being ready, the last known sizes therefore stay.
    if (storage.status == STORAGE_STATUS_READY) {
        // The fraction is cut off before the conversion, so 1023.9 counts as 1023 and a change
        // within the same megabyte sends no signal.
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
    // A status beyond the known ones leaves the old one in place, unlike the capture states, which
    // then become undefined.
    if (storage.status <= STORAGE_STATUS_NOT_SUPPORTED && storage.status != _storageStatus) {
        _storageStatus = static_cast<StorageStatus>(storage.status);
        emit storageStatusChanged();
    }
}

// An unknown level leaves the last known one in place and does not clear it.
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
            // The stopwatch restarts from zero and the reported time becomes its offset: after a
            // report of 12,000 ms, a tick 250 ms later shows 12,250.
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
    // The timer waited for this status only when a request armed it so.
    const bool awaitedStatus = _unansweredCaptureStatusRequests > 0;
    // Cleared only after the line above has read it, since the timer decision below needs the
    // count from before this answer.
    _unansweredCaptureStatusRequests = 0;
    if (_photoStatus == PHOTO_CAPTURE_IDLE) {
        _seriesStarted = false;
    }
    // Keep asking while something is being captured, a series included:
    // not every camera reports the end of a series on its own.
    if (_videoStatus == VIDEO_CAPTURE_STATUS_RUNNING) {
        // Recording is tested first, so a camera that records and takes pictures at the same time
        // is asked at the recording interval.
        _captureStatusTimer.start(timing().captureStatusRecordingMs);
    } else if (_photoBusy()) {
        _captureStatusTimer.start(timing().captureStatusBusyMs);
    } else if (awaitedStatus) {
        _captureStatusTimer.stop();
    }
    // Each report of a running series stands for one picture taken.
    if (_photoStatus == PHOTO_CAPTURE_INTERVAL_IDLE || _photoStatus == PHOTO_CAPTURE_INTERVAL_IN_PROGRESS) {
        _grabVideoImage();
    }
}

void TavCameraControl::_setVideoStatus(VideoStatus status)
{
    // Repeated reports of the same state end here; otherwise each report during a recording would
    // set its clock back to zero.
    if (status == _videoStatus) {
        return;
    }
    _videoStatus = status;
    emit videoStatusChanged();
    if (status == VIDEO_CAPTURE_STATUS_RUNNING) {
        _recordTime = 0;
        _recordStartOffsetMs = 0;
        // The stopwatch starts before the timer, whose handler reads it at each tick.
        _recordStart.start();
        _recordTimer.start();
    } else {
        _recordTimer.stop();
        // No tick follows once the timer is stopped, so the return to zero has to be announced
        // here.
        _recordTime = 0;
        emit recordTimeChanged();
    }
}

void TavCameraControl::_setPhotoStatus(PhotoStatus status)
{
    if (status != _photoStatus) {
        qCDebug(CameraControlLog) << "Set Photo Status:" << status;
        _photoStatus = status;
        emit photoStatusChanged();
    }
}

void TavCameraControl::_setCameraMode(CameraMode mode)
{
    if (mode == _cameraMode) {
        return;
    }
    _cameraMode = mode;
    emit cameraModeChanged();
    // Starting a timer that is already running begins its wait anew, so quick mode changes
    // postpone the timeout until after the last one.
    _streamStatusTimer.start(timing().streamStatusMs);
}

void TavCameraControl::_recTimerHandler()
{
    // Computed from the elapsed time and not by adding the interval at each tick, so late or
    // missed ticks cause no drift.
    _recordTime = static_cast<quint32>(_recordStartOffsetMs + _recordStart.elapsed());
    emit recordTimeChanged();
}

// Tells the caller whether to emit, since each member passed in has a signal of its own.
bool TavCameraControl::_setIfChanged(quint32& member, quint32 value)
{
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

void TavCameraControl::_sendCommand(MAV_CMD command, bool showError, float param1, float param2, float param3,
                                    float param4)
{
    // Without a vehicle the command is dropped and the caller is not told.
    if (!_vehicle) {
        return;
    }
    // Other senders (the camera manager, a script) command this camera too:
    // the queue, which matches each answer, hands this camera its own.
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    // Chooses who hears of the outcome; the same flag goes to the queue below, so the two must
    // agree.
    handlerInfo.onResult = showError ? _toldCommandResult : _quietCommandResult;
    handlerInfo.resultContext = this;
    handlerInfo.bindTo(this);
    // Only the first four parameters can be set through this method; the remaining three go out as
    // 0.
    _vehicle->_sendMavCommandWorker(false, showError, &handlerInfo, _compID, command, MAV_FRAME_GLOBAL, param1, param2,
                                    param3, param4, 0.0, 0.0, 0.0f);
}
