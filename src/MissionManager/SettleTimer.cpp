/*
 * Each restart sets the deadline to the scheduler's clock plus the delay, and joins the scheduler
 * only if inactive; the destructor leaves it, so no pass reaches a dead timer.
 */
#include "SettleTimer.h"

#include "SettleScheduler.h"

SettleTimer::SettleTimer(int delayMs, QObject* parent)
    : SettleTimer(delayMs, SettleScheduler::shared(), parent)
{
}

SettleTimer::SettleTimer(int delayMs, SettleScheduler* scheduler, QObject* parent)
    : QObject(parent)
    , _delayMs(delayMs)
    , _scheduler(scheduler)
{
}

SettleTimer::~SettleTimer()
{
    if (_scheduler && isActive()) {
        _scheduler->_remove(this);
    }
}

void SettleTimer::restart()
{
    if (!_scheduler) {
        return;
    }
    _deadlineMs = _scheduler->now() + _delayMs;
    if (!isActive()) {
        _scheduler->_add(this);
    }
}
