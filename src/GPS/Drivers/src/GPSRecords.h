#pragma once

#include <cstdint>

// What the receiver drivers decode, filled in place on the provider's thread
// and copied out from there.

struct GPSPositionRecord {
    uint64_t timestamp; // system clock, us
    double latitude;    // degrees
    double longitude;   // degrees
    double altitudeMsl; // m
    double altitudeEllipsoid; // m
    uint64_t timeUtcUsec;     // 0 while the receiver gives no valid UTC time
    float speedAccuracy;      // m/s
    float courseAccuracy;     // rad
    float horizontalAccuracy; // m
    float verticalAccuracy;   // m
    float hdop;
    float vdop;
    int32_t noisePerMs;
    int32_t jammingIndicator;
    float groundSpeed; // m/s
    float velocityNorth;
    float velocityEast;
    float velocityDown;
    float courseOverGround;        // rad
    int32_t timeMessageOffset;     // last time-carrying message minus timestamp, us (low 32 bits)
    float heading;                 // rad, at most pi
    float headingAccuracy;         // rad
    uint16_t automaticGainControl;
    uint8_t fixType; // 0 none, 1 no solution, 2 2D, 3 3D, 4 DGPS/SBAS, 5 RTK float, 6 RTK fixed, 8 estimated
    uint8_t jammingState;
    uint8_t spoofingState;
    bool velocityValid;
    uint8_t satellitesUsed;
    uint8_t correctionCrcFailed;
    uint8_t correctionMessageUsed;
};

struct GPSSatelliteRecord {
    static constexpr int maxSatellites = 20;

    uint64_t timestamp; // us, when a report completes
    uint8_t count;
    uint8_t satelliteId[maxSatellites];
    uint8_t used[maxSatellites];
    int8_t elevation[maxSatellites]; // degrees
    uint8_t azimuth[maxSatellites];  // 0-255 for 0-360 degrees
    uint8_t signalStrength[maxSatellites]; // dB-Hz
    uint8_t prn[maxSatellites];
};

struct SurveyInStatusRecord {
    static constexpr uint8_t flagValid = 0x01;
    static constexpr uint8_t flagActive = 0x02;

    double latitude;  // degrees, NaN while no position is available
    double longitude; // degrees, NaN likewise
    float altitude;   // m, NaN likewise
    uint32_t meanAccuracy; // mm
    uint32_t duration;     // s
    uint8_t flags;
};
