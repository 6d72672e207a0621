#pragma once

#include "MAVLinkLib.h"

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

class TerrainFactGroup;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(TerrainProtocolHandlerLog)

// Answers a vehicle's terrain requests (TERRAIN_REQUEST) and follows its
// terrain reports. Parented to the live vehicle.
class TerrainProtocolHandler : public QObject
{
    Q_OBJECT

public:
    TerrainProtocolHandler(Vehicle* vehicle, TerrainFactGroup* terrainFactGroup, QObject* parent);

    // Replaces the current request and answers it at once.
    void handleTerrainRequest(const mavlink_terrain_request_t& request);
    void _handleTerrainReport(const mavlink_message_t& message);

    bool terrainRequestActive() const { return _terrainRequestActive; }
    const mavlink_terrain_request_t& currentTerrainRequest() const { return _currentTerrainRequest; }

private slots:
    void _sendNextTerrainData();

private:
    static constexpr int _sendIntervalMs = 83;

    TerrainFactGroup* _terrainFactGroup;
    bool _terrainRequestActive = false;
    mavlink_terrain_request_t _currentTerrainRequest{};
    QTimer _sendTimer;
};
