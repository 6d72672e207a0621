/*
 * Sends terrain requests and reports straight through the endpoint and collects the TERRAIN_DATA
 * that handleMessage() is given, without matching answers to requests.
 */
#include "SimulatedTerrain.h"
#include "SimulatedMavlinkEndpoint.h"

SimulatedTerrain::SimulatedTerrain(SimulatedMavlinkEndpoint& endpoint)
    : _endpoint(endpoint)
{
}

void SimulatedTerrain::sendRequest(int32_t latitudeE7, int32_t longitudeE7, uint16_t gridSpacing, uint64_t mask)
{
    mavlink_terrain_request_t request{};
    request.lat = latitudeE7;
    request.lon = longitudeE7;
    request.grid_spacing = gridSpacing;
    request.mask = mask;
    _endpoint.send(MAVLINK_MSG_ID_TERRAIN_REQUEST, request);
}

void SimulatedTerrain::sendReport(const mavlink_terrain_report_t& report)
{
    _endpoint.send(MAVLINK_MSG_ID_TERRAIN_REPORT, report);
}

void SimulatedTerrain::handleMessage(const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_TERRAIN_DATA) {
        return;
    }
    mavlink_terrain_data_t data;
    mavlink_msg_terrain_data_decode(&message, &data);
    // Blocks are kept in order of arrival, repeats included, so a test can see what it was sent
    // twice.
    _received.append(data);
}
