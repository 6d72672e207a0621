#pragma once

#include "SimulatedPacketLoss.h"

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>

class QTimer;
class SimulatedVehicleLink;

// The MAVLink side of a simulated vehicle: frames what the vehicle sends
// (with its own sequence numbers, not those of the library's shared channels,
// which the code under test uses) and parses what it receives, with the
// configured losses and delay in between.
class SimulatedMavlinkEndpoint : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedMavlinkEndpoint(QObject* parent = nullptr);

    void setLink(SimulatedVehicleLink* link);

    uint8_t systemId() const { return _systemId; }
    uint8_t componentId() const { return _componentId; }
    void setIds(uint8_t systemId, uint8_t componentId);

    void setMavlink1(bool mavlink1);
    // A loss draws on the packets of the named messages only, on all when
    // none is named.
    void setSendLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages = {});
    void setReceiveLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages = {});
    // Packets lost so far, both ways.
    int packetsLost() const { return _packetsLost; }
    void setSendDelay(int milliseconds) { _sendDelayMs = milliseconds; }

    // Answers whether a message addressed to this system and component (0
    // meaning any) is meant for the vehicle.
    bool isForUs(uint8_t targetSystem, uint8_t targetComponent) const;

    template<typename Payload>
    void send(uint32_t msgid, const Payload& payload)
    {
        sendPayload(msgid, &payload, sizeof(Payload));
    }
    void sendPayload(uint32_t msgid, const void* payload, size_t size);
    // As sendPayload, from another component of the vehicle (a camera, or an
    // FTP server that answers for one).
    void sendPayloadFrom(uint8_t componentId, uint32_t msgid, const void* payload, size_t size);

signals:
    void messageReceived(const mavlink_message_t& message);

private slots:
    void _bytesReceived(const QByteArray& bytes);
    void _sendDelayed();

private:
    void _write(const QByteArray& packet);
    bool _loses(SimulatedPacketLoss& loss, const QSet<uint32_t>& messages, uint32_t msgid);

    SimulatedVehicleLink* _link = nullptr;
    uint8_t _systemId = 1;
    uint8_t _componentId = 1;
    mavlink_status_t _sendStatus{};
    mavlink_status_t _receiveStatus{};
    mavlink_message_t _receiveBuffer{};
    SimulatedPacketLoss _sendLoss = SimulatedPacketLoss::none();
    SimulatedPacketLoss _receiveLoss = SimulatedPacketLoss::none();
    QSet<uint32_t> _sendLossMessages;
    QSet<uint32_t> _receiveLossMessages;
    int _packetsLost = 0;
    int _sendDelayMs = 0;
    QElapsedTimer _clock;
    // Packets held back by the send delay, with the time they are due.
    QList<QPair<qint64, QByteArray>> _delayed;
    QTimer* _delayTimer;
};
