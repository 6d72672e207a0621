#include "SettleTimer.h"

#include "SettleScheduler.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

// The delay after a run of moves before an item asks for terrain heights:
// one signal, the delay after the last restart of the run, measured on the
// injected clock; restarts inside the run leave the running timer alone.
// All timers of a route wake through one scheduler, which hands the event
// loop back between bounded passes.
class SettleTimerTest : public QObject
{
    Q_OBJECT

private slots:
    void runOfRestartsSettlesOnceAfterTheLast();
    void timersSettleEachAtItsOwnDeadline();
    void aLongPassLetsTheEventLoopRunBeforeTheRest();
    void aDeletedTimerNeverSettles();
};

void SettleTimerTest::runOfRestartsSettlesOnceAfterTheLast()
{
    qint64 nowMs = 1000;
    SettleScheduler scheduler;
    scheduler.setClock([&nowMs] { return nowMs; });
    SettleTimer timer(200, &scheduler);
    QSignalSpy settledSpy(&timer, &SettleTimer::settled);
    QVERIFY(!timer.isActive());

    timer.restart();
    QTimer* wakeTimer = scheduler.findChild<QTimer*>();
    QVERIFY(wakeTimer);
    const int wakeTimerId = wakeTimer->timerId();
    nowMs = 1100;
    timer.restart();
    nowMs = 1150;
    timer.restart();
    // The event dispatcher still holds the first timer: no restart searched its list.
    QCOMPARE(wakeTimer->timerId(), wakeTimerId);
    QVERIFY(timer.isActive());

    // Woken 50 ms before the moved deadline, the scheduler sleeps again for the rest.
    nowMs = 1300;
    QTRY_COMPARE_WITH_TIMEOUT(wakeTimer->interval(), 50, TavTestWaits::arrivalMs);
    QCOMPARE(settledSpy.count(), 0);
    QVERIFY(timer.isActive());

    nowMs = 1350;
    QTRY_COMPARE_WITH_TIMEOUT(settledSpy.count(), 1, TavTestWaits::arrivalMs);
    QVERIFY(!timer.isActive());

    // A later run settles once more, with the full delay again.
    nowMs = 2000;
    timer.restart();
    QVERIFY(timer.isActive());
    QCOMPARE(wakeTimer->interval(), 200);
    nowMs = 2200;
    QTRY_COMPARE_WITH_TIMEOUT(settledSpy.count(), 2, TavTestWaits::arrivalMs);
    QVERIFY(!timer.isActive());
}

void SettleTimerTest::timersSettleEachAtItsOwnDeadline()
{
    qint64 nowMs = 0;
    SettleScheduler scheduler;
    scheduler.setClock([&nowMs] { return nowMs; });
    SettleTimer slow(300, &scheduler);
    SettleTimer fast(100, &scheduler);
    SettleTimer middle(200, &scheduler);
    QStringList settledOrder;
    connect(&slow, &SettleTimer::settled, this, [&settledOrder] { settledOrder << "slow"; });
    connect(&fast, &SettleTimer::settled, this, [&settledOrder] { settledOrder << "fast"; });
    connect(&middle, &SettleTimer::settled, this, [&settledOrder] { settledOrder << "middle"; });

    // The slow one arms the wake-up first; the faster ones bring it forward.
    slow.restart();
    fast.restart();
    middle.restart();
    QCOMPARE(scheduler.findChildren<QTimer*>().size(), 1);
    QCOMPARE(scheduler.findChild<QTimer*>()->interval(), 100);

    nowMs = 100;
    QTRY_COMPARE_WITH_TIMEOUT(settledOrder, QStringList{"fast"}, TavTestWaits::arrivalMs);
    QVERIFY(slow.isActive());
    QVERIFY(middle.isActive());
    nowMs = 200;
    QTRY_COMPARE_WITH_TIMEOUT(settledOrder, (QStringList{"fast", "middle"}), TavTestWaits::arrivalMs);
    QVERIFY(slow.isActive());
    nowMs = 300;
    QTRY_COMPARE_WITH_TIMEOUT(settledOrder, (QStringList{"fast", "middle", "slow"}), TavTestWaits::arrivalMs);
    QVERIFY(!slow.isActive());
}

void SettleTimerTest::aLongPassLetsTheEventLoopRunBeforeTheRest()
{
    qint64 nowMs = 0;
    SettleScheduler scheduler;
    scheduler.setClock([&nowMs] { return nowMs; });
    scheduler.setPassBudget(25);
    constexpr int timerCount = 6;
    std::vector<std::unique_ptr<SettleTimer>> timers;
    QStringList events;
    for (int i = 0; i < timerCount; ++i) {
        timers.push_back(std::make_unique<SettleTimer>(100, &scheduler));
        connect(timers.back().get(), &SettleTimer::settled, this, [&nowMs, &events, i, this] {
            // Each settled item works for 10 ms of the pass.
            nowMs += 10;
            events << QStringLiteral("settled");
            if (i == 0) {
                QMetaObject::invokeMethod(this, [&events] { events << QStringLiteral("event loop"); },
                                          Qt::QueuedConnection);
            }
        });
        timers.back()->restart();
    }

    nowMs = 100;
    QTRY_COMPARE_WITH_TIMEOUT(events.count(QStringLiteral("settled")), timerCount, TavTestWaits::arrivalMs);
    // The first pass spends its budget on three items; the event loop runs before the rest.
    QCOMPARE(events.indexOf(QStringLiteral("event loop")), 3);
    for (const auto& timer : timers) {
        QVERIFY(!timer->isActive());
    }
}

void SettleTimerTest::aDeletedTimerNeverSettles()
{
    qint64 nowMs = 0;
    SettleScheduler scheduler;
    scheduler.setClock([&nowMs] { return nowMs; });
    SettleTimer first(100, &scheduler);
    auto* deletedBefore = new SettleTimer(100, &scheduler);
    auto* deletedByFirst = new SettleTimer(100, &scheduler);
    SettleTimer last(100, &scheduler);
    QSignalSpy beforeSpy(deletedBefore, &SettleTimer::settled);
    QSignalSpy byFirstSpy(deletedByFirst, &SettleTimer::settled);
    QSignalSpy lastSpy(&last, &SettleTimer::settled);
    // Settling one item may delete another that is due in the same pass.
    connect(&first, &SettleTimer::settled, this, [&deletedByFirst] {
        delete deletedByFirst;
        deletedByFirst = nullptr;
    });

    first.restart();
    deletedBefore->restart();
    deletedByFirst->restart();
    last.restart();
    delete deletedBefore;

    nowMs = 100;
    QTRY_COMPARE_WITH_TIMEOUT(lastSpy.count(), 1, TavTestWaits::arrivalMs);
    QVERIFY(!deletedByFirst);
    QCOMPARE(beforeSpy.count(), 0);
    QCOMPARE(byFirstSpy.count(), 0);
    QVERIFY(!first.isActive());
}

TAV_REGISTER_TEST(SettleTimerTest)
#include "SettleTimerTest.moc"
