#include "SettleScheduler.h"

#include "SettleTimer.h"
#include "Tav.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <limits>

SettleScheduler::SettleScheduler(QObject* parent)
    : QObject(parent)
    , _clock(&Tav::monotonicMsecs)
    , _wakeTimer(this)
{
    _wakeTimer.setSingleShot(true);
    connect(&_wakeTimer, &QTimer::timeout, this, &SettleScheduler::_wake);
}

SettleScheduler::~SettleScheduler()
{
    for (SettleTimer* timer : qAsConst(_pending)) {
        timer->_pendingIndex = -1;
    }
}

SettleScheduler* SettleScheduler::shared()
{
    // Owned by the application object, so it goes before the event loop does.
    static QPointer<SettleScheduler> scheduler;
    if (!scheduler) {
        scheduler = new SettleScheduler(QCoreApplication::instance());
    }
    return scheduler;
}

void SettleScheduler::_add(SettleTimer* timer)
{
    timer->_pendingIndex = _pending.size();
    _pending.append(timer);
    _armFor(timer->_deadlineMs);
}

void SettleScheduler::_remove(SettleTimer* timer)
{
    _takeAt(timer->_pendingIndex);
    if (_pending.isEmpty()) {
        _wakeTimer.stop();
    }
}

void SettleScheduler::_takeAt(int index)
{
    SettleTimer* taken = _pending[index];
    SettleTimer* last = _pending.takeLast();
    if (last != taken) {
        _pending[index] = last;
        last->_pendingIndex = index;
    }
    taken->_pendingIndex = -1;
}

void SettleScheduler::_armFor(qint64 deadlineMs)
{
    // Timers pending already wake the scheduler no later than this one needs.
    if (_wakeTimer.isActive() && _wakeAtMs <= deadlineMs) {
        return;
    }
    const qint64 nowMs = now();
    const qint64 waitMs = std::clamp<qint64>(deadlineMs - nowMs, 0, std::numeric_limits<int>::max());
    _wakeAtMs = nowMs + waitMs;
    _wakeTimer.start(static_cast<int>(waitMs));
}

void SettleScheduler::_armForEarliest()
{
    _wakeTimer.stop();
    if (_pending.isEmpty()) {
        return;
    }
    qint64 earliestMs = std::numeric_limits<qint64>::max();
    for (const SettleTimer* timer : qAsConst(_pending)) {
        earliestMs = std::min(earliestMs, timer->_deadlineMs);
    }
    _armFor(earliestMs);
}

void SettleScheduler::_wake()
{
    const qint64 passStartMs = now();
    int index = 0;
    // A settled slot may restart, add or delete timers: the list is read
    // afresh at every step, and what a removal moves behind the cursor waits
    // for the next pass.
    while (index < _pending.size()) {
        SettleTimer* timer = _pending[index];
        if (timer->_deadlineMs > now()) {
            ++index;
            continue;
        }
        _takeAt(index);
        emit timer->settled();
        if (now() - passStartMs >= _passBudgetMs) {
            break;
        }
    }
    _armForEarliest();
}
