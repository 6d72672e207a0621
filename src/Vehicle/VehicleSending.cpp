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

void Vehicle::sendMavCommand(int componentId, MAV_CMD command, bool /*showError*/, float param1, float param2,
                             float param3, float param4, float param5, float param6, float param7)
{
    // Sent once: acknowledgements, resends and the pending-command list are
    // the command queue's.
    const int gcsSystemId = _mavlinkProtocol->gcsSystemId();
    _sendOnPrimaryLink(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_command_long_pack_chan(static_cast<uint8_t>(gcsSystemId), MAVLinkProtocol::gcsComponentId,
                                               channel, &message, static_cast<uint8_t>(_id),
                                               static_cast<uint8_t>(componentId), command, 0, param1, param2, param3,
                                               param4, param5, param6, param7);
        },
        "sendMavCommand");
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
