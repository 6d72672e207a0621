/*
 * Carries the vehicle's bytes over a loopback TCP server that holds one client socket.
 * _acceptConnection() takes the newest connection as the client and passes on what it receives as
 * bytesReceived, while writeBytes() drops its bytes when no client is connected.
 */
#include "SimulatedTcpLink.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

SimulatedTcpLink::SimulatedTcpLink(QObject* parent)
    : SimulatedVehicleLink(parent)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &SimulatedTcpLink::_acceptConnection);
}

bool SimulatedTcpLink::open(QString& errorString)
{
    // Port 0 lets the system pick the port, so port() is only useful after this succeeds.
    if (!_server->listen(QHostAddress::LocalHost, 0)) {
        errorString = QStringLiteral("TCP listen on 127.0.0.1 failed: %1").arg(_server->errorString());
        return false;
    }
    return true;
}

quint16 SimulatedTcpLink::port() const
{
    return _server->serverPort();
}

void SimulatedTcpLink::writeBytes(const QByteArray& bytes)
{
    if (_client && _client->state() == QAbstractSocket::ConnectedState) {
        _client->write(bytes);
    }
}

void SimulatedTcpLink::_acceptConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        if (_client) {
            // Cut off before closing, so that data still arriving on the old socket no longer
            // reaches bytesReceived.
            _client->disconnect(this);
            _client->close();
            _client->deleteLater();
        }
        _client = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { emit bytesReceived(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        emit peerConnected();
    }
}
