#pragma once

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

// The integer x and y of MISSION_ITEM_INT and COMMAND_INT, for missions,
// fences, rally points and commands alike. Outside MAV_FRAME_MISSION they are
// degrees in steps of 1e-7, rounded to the nearest step so that a plan read
// back from the vehicle is the plan that was sent.
namespace MissionCoordinate {

// The largest list the mission protocol's 16-bit count can describe.
constexpr int maxItemCount = 65535;
// What MAVLink's integer x and y carry for "not given".
constexpr int32_t unsetPosition = std::numeric_limits<int32_t>::max();

// Whether x and y of an item in this frame are a latitude and a longitude.
bool isGlobalFrame(int frame);

// x or y on the wire; nothing when the value has no int32 form (NaN,
// infinite, out of range). In MAV_FRAME_MISSION x and y are plain numbers.
std::optional<int32_t> encode(double value, int frame);
// x or y of a mission item: a NaN, "not given", goes as 0 in
// MAV_FRAME_MISSION and elsewhere as MAVLink's unset value, INT32_MAX;
// nothing for an infinite or out-of-range value. Whether the item may go
// without a position is refusal()'s to say.
std::optional<int32_t> encodeItem(double value, int frame);
// The unset value reads back as NaN.
double decode(int32_t value, int frame);

// Why an item with these x, y and z cannot go to a vehicle, for the user;
// empty when it can. A range or a value with no int32 form cannot. NaN,
// "not given", can for the altitude and, where positionOptional, for the
// latitude and longitude.
QString refusal(int frame, double x, double y, double z, bool positionOptional);

} // namespace MissionCoordinate
