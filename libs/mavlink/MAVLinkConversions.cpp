/*
 * Converts attitudes both ways without shared state, calculating in double and rounding to float
 * only on output. The way to Euler angles takes them from entries of the rotation matrix; the way
 * back multiplies half-angle terms directly. The input quaternion is not normalised here.
 */
#include "MAVLinkConversions.h"

#include <cmath>

namespace {

// Within this distance of ±90° pitch, roll and yaw turn about the same axis;
// all of the turn is reported as yaw.
constexpr double gimbalLockMargin = 1.0e-3;

} // namespace

void mavlink_quaternion_to_euler(const float quaternion[4], float* roll, float* pitch, float* yaw)
{
    const double w = quaternion[0];
    const double x = quaternion[1];
    const double y = quaternion[2];
    const double z = quaternion[3];
    // Rotation matrix entries needed for the angles.
    const double m00 = w * w + x * x - y * y - z * z;
    const double m01 = 2.0 * (x * y - w * z);
    const double m02 = 2.0 * (w * y + x * z);
    const double m10 = 2.0 * (x * y + w * z);
    const double m11 = w * w - x * x + y * y - z * z;
    const double m12 = 2.0 * (y * z - w * x);
    const double m20 = 2.0 * (x * z - w * y);
    const double m21 = 2.0 * (w * x + y * z);
    const double m22 = w * w - x * x - y * y + z * z;

    // Rounding can push |m20| just past 1, where asin has no answer.
    const double theta = std::asin(std::fmax(-1.0, std::fmin(1.0, -m20)));
    double phi = 0.0;
    double psi = 0.0;
    // Roll and yaw cannot be told apart here, and the entries used in the last branch are all
    // close to 0. The sums below keep yaw minus roll at +90° pitch, and yaw plus roll at -90°:
    // roll 30° and yaw 50° come out as yaw 20° or 80°, with roll 0.
    if (std::fabs(theta - M_PI_2) < gimbalLockMargin) {
        psi = std::atan2(m12 - m01, m02 + m11);
    } else if (std::fabs(theta + M_PI_2) < gimbalLockMargin) {
        psi = std::atan2(-m12 - m01, m11 - m02);
    } else {
        // Both arguments carry the same positive factor, the cosine of pitch, which cancels in
        // atan2.
        phi = std::atan2(m21, m22);
        psi = std::atan2(m10, m00);
    }
    *roll = static_cast<float>(phi);
    *pitch = static_cast<float>(theta);
    *yaw = static_cast<float>(psi);
}

// A yaw larger by a full turn flips all four signs, which is still the same attitude.
void mavlink_euler_to_quaternion(float roll, float pitch, float yaw, float quaternion[4])
{
    const double cosRoll = std::cos(roll / 2.0);
    const double sinRoll = std::sin(roll / 2.0);
    const double cosPitch = std::cos(pitch / 2.0);
    const double sinPitch = std::sin(pitch / 2.0);
    const double cosYaw = std::cos(yaw / 2.0);
    const double sinYaw = std::sin(yaw / 2.0);
    quaternion[0] = static_cast<float>(cosRoll * cosPitch * cosYaw + sinRoll * sinPitch * sinYaw);
    quaternion[1] = static_cast<float>(sinRoll * cosPitch * cosYaw - cosRoll * sinPitch * sinYaw);
    quaternion[2] = static_cast<float>(cosRoll * sinPitch * cosYaw + sinRoll * cosPitch * sinYaw);
    quaternion[3] = static_cast<float>(cosRoll * cosPitch * sinYaw - sinRoll * sinPitch * cosYaw);
}
