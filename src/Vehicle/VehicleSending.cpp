#include "Vehicle.h"

#include "FirmwarePlugin.h"
#include "MAVLinkProtocol.h"

// Any thread: it reads only the link's state and the plugin, and the bytes
// reach the link's own thread through the link's queued write signal.
bool Vehicle::sendMessageOnLinkThreadSafe(LinkInterface* link, mavlink_message_t message)
{
    if (!link->isConnected()) {
        qCDebug(VehicleLog) << "sendMessageOnLinkThreadSafe" << link << "not connected!";
        return false;
    }

    _firmwarePlugin->adjustOutgoingMavlinkMessageThreadSafe(this, link, &message);

    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    link->writeBytesThreadSafe(reinterpret_cast<const char*>(buffer), length);

    ++_messagesSent;
    emit messagesSentChanged();
    return true;
}

// Packs with the ground station's ids on the primary link's channel, so the
// sequence numbers and framing follow that channel.
bool Vehicle::_sendOnPrimaryLink(const std::function<void(uint8_t channel, mavlink_message_t& message)>& pack,
                                 const char* sender)
{
    const SharedLinkInterfacePtr link = _vehicleLinkManager->primaryLink().lock();
    if (!link) {
        qCDebug(VehicleLog) << sender << ": primary link gone!";
        return false;
    }
    mavlink_message_t message;
    pack(link->mavlinkChannel(), message);
    return sendMessageOnLinkThreadSafe(link.get(), message);
}

void Vehicle::_ackMavlinkLogData(uint16_t sequence)
{
    const int gcsSystemId = _mavlinkProtocol->gcsSystemId();
    _sendOnPrimaryLink(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_logging_ack_pack_chan(static_cast<uint8_t>(gcsSystemId), MAVLinkProtocol::gcsComponentId,
                                              channel, &message, static_cast<uint8_t>(_id),
                                              static_cast<uint8_t>(_defaultComponentId), sequence);
        },
        "_ackMavlinkLogData");
}
