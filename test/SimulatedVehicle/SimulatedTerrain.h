#pragma once

#include "SimulatedMessageHandler.h"

#include <QList>

class SimulatedMavlinkEndpoint;

// The terrain protocol as a vehicle without its own terrain database speaks
// it: it asks the ground station for blocks of heights, reports how many it
// holds, and keeps the TERRAIN_DATA it is sent.
class SimulatedTerrain : public SimulatedMessageHandler
{
public:
    explicit SimulatedTerrain(SimulatedMavlinkEndpoint& endpoint);

    // Bit b of the mask asks for block b (row b / 8, column b % 8) of the
    // area whose south-west corner is at (latitudeE7, longitudeE7).
    void sendRequest(int32_t latitudeE7, int32_t longitudeE7, uint16_t gridSpacing, uint64_t mask);
    void sendReport(const mavlink_terrain_report_t& report);
    QList<mavlink_terrain_data_t> receivedData() const { return _received; }

    void handleMessage(const mavlink_message_t& message) override;

private:
    SimulatedMavlinkEndpoint& _endpoint;
    QList<mavlink_terrain_data_t> _received;
};
