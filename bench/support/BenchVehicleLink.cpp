/*
 * Brings up a real UDP link inside the running application and turns payload records into the
 * MAVLink bytes a benchmark sends through it. The link comes first, as opening it also switches
 * the heartbeat off; after that messageOf finalizes a record and bytesOf serialises the result.
 * Both work on local state alone, while openLink and waitFor act on the application's toolbox and
 * event loop.
 */
#include "BenchVehicleLink.h"

#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>

namespace BenchVehicleLink {

TavToolbox* toolbox()
{
    return tavApp()->toolbox();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

SharedLinkInterfacePtr openLink(int timeoutMs)
{
    toolbox()->multiVehicleManager()->setGcsHeartbeatEnabled(false);
    auto* config = new UDPConfiguration(QStringLiteral("bench"));
    config->setLocalPort(0);
    LinkManager* linkManager = toolbox()->linkManager();
    const SharedLinkConfigurationPtr sharedConfig = linkManager->addConfiguration(config);
    if (!linkManager->createConnectedLink(sharedConfig)) {
        return nullptr;
    }
    SharedLinkInterfacePtr link = linkManager->sharedLinkInterfacePointerForLink(config->link());
    if (!waitFor([&link] { return link->isConnected(); }, timeoutMs)) {
        return nullptr;
    }
    return link;
}

mavlink_message_t messageOf(uint32_t msgid, const void* payload, uint8_t systemId, uint8_t componentId,
                            uint8_t sequence)
{
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
    mavlink_message_t message{};
    std::memcpy(_MAV_PAYLOAD_NON_CONST(&message), payload, entry->max_msg_len);
    message.msgid = msgid;
    // A status of its own carries the sequence number, so no channel's counter moves; its zero
    // flags and null signing give an unsigned MAVLink 2 frame.
    mavlink_status_t status{};
    status.current_tx_seq = sequence;
    mavlink_finalize_message_buffer(&message, systemId, componentId, &status, entry->min_msg_len,
                                    entry->max_msg_len, entry->crc_extra);
    return message;
}

QByteArray bytesOf(const mavlink_message_t& message)
{
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    // This constructor copies the bytes, so the result outlives the stack buffer.
    return QByteArray(reinterpret_cast<const char*>(buffer), length);
}

} // namespace BenchVehicleLink
