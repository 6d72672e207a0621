/*
 * Tests the helpers that write telemetry to facts, where NaN stands for no value whatever the type
 * of the fact. One test takes each type from a value to NaN and back, one checks that a repeated
 * NaN signals nothing, and one checks that a message's marker value, and no other, turns into NaN.
 */
#include "TelemetryFacts.h"

#include "Fact.h"
#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using Type = FactMetaData::ValueType_t;

class TelemetryFactsTest : public QObject
{
    Q_OBJECT

private slots:
    void noValueIsHeldByEveryType_data();
    void noValueIsHeldByEveryType();
    void repeatedNoValueChangesNothing();
    void valueMarkers_data();
    void valueMarkers();
};

void TelemetryFactsTest::noValueIsHeldByEveryType_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QVariant>("knownValue");

    QTest::newRow("double") << Type::Double << QVariant(2.5);
    QTest::newRow("float") << Type::Float << QVariant(2.5f);
    QTest::newRow("int8") << Type::Int8 << QVariant(-3);
    QTest::newRow("uint16") << Type::Uint16 << QVariant(6000u);
    QTest::newRow("int32") << Type::Int32 << QVariant(-600);
    QTest::newRow("uint64") << Type::Uint64 << QVariant::fromValue(quint64(1) << 40);
}

// A known value, then no value, then the known value again: each shows.
void TelemetryFactsTest::noValueIsHeldByEveryType()
{
    QFETCH(Type, type);
    QFETCH(QVariant, knownValue);

    Fact fact(0, QStringLiteral("value"), type, nullptr);
    QSignalSpy rawSpy(&fact, &Fact::rawValueChanged);

    TelemetryFacts::setValue(fact, knownValue);
    QCOMPARE(fact.rawValue().toDouble(), knownValue.toDouble());
    TelemetryFacts::setValue(fact, TelemetryFacts::noValue);
    QVERIFY(std::isnan(fact.rawValue().toDouble()));
    TelemetryFacts::setValue(fact, knownValue);
    QCOMPARE(fact.rawValue().toDouble(), knownValue.toDouble());
    // Each of the three writes differs from what the fact held before it, so each signals once.
    QCOMPARE(rawSpy.count(), 3);
}

void TelemetryFactsTest::repeatedNoValueChangesNothing()
{
    Fact fact(0, QStringLiteral("value"), Type::Double, nullptr);
    // With signals deferred, valueChanged waits for the explicit send. The first NaN is sent
    // before the spies start, so that nothing is left pending for them to count.
    fact.setSendValueChangedSignals(false);
    TelemetryFacts::setValue(fact, TelemetryFacts::noValue);
    fact.sendDeferredValueChangedSignal();

    QSignalSpy rawSpy(&fact, &Fact::rawValueChanged);
    QSignalSpy valueSpy(&fact, &Fact::valueChanged);
    // NaN is unequal to itself, so a plain comparison of old and new would see a change at each
    // repeat.
    TelemetryFacts::setValue(fact, TelemetryFacts::noValue);
    // A NaN held as a float has to count as the same missing value.
    TelemetryFacts::setValue(fact, QVariant(std::nanf("")));
    fact.sendDeferredValueChangedSignal();
    QCOMPARE(rawSpy.count(), 0);
    QCOMPARE(valueSpy.count(), 0);
}

void TelemetryFactsTest::valueMarkers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("noValue");

    QTest::newRow("uint16 marker") << TelemetryFacts::valueOrNoValue<uint16_t>(UINT16_MAX, UINT16_MAX) << true;
    // 65534 lies one below the marker and stays an ordinary value.
    QTest::newRow("uint16 value") << TelemetryFacts::valueOrNoValue<uint16_t>(UINT16_MAX - 1, UINT16_MAX) << false;
    QTest::newRow("int32 marker") << TelemetryFacts::valueOrNoValue<int32_t>(INT32_MAX, INT32_MAX) << true;
    QTest::newRow("negative marker") << TelemetryFacts::valueOrNoValue<int8_t>(-1, -1) << true;
    QTest::newRow("zero is a value") << TelemetryFacts::valueOrNoValue<int8_t>(0, -1) << false;
}

void TelemetryFactsTest::valueMarkers()
{
    QFETCH(double, value);
    QFETCH(bool, noValue);
    QCOMPARE(std::isnan(value), noValue);
}

TAV_REGISTER_TEST(TelemetryFactsTest)

#include "TelemetryFactsTest.moc"
