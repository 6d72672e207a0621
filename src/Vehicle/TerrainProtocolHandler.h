#pragma once

#include "MAVLinkLib.h"

#include <QGeoCoordinate>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

class MAVLinkProtocol;
class TerrainFactGroup;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(TerrainProtocolHandlerLog)

// Answers a vehicle's terrain requests (TERRAIN_REQUEST) from the ground
// station's elevation tiles, one block of 4 x 4 heights per tick, and
// follows the vehicle's terrain reports. Parented to the live vehicle, GUI
// thread.
class TerrainProtocolHandler : public QObject
{
    Q_OBJECT

public:
    TerrainProtocolHandler(Vehicle* vehicle, TerrainFactGroup* terrainFactGroup, MAVLinkProtocol* mavlinkProtocol,
                           QObject* parent);

    // False for the terrain messages, which end here; true for every other
    // message, which the vehicle goes on with.
    bool mavlinkMessageReceived(const mavlink_message_t& message);

    void _handleTerrainReport(const mavlink_message_t& message);

    bool terrainRequestActive() const { return _terrainRequestActive; }
    const mavlink_terrain_request_t& currentTerrainRequest() const { return _currentTerrainRequest; }

    static constexpr int sendIntervalMs = 83;
    // The request's area: 7 rows of 8 blocks, each of 4 x 4 points.
    static constexpr int gridRows = 7;
    static constexpr int gridColumns = 8;
    static constexpr int blockPoints = 4;

public slots:
    void _sendNextTerrainData();

private:
    void _handleTerrainRequest(const mavlink_message_t& message);
    void _sendTerrainData(const QGeoCoordinate& blockCorner, uint8_t bit);
    void _clearBit(uint8_t bit);

    Vehicle* _vehicle;
    TerrainFactGroup* _terrainFactGroup;
    MAVLinkProtocol* _mavlinkProtocol;
    bool _terrainRequestActive = false;
    mavlink_terrain_request_t _currentTerrainRequest{};
    QTimer _sendTimer;
};
