/*
 * Gives tests ready-made MAVLink packets and live links, working on the link manager of the
 * running application rather than on one of its own. A test typically binds a socket, opens a link
 * to its port, learns the link's port from a probe, exchanges datagrams and finally closes
 * everything. Links reach their state on other threads, so the helpers wait for it and report a
 * time-out through their return value.
 */
#include "CommTestHelpers.h"

#include "AutoConnectSettings.h"
#include "Fact.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TCPConfiguration.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <cstring>

namespace {

// An upper bound on waiting for a link, a peer or a vehicle to reach a
// state: it only ends a hung test, as a busy machine under the sanitizers
// can take many seconds over what takes milliseconds on a quiet one.
constexpr int stateWaitMs = 60000;

} // namespace

namespace CommTestHelpers {

LinkManager* linkManager()
{
    return tavApp()->toolbox()->linkManager();
}

MAVLinkProtocol* mavlinkProtocol()
{
    return tavApp()->toolbox()->mavlinkProtocol();
}

// The id must be one the MAVLink dialect knows, and the payload must point to the whole record
// struct of that message, since its full length including extension fields is copied.
QByteArray packet(uint32_t msgid, const void* payload, uint8_t systemId, uint8_t componentId, uint8_t sequence,
                  bool mavlink1)
{
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
    mavlink_message_t message{};
    std::memcpy(_MAV_PAYLOAD_NON_CONST(&message), payload, entry->max_msg_len);
    message.msgid = msgid;
    // A status of its own lets the caller choose the sequence number without reading or advancing
    // the counter of a real channel.
    mavlink_status_t status{};
    status.current_tx_seq = sequence;
    status.flags = mavlink1 ? MAVLINK_STATUS_FLAG_OUT_MAVLINK1 : 0;
    // Both lengths are needed: MAVLink 1 sends the minimum length, without extensions, while
    // MAVLink 2 starts from the maximum and trims trailing zero bytes. The message's extra CRC
    // byte enters the checksum, so a receiver with another definition rejects the packet.
    mavlink_finalize_message_buffer(&message, systemId, componentId, &status, entry->min_msg_len,
                                    entry->max_msg_len, entry->crc_extra);
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    return QByteArray(reinterpret_cast<const char*>(buffer), length);
}

// The version is the last byte on the wire and is not zero, so MAVLink 2 trims nothing: the 9-byte
// payload gives 21 bytes, or 17 as MAVLink 1. The custom mode and system status stay 0.
QByteArray heartbeat(uint8_t systemId, uint8_t componentId, uint8_t sequence, bool mavlink1, uint8_t baseMode,
                     MAV_AUTOPILOT autopilot, MAV_TYPE type)
{
    mavlink_heartbeat_t heartbeat{};
    heartbeat.type = type;
    heartbeat.autopilot = autopilot;
    heartbeat.base_mode = baseMode;
    heartbeat.mavlink_version = 3;
    return packet(MAVLINK_MSG_ID_HEARTBEAT, &heartbeat, systemId, componentId, sequence, mavlink1);
}

SharedLinkInterfacePtr openUdpLink(const QString& name, const QList<quint16>& peerPorts, quint16 localPort)
{
    auto* config = new UDPConfiguration(name);
    config->setLocalPort(localPort);
    for (const quint16 port : peerPorts) {
        config->addHost(QStringLiteral("127.0.0.1"), port);
    }
    // From here the manager lists the configuration. A failure below leaves it listed, and
    // closeAllLinksAndConfigurations() removes it.
    const SharedLinkConfigurationPtr sharedConfig = linkManager()->addConfiguration(config);
    if (!linkManager()->createConnectedLink(sharedConfig)) {
        return nullptr;
    }
    const SharedLinkInterfacePtr link = linkManager()->sharedLinkInterfacePointerForLink(config->link());
    // Binding happens on the link's own thread.
    if (!QTest::qWaitFor([&link] { return link->isConnected(); }, stateWaitMs)) {
        return nullptr;
    }
    return link;
}

SharedLinkInterfacePtr openTcpLink(const QString& name, quint16 port)
{
    auto* config = new TCPConfiguration(name);
    config->setHost(QStringLiteral("127.0.0.1"));
    config->setPort(port);
    const SharedLinkConfigurationPtr sharedConfig = linkManager()->addConfiguration(config);
    if (!linkManager()->createConnectedLink(sharedConfig)) {
        return nullptr;
    }
    const SharedLinkInterfacePtr link = linkManager()->sharedLinkInterfacePointerForLink(config->link());
    // qWaitFor() keeps the event loop running while it polls, so queued signals from the link are
    // still delivered.
    if (!QTest::qWaitFor([&link] { return link->isConnected(); }, stateWaitMs)) {
        return nullptr;
    }
    return link;
}

// The peer must be bound to one of the ports the link sends to and have nothing queued, because
// the first datagram found is taken for the probe. Returns 0 when none arrives.
quint16 learnLinkPort(LinkInterface* link, QUdpSocket& peer)
{
    static const QByteArray probe("probe");
    link->writeBytesThreadSafe(probe.constData(), probe.size());
    // A datagram already queued is used at once; waiting first could miss it and sit out the
    // time-out.
    if (!peer.hasPendingDatagrams() && !peer.waitForReadyRead(stateWaitMs)) {
        return 0;
    }
    QHostAddress sender;
    quint16 senderPort = 0;
    QByteArray datagram(static_cast<int>(peer.pendingDatagramSize()), Qt::Uninitialized);
    peer.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
    return senderPort;
}

QByteArray nextDatagram(QUdpSocket& socket, int timeoutMs)
{
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(timeoutMs)) {
        return QByteArray();
    }
    // Sized to the pending datagram, as readDatagram() discards whatever does not fit.
    QByteArray datagram(static_cast<int>(socket.pendingDatagramSize()), Qt::Uninitialized);
    socket.readDatagram(datagram.data(), datagram.size());
    return datagram;
}

bool closeAllLinksAndConfigurations()
{
    // Links are closed before their configurations are dropped. They disappear from the manager's
    // list only later, hence the wait below.
    linkManager()->disconnectAll();
    for (const SharedLinkConfigurationPtr& config : linkManager()->linkConfigs()) {
        linkManager()->removeConfiguration(config.get());
    }
    const bool closed = QTest::qWaitFor([] { return linkManager()->links().isEmpty(); }, stateWaitMs);
    // Links dropped by the manager go once the event loop has run.
    QCoreApplication::sendPostedEvents();
    return closed;
}

void switchOffAutomaticLinks()
{
    AutoConnectSettings* settings = tavApp()->toolbox()->settingsManager()->autoConnectSettings();
    settings->autoConnectUDP()->setRawValue(false);
    settings->autoConnectZeroConf()->setRawValue(false);
}

} // namespace CommTestHelpers
