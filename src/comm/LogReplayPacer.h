#pragma once

#include <QtGlobal>

// Maps the timestamps of a telemetry log onto the wall clock for a replay
// at a speed factor. Pacing is re-based whenever playback resumes or the
// speed changes, so time spent paused is never made up in a burst.
class LogReplayPacer
{
public:
    double speed() const { return _speed; }
    void setSpeed(double speed) { _speed = speed; }

    // From now on, logTimeUs is due at wallTimeMs.
    void rebase(qint64 wallTimeMs, quint64 logTimeUs);

    // Milliseconds from nowMs until the packet stamped logTimeUs is due;
    // negative when it is late. Bounded to the int range, so a speed of zero
    // or a far-off timestamp means a long wait, never an overflow.
    int msUntilDue(quint64 logTimeUs, qint64 nowMs) const;

private:
    double _speed = 1.0;
    qint64 _startWallTimeMs = 0;
    quint64 _startLogTimeUs = 0;
};
