#pragma once

#include "LinkInterface.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QTimer>

class QTcpSocket;
class TCPConfiguration;

// A TCP client to the configuration's host and port. A connection the user
// asked for waits up to a second and reports failures; an automatic one
// connects in the background and fails silently, so it can be tried again.
//
// Thread: lives on the GUI thread, which a user-requested connect blocks.
class TCPLink : public LinkInterface
{
    Q_OBJECT

public:
    explicit TCPLink(const std::shared_ptr<LinkConfiguration>& config);
    ~TCPLink() override;

    void disconnect() override;
    bool isConnected() const override { return _socketIsConnected; }

    // Bytes a peer has not taken yet; past this, writes are dropped rather
    // than buffered without bound.
    static constexpr qint64 maxUnsentBytes = 1024 * 1024;

protected slots:
    void _writeBytes(const QByteArray& bytes) override;

private slots:
    void _readBytes();
    void _socketError(QAbstractSocket::SocketError error);
    // An automatic connection's attempt ran out of time.
    void _autoConnectDeadlineExpired();

private:
    void _connect() override;
    void _openSocket();
    void _failOpen();
    void _closeSocket();
    void _noteDropped(qint64 size);

    static constexpr int _userConnectTimeoutMs = 1000;
    static constexpr int _autoConnectTimeoutMs = 5000;
    // What the deadline lets the socket take to hand over an outcome it
    // holds; a peer that never answered costs the GUI thread this once.
    static constexpr int _pendingOutcomeWaitMs = 10;
    static constexpr int _dropReportIntervalMs = 5000;

    TCPConfiguration* _tcpConfig = nullptr;
    QTcpSocket* _socket = nullptr;
    bool _socketIsConnected = false;
    // Socket errors of the current connection attempt.
    int _socketErrorCount = 0;
    // Dropped since the last report.
    qint64 _droppedBytes = 0;
    QElapsedTimer _dropReportClock;
    // Single shot, for the automatic connection's current attempt.
    QTimer _autoConnectDeadline;
};
