/*
 * Runs a loss pattern over a series of packets and compares the numbers of the packets it loses
 * with the expected ones. Two data-driven tests cover the counted patterns over 10 packets, with a
 * count of zero and one beyond the run among their rows. The last test covers the seeded pattern
 * over 10000 packets, where only repeatability and the overall rate can be checked.
 */
#include "SimulatedPacketLoss.h"

#include "TavTestRegistry.h"

#include <QTest>

namespace {

// The loss is taken by value, so the caller's object does not advance. Packets are numbered from
// 1, which lets the result be compared directly with the multiples of N.
QList<int> droppedOf(SimulatedPacketLoss loss, int packets)
{
    QList<int> dropped;
    for (int packet = 1; packet <= packets; ++packet) {
        if (loss.dropNext()) {
            dropped.append(packet);
        }
    }
    return dropped;
}

} // namespace

class SimulatedPacketLossTest : public QObject
{
    Q_OBJECT

private slots:
    void everyNthDropsItsMultiples_data();
    void everyNthDropsItsMultiples();
    void firstNDropsThoseOnly_data();
    void firstNDropsThoseOnly();
    void seededRandomRepeatsAndKeepsItsRate();
};

void SimulatedPacketLossTest::everyNthDropsItsMultiples_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("dropped");

    QTest::newRow("every 3rd") << 3 << QList<int>{3, 6, 9};
    QTest::newRow("every packet") << 1 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The first loss would be packet 11, one past the end of the run.
    QTest::newRow("every 11th, none of 10") << 11 << QList<int>{};
    QTest::newRow("0 means no loss") << 0 << QList<int>{};
}

void SimulatedPacketLossTest::everyNthDropsItsMultiples()
{
    QFETCH(int, n);
    QFETCH(QList<int>, dropped);

    QCOMPARE(droppedOf(SimulatedPacketLoss::everyNth(n), 10), dropped);
}

void SimulatedPacketLossTest::firstNDropsThoseOnly_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("dropped");

    QTest::newRow("the first") << 1 << QList<int>{1};
    QTest::newRow("the first 3") << 3 << QList<int>{1, 2, 3};
    QTest::newRow("more than sent") << 12 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("0 means no loss") << 0 << QList<int>{};
}

void SimulatedPacketLossTest::firstNDropsThoseOnly()
{
    QFETCH(int, n);
    QFETCH(QList<int>, dropped);

    QCOMPARE(droppedOf(SimulatedPacketLoss::firstN(n), 10), dropped);
}

void SimulatedPacketLossTest::seededRandomRepeatsAndKeepsItsRate()
{
    constexpr int packets = 10000;
    const QList<int> first = droppedOf(SimulatedPacketLoss::random(0.2, 7), packets);
    QCOMPARE(droppedOf(SimulatedPacketLoss::random(0.2, 7), packets), first);
    // Without this check a generator that ignored its seed would pass the comparison above.
    QVERIFY(droppedOf(SimulatedPacketLoss::random(0.2, 8), packets) != first);
    // 2000 losses are expected, with a standard deviation of 40, so the bounds of 1700 and 2300
    // leave ample room.
    QVERIFY(first.size() > packets * 0.17 && first.size() < packets * 0.23);
    QVERIFY(droppedOf(SimulatedPacketLoss::random(0.0, 7), packets).isEmpty());
    QVERIFY(droppedOf(SimulatedPacketLoss::none(), packets).isEmpty());
}

TAV_REGISTER_TEST(SimulatedPacketLossTest)
#include "SimulatedPacketLossTest.moc"
