#pragma once

#include "MAVLinkLib.h"

#include <QObject>
#include <QString>
#include <QTimer>

class Vehicle;

// The autopilot's in-flight tuning of its attitude controllers: started by
// the user, polled once a second while it runs, its progress read from the
// command acknowledgements. Parented to the vehicle.
class Autotune : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autotuneEnabled READ autotuneEnabled NOTIFY autotuneChanged)
    Q_PROPERTY(bool autotuneInProgress READ autotuneInProgress NOTIFY autotuneChanged)
    Q_PROPERTY(float autotuneProgress READ autotuneProgress NOTIFY autotuneChanged)
    Q_PROPERTY(QString autotuneStatus READ autotuneStatus NOTIFY autotuneChanged)

public:
    explicit Autotune(Vehicle* vehicle);

    bool autotuneEnabled() const;
    bool autotuneInProgress() const { return _inProgress; }
    float autotuneProgress() const { return _progress; }
    QString autotuneStatus() const { return _status; }

    Q_INVOKABLE void autotuneRequest();

    // The command queue's result and progress callbacks; data is the
    // Autotune, failureCode the vehicle's MavCmdResultFailureCode_t.
    static void ackHandler(void* data, int compId, const mavlink_command_ack_t& ack, int failureCode);
    static void progressHandler(void* data, int compId, const mavlink_command_ack_t& ack);

    static constexpr int pollIntervalMs = 1000;

signals:
    void autotuneChanged();

public slots:
    void sendMavlinkRequest();
    void handleEnabled();

private:
    void _handleAck(const mavlink_command_ack_t& ack, int failureCode);
    void _handleProgress(uint8_t progress);
    void _failed();
    void _stop();

    Vehicle* _vehicle;
    bool _inProgress = false;
    float _progress = 0.0f;
    QString _status;
    bool _disarmMessageShown = false;
    QTimer _pollTimer;
};
