#pragma once

#include "LinkInterface.h"
#include "UDPCLient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMutex>

#include <atomic>
#include <memory>

class QUdpSocket;
class UDPConfiguration;

// A UDP socket bound to the configuration's local port. Every outgoing
// packet goes to each configured target host and to every peer that has
// sent something (its reply targets).
//
// Thread: the link object and its socket live on the link's own thread.
class UDPLink : public LinkInterface
{
    Q_OBJECT

public:
    explicit UDPLink(const std::shared_ptr<LinkConfiguration>& config);
    ~UDPLink() override;

    void run() override;
    void disconnect() override;
    bool isConnected() const override { return _connectState; }

    // Peers are learnt from received datagrams; past this many the one
    // heard from least recently makes room, so a flood of spoofed senders
    // cannot grow the list without end.
    static constexpr int maxReplyTargets = 32;
    // Received bytes handed to the GUI thread and not yet parsed there; past
    // this, datagrams are dropped rather than queued without bound.
    static constexpr qint64 maxQueuedBytes = 4 * 1024 * 1024;

public slots:
    void readBytes();

protected slots:
    void _writeBytes(const QByteArray& bytes) override;

private:
    void _connect() override;
    bool _bind();
    void _deliver(const QByteArray& buffer);
    void _noteDropped(qint64 size);
    void _noteReplyTarget(const QHostAddress& senderAddress, quint16 senderPort);
    void _send(const QByteArray& bytes, const UDPCLient& destination);

    static constexpr int _deliverThresholdBytes = 10240;
    static constexpr int _sendBufferBytes = 256 * 1024;
    static constexpr int _receiveBufferBytes = 512 * 1024;
    static constexpr int _dropReportIntervalMs = 5000;

    std::atomic<bool> _running{false};
    // Created, used and deleted on the link's thread only.
    QUdpSocket* _socket = nullptr;
    UDPConfiguration* _udpConfig = nullptr;
    quint16 _localPort = 0;
    std::atomic<bool> _connectState{false};

    // Guards _replyTargets; most recently heard last.
    QMutex _replyTargetsMutex;
    QList<UDPCLient> _replyTargets;

    const QList<QHostAddress> _localAddresses;

    // Shared with the GUI-thread markers that count queued bytes down, which
    // may run after the link is gone.
    std::shared_ptr<std::atomic<qint64>> _queuedBytes = std::make_shared<std::atomic<qint64>>(0);
    // Dropped since the last report.
    qint64 _droppedBytes = 0;
    QElapsedTimer _dropReportClock;
};
