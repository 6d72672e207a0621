#pragma once

#include <QObject>
#include <QTimer>
#include <QVector>

#include <functional>

class SettleTimer;

// The one wake-up behind many SettleTimers. A route of thousands of items
// armed thousands of timers, each an object with its own dispatcher entry,
// and all of them fell due in one pass of the event loop. Here the pending
// timers sit in one list behind one QTimer, and a pass settles timers only
// for a bounded time before handing the event loop back, so a whole route
// falling due never freezes the window. GUI thread.
class SettleScheduler : public QObject
{
    Q_OBJECT

public:
    // Monotonic milliseconds; tests move it by hand.
    using Clock = std::function<qint64()>;

    explicit SettleScheduler(QObject* parent = nullptr);
    ~SettleScheduler() override;

    // The scheduler of the application's timers, made on first use.
    static SettleScheduler* shared();

    void setClock(Clock clock) { _clock = std::move(clock); }
    qint64 now() const { return _clock(); }

    // How long one pass may spend settling before the rest wait for the next.
    void setPassBudget(int budgetMs) { _passBudgetMs = budgetMs; }

private slots:
    void _wake();

private:
    friend class SettleTimer;

    void _add(SettleTimer* timer);
    void _remove(SettleTimer* timer);
    void _takeAt(int index);
    void _armFor(qint64 deadlineMs);
    void _armForEarliest();

    static constexpr int _defaultPassBudgetMs = 30;

    Clock _clock;
    int _passBudgetMs = _defaultPassBudgetMs;
    QVector<SettleTimer*> _pending;
    qint64 _wakeAtMs = 0;
    QTimer _wakeTimer;
};
