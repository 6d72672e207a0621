#pragma once

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// A PX4-like events metadata file for component 1 (namespace "px4": health
// components, navigation-mode groups, arming and health summaries, checks)
// and the EVENT messages it describes.
namespace EventsTestMetadata {

constexpr uint32_t eventId(uint32_t number)
{
    return (1u << 24) | number;
}

// "Battery {1}%" with a uint8 argument and a profile-dependent tail.
constexpr uint32_t batteryLow = eventId(1);
// "Arming denied", appending the checks of the custom mode in its uint32 argument.
constexpr uint32_t armingDenied = eventId(2);
constexpr uint32_t emptyMessage = eventId(3);
// A parameter link and a link whose target is no web address.
constexpr uint32_t links = eventId(4);
constexpr uint32_t calibrationProgress = eventId(10);
// chunk (uint8), arming errors and warnings (health components, uint64),
// groups that can arm and run (navigation-mode groups, uint32).
constexpr uint32_t armingCheckSummary = eventId(20);
// Checks: affected groups (uint32), health component index (uint8).
constexpr uint32_t gyroCheck = eventId(21);
constexpr uint32_t compassCheck = eventId(22);
constexpr uint32_t loggingCheck = eventId(23);
// chunk (uint8), present, errors, warnings (health components, uint64).
constexpr uint32_t healthSummary = eventId(30);

// Health components.
constexpr uint64_t gpsComponent = 1;
constexpr uint64_t gyroComponent = 2;

// Navigation-mode groups 0, 1 and 2 each hold their test mode; groups 1
// and 2 also hold PX4's Takeoff and Mission, group 0 PX4's Manual.
constexpr uint32_t modeOfGroup0 = 1000;
constexpr uint32_t modeOfGroup1 = 2000;
constexpr uint32_t modeOfGroup2 = 3000;
constexpr uint32_t px4ManualMode = 1u << 16;
constexpr uint32_t px4TakeoffMode = (4u << 16) | (2u << 24);
constexpr uint32_t px4MissionMode = (4u << 16) | (4u << 24);

QByteArray json(bool healthAndArmingSupported = true);
// Writes the file; false when it cannot. Without health and arming
// support the component lists no supported protocol.
bool write(const QString& fileName, bool healthAndArmingSupported = true);

// An EVENT to everyone with its arguments packed back to back.
mavlink_event_t eventRecord(uint32_t id, uint16_t sequence, uint8_t logLevels, const QByteArray& arguments = {});

QByteArray uint8Argument(uint8_t value);
QByteArray uint32Argument(uint32_t value);
QByteArray checkArguments(uint32_t modeGroups);
QByteArray armingSummaryArguments(uint8_t chunk, uint64_t armingErrors, uint64_t armingWarnings, uint32_t canArm);
QByteArray healthSummaryArguments(uint8_t chunk, uint64_t present, uint64_t errors, uint64_t warnings);

} // namespace EventsTestMetadata
