#pragma once

#include "MAVLinkLib.h"

#include <QString>
#include <QVariantList>

#include <cstdint>

// An events metadata file for component 1 and the EVENT messages it describes.
namespace EventsTestMetadata {

constexpr uint32_t eventId(uint32_t subId)
{
    return (1u << 24) | subId;
}

// "Battery {1}%" with a uint8 argument and a profile-dependent tail.
constexpr uint32_t batteryLow = eventId(1);
// "Arming denied", appending the checks of the mode in its uint32 argument.
constexpr uint32_t armingDenied = eventId(2);
constexpr uint32_t emptyMessage = eventId(3);
constexpr uint32_t calibrationProgress = eventId(10);
constexpr uint32_t armingCheckSummary = eventId(20);
// Checks; each takes its mode-group bits as a uint32 argument.
constexpr uint32_t gyroCheck = eventId(21);
constexpr uint32_t compassCheck = eventId(22);
constexpr uint32_t loggingCheck = eventId(23);
constexpr uint32_t healthSummary = eventId(30);

// Navigation-mode groups 0, 1 and 2 each hold one custom mode.
constexpr uint32_t modeOfGroup0 = 1000;
constexpr uint32_t modeOfGroup1 = 2000;
constexpr uint32_t modeOfGroup2 = 3000;

// Writes the file into the folder; false when it cannot. Without health
// and arming support the component lists no supported protocol.
bool write(const QString& fileName, bool healthAndArmingSupported = true);

// An EVENT to everyone, its arguments packed little-endian.
mavlink_event_t eventRecord(uint32_t id, uint16_t sequence, uint8_t logLevels,
                            const QVariantList& uint32Arguments = {});

} // namespace EventsTestMetadata
