#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Fires once, a delay after the last of a run of restarts. A restart only
// moves the deadline; the one running timer, when it wakes before the
// deadline, sleeps again for the rest. Restarting a QTimer instead searches
// the event dispatcher's list of timers, and a whole-route edit restarts one
// per item and leg, which made such edits quadratic in the route's length.
// GUI thread.
class SettleTimer : public QObject
{
    Q_OBJECT

public:
    // Monotonic milliseconds; tests move it by hand.
    using Clock = std::function<qint64()>;

    explicit SettleTimer(int delayMs, QObject* parent = nullptr);

    int delay() const { return _delayMs; }
    void setDelay(int delayMs) { _delayMs = delayMs; }
    void setClock(Clock clock) { _clock = std::move(clock); }
    void restart();
    bool isActive() const { return _wakeTimer.isActive(); }

signals:
    void settled();

private slots:
    void _wake();

private:
    int _delayMs;
    Clock _clock;
    qint64 _deadlineMs = 0;
    QTimer _wakeTimer;
};
