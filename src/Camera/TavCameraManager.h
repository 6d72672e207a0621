#pragma once

#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class Joystick;
class TavCameraControl;
class TavVideoStreamInfo;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(CameraManagerLog)

// The MAVLink cameras of one live vehicle: finds the cameras of the
// vehicle's own system, routes their messages by component id, drops a
// camera whose heartbeats stop and turns joystick camera actions into
// operations on the current camera. The vehicle keeps it; the multi-vehicle
// manager deletes it when the vehicle goes.
class TavCameraManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* cameras READ cameras NOTIFY camerasChanged)
    Q_PROPERTY(QStringList cameraLabels READ cameraLabels NOTIFY cameraLabelsChanged)
    Q_PROPERTY(TavCameraControl* currentCameraInstance READ currentCameraInstance NOTIFY currentCameraChanged)
    Q_PROPERTY(int currentCamera READ currentCamera WRITE setCurrentCamera NOTIFY currentCameraChanged)

public:
    // The manager's intervals; tests shorten them.
    struct Timing
    {
        int tickMs = 500;             // camera-loss check
        int infoRetryMs = 2000;       // CAMERA_INFORMATION unanswered since the first heartbeat
        int heartbeatLossMs = 5000;   // a listed camera counts as gone
        int zoomStepSpacingMs = 40;   // between accepted joystick zoom steps
        int cameraStepSpacingMs = 1000; // between accepted camera or stream steps
    };

    // A component that sent a heartbeat, asked for its CAMERA_INFORMATION.
    class CameraStruct : public QObject
    {
    public:
        CameraStruct(QObject* parent, uint8_t compID);

        // On the manager's clock: the first heartbeat until the information
        // arrives, the latest one afterwards.
        qint64 heartbeatTime = 0;
        bool infoReceived = false;
        bool gaveUp = false;
        int tryCount = 0;
        uint8_t compID;
    };

    // Requests sent per component before giving up: the first and its repeats.
    static constexpr int maxInfoRequests = 12;

    explicit TavCameraManager(Vehicle* vehicle);

    void setTiming(const Timing& timing);
    const Timing& timing() const { return _timing; }
    // Milliseconds on a monotonic clock, for the heartbeat ages and the
    // spacing of joystick steps; both spacings start again from the new
    // clock's present.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    virtual QmlObjectListModel* cameras() { return &_cameras; }
    virtual QStringList cameraLabels() const { return _cameraLabels; }
    virtual int currentCamera() const { return _currentCamera; }
    virtual TavCameraControl* currentCameraInstance();
    virtual void setCurrentCamera(int index);
    virtual TavVideoStreamInfo* currentStreamInstance();
    virtual TavVideoStreamInfo* thermalStreamInstance();

signals:
    void camerasChanged();
    void cameraLabelsChanged();
    void currentCameraChanged();
    void streamChanged();

public slots:
    // Once the active vehicle's parameters are ready, its camera manager
    // follows the active joystick.
    virtual void _vehicleReady(bool ready);
    virtual void _mavlinkMessageReceived(const mavlink_message_t& message);
    virtual void _activeJoystickChanged(Joystick* joystick);
    // The joystick's camera actions.
    virtual void _stepZoom(int direction);
    virtual void _startZoom(int direction);
    virtual void _stopZoom();
    virtual void _stepCamera(int direction);
    virtual void _stepStream(int direction);
    virtual void _cameraTimeout();
    virtual void _triggerCamera();
    virtual void _startVideoRecording();
    virtual void _stopVideoRecording();
    virtual void _toggleVideoRecording();

protected:
    virtual TavCameraControl* _findCamera(int id);
    virtual void _requestCameraInfo(int compID, int tryCount);
    virtual void _handleHeartbeat(const mavlink_message_t& message);
    virtual void _handleCameraInfo(const mavlink_message_t& message);
    virtual void _handleStorageInfo(const mavlink_message_t& message);
    virtual void _handleCameraSettings(const mavlink_message_t& message);
    virtual void _handleParamAck(const mavlink_message_t& message);
    virtual void _handleParamValue(const mavlink_message_t& message);
    virtual void _handleCaptureStatus(const mavlink_message_t& message);
    virtual void _handleVideoStreamInfo(const mavlink_message_t& message);
    virtual void _handleVideoStreamStatus(const mavlink_message_t& message);
    virtual void _handleBatteryStatus(const mavlink_message_t& message);
    virtual void _handleTrackingImageStatus(const mavlink_message_t& message);

private:
    Timing _timing;
    Vehicle* _vehicle;
    QmlObjectListModel _cameras;
    QStringList _cameraLabels;
    int _currentCamera = 0;
    QElapsedTimer _monotonic;
    Clock _clock;
    qint64 _lastZoomStep = 0;
    qint64 _lastCameraStep = 0;
    QTimer _cameraTimeoutTimer;
    QMap<QString, CameraStruct*> _cameraInfoRequest;
    QPointer<Joystick> _activeJoystick;
    QList<QMetaObject::Connection> _joystickConnections;
};
