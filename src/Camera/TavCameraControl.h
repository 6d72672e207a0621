#pragma once

#include "MAVLinkLib.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

class TavVideoStreamInfo;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(CameraControlLog)
Q_DECLARE_LOGGING_CATEGORY(CameraControlVerboseLog)

// One MAVLink camera of a vehicle: what its CAMERA_INFORMATION says it can
// do, its capture state as it reports it, and the commands sent to it.
class TavCameraControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString modelName READ modelName CONSTANT)
    Q_PROPERTY(QString vendor READ vendor CONSTANT)
    Q_PROPERTY(int compID READ compID CONSTANT)
    Q_PROPERTY(bool capturesVideo READ capturesVideo CONSTANT)
    Q_PROPERTY(bool capturesPhotos READ capturesPhotos CONSTANT)
    Q_PROPERTY(bool hasZoom READ hasZoom CONSTANT)
    Q_PROPERTY(bool photosInVideoMode READ photosInVideoMode CONSTANT)
    Q_PROPERTY(bool videoInPhotoMode READ videoInPhotoMode CONSTANT)
    Q_PROPERTY(VideoStatus videoStatus READ videoStatus NOTIFY videoStatusChanged)
    Q_PROPERTY(PhotoStatus photoStatus READ photoStatus NOTIFY photoStatusChanged)
    Q_PROPERTY(CameraMode cameraMode READ cameraMode NOTIFY cameraModeChanged)
    Q_PROPERTY(StorageStatus storageStatus READ storageStatus NOTIFY storageStatusChanged)
    Q_PROPERTY(quint32 storageFree READ storageFree NOTIFY storageFreeChanged)
    Q_PROPERTY(QString storageFreeStr READ storageFreeStr NOTIFY storageFreeChanged)
    Q_PROPERTY(quint32 storageTotal READ storageTotal NOTIFY storageTotalChanged)
    Q_PROPERTY(int batteryRemaining READ batteryRemaining NOTIFY batteryRemainingChanged)
    Q_PROPERTY(QString batteryRemainingStr READ batteryRemainingStr NOTIFY batteryRemainingChanged)
    Q_PROPERTY(double zoomLevel READ zoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(double focusLevel READ focusLevel NOTIFY focusLevelChanged)
    Q_PROPERTY(quint32 recordTime READ recordTime NOTIFY recordTimeChanged)
    Q_PROPERTY(QString recordTimeStr READ recordTimeStr NOTIFY recordTimeChanged)
    Q_PROPERTY(int currentStream READ currentStream WRITE setCurrentStream NOTIFY currentStreamChanged)
    Q_PROPERTY(bool autoStream READ autoStream NOTIFY autoStreamChanged)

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

    enum StorageStatus {
        STORAGE_EMPTY = STORAGE_STATUS_EMPTY,
        STORAGE_UNFORMATTED = STORAGE_STATUS_UNFORMATTED,
        STORAGE_READY = STORAGE_STATUS_READY,
        STORAGE_NOT_SUPPORTED = STORAGE_STATUS_NOT_SUPPORTED,
    };
    Q_ENUM(StorageStatus)

    // How often the clock of a running recording moves on.
    static constexpr int recordClockIntervalMs = 333;

    TavCameraControl(const mavlink_camera_information_t* info, Vehicle* vehicle, int componentId,
                     QObject* parent = nullptr);

    Vehicle* vehicle() const { return _vehicle; }
    const mavlink_camera_information_t& info() const { return _info; }

    Q_INVOKABLE virtual bool takePhoto();
    Q_INVOKABLE virtual bool startVideo();
    Q_INVOKABLE virtual bool stopVideo();
    Q_INVOKABLE virtual bool toggleVideo();
    Q_INVOKABLE virtual void stepZoom(int direction);
    Q_INVOKABLE virtual void startZoom(int direction);
    Q_INVOKABLE virtual void stopZoom();

    virtual QString modelName() const { return _modelName; }
    virtual QString vendor() const { return _vendor; }
    virtual int compID() const { return _compID; }
    virtual bool capturesVideo() const { return _hasCapability(CAMERA_CAP_FLAGS_CAPTURE_VIDEO); }
    virtual bool capturesPhotos() const { return _hasCapability(CAMERA_CAP_FLAGS_CAPTURE_IMAGE); }
    virtual bool hasZoom() const { return _hasCapability(CAMERA_CAP_FLAGS_HAS_BASIC_ZOOM); }
    virtual bool photosInVideoMode() const { return _hasCapability(CAMERA_CAP_FLAGS_CAN_CAPTURE_IMAGE_IN_VIDEO_MODE); }
    virtual bool videoInPhotoMode() const { return _hasCapability(CAMERA_CAP_FLAGS_CAN_CAPTURE_VIDEO_IN_IMAGE_MODE); }
    virtual VideoStatus videoStatus() const { return _videoStatus; }
    virtual PhotoStatus photoStatus() const { return _photoStatus; }
    virtual CameraMode cameraMode() const { return _cameraMode; }
    virtual StorageStatus storageStatus() const { return _storageStatus; }
    virtual quint32 storageFree() const { return _storageFree; }
    virtual QString storageFreeStr() const;
    virtual quint32 storageTotal() const { return _storageTotal; }
    virtual int batteryRemaining() const { return _batteryRemaining; }
    virtual QString batteryRemainingStr() const;
    virtual double zoomLevel() const { return _zoomLevel; }
    virtual double focusLevel() const { return _focusLevel; }
    virtual quint32 recordTime() const { return _recordTime; }
    virtual QString recordTimeStr() const;

    // The camera's streams are not discovered yet: it offers none.
    virtual int streamCount() const { return 0; }
    virtual TavVideoStreamInfo* currentStreamInstance() { return nullptr; }
    virtual TavVideoStreamInfo* thermalStreamInstance() { return nullptr; }
    virtual int currentStream() const { return _currentStream; }
    virtual void setCurrentStream(int stream);
    virtual bool autoStream() const { return false; }

    virtual void handleSettings(const mavlink_camera_settings_t& settings);
    virtual void handleCaptureStatus(const mavlink_camera_capture_status_t& captureStatus);
    virtual void handleStorageInfo(const mavlink_storage_information_t& storage);
    virtual void handleBatteryStatus(const mavlink_battery_status_t& battery);

signals:
    void videoStatusChanged();
    void photoStatusChanged();
    void cameraModeChanged();
    void storageStatusChanged();
    void storageFreeChanged();
    void storageTotalChanged();
    void batteryRemainingChanged();
    void zoomLevelChanged();
    void focusLevelChanged();
    void recordTimeChanged();
    void currentStreamChanged();
    void autoStreamChanged();

protected:
    virtual void _setVideoStatus(VideoStatus status);
    virtual void _setPhotoStatus(PhotoStatus status);
    virtual void _setCameraMode(CameraMode mode);
    virtual void _recTimerHandler();

private:
    static bool _setIfChanged(quint32& member, quint32 value);
    bool _hasCapability(CAMERA_CAP_FLAGS flag) const { return (_info.flags & flag) != 0; }
    void _sendCommand(MAV_CMD command, bool showError, float param1, float param2 = 0.0f, float param3 = 0.0f);

    mavlink_camera_information_t _info{};
    Vehicle* _vehicle;
    int _compID;
    QString _modelName;
    QString _vendor;
    VideoStatus _videoStatus = VIDEO_CAPTURE_STATUS_UNDEFINED;
    PhotoStatus _photoStatus = PHOTO_CAPTURE_STATUS_UNDEFINED;
    CameraMode _cameraMode = CAM_MODE_UNDEFINED;
    StorageStatus _storageStatus = STORAGE_NOT_SUPPORTED;
    quint32 _storageFree = 0;
    quint32 _storageTotal = 0;
    int _batteryRemaining = -1;
    double _zoomLevel = 0.0;
    double _focusLevel = 0.0;
    quint32 _recordTime = 0;
    // Runs from the (reported) start of the recording; invalid until one starts.
    QElapsedTimer _recordStart;
    qint64 _recordStartOffsetMs = 0;
    QTimer _recordTimer;
    int _currentStream = 0;
};
