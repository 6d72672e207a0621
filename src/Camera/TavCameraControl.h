#pragma once

#include "FactGroup.h"
#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"
#include "Vehicle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <memory>

class Fact;
class FactMetaData;
class QDomDocument;
class QDomElement;
class QDomNode;
class QDomNodeList;
class QNetworkAccessManager;
class QTemporaryDir;
class TavCameraOptionExclusion;
class TavCameraOptionRange;
class TavCameraParamIO;
class TavVideoStreamInfo;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(CameraControlLog)
Q_DECLARE_LOGGING_CATEGORY(CameraControlVerboseLog)

// One MAVLink camera of a vehicle: what its CAMERA_INFORMATION says it can
// do, its state as its status messages report it, its video streams and
// tracking, and the commands sent to it with their retries. The camera's own
// settings, once it has any, are the facts of this group; until then it is
// driven by MAVLink messages only.
class TavCameraControl : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(int version READ version NOTIFY infoChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY infoChanged)
    Q_PROPERTY(QString vendor READ vendor NOTIFY infoChanged)
    Q_PROPERTY(QString firmwareVersion READ firmwareVersion NOTIFY infoChanged)
    Q_PROPERTY(qreal focalLength READ focalLength NOTIFY infoChanged)
    Q_PROPERTY(QSizeF sensorSize READ sensorSize NOTIFY infoChanged)
    Q_PROPERTY(QSize resolution READ resolution NOTIFY infoChanged)
    Q_PROPERTY(bool capturesVideo READ capturesVideo NOTIFY infoChanged)
    Q_PROPERTY(bool capturesPhotos READ capturesPhotos NOTIFY infoChanged)
    Q_PROPERTY(bool hasModes READ hasModes NOTIFY infoChanged)
    Q_PROPERTY(bool hasZoom READ hasZoom NOTIFY infoChanged)
    Q_PROPERTY(bool hasFocus READ hasFocus NOTIFY infoChanged)
    Q_PROPERTY(bool hasVideoStream READ hasVideoStream NOTIFY infoChanged)
    Q_PROPERTY(bool photosInVideoMode READ photosInVideoMode NOTIFY infoChanged)
    Q_PROPERTY(bool videoInPhotoMode READ videoInPhotoMode NOTIFY infoChanged)
    Q_PROPERTY(bool hasTracking READ hasTracking NOTIFY infoChanged)
    Q_PROPERTY(bool isBasic READ isBasic NOTIFY infoChanged)
    Q_PROPERTY(quint32 storageFree READ storageFree NOTIFY storageFreeChanged)
    Q_PROPERTY(QString storageFreeStr READ storageFreeStr NOTIFY storageFreeChanged)
    Q_PROPERTY(quint32 storageTotal READ storageTotal NOTIFY storageTotalChanged)
    Q_PROPERTY(int batteryRemaining READ batteryRemaining NOTIFY batteryRemainingChanged)
    Q_PROPERTY(QString batteryRemainingStr READ batteryRemainingStr NOTIFY batteryRemainingChanged)
    Q_PROPERTY(bool paramComplete READ paramComplete NOTIFY parametersReady)
    Q_PROPERTY(qreal zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(qreal focusLevel READ focusLevel WRITE setFocusLevel NOTIFY focusLevelChanged)
    Q_PROPERTY(Fact* exposureMode READ exposureMode NOTIFY parametersReady)
    Q_PROPERTY(Fact* ev READ ev NOTIFY parametersReady)
    Q_PROPERTY(Fact* iso READ iso NOTIFY parametersReady)
    Q_PROPERTY(Fact* shutterSpeed READ shutterSpeed NOTIFY parametersReady)
    Q_PROPERTY(Fact* aperture READ aperture NOTIFY parametersReady)
    Q_PROPERTY(Fact* wb READ wb NOTIFY parametersReady)
    Q_PROPERTY(Fact* mode READ mode NOTIFY parametersReady)
    Q_PROPERTY(QStringList activeSettings READ activeSettings NOTIFY activeSettingsChanged)
    Q_PROPERTY(VideoStatus videoStatus READ videoStatus NOTIFY videoStatusChanged)
    Q_PROPERTY(PhotoStatus photoStatus READ photoStatus NOTIFY photoStatusChanged)
    Q_PROPERTY(CameraMode cameraMode READ cameraMode WRITE setCameraMode NOTIFY cameraModeChanged)
    Q_PROPERTY(StorageStatus storageStatus READ storageStatus NOTIFY storageStatusChanged)
    Q_PROPERTY(qreal photoLapse READ photoLapse WRITE setPhotoLapse NOTIFY photoLapseChanged)
    Q_PROPERTY(int photoLapseCount READ photoLapseCount WRITE setPhotoLapseCount NOTIFY photoLapseCountChanged)
    Q_PROPERTY(PhotoMode photoMode READ photoMode WRITE setPhotoMode NOTIFY photoModeChanged)
    Q_PROPERTY(int currentStream READ currentStream WRITE setCurrentStream NOTIFY currentStreamChanged)
    Q_PROPERTY(bool autoStream READ autoStream NOTIFY autoStreamChanged)
    Q_PROPERTY(QmlObjectListModel* streams READ streams NOTIFY streamsChanged)
    Q_PROPERTY(TavVideoStreamInfo* currentStreamInstance READ currentStreamInstance NOTIFY currentStreamChanged)
    Q_PROPERTY(TavVideoStreamInfo* thermalStreamInstance READ thermalStreamInstance NOTIFY thermalStreamChanged)
    Q_PROPERTY(quint32 recordTime READ recordTime NOTIFY recordTimeChanged)
    Q_PROPERTY(QString recordTimeStr READ recordTimeStr NOTIFY recordTimeChanged)
    Q_PROPERTY(QStringList streamLabels READ streamLabels NOTIFY streamLabelsChanged)
    Q_PROPERTY(ThermalViewMode thermalMode READ thermalMode WRITE setThermalMode NOTIFY thermalModeChanged)
    Q_PROPERTY(qreal thermalOpacity READ thermalOpacity WRITE setThermalOpacity NOTIFY thermalOpacityChanged)
    Q_PROPERTY(bool trackingEnabled READ trackingEnabled WRITE setTrackingEnabled NOTIFY trackingEnabledChanged)
    Q_PROPERTY(TrackingStatus trackingStatus READ trackingStatus CONSTANT)
    Q_PROPERTY(bool trackingImageStatus READ trackingImageStatus NOTIFY trackingImageStatusChanged)
    Q_PROPERTY(QRectF trackingImageRect READ trackingImageRect NOTIFY trackingImageStatusChanged)

public:
    enum CameraMode {
        CAM_MODE_UNDEFINED = -1,
        CAM_MODE_PHOTO = 0,
        CAM_MODE_VIDEO = 1,
        CAM_MODE_SURVEY = 2,
    };
    Q_ENUM(CameraMode)

    enum VideoStatus {
        VIDEO_CAPTURE_STATUS_STOPPED = 0,
        VIDEO_CAPTURE_STATUS_RUNNING,
        VIDEO_CAPTURE_STATUS_LAST,
        VIDEO_CAPTURE_STATUS_UNDEFINED = 255,
    };
    Q_ENUM(VideoStatus)

    enum PhotoStatus {
        PHOTO_CAPTURE_IDLE = 0,
        PHOTO_CAPTURE_IN_PROGRESS,
        PHOTO_CAPTURE_INTERVAL_IDLE,
        PHOTO_CAPTURE_INTERVAL_IN_PROGRESS,
        PHOTO_CAPTURE_LAST,
        PHOTO_CAPTURE_STATUS_UNDEFINED = 255,
    };
    Q_ENUM(PhotoStatus)

    enum PhotoMode {
        PHOTO_CAPTURE_SINGLE = 0,
        PHOTO_CAPTURE_TIMELAPSE,
    };
    Q_ENUM(PhotoMode)

    enum StorageStatus {
        STORAGE_EMPTY = STORAGE_STATUS_EMPTY,
        STORAGE_UNFORMATTED = STORAGE_STATUS_UNFORMATTED,
        STORAGE_READY = STORAGE_STATUS_READY,
        STORAGE_NOT_SUPPORTED = STORAGE_STATUS_NOT_SUPPORTED,
    };
    Q_ENUM(StorageStatus)

    enum ThermalViewMode {
        THERMAL_OFF = 0,
        THERMAL_BLEND,
        THERMAL_FULL,
        THERMAL_PIP,
    };
    Q_ENUM(ThermalViewMode)

    // Bits.
    enum TrackingStatus {
        TRACKING_UNKNOWN = 0,
        TRACKING_SUPPORTED = 1,
        TRACKING_ENABLED = 2,
        TRACKING_RECTANGLE = 4,
        TRACKING_POINT = 8,
    };
    Q_ENUM(TrackingStatus)

    // The cameras' intervals, in milliseconds, read as each is needed; tests
    // shorten them.
    struct Timing
    {
        int settingsRequestMs = 500;        // first CAMERA_SETTINGS request after the initialisation
        int settingsRepeatMs = 1500;        // and its repeat
        int streamCheckMs = 250;            // stream discovery after the initialisation
        int storageRequestMs = 2500;        // STORAGE_INFORMATION after the initialisation
        int firstCaptureStatusMs = 2750;    // first CAMERA_CAPTURE_STATUS after the initialisation
        int captureStatusRecordingMs = 5000; // capture-status polling while video records
        int captureStatusBusyMs = 1000;     // after a capture command, and while a photo is busy
        int requestRetryMs = 500;           // a storage or capture-status request that failed
        int streamInfoFirstMs = 2000;       // stream-information repeats until a first stream arrives
        int streamInfoMissingMs = 1000;     // and while announced streams are missing
        int streamStatusMs = 1000;          // stream-status repeats until one arrives
        int recordClockMs = 333;            // the local clock of a running recording
        int settingsWithParametersMs = 2000; // first CAMERA_SETTINGS request of a camera with settings
        int settingsWithParametersRepeatMs = 3000; // and its repeat
        int paramWriteMs = 3000;            // a setting's write waits this long for its acknowledgement
        int paramReadMs = 3500;             // a setting's read waits this long for its value
        int paramUpdateMs = 500;            // settings made stale by a change are read again after this
        int resetParametersMs = 500;        // every setting is read again this long after an accepted reset
        int resetSettingsMs = 2500;         // and CAMERA_SETTINGS asked for after this
    };
    static const Timing& timing();
    static void setTiming(const Timing& timing);

    // Failed storage, capture-status and photo commands are repeated until
    // their counter reaches this.
    static constexpr int maxRetries = 5;

    // The settings-file keys of the preferences all cameras share.
    static const char* const photoModeKey;
    static const char* const photoLapseKey;
    static const char* const photoLapseCountKey;
    static const char* const thermalOpacityKey;
    static const char* const thermalModeKey;

    // A definition file larger than this is refused, whatever its source.
    static constexpr qint64 maxDefinitionBytes = 4 * 1024 * 1024;
    // How often a definition download the busy FTP client refused is asked
    // for again, each time its running transfer ends.
    static constexpr int maxFtpAttempts = 3;

    // The locale whose entry of a definition's translations is applied: the
    // system's unless a test set another (empty: the system's again).
    static QString localeName();
    static void setLocaleName(const QString& name);

    TavCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle, int componentId,
                     QObject* parent = nullptr);
    ~TavCameraControl() override;

    Vehicle* vehicle() const { return _vehicle; }
    const mavlink_camera_information_t& info() const { return _info; }

    Q_INVOKABLE virtual void setVideoMode();
    virtual void setPhotoMode(PhotoMode mode);
    Q_INVOKABLE virtual void setPhotoMode();
    Q_INVOKABLE virtual void toggleMode();
    Q_INVOKABLE virtual bool takePhoto();
    Q_INVOKABLE virtual bool stopTakePhoto();
    Q_INVOKABLE virtual bool startVideo();
    Q_INVOKABLE virtual bool stopVideo();
    Q_INVOKABLE virtual bool toggleVideo();
    Q_INVOKABLE virtual void resetSettings();
    Q_INVOKABLE virtual void formatCard(int id = 1);
    Q_INVOKABLE virtual void stepZoom(int direction);
    Q_INVOKABLE virtual void startZoom(int direction);
    Q_INVOKABLE virtual void stopZoom();
    Q_INVOKABLE virtual void stopStream();
    Q_INVOKABLE virtual void resumeStream();
    Q_INVOKABLE virtual void startTracking(QPointF point, double radius);
    Q_INVOKABLE virtual void startTracking(QRectF rectangle);
    Q_INVOKABLE virtual void stopTracking();

    virtual int version() const { return _version; }
    virtual QString modelName() const { return _modelName; }
    virtual QString vendor() const { return _vendor; }
    virtual QString firmwareVersion() const;
    virtual qreal focalLength() const { return _info.focal_length; }
    virtual QSizeF sensorSize() const { return QSizeF(_info.sensor_size_h, _info.sensor_size_v); }
    virtual QSize resolution() const { return QSize(_info.resolution_h, _info.resolution_v); }
    virtual bool capturesVideo() const { return _hasCapability(CAMERA_CAP_FLAGS_CAPTURE_VIDEO); }
    virtual bool capturesPhotos() const { return _hasCapability(CAMERA_CAP_FLAGS_CAPTURE_IMAGE); }
    virtual bool hasModes() const { return _hasCapability(CAMERA_CAP_FLAGS_HAS_MODES); }
    virtual bool hasZoom() const { return _hasCapability(CAMERA_CAP_FLAGS_HAS_BASIC_ZOOM); }
    virtual bool hasFocus() const { return _hasCapability(CAMERA_CAP_FLAGS_HAS_BASIC_FOCUS); }
    virtual bool hasTracking() const { return (_trackingStatus & TRACKING_SUPPORTED) != 0; }
    virtual bool hasVideoStream() const { return _hasCapability(CAMERA_CAP_FLAGS_HAS_VIDEO_STREAM); }
    virtual bool photosInVideoMode() const { return _hasCapability(CAMERA_CAP_FLAGS_CAN_CAPTURE_IMAGE_IN_VIDEO_MODE); }
    virtual bool videoInPhotoMode() const { return _hasCapability(CAMERA_CAP_FLAGS_CAN_CAPTURE_VIDEO_IN_IMAGE_MODE); }
    virtual int compID() const { return _compID; }
    // No setting built from a definition file: MAVLink messages only. A
    // definition that failed before its first setting was built leaves
    // names but nothing to read, and such a camera must still settle.
    virtual bool isBasic() const { return _parameterIO.isEmpty(); }
    virtual VideoStatus videoStatus() const { return _videoStatus; }
    virtual PhotoStatus photoStatus() const { return _photoStatus; }
    virtual PhotoMode photoMode() const { return _photoMode; }
    virtual qreal photoLapse() const { return _photoLapse; }
    virtual int photoLapseCount() const { return _photoLapseCount; }
    virtual CameraMode cameraMode() const { return _cameraMode; }
    virtual StorageStatus storageStatus() const { return _storageStatus; }
    virtual QStringList activeSettings() const;
    virtual quint32 storageFree() const { return _storageFree; }
    virtual QString storageFreeStr() const;
    virtual quint32 storageTotal() const { return _storageTotal; }
    virtual int batteryRemaining() const { return _batteryRemaining; }
    virtual QString batteryRemainingStr() const;
    virtual bool paramComplete() const { return _paramComplete; }
    virtual qreal zoomLevel() const { return _zoomLevel; }
    virtual qreal focusLevel() const { return _focusLevel; }
    virtual QmlObjectListModel* streams() { return &_streams; }
    virtual TavVideoStreamInfo* currentStreamInstance();
    virtual TavVideoStreamInfo* thermalStreamInstance();
    virtual int currentStream() const { return _currentStream; }
    virtual void setCurrentStream(int stream);
    virtual bool autoStream() const { return hasVideoStream() && _streams.count() > 0; }
    virtual quint32 recordTime() const { return _recordTime; }
    virtual QString recordTimeStr() const;
    virtual Fact* exposureMode() { return _activeSettingFact(QStringLiteral("CAM_EXPMODE")); }
    virtual Fact* ev() { return _activeSettingFact(QStringLiteral("CAM_EV")); }
    virtual Fact* iso() { return _activeSettingFact(QStringLiteral("CAM_ISO")); }
    virtual Fact* shutterSpeed() { return _activeSettingFact(QStringLiteral("CAM_SHUTTERSPD")); }
    virtual Fact* aperture() { return _activeSettingFact(QStringLiteral("CAM_APERTURE")); }
    virtual Fact* wb() { return _activeSettingFact(QStringLiteral("CAM_WBMODE")); }
    virtual Fact* mode();
    virtual QStringList streamLabels() const { return _streamLabels; }
    virtual ThermalViewMode thermalMode() const { return _thermalMode; }
    virtual void setThermalMode(ThermalViewMode mode);
    virtual qreal thermalOpacity() const { return _thermalOpacity; }
    virtual void setThermalOpacity(qreal opacity);
    virtual void setZoomLevel(qreal level);
    virtual void setFocusLevel(qreal level);
    virtual void setCameraMode(CameraMode mode);
    virtual void setPhotoLapse(qreal interval);
    virtual void setPhotoLapseCount(int count);

    virtual void handleSettings(const mavlink_camera_settings_t& settings);
    virtual void handleCaptureStatus(const mavlink_camera_capture_status_t& captureStatus);
    virtual void handleParamAck(const mavlink_param_ext_ack_t& ack);
    virtual void handleParamValue(const mavlink_param_ext_value_t& value);
    virtual void handleStorageInfo(const mavlink_storage_information_t& storage);
    virtual void handleBatteryStatus(const mavlink_battery_status_t& battery);
    virtual void handleTrackingImageStatus(const mavlink_camera_tracking_image_status_t& tracking);
    virtual void handleVideoInfo(const mavlink_video_stream_information_t& info);
    virtual void handleVideoStatus(const mavlink_video_stream_status_t& status);

    // A setting changed, by the user or the camera: exclusions, option
    // ranges and the re-reads of settings it makes stale.
    virtual void applySettingChange(Fact* setting);
    // Whether the camera's value is stored; a camera-specific subclass may
    // refuse values it knows to be wrong.
    virtual bool acceptIncomingValue(Fact* setting, const QVariant& value);
    // Whether the camera's value in a refusing acknowledgement is put back.
    virtual bool acceptRestoredValue(Fact* setting, const QVariant& value);

    virtual bool trackingEnabled() const { return (_trackingStatus & TRACKING_ENABLED) != 0; }
    virtual void setTrackingEnabled(bool enabled);
    virtual TrackingStatus trackingStatus() const { return _trackingStatus; }
    virtual bool trackingImageStatus() const { return _trackingImageStatus.tracking_status == 1; }
    virtual QRectF trackingImageRect() const { return _trackingImageRect; }

