/*
 * Sends packed MAVLink messages over a given link or the vehicle's primary link, and counts those
 * that were sent. The primary link path resolves the link and then uses the general path, so
 * adjustment by the firmware plugin and counting happen in one place.
 */
#include "Vehicle.h"

#include "FirmwarePlugin.h"
#include "MAVLinkProtocol.h"
#include "VehicleLinkManager.h"

// Any thread: the link packs under its send lock, the plugin adjusts the
// message on the sending thread, and the bytes reach the link's own thread
// through its queued write signal.
bool Vehicle::sendMessageOnLinkThreadSafe(LinkInterface* link, const MessagePacker& pack)
{
    const bool sent = link->writeMavlinkMessageThreadSafe([&](uint8_t channel, mavlink_message_t& message) {
        // Packing comes first because the plugin adjusts the message that pack has filled in.
        pack(channel, message);
        _firmwarePlugin->adjustOutgoingMavlinkMessageThreadSafe(this, link, &message);
        return true;
    });
    if (!sent) {
        qCDebug(VehicleLog) << "sendMessageOnLinkThreadSafe" << link << "not connected!";
        return false;
    }
    // Reached only after a successful send, so failures neither count nor signal.
    ++_messagesSent;
    emit messagesSentChanged();
    return true;
}

bool Vehicle::sendMessageOnPrimaryLinkThreadSafe(const MessagePacker& pack, const char* sender)
{
    // The locked pointer holds a share of the link until this method returns, so the link cannot
    // be destroyed between the check and the send.
    const SharedLinkInterfacePtr link = _vehicleLinkManager->primaryLink().lock();
    if (!link) {
        qCDebug(VehicleLog) << sender << ": primary link gone!";
        return false;
    }
    return sendMessageOnLinkThreadSafe(link.get(), pack);
}

void Vehicle::_ackMavlinkLogData(uint16_t sequence)
{
    const int gcsSystemId = _mavlinkProtocol->gcsSystemId();
    sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_logging_ack_pack_chan(static_cast<uint8_t>(gcsSystemId), MAVLinkProtocol::gcsComponentId,
                                              channel, &message, static_cast<uint8_t>(_id),
                                              static_cast<uint8_t>(_defaultComponentId), sequence);
        },
        "_ackMavlinkLogData");
}
