#pragma once

#include "SimulatedMessageHandler.h"

#include <QList>
#include <QObject>

class SimulatedComponent;

// A MAVLink camera as a further component of the simulated system. It
// answers both request forms for its messages with the records the test
// sets, follows accepted capture commands in its capture status, and sends
// its battery and tracking reports when the test asks. Its heartbeat and
// command answers are the component's.
class SimulatedCamera : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    explicit SimulatedCamera(SimulatedComponent& component);

    SimulatedComponent& component() const { return _component; }

    void setInformation(const mavlink_camera_information_t& information) { _information = information; }
    void setSettings(const mavlink_camera_settings_t& settings) { _settings = settings; }
    void setStorage(const mavlink_storage_information_t& storage) { _storage = storage; }
    void setCaptureStatus(const mavlink_camera_capture_status_t& captureStatus) { _captureStatus = captureStatus; }
    const mavlink_camera_capture_status_t& captureStatus() const { return _captureStatus; }
    // The streams the camera describes when asked, by their stream ids; an
    // announced stream left out here is never described.
    void setStreams(const QList<mavlink_video_stream_information_t>& streams) { _streams = streams; }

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

    SimulatedComponent& _component;
    mavlink_camera_information_t _information{};
    mavlink_camera_settings_t _settings{};
    mavlink_storage_information_t _storage{};
    mavlink_camera_capture_status_t _captureStatus{};
    QList<mavlink_video_stream_information_t> _streams;
    QList<mavlink_command_long_t> _commands;
};
