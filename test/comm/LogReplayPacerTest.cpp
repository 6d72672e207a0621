/*
 * Checks how long a replay must wait before a logged packet is due. Wall time is in milliseconds
 * and log time in microseconds. A pacer is rebased to pair one wall time with one log time, then
 * asked for the wait to a later log time, scaled by the speed.
 */
#include "LogReplayPacer.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <limits>

namespace {

constexpr quint64 logStartUs = 1700000000000000ull;
constexpr quint64 pacerSecondUs = 1000000;
constexpr qint64 wallStartMs = 50000;

} // namespace

class LogReplayPacerTest : public QObject
{
    Q_OBJECT

private slots:
    void packetIsDueAtItsLogTimeOverTheSpeed_data();
    void packetIsDueAtItsLogTimeOverTheSpeed();
    void resumingRebasesSoPausedTimeIsNotMadeUp();
};

void LogReplayPacerTest::packetIsDueAtItsLogTimeOverTheSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<quint64>("logTimeUs");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<int>("msUntilDue");

    QTest::newRow("first packet, at once") << 1.0 << logStartUs << wallStartMs << 0;
    QTest::newRow("1 s on at 1x") << 1.0 << logStartUs + pacerSecondUs << wallStartMs << 1000;
    QTest::newRow("1 s on at 2x") << 2.0 << logStartUs + pacerSecondUs << wallStartMs << 500;
    QTest::newRow("1 s on at 10x") << 10.0 << logStartUs + pacerSecondUs << wallStartMs << 100;
    QTest::newRow("1 s on at half speed") << 0.5 << logStartUs + pacerSecondUs << wallStartMs << 2000;
    QTest::newRow("part of the wait gone") << 1.0 << logStartUs + pacerSecondUs << wallStartMs + 300 << 700;
    // Due after 1000 ms but asked at 1250 ms, so the wait is -250: lateness is reported, not cut
    // to 0.
    QTest::newRow("late") << 1.0 << logStartUs + pacerSecondUs << wallStartMs + 1250 << -250;
    // 1999 us is 1.999 ms, and the fraction is dropped.
    QTest::newRow("sub-millisecond log time") << 1.0 << logStartUs + 1999 << wallStartMs << 1;
    // Log times are unsigned, so plain subtraction would wrap here to a huge wait.
    QTest::newRow("log time before the base") << 1.0 << logStartUs - pacerSecondUs << wallStartMs << 0;
    QTest::newRow("speed zero") << 0.0 << logStartUs + pacerSecondUs << wallStartMs << std::numeric_limits<int>::max();
    // 3000000000 s is 3000000000000 ms, beyond an int, so the wait stops at the limit.
    QTest::newRow("decades ahead") << 1.0 << logStartUs + 3000000000ull * pacerSecondUs << wallStartMs
                                   << std::numeric_limits<int>::max();
}

void LogReplayPacerTest::packetIsDueAtItsLogTimeOverTheSpeed()
{
    QFETCH(double, speed);
    QFETCH(quint64, logTimeUs);
    QFETCH(qint64, nowMs);
    QFETCH(int, msUntilDue);

    LogReplayPacer pacer;
    pacer.setSpeed(speed);
    pacer.rebase(wallStartMs, logStartUs);

    QCOMPARE(pacer.msUntilDue(logTimeUs, nowMs), msUntilDue);
}

void LogReplayPacerTest::resumingRebasesSoPausedTimeIsNotMadeUp()
{
    LogReplayPacer pacer;
    pacer.rebase(wallStartMs, logStartUs);
    // Paused for a minute with the playhead at 2 s; the packet at 3 s is
    // still a second away after the resume, not long overdue.
    const qint64 resumedAtMs = wallStartMs + 60000;
    // With the first base kept, the packet would be due at 53000 ms, 57000 ms before the resume at
    // 110000 ms.
    pacer.rebase(resumedAtMs, logStartUs + 2 * pacerSecondUs);

    QCOMPARE(pacer.msUntilDue(logStartUs + 3 * pacerSecondUs, resumedAtMs), 1000);
}

TAV_REGISTER_TEST(LogReplayPacerTest)
#include "LogReplayPacerTest.moc"
