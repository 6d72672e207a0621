/*
 * Checks that a FactBitset shows one bit of an integer Fact as a switch and writes it back without
 * touching the other bits. One test goes from the switch to the parameter through a table of
 * values, the other from the parameter to the switch. Both build their own Fact, so no vehicle is
 * needed.
 */
#include "FactBitset.h"

#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

class FactBitsetTest : public QObject
{
    Q_OBJECT

private slots:
    void switchFlipsOnlyItsBit_data();
    void switchFlipsOnlyItsBit();
    void followsTheParameter();
};

void FactBitsetTest::switchFlipsOnlyItsBit_data()
{
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("switchTo");
    QTest::addColumn<int>("written");

    // 5 is binary 101; setting bit 3 adds 8, which gives 13.
    QTest::newRow("bit 3 of 5 on") << 3 << 5 << false << true << 13;
    QTest::newRow("bit 3 of 13 off") << 3 << 13 << true << false << 5;
    QTest::newRow("bit 0 of 5 off") << 0 << 5 << true << false << 4;
    // Bit 31 is the sign bit of an Int32, so 1 with that bit set is stored as -2147483647.
    QTest::newRow("bit 31 on") << 31 << 1 << false << true << int(0x80000001u);
    QTest::newRow("bit 31 off") << 31 << int(0x80000001u) << true << false << 1;
}

void FactBitsetTest::switchFlipsOnlyItsBit()
{
    QFETCH(int, bit);
    QFETCH(int, start);
    QFETCH(bool, shown);
    QFETCH(bool, switchTo);
    QFETCH(int, written);
    QObject owner;
    Fact parameter(1, QStringLiteral("PWM_MAIN_REV"), FactMetaData::ValueType_t::Int32, &owner);
    parameter.setRawValue(start);
    FactBitset bitset(&owner, &parameter, bit);
    QCOMPARE(bitset.rawValue().toBool(), shown);
    // Created after the start value is set, so it counts only the write that the switch causes.
    QSignalSpy writes(&parameter, &Fact::rawValueChanged);

    bitset.setRawValue(switchTo);

    QCOMPARE(writes.count(), 1);
    QCOMPARE(parameter.rawValue().toInt(), written);
    QCOMPARE(bitset.rawValue().toBool(), switchTo);
}

void FactBitsetTest::followsTheParameter()
{
    QObject owner;
    Fact parameter(1, QStringLiteral("PWM_MAIN_REV"), FactMetaData::ValueType_t::Int32, &owner);
    parameter.setRawValue(5);
    FactBitset bitset(&owner, &parameter, 3);
    QSignalSpy shown(&bitset, &Fact::rawValueChanged);

    parameter.setRawValue(13);
    QCOMPARE(bitset.rawValue().toBool(), true);
    // Another bit changing leaves the switch as it is, without a signal.
    parameter.setRawValue(15);
    // The one signal comes from 5 to 13, which sets bit 3; 13 to 15 only adds bit 1.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(parameter.rawValue().toInt(), 15);
}

TAV_REGISTER_TEST(FactBitsetTest)
#include "FactBitsetTest.moc"
