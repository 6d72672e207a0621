#pragma once

#include "MAVLinkLib.h"

#include <array>

// What the simulated vehicle reports in its heartbeat and telemetry.
struct SimulatedVehicleState {
    bool armed = false;
    // Hardware-in-the-loop simulation, announced in the heartbeat's base mode.
    bool hilEnabled = false;
    uint32_t customMode = 0;
    MAV_STATE systemStatus = MAV_STATE_STANDBY;
    double latitude = 47.3977420;  // degrees
    double longitude = 8.5455940;  // degrees
    float altitudeMsl = 488.0f;    // metres
    float relativeAltitude = 0.0f; // metres above home
    float roll = 0.0f;             // radians
    float pitch = 0.0f;            // radians
    float yaw = 0.0f;              // radians, 0 north, clockwise
    float groundSpeed = 0.0f;      // m/s
    float airSpeed = 0.0f;         // m/s
    float climbRate = 0.0f;        // m/s
    float batteryVoltage = 12.6f;  // volts
    int8_t batteryRemaining = 100; // percent, -1 unknown
    GPS_FIX_TYPE gpsFixType = GPS_FIX_TYPE_3D_FIX;
    uint8_t satellitesVisible = 12;
    double homeLatitude = 47.3977420;  // degrees
    double homeLongitude = 8.5455940;  // degrees
    float homeAltitudeMsl = 488.0f;    // metres
    float windDirection = 0.0f;        // degrees the wind comes from
    float windSpeed = 0.0f;            // m/s
    float windSpeedZ = 0.0f;           // m/s
    // RC_CHANNELS: the channels the receiver sends, each a PWM value in
    // microseconds, UINT16_MAX for one it does not.
    uint8_t rcChannelCount = 0;
    std::array<uint16_t, 18> rcChannels{};
};

// One point of a path the vehicle moves along.
struct SimulatedPathPoint {
    double latitude;  // degrees
    double longitude; // degrees
};
