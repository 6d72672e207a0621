/*
 * Plays a ULog to the ground station as a live log stream. An accepted start command cuts the
 * whole log into payloads first, and a zero-interval timer then sends them in bursts; a stop
 * command only halts the timer. The payloads stay after the stream has ended, so the test can
 * still ask for their sequences. Acknowledgements are recorded and nothing more: no payload is
 * sent again for want of one.
 */
#include "SimulatedLogStreamer.h"
#include "SimulatedCommandHandler.h"
#include "SimulatedMavlinkEndpoint.h"

#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr int payloadSize = MAVLINK_MSG_LOGGING_DATA_FIELD_DATA_LEN;
constexpr int fileHeaderSize = 16;
constexpr int messageHeaderSize = 3;
constexpr uint8_t noMessageStart = 255;
constexpr int payloadsPerBurst = 8;

} // namespace

SimulatedLogStreamer::SimulatedLogStreamer(SimulatedMavlinkEndpoint& endpoint, const SimulatedCommandHandler& commands,
                                           QObject* parent)
    : QObject(parent)
    , _endpoint(endpoint)
    , _commands(commands)
    , _timer(new QTimer(this))
{
    _timer->setInterval(0);
    connect(_timer, &QTimer::timeout, this, &SimulatedLogStreamer::_sendSome);
}

// The log is cut when a stream starts, so a change made during a stream shows only at the next
// start.
void SimulatedLogStreamer::setStream(const QByteArray& ulog, int ackedBytes)
{
    _ulog = ulog;
    _ackedBytes = ackedBytes;
}

bool SimulatedLogStreamer::streaming() const
{
    return _timer->isActive();
}

QList<uint16_t> SimulatedLogStreamer::ackedSequences() const
{
    QList<uint16_t> sequences;
    for (int i = 0; i < _payloads.size(); ++i) {
        // Read from the cut payloads, so one that is still to come or chosen to be dropped is
        // listed too.
        if (_payloads.at(i).acked) {
            sequences.append(_sequence(i));
        }
    }
    return sequences;
}

// Payloads never hold bytes of both the acknowledged and the plain part, as
// PX4 sends them from two buffers.
void SimulatedLogStreamer::_split()
{
    // Each message begins with a 16-bit little-endian length that leaves out its own 3-byte
    // header. The first one starts at 16; with a length of 10 the next starts at 16 + 3 + 10 = 29.
    QList<int> messageStarts;
    for (int at = fileHeaderSize; at + messageHeaderSize <= _ulog.size();
         at += messageHeaderSize + qFromLittleEndian<quint16>(_ulog.constData() + at)) {
        messageStarts.append(at);
    }
    _payloads.clear();
    int at = 0;
    while (at < _ulog.size()) {
        // With 300 acknowledged bytes of 600, the cuts fall at 249, 300 and 549: the second
        // payload is cut short at 51 bytes so that the plain part starts a new one.
        const int partEnd = at < _ackedBytes ? _ackedBytes : _ulog.size();
        const int end = std::min(at + payloadSize, partEnd);
        const auto start = std::find_if(messageStarts.cbegin(), messageStarts.cend(),
                                        [at](int messageStart) { return messageStart >= at; });
        // A message at 260 in a payload that starts at 249 gives an offset of 11. Offsets reach
        // 248 at most, so 255 stays free to mean none.
        const bool startsHere = start != messageStarts.cend() && *start < end;
        // The file header is no message: the first one starts after it.
        const int firstMessage = at == 0 ? fileHeaderSize : (startsHere ? *start - at : noMessageStart);
        _payloads.append({_ulog.mid(at, end - at), uint8_t(firstMessage), at < _ackedBytes});
        at = end;
    }
}

void SimulatedLogStreamer::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid == MAVLINK_MSG_ID_LOGGING_ACK) {
        mavlink_logging_ack_t ack;
        mavlink_msg_logging_ack_decode(&message, &ack);
        if (_endpoint.isForUs(ack.target_system, ack.target_component)) {
            _acks.append(ack.sequence);
        }
        return;
    }
    if (message.msgid != MAVLINK_MSG_ID_COMMAND_LONG) {
        return;
    }
    mavlink_command_long_t command;
    mavlink_msg_command_long_decode(&message, &command);
    // The stream asks for the same result the command handler holds for the command, so a command
    // set to be refused starts or stops nothing.
    if (!_endpoint.isForUs(command.target_system, command.target_component) ||
        _commands.resultFor(command.command) != MAV_RESULT_ACCEPTED) {
        return;
    }
    // A start during a stream is ignored and does not send it back to the beginning. After a stop,
    // a new start cuts the log afresh and begins at the first sequence.
    if (command.command == MAV_CMD_LOGGING_START && !streaming()) {
        _split();
        _next = 0;
        _started = true;
        _timer->start();
    } else if (command.command == MAV_CMD_LOGGING_STOP) {
        _timer->stop();
    }
}

void SimulatedLogStreamer::_sendSome()
{
    for (int sent = 0; sent < payloadsPerBurst && _next < _payloads.size(); ++sent) {
        const int index = _next++;
        // A dropped payload keeps its sequence, so the ground station sees a gap. Sequences wrap
        // at 16 bits: from 65534 they run 65534, 65535, 0.
        if (_toDrop.remove(_sequence(index))) {
            continue;
        }
        _send(index);
        if (_toRepeat.remove(_sequence(index))) {
            _send(index);
        }
    }
    // Checked in the turn that sends the last payload, so the timer does not run one more empty
    // turn. An empty log stops here on its first turn.
    if (_next >= _payloads.size()) {
        _timer->stop();
    }
}

void SimulatedLogStreamer::_send(int index)
{
    const Payload& payload = _payloads.at(index);
    // Both messages carry the same fields and differ in type only. Their target ids stay 0, which
    // addresses every receiver.
    if (payload.acked) {
        mavlink_logging_data_acked_t data{};
        data.sequence = _sequence(index);
        data.length = uint8_t(payload.data.size());
        data.first_message_offset = payload.firstMessage;
        std::memcpy(data.data, payload.data.constData(), size_t(payload.data.size()));
        _endpoint.send(MAVLINK_MSG_ID_LOGGING_DATA_ACKED, data);
    } else {
        mavlink_logging_data_t data{};
        data.sequence = _sequence(index);
        data.length = uint8_t(payload.data.size());
        data.first_message_offset = payload.firstMessage;
        std::memcpy(data.data, payload.data.constData(), size_t(payload.data.size()));
        _endpoint.send(MAVLINK_MSG_ID_LOGGING_DATA, data);
    }
}
