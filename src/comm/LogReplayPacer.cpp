#include "LogReplayPacer.h"

#include <cmath>
#include <limits>

namespace {

int boundedToInt(double value)
{
    // Written so that NaN ends up at the upper bound as well.
    if (!(value < std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

} // namespace

void LogReplayPacer::rebase(qint64 wallTimeMs, quint64 logTimeUs)
{
    _startWallTimeMs = wallTimeMs;
    _startLogTimeUs = logTimeUs;
}

int LogReplayPacer::msUntilDue(quint64 logTimeUs, qint64 nowMs) const
{
    // Whole milliseconds throughout: the timer that waits for the packet
    // counts no finer.
    const quint64 logElapsedMs = logTimeUs > _startLogTimeUs ? (logTimeUs - _startLogTimeUs) / 1000 : 0;
    const double wallElapsedMs = std::floor(static_cast<double>(logElapsedMs) / _speed);
    return boundedToInt(wallElapsedMs + static_cast<double>(_startWallTimeMs - nowMs));
}
