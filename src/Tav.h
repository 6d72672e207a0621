#pragma once

#include <QtGlobal>

namespace Tav {

// Wall-clock time at program start, milliseconds since the epoch.
extern qint64 bootTimeMsecs;

// Wraps an attitude angle in radians into (-pi, pi], in single precision.
float wrapAngleToPi(double angle);

// Equality of two doubles to about twelve significant digits; NaN equals NaN
// and zero equals only zero.
bool fuzzyCompare(double a, double b);

} // namespace Tav
