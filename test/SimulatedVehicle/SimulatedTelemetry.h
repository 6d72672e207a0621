#pragma once

#include "SimulatedVehicleState.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

class QTimer;
class SimulatedMavlinkEndpoint;

// The messages a vehicle sends unasked: its heartbeat (1 Hz unless set
// otherwise) and telemetry streams at the rates a test sets.
class SimulatedTelemetry : public QObject
{
    Q_OBJECT

public:
    SimulatedTelemetry(SimulatedMavlinkEndpoint& endpoint, QObject* parent = nullptr);

    void setIdentity(MAV_AUTOPILOT autopilot, MAV_TYPE vehicleType);
    const SimulatedVehicleState& state() const { return _state; }
    void setState(const SimulatedVehicleState& state) { _state = state; }

    // Sends the first heartbeat from the event loop and then at the heartbeat interval.
    void start();
    // 0 stops the heartbeat.
    void setHeartbeatInterval(int milliseconds);
    // Streams ATTITUDE, GLOBAL_POSITION_INT, SYS_STATUS, GPS_RAW_INT,
    // VFR_HUD, HOME_POSITION, BATTERY_STATUS, WIND or RC_CHANNELS at the rate, 0 stopping
    // it. Answers false for other messages.
    bool setRate(uint32_t msgid, double hertz);
    // Moves the position to the next point of the path every stepMs, heading
    // towards it, and stays at the last one; an empty path stops moving.
    void setPath(const QList<SimulatedPathPoint>& path, int stepMs);

public slots:
    // Also sent at once when the state changes on request.
    void sendHeartbeat();
    // A peer that has just connected hears a heartbeat at once rather than
    // at the next beat, unless the heartbeat is stopped.
    void greetPeer();

private:
    void _send(uint32_t msgid);
    void _step();
    uint32_t _timeBootMs() const;

    SimulatedMavlinkEndpoint& _endpoint;
    MAV_AUTOPILOT _autopilot = MAV_AUTOPILOT_PX4;
    MAV_TYPE _vehicleType = MAV_TYPE_QUADROTOR;
    SimulatedVehicleState _state;
    QElapsedTimer _bootClock;
    QTimer* _heartbeatTimer;
    bool _started = false;
    QHash<uint32_t, QTimer*> _streams;
    QList<SimulatedPathPoint> _path;
    QTimer* _pathTimer;
};
