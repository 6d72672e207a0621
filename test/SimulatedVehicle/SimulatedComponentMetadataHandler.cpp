/*
 * Watches incoming messages for accepted requests and answers them from two optional locations,
 * each a checksum and a URI. The setters fill the locations; handleMessage() lets the command
 * handler judge the request, then picks the sender by message id. A request for another id, or for
 * a location not yet set, gets no message from here.
 */
#include "SimulatedComponentMetadataHandler.h"
#include "SimulatedCommandHandler.h"
#include "SimulatedMavlinkEndpoint.h"

#include <cstring>

namespace {

// Fills a fixed text field, cut to its size and without a NUL when full.
template<size_t size>
void copyText(char (&field)[size], const QString& text)
{
    const QByteArray bytes = text.toUtf8().left(static_cast<int>(size));
    // Clearing first pads a shorter text with NULs: 3 bytes in a field of 100 leave bytes 3 to 99
    // zero.
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

SimulatedComponentMetadataHandler::SimulatedComponentMetadataHandler(SimulatedMavlinkEndpoint& endpoint,
                                                                     const SimulatedCommandHandler& commands)
    : _endpoint(endpoint)
    , _commands(commands)
{
}

void SimulatedComponentMetadataHandler::setComponentMetadata(uint32_t fileCrc, const QString& uri)
{
    _componentMetadata = Location{fileCrc, uri};
}

void SimulatedComponentMetadataHandler::setComponentInformation(uint32_t generalMetadataFileCrc,
                                                                const QString& generalMetadataUri)
{
    _componentInformation = Location{generalMetadataFileCrc, generalMetadataUri};
}

void SimulatedComponentMetadataHandler::handleMessage(const mavlink_message_t& message)
{
    mavlink_command_long_t command;
    // The struct starts uninitialised and is read only after this check has returned true.
    if (!_commands.isAcceptedMessageRequest(message, command)) {
        return;
    }
    // The id travels as a float, which holds whole numbers exactly up to 2^24, enough for
    // MAVLink's 24-bit message ids.
    const auto requestedId = static_cast<uint32_t>(command.param1);
    if (requestedId == MAVLINK_MSG_ID_COMPONENT_METADATA && _componentMetadata) {
        _sendComponentMetadata();
    } else if (requestedId == MAVLINK_MSG_ID_COMPONENT_INFORMATION && _componentInformation) {
        _sendComponentInformation();
    }
}

void SimulatedComponentMetadataHandler::_sendComponentMetadata() const
{
    mavlink_component_metadata_t metadata{};
    // The optional is dereferenced unchecked; handleMessage() has tested it before calling, and a
    // new caller must do the same.
    metadata.file_crc = _componentMetadata->crc;
    copyText(metadata.uri, _componentMetadata->uri);
    _endpoint.send(MAVLINK_MSG_ID_COMPONENT_METADATA, metadata);
}

void SimulatedComponentMetadataHandler::_sendComponentInformation() const
{
    mavlink_component_information_t information{};
    information.general_metadata_file_crc = _componentInformation->crc;
    copyText(information.general_metadata_uri, _componentInformation->uri);
    _endpoint.send(MAVLINK_MSG_ID_COMPONENT_INFORMATION, information);
}
