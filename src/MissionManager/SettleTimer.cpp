#include "SettleTimer.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

} // namespace

SettleTimer::SettleTimer(int delayMs, QObject* parent)
    : QObject(parent)
    , _delayMs(delayMs)
    , _clock(&monotonicMs)
    , _wakeTimer(this)
{
    _wakeTimer.setSingleShot(true);
    connect(&_wakeTimer, &QTimer::timeout, this, &SettleTimer::_wake);
}

void SettleTimer::restart()
{
    _deadlineMs = _clock() + _delayMs;
    if (!_wakeTimer.isActive()) {
        _wakeTimer.start(_delayMs);
    }
}

void SettleTimer::_wake()
{
    const qint64 remainingMs = _deadlineMs - _clock();
    if (remainingMs > 0) {
        _wakeTimer.start(static_cast<int>(std::min<qint64>(remainingMs, _delayMs)));
        return;
    }
    emit settled();
}
