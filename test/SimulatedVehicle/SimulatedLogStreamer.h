#pragma once

#include "SimulatedMessageHandler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>

#include <cstdint>

class QTimer;
class SimulatedCommandHandler;
class SimulatedMavlinkEndpoint;

// PX4's log streaming over MAVLink: an accepted MAV_CMD_LOGGING_START starts
// sending the ULog the test gave, in payloads of at most 249 bytes numbered
// by a 16-bit sequence, each with the offset of the first message that
// starts in it (255 when none does). The file header and the definitions
// go as LOGGING_DATA_ACKED, the data as LOGGING_DATA, a few per turn of the
// event loop. MAV_CMD_LOGGING_STOP ends the stream. The LOGGING_ACKs that
// arrive are kept; tests choose payloads to lose or send twice.
class SimulatedLogStreamer : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    SimulatedLogStreamer(SimulatedMavlinkEndpoint& endpoint, const SimulatedCommandHandler& commands,
                         QObject* parent = nullptr);

    // The ULog to stream and how many of its bytes (header and definitions)
    // go acknowledged.
    void setStream(const QByteArray& ulog, int ackedBytes);
    void setFirstSequence(uint16_t sequence) { _firstSequence = sequence; }
    void dropPayloads(const QSet<uint16_t>& sequences) { _toDrop = sequences; }
    void repeatPayloads(const QSet<uint16_t>& sequences) { _toRepeat = sequences; }

    bool streaming() const;
    // Every payload of the stream has gone out.
    bool finished() const { return _started && _next >= _payloads.size(); }
    QList<uint16_t> acks() const { return _acks; }
    // The sequences sent acknowledged.
    QList<uint16_t> ackedSequences() const;

    void handleMessage(const mavlink_message_t& message) override;

private slots:
    void _sendSome();

private:
    struct Payload {
        QByteArray data;
        uint8_t firstMessage;
        bool acked;
    };
    void _split();
    void _send(int index);
    uint16_t _sequence(int index) const { return uint16_t(_firstSequence + index); }

    SimulatedMavlinkEndpoint& _endpoint;
    const SimulatedCommandHandler& _commands;
    QTimer* _timer;
    QByteArray _ulog;
    int _ackedBytes = 0;
    uint16_t _firstSequence = 0;
    QList<Payload> _payloads;
    int _next = 0;
    bool _started = false;
    QSet<uint16_t> _toDrop;
    QSet<uint16_t> _toRepeat;
    QList<uint16_t> _acks;
};
