#pragma once

#include "SimulatedMessageHandler.h"

#include <QString>

#include <cstdint>
#include <optional>

class SimulatedCommandHandler;
class SimulatedMavlinkEndpoint;

// Sends the COMPONENT_METADATA or older COMPONENT_INFORMATION that an
// accepted MAV_CMD_REQUEST_MESSAGE asks for, with the general metadata
// location a test set; a message without a location set is never sent, as
// by a vehicle without it. The acknowledgement comes from the command handler.
class SimulatedComponentMetadataHandler : public SimulatedMessageHandler
{
public:
    SimulatedComponentMetadataHandler(SimulatedMavlinkEndpoint& endpoint, const SimulatedCommandHandler& commands);

    void setComponentMetadata(uint32_t fileCrc, const QString& uri);
    void setComponentInformation(uint32_t generalMetadataFileCrc, const QString& generalMetadataUri);

    void handleMessage(const mavlink_message_t& message) override;

private:
    struct Location {
        uint32_t crc = 0;
        QString uri;
    };

    void _sendComponentMetadata() const;
    void _sendComponentInformation() const;

    SimulatedMavlinkEndpoint& _endpoint;
    const SimulatedCommandHandler& _commands;
    std::optional<Location> _componentMetadata;
    std::optional<Location> _componentInformation;
};
