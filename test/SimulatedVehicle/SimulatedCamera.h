#pragma once

#include "SimulatedMessageHandler.h"

#include <QList>
#include <QObject>

class QTimer;
class SimulatedComponent;

// A MAVLink camera as a further component of the simulated system. It
// answers both request forms for its messages with the records the test
// sets, follows accepted capture commands in its capture status, and sends
// its battery and tracking reports when the test asks. Its heartbeat and
// command answers are the component's. A single photo is taken at once and
// leaves the camera idle; a series takes its pictures at its interval until
// its count is reached or it is stopped, then the camera is idle again.
class SimulatedCamera : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    explicit SimulatedCamera(SimulatedComponent& component);

    SimulatedComponent& component() const { return _component; }

    void setInformation(const mavlink_camera_information_t& information) { _information = information; }
    void setSettings(const mavlink_camera_settings_t& settings) { _settings = settings; }
    const mavlink_storage_information_t& storage() const { return _storage; }
    void setStorage(const mavlink_storage_information_t& storage) { _storage = storage; }
    void setCaptureStatus(const mavlink_camera_capture_status_t& captureStatus) { _captureStatus = captureStatus; }
    const mavlink_camera_capture_status_t& captureStatus() const { return _captureStatus; }
    // The streams the camera describes when asked, by their stream ids; an
    // announced stream left out here is never described.
    void setStreams(const QList<mavlink_video_stream_information_t>& streams) { _streams = streams; }

    // Whether a capture command is followed by a capture status unasked (on
    // by default); ArduPilot reports it only when asked.
    void setCaptureStatusPushed(bool pushed) { _captureStatusPushed = pushed; }
    // Pictures taken so far, and whether a series is still taking them.
    uint32_t picturesTaken() const { return _captureStatus.image_count; }
    bool seriesRunning() const;

    void sendCaptureStatus();
    void sendBatteryStatus(const mavlink_battery_status_t& battery);
    void sendTrackingImageStatus(const mavlink_camera_tracking_image_status_t& tracking);

    // Every command addressed to the camera so far, answered or not.
    const QList<mavlink_command_long_t>& commands() const { return _commands; }

    void handleMessage(const mavlink_message_t& message) override;

signals:
    void commandReceived();

private:
    void _sendRequested(uint32_t msgid, float streamParam = 0.0f);
    void _sendStreams(float streamParam, uint32_t msgid);
    void _followCapture(const mavlink_command_long_t& command);
    void _startPhotos(float intervalSeconds, float count);
    void _takePicture();

    SimulatedComponent& _component;
    mavlink_camera_information_t _information{};
    mavlink_camera_settings_t _settings{};
    mavlink_storage_information_t _storage{};
    mavlink_camera_capture_status_t _captureStatus{};
    QList<mavlink_video_stream_information_t> _streams;
    QList<mavlink_command_long_t> _commands;
    bool _captureStatusPushed = true;
    QTimer* _seriesTimer;
    // Pictures the running series still takes; 0 takes them until stopped.
    uint32_t _seriesLeft = 0;
};