signals:
    void infoChanged();
    void parametersReady();
    void activeSettingsChanged();
    void videoStatusChanged();
    void photoStatusChanged();
    void photoModeChanged();
    void photoLapseChanged();
    void photoLapseCountChanged();
    void cameraModeChanged();
    void storageStatusChanged();
    void storageFreeChanged();
    void storageTotalChanged();
    void batteryRemainingChanged();
    void zoomLevelChanged();
    void focusLevelChanged();
    void recordTimeChanged();
    void streamsChanged();
    void streamLabelsChanged();
    void currentStreamChanged();
    void thermalStreamChanged();
    void autoStreamChanged();
    void thermalModeChanged();
    void thermalOpacityChanged();
    void trackingEnabledChanged();
    void trackingImageStatusChanged();
    // The definition's bytes, empty when none arrived.
    void dataReady(QByteArray data);

protected:
    // Definition file: retrieval, loading and translation.
    void _handleDefinitionFile(const QString& uri);
    void _httpRequest(const QString& uri);
    void _ftpDownloadComplete(const QString& file, const QString& errorMsg);
    bool _loadCameraDefinitionFile(QByteArray& bytes);
    bool _loadDefinitionHeader(const QDomNodeList& definitions);
    bool _loadSettings(const QDomNodeList& parameters);
    bool _loadNameValue(const QDomNode& option, const QString& name, const FactMetaData* metaData,
                        QString& optionName, QString& optionValue, QVariant& optionVariant);
    QStringList _readExclusions(const QDomNode& option);
    QStringList _readUpdates(const QDomNode& parameter);
    bool _loadRanges(const QDomNode& option, const QString& name, const QString& value);
    void _processRanges();
    void _handleLocalization(QDomDocument& document);
    void _applyLocaleStrings(const QDomElement& locale, QDomDocument& document);

    virtual void _setVideoStatus(VideoStatus status);
    virtual void _setPhotoStatus(PhotoStatus status);
    // A still of the received video beside the camera's own picture.
    void _grabVideoImage();
    virtual void _setCameraMode(CameraMode mode);
    virtual void _requestStreamInfo(uint8_t streamID);
    virtual void _requestStreamStatus(uint8_t streamID);
    virtual TavVideoStreamInfo* _findStream(const QString& name);
    virtual TavVideoStreamInfo* _findStream(uint8_t streamID, bool report = true);

