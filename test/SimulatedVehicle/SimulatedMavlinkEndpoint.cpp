/*
 * Turns payload structs into MAVLink packets for the link, and the link's bytes back into
 * messages. A packet is framed, may then be lost, and is written at once or queued until its delay
 * has passed. Received bytes are parsed one at a time, and a whole message passes the receive loss
 * before it is emitted. Until a link is set, outgoing packets are framed and then discarded.
 */
#include "SimulatedMavlinkEndpoint.h"
#include "SimulatedVehicleLink.h"

#include <QTimer>

#include <cstring>

SimulatedMavlinkEndpoint::SimulatedMavlinkEndpoint(QObject* parent)
    : QObject(parent)
    , _delayTimer(new QTimer(this))
{
    _clock.start();
    _delayTimer->setSingleShot(true);
    connect(_delayTimer, &QTimer::timeout, this, &SimulatedMavlinkEndpoint::_sendDelayed);
}

void SimulatedMavlinkEndpoint::setLink(SimulatedVehicleLink* link)
{
    _link = link;
    connect(link, &SimulatedVehicleLink::bytesReceived, this, &SimulatedMavlinkEndpoint::_bytesReceived);
}

void SimulatedMavlinkEndpoint::setIds(uint8_t systemId, uint8_t componentId)
{
    _systemId = systemId;
    _componentId = componentId;
}

void SimulatedMavlinkEndpoint::setMavlink1(bool mavlink1)
{
    if (mavlink1) {
        // The flag sits in the send status alone, so it changes what is sent and not what the
        // parser accepts.
        _sendStatus.flags |= MAVLINK_STATUS_FLAG_OUT_MAVLINK1;
    } else {
        _sendStatus.flags &= static_cast<uint8_t>(~MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
    }
}

bool SimulatedMavlinkEndpoint::isForUs(uint8_t targetSystem, uint8_t targetComponent) const
{
    // For a vehicle with ids 1 and 1, the targets 1/0, 0/1 and 0/0 match, while 1/100 does not.
    return (targetSystem == 0 || targetSystem == _systemId) &&
           (targetComponent == MAV_COMP_ID_ALL || targetComponent == _componentId);
}

void SimulatedMavlinkEndpoint::sendPayload(uint32_t msgid, const void* payload, size_t size)
{
    sendPayloadFrom(_componentId, msgid, payload, size);
}

void SimulatedMavlinkEndpoint::sendPayloadFrom(uint8_t componentId, uint32_t msgid, const void* payload, size_t size)
{
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
    // The copy below reads max_msg_len bytes whatever the size given, so a shorter payload would
    // be read past its end. qFatal ends the program, which is why no return follows.
    if (entry == nullptr || size < entry->max_msg_len) {
        qFatal("SimulatedMavlinkEndpoint: payload of %zu bytes does not fit message %u", size, unsigned(msgid));
    }
    mavlink_message_t message{};
    std::memcpy(_MAV_PAYLOAD_NON_CONST(&message), payload, entry->max_msg_len);
    message.msgid = msgid;
    // Takes the next sequence number from _sendStatus and adds the checksum, for which crc_extra
    // has to be that of this message type.
    mavlink_finalize_message_buffer(&message, _systemId, componentId, &_sendStatus, entry->min_msg_len,
                                    entry->max_msg_len, entry->crc_extra);
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    // Lost only after framing: the packet has used up its sequence number, so the receiver notices
    // a gap as on a real link.
    if (_loses(_sendLoss, _sendLossMessages, msgid)) {
        return;
    }
    const QByteArray packet(reinterpret_cast<const char*>(buffer), length);
    // With the delay set back to 0, a packet still queues behind those that wait; written at once
    // it would overtake them.
    if (_sendDelayMs <= 0 && _delayed.isEmpty()) {
        _write(packet);
        return;
    }
    // A packet sent at 1000 ms with a delay of 200 is due at 1200. The timer runs for the first in
    // the queue only, and _sendDelayed starts it again for the next.
    _delayed.append(qMakePair(_clock.elapsed() + _sendDelayMs, packet));
    if (!_delayTimer->isActive()) {
        _delayTimer->start(int(qMax<qint64>(0, _delayed.first().first - _clock.elapsed())));
    }
}

void SimulatedMavlinkEndpoint::_sendDelayed()
{
    const qint64 now = _clock.elapsed();
    // Ends at the first packet not yet due, even if a later one was given a shorter delay, so
    // packets keep their order.
    while (!_delayed.isEmpty() && _delayed.first().first <= now) {
        _write(_delayed.takeFirst().second);
    }
    if (!_delayed.isEmpty()) {
        _delayTimer->start(int(_delayed.first().first - now));
    }
}

void SimulatedMavlinkEndpoint::setSendLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages)
{
    _sendLoss = loss;
    _sendLossMessages = messages;
}

void SimulatedMavlinkEndpoint::setReceiveLoss(const SimulatedPacketLoss& loss, const QSet<uint32_t>& messages)
{
    _receiveLoss = loss;
    _receiveLossMessages = messages;
}

bool SimulatedMavlinkEndpoint::_loses(SimulatedPacketLoss& loss, const QSet<uint32_t>& messages, uint32_t msgid)
{
    // Messages not named return before the loss is asked, so they do not use up its draws.
    if (!messages.isEmpty() && !messages.contains(msgid)) {
        return false;
    }
    if (!loss.dropNext()) {
        return false;
    }
    ++_packetsLost;
    return true;
}

void SimulatedMavlinkEndpoint::_write(const QByteArray& packet)
{
    if (_link != nullptr) {
        _link->writeBytes(packet);
    }
}

void SimulatedMavlinkEndpoint::_bytesReceived(const QByteArray& bytes)
{
    mavlink_message_t message;
    for (const char byte : bytes) {
        // The parse state is kept in members, so a packet split over two reads is completed by the
        // second. Bytes inside a packet and packets with a bad checksum both end in the continue.
        if (mavlink_frame_char_buffer(&_receiveBuffer, &_receiveStatus, static_cast<uint8_t>(byte), &message,
                                      nullptr) != MAVLINK_FRAMING_OK) {
            continue;
        }
        if (!_loses(_receiveLoss, _receiveLossMessages, message.msgid)) {
            emit messageReceived(message);
        }
    }
}
