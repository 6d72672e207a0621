#include "Tav.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace Tav {

qint64 bootTimeMsecs = 0;

namespace {

// The wrapping loop runs only for angles within ten turns; anything further
// out (and NaN) takes the remainder path so the loop can never run long.
constexpr double loopBound = 62.83185307179586;
// The next single-precision value above the single-precision pi, and 2 pi
// in single precision: the loop works with the attitude's own precision.
constexpr double upperPi = 3.1415929794311523;
constexpr double twoPiSingle = 6.2831854820251465;
constexpr float piSingle = 3.1415927410125732f;

constexpr double fuzzyScale = 1e12;

} // namespace

qint64 monotonicMsecs()
{
    // Started once, by whichever thread reads it first.
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

float wrapAngleToPi(double angle)
{
    if (angle > -loopBound && angle < loopBound) {
        while (angle > upperPi) {
            angle -= twoPiSingle;
        }
        while (angle <= -upperPi) {
            angle += twoPiSingle;
        }
        return static_cast<float>(angle);
    }
    return std::fmod(static_cast<float>(angle), piSingle);
}

bool fuzzyCompare(double a, double b)
{
    const bool aIsNaN = std::isnan(a);
    const bool bIsNaN = std::isnan(b);
    if (aIsNaN || bIsNaN) {
        return aIsNaN && bIsNaN;
    }
    if (a == b) {
        return true;
    }
    return std::min(std::fabs(a), std::fabs(b)) >= std::fabs(a - b) * fuzzyScale;
}

} // namespace Tav
