#pragma once

#include "LinkInterface.h"
#include "MAVLinkLib.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

class LinkManager;
class MAVLinkProtocol;
class QObject;
class QUdpSocket;
class UDPConfiguration;

// Shared by the link and protocol tests: MAVLink packets with chosen ids and
// sequence numbers, links opened through the link manager, and clean-up.
namespace CommTestHelpers {

LinkManager* linkManager();
MAVLinkProtocol* mavlinkProtocol();

// One packet of a message record, framed as MAVLink 1 or 2.
QByteArray packet(uint32_t msgid, const void* payload, uint8_t systemId, uint8_t componentId, uint8_t sequence,
                  bool mavlink1 = false);
QByteArray heartbeat(uint8_t systemId, uint8_t componentId, uint8_t sequence, bool mavlink1 = false,
                     uint8_t baseMode = 0, MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4,
                     MAV_TYPE type = MAV_TYPE_QUADROTOR);

// A listed UDP configuration on an ephemeral local port (unless one is
// given) that sends to the given peers, connected through the link manager
// and bound before this returns. Null when the link could not be opened.
SharedLinkInterfacePtr openUdpLink(const QString& name, const QList<quint16>& peerPorts = {}, quint16 localPort = 0);

// A listed TCP configuration to the port on 127.0.0.1, connected through
// the link manager before this returns. Null when it could not connect.
SharedLinkInterfacePtr openTcpLink(const QString& name, quint16 port);

// The port a link bound to, learnt from a datagram it sends to the peer.
quint16 learnLinkPort(LinkInterface* link, QUdpSocket& peer);

// Waits for the next datagram on the socket; empty after the time-out.
QByteArray nextDatagram(QUdpSocket& socket, int timeoutMs = 5000);

// Closes every link and forgets every configuration, so the next test
// starts with a fresh pool of channels. False when links stay open.
bool closeAllLinksAndConfigurations();

// Keeps the links the system opens by itself (UDP, zero-configuration) out
// of a test that counts links or lifts the connection suspension.
void switchOffAutomaticLinks();

} // namespace CommTestHelpers
