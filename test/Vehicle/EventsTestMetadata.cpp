/*
 * Builds the metadata text the event tests load and the EVENT records that match it. json() fills
 * one placeholder in a fixed text and write() stores the result, while eventRecord() copies an
 * argument block into a MAVLink record. The argument helpers build those blocks by joining
 * little-endian fields with no padding, in the order and widths the metadata declares, so a change
 * to an event's arguments has to be made in both places or the decoder reads the wrong bytes.
 */
#include "EventsTestMetadata.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace EventsTestMetadata {

namespace {

// Not valid JSON until json() has replaced the word SUPPORTED. The event numbers are the lower
// part of an id: number 1 here is sent as (1 << 24) | 1, the upper byte being the component. The
// mode numbers below are plain decimals, so 33816576 is (4 << 16) | (2 << 24).
const char* const metadata = R"({
  "version": 1,
  "components": {
    "1": {
      "namespace": "px4",
      "enums": {
        "health_component_t": {"type": "uint64_t", "is_bitfield": true, "entries": {
          "1": {"name": "gps", "description": "GPS"},
          "2": {"name": "gyro", "description": "Gyro"}}},
        "navigation_mode_group_t": {"type": "uint32_t", "is_bitfield": true, "entries": {
          "1": {"name": "manual", "description": "Manual"},
          "2": {"name": "takeoff", "description": "Takeoff"},
          "4": {"name": "mission", "description": "Mission"}}}
      },
      "event_groups": {
        "default": {"events": {
          "1": {"name": "battery_low", "message": "Battery {1}%<profile name=\"dev\"> (dev)</profile><profile name=\"normal\"> (normal)</profile>",
                "description": "About <battery_low> & more", "arguments": [{"name": "percent", "type": "uint8_t"}]},
          "2": {"name": "arming_denied", "message": "Arming denied", "type": "append_health_and_arming_messages",
                "arguments": [{"name": "mode", "type": "uint32_t"}]},
          "3": {"name": "empty", "message": ""},
          "4": {"name": "links", "message": "Set <param>COM_ARM</param>, see <a href=\"https://x.org/?a=1&b=\\\"2\\\"\">docs</a> or <a href=\"javascript:alert(1)\">this</a>"}
        }},
        "calibration": {"events": {
          "10": {"name": "cal_progress", "message": "Calibrating {1}", "arguments": [{"name": "p", "type": "uint8_t"}]}
        }},
        "arming_check": {"events": {
          "20": {"name": "arming_check_summary", "type": "summary", "message": "", "arguments": [
            {"name": "chunk_id", "type": "uint8_t"}, {"name": "error", "type": "health_component_t"},
            {"name": "warning", "type": "health_component_t"}, {"name": "can_arm", "type": "navigation_mode_group_t"},
            {"name": "can_run", "type": "navigation_mode_group_t"}]},
          "21": {"name": "gyro", "message": "Gyro not calibrated", "description": "Calibrate\nthe gyro", "arguments": [
            {"name": "modes", "type": "navigation_mode_group_t"}, {"name": "health_component_index", "type": "uint8_t"}]},
          "22": {"name": "compass", "message": "Compass inconsistent", "arguments": [
            {"name": "modes", "type": "navigation_mode_group_t"}, {"name": "health_component_index", "type": "uint8_t"}]},
          "23": {"name": "logging", "message": "Logging unavailable", "arguments": [
            {"name": "modes", "type": "navigation_mode_group_t"}, {"name": "health_component_index", "type": "uint8_t"}]}
        }},
        "health": {"events": {
          "30": {"name": "health_summary", "type": "summary", "message": "", "arguments": [
            {"name": "chunk_id", "type": "uint8_t"}, {"name": "is_present", "type": "health_component_t"},
            {"name": "error", "type": "health_component_t"}, {"name": "warning", "type": "health_component_t"}]}
        }}
      },
      SUPPORTED
      "navigation_mode_groups": {"groups": {
        "0": [1000, 65536], "1": [2000, 33816576], "2": [3000, 67371008]}}
    }
  }
})";

// The width comes from the type of the argument, not from its value: a uint32_t of 3 gives the
// bytes 03 00 00 00, a uint8_t of 3 just 03.
template<typename T>
QByteArray littleEndian(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

} // namespace

QByteArray json(bool healthAndArmingSupported)
{
    // The replacement brings its own comma, so the text is well formed with the line and without
    // it.
    return QByteArray(metadata).replace(
        "SUPPORTED", healthAndArmingSupported ? R"("supported_protocols": ["health_and_arming_check"],)" : "");
}

// Opening for writing empties an existing file, so a test can call this twice on one name. The
// file is flushed and closed on return and can be read right away.
bool write(const QString& fileName, bool healthAndArmingSupported)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(json(healthAndArmingSupported)) > 0;
}

mavlink_event_t eventRecord(uint32_t id, uint16_t sequence, uint8_t logLevels, const QByteArray& arguments)
{
    // Zeroed first, so argument bytes beyond those given are 0 and so is the destination, which
    // addresses everyone.
    mavlink_event_t event{};
    event.id = id;
    event.sequence = sequence;
    event.log_levels = logLevels;
    // Copies no more than the record holds; longer arguments would be cut off silently. The
    // longest built here, the two summaries, take 25 bytes.
    std::memcpy(event.arguments, arguments.constData(),
                std::min<size_t>(size_t(arguments.size()), sizeof(event.arguments)));
    return event;
}

QByteArray uint8Argument(uint8_t value)
{
    return littleEndian(value);
}

QByteArray uint32Argument(uint32_t value)
{
    return littleEndian(value);
}

QByteArray checkArguments(uint32_t modeGroups)
{
    // The cast keeps the component index one byte wide; a plain 0 would be written as four. Mask
    // 0b011 gives 03 00 00 00 and then 00.
    return littleEndian(modeGroups) + littleEndian(uint8_t(0));
}

// One mask serves for both the groups that can arm and those that can run. The fields take 1 + 8 +
// 8 + 4 + 4 = 25 bytes.
QByteArray armingSummaryArguments(uint8_t chunk, uint64_t armingErrors, uint64_t armingWarnings, uint32_t canArm)
{
    return littleEndian(chunk) + littleEndian(armingErrors) + littleEndian(armingWarnings) + littleEndian(canArm) +
           littleEndian(canArm);
}

// Present, errors and warnings follow the chunk in that order: 1 + 3 * 8 = 25 bytes.
QByteArray healthSummaryArguments(uint8_t chunk, uint64_t present, uint64_t errors, uint64_t warnings)
{
    return littleEndian(chunk) + littleEndian(present) + littleEndian(errors) + littleEndian(warnings);
}

} // namespace EventsTestMetadata
