#pragma once

#include <QtGlobal>

// One camera trigger read from a flight log, with the vehicle position at
// that moment. Every field stays zero until the log sets it.
struct TriggerRecord {
    double timestamp = 0;    // seconds since boot
    double timestampUTC = 0; // seconds
    quint32 imageSequence = 0;
    double latitude = 0;     // degrees
    double longitude = 0;    // degrees, in [-180, 180)
    float altitude = 0;      // metres
    float groundDistance = 0; // metres
    quint8 captureResult = 0;

    // A longitude of any turn brought into [-180, 180).
    static double wrapLongitude(double longitude);
};
