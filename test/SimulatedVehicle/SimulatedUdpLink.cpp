/*
 * Exchanges datagrams on a loopback UDP socket with a list of peers, which grows through addPeer()
 * and through whoever sends to it. Peers are not removed, and until there is one writeBytes()
 * sends nothing.
 */
#include "SimulatedUdpLink.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

SimulatedUdpLink::SimulatedUdpLink(QObject* parent)
    : SimulatedVehicleLink(parent)
    , _socket(new QUdpSocket(this))
{
    connect(_socket, &QUdpSocket::readyRead, this, &SimulatedUdpLink::_readDatagrams);
}

bool SimulatedUdpLink::open(QString& errorString)
{
    if (!_socket->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        errorString = QStringLiteral("UDP bind on 127.0.0.1 failed: %1").arg(_socket->errorString());
        return false;
    }
    return true;
}

quint16 SimulatedUdpLink::port() const
{
    return _socket->localPort();
}

void SimulatedUdpLink::addPeer(const QHostAddress& address, quint16 port)
{
    const QPair<QHostAddress, quint16> peer(address, port);
    // A peer that was added by hand and also writes to the socket must stay one entry, or it would
    // get each datagram twice.
    if (!_peers.contains(peer)) {
        _peers.append(peer);
    }
}

void SimulatedUdpLink::writeBytes(const QByteArray& bytes)
{
    for (const QPair<QHostAddress, quint16>& peer : qAsConst(_peers)) {
        _socket->writeDatagram(bytes, peer.first, peer.second);
    }
}

void SimulatedUdpLink::_readDatagrams()
{
    while (_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket->receiveDatagram();
        if (!datagram.isValid()) {
            continue;
        }
        const QPair<QHostAddress, quint16> sender(datagram.senderAddress(),
                                                  static_cast<quint16>(datagram.senderPort()));
        // Asked before addPeer() enters the sender; afterwards it would always be known. The
        // signal follows the entry, so a greeting written in answer already reaches the new peer.
        const bool newPeer = !_peers.contains(sender);
        addPeer(sender.first, sender.second);
        if (newPeer) {
            emit peerConnected();
        }
        emit bytesReceived(datagram.data());
    }
}
