#pragma once

#include <QByteArray>
#include <QObject>

// The byte transport of a simulated vehicle (UDP, TCP or pseudo-terminal).
// It knows nothing of MAVLink.
class SimulatedVehicleLink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void writeBytes(const QByteArray& bytes) = 0;

signals:
    void bytesReceived(const QByteArray& bytes);
    // A peer was first heard from (UDP) or connected (TCP): the heartbeats
    // sent so far never reached it.
    void peerConnected();
};
