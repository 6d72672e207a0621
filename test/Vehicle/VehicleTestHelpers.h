#pragma once

#include "LinkInterface.h"
#include "MAVLinkLib.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>

class MultiVehicleManager;
class QUdpSocket;
class Vehicle;

// Shared by the vehicle tests: vehicles made the way the system makes them,
// from heartbeats parsed on a real link, messages fed to them, and what
// leaves the ground station.
namespace VehicleTestHelpers {

MultiVehicleManager* multiVehicleManager();

// A MAVLink 2 packet of a message record.
QByteArray packetOf(uint32_t msgid, const void* payload, uint8_t systemId, uint8_t componentId, uint8_t sequence);

// Parses one packet on the link's channel, as if it had arrived there.
void deliver(LinkInterface* link, const QByteArray& packet);

template<typename Payload>
void deliver(LinkInterface* link, uint32_t msgid, const Payload& payload, uint8_t systemId, uint8_t componentId,
             uint8_t sequence = 0)
{
    deliver(link, packetOf(msgid, &payload, systemId, componentId, sequence));
}

// The vehicle a heartbeat of the system's autopilot creates; null when none came.
Vehicle* createVehicle(LinkInterface* link, uint8_t systemId, MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4,
                       MAV_TYPE type = MAV_TYPE_QUADROTOR);

// The MAVLink packets in bytes, parsed on a parser of their own.
QList<mavlink_message_t> messagesIn(const QByteArray& bytes);
// Waits for the next packet of the message id on the socket, skipping others.
bool nextMessage(QUdpSocket& socket, uint32_t msgid, mavlink_message_t& message, int timeoutMs = 5000);
// Waits for the next COMMAND_LONG of the command on the socket, skipping
// other messages and commands, a new vehicle's initial-connect requests
// among them.
bool nextCommand(QUdpSocket& socket, MAV_CMD command, mavlink_message_t& message, int timeoutMs = 5000);

// Closes every link and waits until every vehicle is gone. False when some stay.
bool closeEverything();

// Captures what the ground station says aloud while it lives.
class SpokenTexts
{
public:
    SpokenTexts();
    ~SpokenTexts();

    QStringList texts() const;
    void clear();
};

} // namespace VehicleTestHelpers
