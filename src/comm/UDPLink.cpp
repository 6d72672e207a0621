#include "UDPLink.h"

#include "UDPConfiguration.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <QtDebug>

namespace {

const QHostAddress multicastGroup(QStringLiteral("224.0.0.1"));

} // namespace

UDPLink::UDPLink(const std::shared_ptr<LinkConfiguration>& config)
    : LinkInterface(config)
    , _udpConfig(qobject_cast<UDPConfiguration*>(config.get()))
    , _localAddresses(QNetworkInterface::allAddresses())
{
    if (!_udpConfig) {
        qWarning() << "Internal error";
    }
    moveToThread(this);
}

UDPLink::~UDPLink()
{
    disconnect();
    _replyTargets.clear();
    quit();
    wait();
}

void UDPLink::_connect()
{
    if (isRunning() || _running) {
        _running = false;
        quit();
        wait();
    }
    _running = true;
    // Read here: the configuration belongs to the GUI thread.
    _localPort = _udpConfig->localPort();
    // Binding happens on the link's thread, which reports the outcome.
    start(NormalPriority);
}

void UDPLink::run()
{
    if (_bind()) {
        exec();
    }
    // The socket lives and dies on this thread; disconnect only stops the
    // thread and never touches it.
    delete _socket;
    _socket = nullptr;
}

bool UDPLink::_bind()
{
    _socket = new QUdpSocket(this);
    _socket->setProxy(QNetworkProxy::NoProxy);
    // A port the system chooses is the link's alone. Shared, the system may
    // hand it to another sharing socket (another station's link), and the
    // one bound last then takes every datagram: the vehicle falls silent.
    const QAbstractSocket::BindMode mode = _localPort == 0
                                               ? QAbstractSocket::DontShareAddress
                                               : QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    if (!_socket->bind(QHostAddress::AnyIPv4, _localPort, mode)) {
        const QString error = tr("Error binding UDP port: %1").arg(_socket->errorString());
        delete _socket;
        _socket = nullptr;
        emit openFailed(tr("UDP Link Error"), error);
        return false;
    }
    _socket->joinMulticastGroup(multicastGroup);
    _socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, _sendBufferBytes);
    _socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, _receiveBufferBytes);
    connect(_socket, &QUdpSocket::readyRead, this, &UDPLink::readBytes);
    _connectState = true;
    emit connected();
    return true;
}

void UDPLink::disconnect()
{
    _running = false;
    quit();
    wait();
    if (_connectState.exchange(false)) {
        emit disconnected();
    }
}

void UDPLink::readBytes()
{
    if (!_socket) {
        return;
    }
    QByteArray buffer;
    // One chunk per call: the socket signals again while datagrams are
    // pending, and in between the thread's event loop can stop or write.
    while (_socket->hasPendingDatagrams() && buffer.size() <= _deliverThresholdBytes) {
        QByteArray datagram(static_cast<int>(_socket->pendingDatagramSize()), Qt::Uninitialized);
        QHostAddress senderAddress;
        quint16 senderPort = 0;
        const qint64 size = _socket->readDatagram(datagram.data(), datagram.size(), &senderAddress, &senderPort);
        if (size < 0) {
            break;
        }
        buffer.append(datagram.constData(), static_cast<int>(size));
        _noteReplyTarget(senderAddress, senderPort);
    }
    _deliver(buffer);
}

void UDPLink::_deliver(const QByteArray& buffer)
{
    if (buffer.isEmpty()) {
        return;
    }
    const qint64 size = buffer.size();
    if (*_queuedBytes > maxQueuedBytes) {
        _noteDropped(size);
        return;
    }
    *_queuedBytes += size;
    emit bytesReceived(this, buffer);
    // Posted after the bytes, so it runs on the GUI thread once they have
    // been handled there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [queuedBytes = _queuedBytes, size] { *queuedBytes -= size; },
        Qt::QueuedConnection);
}

void UDPLink::_noteDropped(qint64 size)
{
    // A summary now and then, not a line per datagram of a flood.
    _droppedBytes += size;
    if (_dropReportClock.isValid() && _dropReportClock.elapsed() < _dropReportIntervalMs) {
        return;
    }
    qWarning() << "UDP link on port" << _socket->localPort() << "receive backlog full: dropped" << _droppedBytes
               << "bytes";
    _droppedBytes = 0;
    _dropReportClock.start();
}

void UDPLink::_noteReplyTarget(const QHostAddress& senderAddress, quint16 senderPort)
{
    const QHostAddress peerAddress =
        _localAddresses.contains(senderAddress) ? QHostAddress(QHostAddress::LocalHost) : senderAddress;
    const UDPCLient peer{peerAddress, senderPort};

    QMutexLocker locker(&_replyTargetsMutex);
    const int index = _replyTargets.indexOf(peer);
    if (index >= 0) {
        _replyTargets.move(index, _replyTargets.count() - 1);
        return;
    }
    qCDebug(LinkInterfaceLog) << "Adding target" << peerAddress << senderPort;
    if (_replyTargets.count() >= maxReplyTargets) {
        _replyTargets.removeFirst();
    }
    _replyTargets.append(peer);
}

void UDPLink::_writeBytes(const QByteArray& bytes)
{
    if (!_socket) {
        return;
    }
    emit bytesSent(this, bytes);

    QList<UDPCLient> replyTargets;
    {
        QMutexLocker locker(&_replyTargetsMutex);
        replyTargets = _replyTargets;
    }
    for (const UDPCLient& target : _udpConfig->targetHosts()) {
        if (!replyTargets.contains(target)) {
            _send(bytes, target);
        }
    }
    for (const UDPCLient& target : qAsConst(replyTargets)) {
        _send(bytes, target);
    }
}

void UDPLink::_send(const QByteArray& bytes, const UDPCLient& destination)
{
    if (_socket->writeDatagram(bytes, destination.address, destination.port) < 0) {
        qWarning() << "Error writing to" << destination.address << destination.port;
    }
}
