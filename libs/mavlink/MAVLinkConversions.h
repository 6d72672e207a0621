#pragma once

// Attitude conversions between a unit quaternion (w, x, y, z) and Euler
// angles in radians (roll about x, pitch about y, yaw about z, applied
// yaw first), as used by MAVLink attitude messages.
void mavlink_quaternion_to_euler(const float quaternion[4], float* roll, float* pitch, float* yaw);
void mavlink_euler_to_quaternion(float roll, float pitch, float yaw, float quaternion[4]);
