#include "TerrainProtocolHandler.h"

#include "Fact.h"
#include "TavLoggingCategory.h"
#include "TerrainFactGroup.h"

TAV_LOGGING_CATEGORY(TerrainProtocolHandlerLog, "TerrainProtocolHandlerLog")

TerrainProtocolHandler::TerrainProtocolHandler(Vehicle* /*vehicle*/, TerrainFactGroup* terrainFactGroup,
                                               QObject* parent)
    : QObject(parent)
    , _terrainFactGroup(terrainFactGroup)
{
    _sendTimer.setSingleShot(false);
    _sendTimer.setInterval(_sendIntervalMs);
    connect(&_sendTimer, &QTimer::timeout, this, &TerrainProtocolHandler::_sendNextTerrainData);
}

void TerrainProtocolHandler::handleTerrainRequest(const mavlink_terrain_request_t& request)
{
    _terrainRequestActive = true;
    _currentTerrainRequest = request;
    _sendNextTerrainData();
}

void TerrainProtocolHandler::_handleTerrainReport(const mavlink_message_t& message)
{
    mavlink_terrain_report_t report;
    mavlink_msg_terrain_report_decode(&message, &report);
    _terrainFactGroup->blocksPending()->setRawValue(report.pending);
    _terrainFactGroup->blocksLoaded()->setRawValue(report.loaded);
}

void TerrainProtocolHandler::_sendNextTerrainData()
{
    // Terrain heights come from the terrain service, which answers the
    // request's grid blocks; until it exists there is nothing to send.
}
