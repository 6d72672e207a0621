#include "SettleTimer.h"

#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The delay after a run of moves before an item asks for terrain heights:
// one signal, the delay after the last restart of the run, measured on the
// injected clock; restarts inside the run leave the running timer alone.
class SettleTimerTest : public QObject
{
    Q_OBJECT

private slots:
    void runOfRestartsSettlesOnceAfterTheLast();
};

void SettleTimerTest::runOfRestartsSettlesOnceAfterTheLast()
{
    qint64 nowMs = 1000;
    SettleTimer timer(200);
    timer.setClock([&nowMs] { return nowMs; });
    QSignalSpy settledSpy(&timer, &SettleTimer::settled);
    QVERIFY(!timer.isActive());

    timer.restart();
    QTimer* wakeTimer = timer.findChild<QTimer*>();
    QVERIFY(wakeTimer);
    const int wakeTimerId = wakeTimer->timerId();
    nowMs = 1100;
    timer.restart();
    nowMs = 1150;
    timer.restart();
    // The event dispatcher still holds the first timer: no restart searched its list.
    QCOMPARE(wakeTimer->timerId(), wakeTimerId);
    QVERIFY(timer.isActive());

    // Woken 50 ms before the moved deadline, the timer sleeps again for the rest.
    nowMs = 1300;
    QTRY_COMPARE_WITH_TIMEOUT(wakeTimer->interval(), 50, 10000);
    QCOMPARE(settledSpy.count(), 0);
    QVERIFY(timer.isActive());

    nowMs = 1350;
    QTRY_COMPARE_WITH_TIMEOUT(settledSpy.count(), 1, 10000);
    QVERIFY(!timer.isActive());

    // A later run settles once more, with the full delay again.
    nowMs = 2000;
    timer.restart();
    QVERIFY(timer.isActive());
    QCOMPARE(wakeTimer->interval(), 200);
    nowMs = 2200;
    QTRY_COMPARE_WITH_TIMEOUT(settledSpy.count(), 2, 10000);
    QVERIFY(!timer.isActive());
}

TAV_REGISTER_TEST(SettleTimerTest)
#include "SettleTimerTest.moc"
