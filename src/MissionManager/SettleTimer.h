#pragma once

#include <QObject>
#include <QPointer>

class SettleScheduler;

// Fires once, a delay after the last of a run of restarts. A restart only
// moves the deadline; the scheduler's one running timer, when it wakes before
// the deadline, sleeps again for the rest. Restarting a QTimer instead
// searches the event dispatcher's list of timers, and a whole-route edit
// restarts one per item and leg, which made such edits quadratic in the
// route's length. GUI thread.
class SettleTimer : public QObject
{
    Q_OBJECT

public:
    explicit SettleTimer(int delayMs, QObject* parent = nullptr);
    SettleTimer(int delayMs, SettleScheduler* scheduler, QObject* parent = nullptr);
    ~SettleTimer() override;

    int delay() const { return _delayMs; }
    void setDelay(int delayMs) { _delayMs = delayMs; }
    void restart();
    bool isActive() const { return _pendingIndex >= 0; }

signals:
    void settled();

private:
    friend class SettleScheduler;

    int _delayMs;
    QPointer<SettleScheduler> _scheduler;
    qint64 _deadlineMs = 0;
    // Place in the scheduler's pending list, -1 while not pending.
    int _pendingIndex = -1;
};