protected slots:
    virtual void _initWhenReady();
    virtual void _requestCameraSettings();
    virtual void _requestAllParameters();
    virtual void _requestParamUpdates();
    virtual void _requestCaptureStatus();
    virtual void _requestStorageInfo();
    virtual void _streamInfoTimeout();
    virtual void _streamStatusTimeout();
    virtual void _recTimerHandler();
    virtual void _checkForVideoStreams();
    virtual void _requestTrackingStatus();
    virtual void _downloadFinished();
    virtual void _dataReady(QByteArray data);
    virtual void _paramDone();

protected:
    // The settings of the definition file, by name as written there.
    QStringList _settingNames;
    QMap<QString, QStringList> _fullOptionNames;
    QMap<QString, QVariantList> _fullOptionValues;
    QList<TavCameraOptionExclusion*> _optionExclusions;
    QList<TavCameraOptionRange*> _parameterRanges;
    QMap<QString, QStringList> _updatesByParameter;
    QMap<QString, TavCameraParamIO*> _parameterIO;
    // Settings waiting to be read again, each once.
    QStringList _pendingUpdates;

private:
    // The settings' I/O objects report each settled setting.
    friend class TavCameraParamIO;

    void _updateActiveList();
    bool _processCondition(const QString& condition);
    bool _processConditionTest(const QString& test);
    void _updateRanges(Fact* setting);
    // The rules of a setting whose value answers a re-read; it makes no
    // other setting stale.
    void _applyRefreshedSetting(Fact* setting);
    static bool _isRelated(const TavCameraOptionRange& range, const QString& name);
    static bool _compareValueTexts(const QString& valueText, const QString& op, const QString& value);

    static bool _setIfChanged(quint32& member, quint32 value);
    bool _hasCapability(CAMERA_CAP_FLAGS flag) const { return (_info.flags & flag) != 0; }
    Fact* _activeSettingFact(const QString& name);
    void _loadPreferences();
    void _switchMode(CAMERA_MODE mode);
    void _commandAccepted(int command);
    void _retryFailedCommand(int command);
    void _endFailedReset();
    void _dropUnsupportedRequestForm(int command);
    void _sendRequest(int& count, uint32_t msgid, MAV_CMD dedicated, float param1, float param2);
    bool _photoBusy() const;
    void _sendCommand(MAV_CMD command, bool showError, float param1 = 0.0f, float param2 = 0.0f,
                      float param3 = 0.0f, float param4 = 0.0f);
    // The command queue's answers to this camera's own commands, which tell
    // a refusal or not as the command asked.
    static void _toldCommandResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                   Vehicle::MavCmdResultFailureCode_t failureCode);
    static void _quietCommandResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                                    Vehicle::MavCmdResultFailureCode_t failureCode);
    void _commandAnswered(const mavlink_command_ack_t& ack, Vehicle::MavCmdResultFailureCode_t failureCode,
                          bool showRefusal);
    void _emitManagerStreamChanged();
    QString _parameterFolder() const;
    void _startFtpDownload();
    void _ftpFailed();
    bool _takeFtpFile(const QString& handedOver, const QString& output);
    void _saveDefinitionCache(const QByteArray& bytes);
    bool _convertValue(const FactMetaData* metaData, const QString& text, bool convertOnly, QVariant& value,
                       QString& errorString) const;
    bool _loadSetting(const QDomElement& parameter);
    void _applyOptionalAttributes(const QDomElement& parameter, FactMetaData* metaData);

    mavlink_camera_information_t _info{};
    Vehicle* _vehicle;
    int _compID;
    QString _modelName;
    QString _vendor;
    QStringList _activeSettings;
    int _version = 0;
    bool _paramComplete = false;
    bool _applyingRefresh = false;

    // Definition file retrieval.
    QString _definitionCacheFile;
    bool _definitionCached = false;
    QNetworkAccessManager* _definitionNetworkManager = nullptr;
    QString _ftpUri;
    QString _ftpDirectory;
    QString _ftpFileName;
    bool _ftpTransferRunning = false;
    int _ftpAttempts = 0;
    QMetaObject::Connection _ftpCompletion;
    // The download's folder when there is no parameter folder to cache in.
    std::unique_ptr<QTemporaryDir> _ftpTemporaryDir;
    bool _resetting = false;
    VideoStatus _videoStatus = VIDEO_CAPTURE_STATUS_UNDEFINED;
    PhotoStatus _photoStatus = PHOTO_CAPTURE_STATUS_UNDEFINED;
    CameraMode _cameraMode = CAM_MODE_UNDEFINED;
    StorageStatus _storageStatus = STORAGE_NOT_SUPPORTED;
    PhotoMode _photoMode = PHOTO_CAPTURE_SINGLE;
    qreal _photoLapse = 1.0;
    int _photoLapseCount = 0;
    ThermalViewMode _thermalMode = THERMAL_BLEND;
    qreal _thermalOpacity = 85.0;
    quint32 _storageFree = 0;
    quint32 _storageTotal = 0;
    int _batteryRemaining = -1;
    qreal _zoomLevel = 0.0;
    qreal _focusLevel = 0.0;

    // Capture and recording.
    QTimer _captureStatusTimer;
    QTimer _recordTimer;
    quint32 _recordTime = 0;
    // Runs from the (reported) start of the recording; invalid until one starts.
    QElapsedTimer _recordStart;
    qint64 _recordStartOffsetMs = 0;

    // Requests and their retries; each count's parity picks the request's form.
    int _settingsRequestCount = 0;
    int _captureStatusRequestCount = 0;
    int _storageRequestCount = 0;
    int _captureStatusRetries = 0;
    // Capture-status requests sent while a photo is busy since the last status.
    int _unansweredCaptureStatusRequests = 0;
    // The dedicated request commands the camera answered as unsupported.
    QSet<int> _unsupportedRequestForms;
    // A series this station started that no status has yet shown ended.
    bool _seriesStarted = false;

    // Streams.
    QmlObjectListModel _streams;
    QStringList _streamLabels;
    int _currentStream = 0;
    int _expectedStreamCount = 1;
    int _streamInfoTimeouts = 0;
    int _streamInfoRequestCount = 0;
    QTimer _streamInfoTimer;
    QTimer _streamStatusTimer;

    // Tracking.
    TrackingStatus _trackingStatus = TRACKING_UNKNOWN;
    QRectF _trackingMarquee;
    QPointF _trackingPoint;
    double _trackingRadius = 0.0;
    mavlink_camera_tracking_image_status_t _trackingImageStatus{};
    QRectF _trackingImageRect;
};
