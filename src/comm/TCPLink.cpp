#include "TCPLink.h"

#include "TCPConfiguration.h"

#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

TCPLink::TCPLink(const std::shared_ptr<LinkConfiguration>& config)
    : LinkInterface(config)
    , _tcpConfig(qobject_cast<TCPConfiguration*>(config.get()))
{
    if (!_tcpConfig) {
        qWarning() << "Internal error";
    }
    _autoConnectDeadline.setSingleShot(true);
    _autoConnectDeadline.setInterval(_autoConnectTimeoutMs);
    connect(&_autoConnectDeadline, &QTimer::timeout, this, &TCPLink::_autoConnectDeadlineExpired);
}

TCPLink::~TCPLink()
{
    disconnect();
}

void TCPLink::_connect()
{
    if (_socket) {
        qWarning() << "connect called while already connected";
        return;
    }
    _openSocket();
}

void TCPLink::_openSocket()
{
    _socket = new QTcpSocket();
    connect(_socket, &QTcpSocket::readyRead, this, &TCPLink::_readBytes);
    _socketErrorCount = 0;
    connect(_socket, &QTcpSocket::errorOccurred, this, &TCPLink::_socketError);
    // Queued: the link must not close inside the socket's own signal.
    connect(_socket, &QTcpSocket::disconnected, this, &TCPLink::disconnect, Qt::QueuedConnection);

    if (_tcpConfig->isAutoConnect()) {
        connect(_socket, &QTcpSocket::connected, this, [this] {
            _socketIsConnected = true;
            emit connected();
        });
        _socket->connectToHost(_tcpConfig->host(), _tcpConfig->port(), QIODevice::ReadWrite,
                               QAbstractSocket::AnyIPProtocol);
        _autoConnectDeadline.start();
        return;
    }

    _socket->connectToHost(_tcpConfig->host(), _tcpConfig->port(), QIODevice::ReadWrite,
                           QAbstractSocket::AnyIPProtocol);
    if (_socket->waitForConnected(_userConnectTimeoutMs)) {
        _socketIsConnected = true;
        emit connected();
        return;
    }
    _failOpen();
}

void TCPLink::_failOpen()
{
    if (!_socket) {
        return;
    }
    // The socket's own error when it raised one; a peer that never answers
    // raises none.
    const QString reason = _socketErrorCount == 0 ? tr("Connection failed")
                                                  : tr("Error on socket: %1.").arg(_socket->errorString());
    _closeSocket();
    emit openFailed(tr("Link Error"), tr("Error on link %1. %2").arg(_tcpConfig->name(), reason));
}

void TCPLink::_autoConnectDeadlineExpired()
{
    if (!_socket || _socketIsConnected) {
        return;
    }
    // On a starved event loop the deadline and the socket's outcome fall
    // due in the same pass, and the deadline may be handled first. What the
    // socket already holds is what happened: an outcome the system has comes
    // at once, and is reported by the socket's own path. A host still being
    // looked up is not waited for.
    if (_socket->state() == QAbstractSocket::ConnectingState) {
        _socket->waitForConnected(_pendingOutcomeWaitMs);
    }
    if (!_socket || _socketIsConnected || _socketErrorCount > 0) {
        return;
    }
    _failOpen();
}

void TCPLink::_closeSocket()
{
    _autoConnectDeadline.stop();
    // Nothing the socket still says concerns this link any more.
    _socket->QObject::disconnect(this);
    _socketIsConnected = false;
    _socket->disconnectFromHost();
    _socket->deleteLater();
    _socket = nullptr;
}

void TCPLink::disconnect()
{
    if (!_socket) {
        return;
    }
    _closeSocket();
    emit disconnected();
}

void TCPLink::_writeBytes(const QByteArray& bytes)
{
    if (!_socket) {
        return;
    }
    if (_socket->bytesToWrite() > maxUnsentBytes) {
        _noteDropped(bytes.size());
        return;
    }
    _socket->write(bytes);
    emit bytesSent(this, bytes);
}

void TCPLink::_noteDropped(qint64 size)
{
    // A summary now and then, not a line per write to a stalled peer.
    _droppedBytes += size;
    if (_dropReportClock.isValid() && _dropReportClock.elapsed() < _dropReportIntervalMs) {
        return;
    }
    qWarning() << "TCP link" << _tcpConfig->name() << "peer is not reading: dropped" << _droppedBytes << "bytes";
    _droppedBytes = 0;
    _dropReportClock.start();
}

void TCPLink::_readBytes()
{
    if (!_socket) {
        return;
    }
    const qint64 available = _socket->bytesAvailable();
    if (available > 0) {
        emit bytesReceived(this, _socket->read(available));
    }
}

void TCPLink::_socketError(QAbstractSocket::SocketError /*error*/)
{
    ++_socketErrorCount;
    if (!_socketIsConnected) {
        // A connect the user waits for reports its own outcome; an
        // automatic one has failed. Queued: not inside the socket's signal.
        if (_tcpConfig->isAutoConnect()) {
            QMetaObject::invokeMethod(this, &TCPLink::_failOpen, Qt::QueuedConnection);
        }
        return;
    }
    if (_tcpConfig->isAutoConnect()) {
        QMetaObject::invokeMethod(this, &TCPLink::disconnect, Qt::QueuedConnection);
        return;
    }
    emit communicationError(tr("Link Error"), tr("Error on link %1. Error on socket: %2.")
                                                   .arg(_tcpConfig->name(), _socket->errorString()));
}
