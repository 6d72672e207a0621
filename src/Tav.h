#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace Tav {

// Wall-clock time at program start, milliseconds since the epoch.
extern qint64 bootTimeMsecs;

// What a double holds where there is no value: an altitude not known yet, a
// mission parameter left unset.
inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Units as MAVLink carries them and as they are shown.
// Latitudes and longitudes travel as integers of 1e-7 degrees.
inline constexpr double degreesE7 = 1e7;
inline constexpr double centidegreesPerDegree = 100.0;
inline constexpr double centimetresPerMetre = 100.0;
inline constexpr double millimetresPerMetre = 1000.0;
inline constexpr double degreesPerRadian = 57.29577951308232;
inline constexpr double fullCircleDegrees = 360.0;
inline constexpr double halfCircleDegrees = 180.0;
inline constexpr double percent = 100.0;
inline constexpr int secondsPerMinute = 60;
inline constexpr int secondsPerHour = 3600;
inline constexpr int hexBase = 16;

// Milliseconds on a steady clock, counted from its first reading: the default
// clock of timing that must not jump with the time of day.
qint64 monotonicMsecs();

// Wraps an attitude angle in radians into (-pi, pi], in single precision.
float wrapAngleToPi(double angle);

// Equality of two doubles to about twelve significant digits; NaN equals NaN
// and zero equals only zero.
bool fuzzyCompare(double a, double b);

// The integer a double from a file, a peer or a setting stands for, rounded to
// the nearest; nothing when it is not finite or lies outside [min, max]. Every
// narrowing of such a value goes through here: a bare cast of NaN or of a value
// out of range is undefined.
template<typename T>
std::optional<T> checkedIntegral(double value, T min = std::numeric_limits<T>::lowest(),
                                 T max = std::numeric_limits<T>::max())
{
    static_assert(std::is_integral_v<T>, "checkedIntegral narrows to integers only");
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);
    // 2^digits is exact in a double, unlike the type's maximum of 64 bits.
    const double typeEnd = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (rounded >= typeEnd || rounded < static_cast<double>(std::numeric_limits<T>::lowest())) return std::nullopt;
    const T result = static_cast<T>(rounded);
    if (result < min || result > max) return std::nullopt;
    return result;
}

} // namespace Tav
