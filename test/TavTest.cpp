/*
 * Table-driven checks of three numeric helpers in Tav: wrapping an angle to the range from minus
 * pi to pi, comparing doubles with a relative tolerance, and converting a double to an integer
 * type with a range check. Each _data() method fills rows that QtTest feeds one by one to the
 * method of the same name. The rows sit close to the limits where rounding changes the outcome, so
 * a changed constant or comparison shows up here.
 */
#include "Tav.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <cmath>
#include <limits>

class TavTest : public QObject
{
    Q_OBJECT

private slots:
    void wrapAngleToPi_data();
    void wrapAngleToPi();
    void fuzzyCompare_data();
    void fuzzyCompare();
    void checkedIntegral_data();
    void checkedIntegral();
    void checkedIntegralAtTheEdgesOfWideTypes();
};

void TavTest::wrapAngleToPi_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<float>("wrapped");

    QTest::newRow("zero") << 0.0 << 0.0f;
    QTest::newRow("inside stays") << 1.0 << 1.0f;
    // Worked in single precision: 4.712389 less 6.2831855 is -1.5707965, while exact arithmetic
    // would give -1.5707963.
    QTest::newRow("three halves pi") << 4.71238898 << -1.5707965f;
    QTest::newRow("minus pi is kept") << -M_PI << -3.1415927f;
    QTest::newRow("pi is kept") << M_PI << 3.1415927f;
    QTest::newRow("minus three halves pi") << -4.71238898 << 1.5707965f;
    // Ten turns are 62.831855, so the result is slightly negative, about -0.031855.
    QTest::newRow("ten turns less a bit") << 62.8 << static_cast<float>(62.8 - 10 * 6.2831854820251465);
    // As a float 21 pi is 65.973442, just below 21 times the single-precision pi. Taking off 20 of
    // those leaves 3.1415873 and not a value near zero.
    QTest::newRow("21 pi takes the remainder path") << 21 * M_PI << 3.1415873f;
    QTest::newRow("far out takes the remainder path") << 1e6 << std::fmod(1e6f, 3.1415927f);
    QTest::newRow("NaN stays NaN") << std::numeric_limits<double>::quiet_NaN()
                                   << std::numeric_limits<float>::quiet_NaN();
}

void TavTest::wrapAngleToPi()
{
    QFETCH(double, angle);
    QFETCH(float, wrapped);
    const float result = Tav::wrapAngleToPi(angle);
    // NaN is unequal to itself, so the exact comparison below would fail for it.
    if (std::isnan(wrapped)) {
        QVERIFY(std::isnan(result));
        return;
    }
    // Exact: the single-precision bounds decide which side of pi a value lands on.
    QVERIFY2(result == wrapped, qPrintable(QString::number(static_cast<double>(result), 'g', 9)));
}

void TavTest::fuzzyCompare_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("equal");

    // This row and the next enclose the tolerance: a relative difference of 1e-13 still counts as
    // equal, 1e-11 no longer does.
    QTest::newRow("twelve digits agree") << 1.0 << 1.0 + 1e-13 << true;
    QTest::newRow("eleven digits differ") << 1.0 << 1.0 + 1e-11 << false;
    QTest::newRow("zero only equals zero") << 0.0 << 1e-300 << false;
    QTest::newRow("signed zeros") << 0.0 << -0.0 << true;
    QTest::newRow("both NaN") << nan << nan << true;
    QTest::newRow("one NaN") << nan << 1.0 << false;
    QTest::newRow("opposite signs") << 1.0 << -1.0 << false;
    // The two values lie about a million apart, yet that is 1e-14 of their size: the tolerance
    // grows with the operands.
    QTest::newRow("large values") << 1e20 << 1e20 * (1 + 1e-14) << true;
}

void TavTest::fuzzyCompare()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, equal);
    QCOMPARE(Tav::fuzzyCompare(a, b), equal);
    // Swapping the operands must not change the answer.
    QCOMPARE(Tav::fuzzyCompare(b, a), equal);
}


void TavTest::checkedIntegral_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("rounds to nearest") << 2.6 << 0 << 10 << true << 3;
    QTest::newRow("rounds negative to nearest") << -2.6 << -10 << 10 << true << -3;
    QTest::newRow("at the lower bound") << 0.0 << 0 << 10 << true << 0;
    // The rounded value decides: 10.4 becomes 10 and fits, while 10.5 in the next row becomes 11
    // and is refused. Rounding halves to even would let 10.5 through.
    QTest::newRow("at the upper bound") << 10.4 << 0 << 10 << true << 10;
    QTest::newRow("above the bound") << 10.5 << 0 << 10 << false << 0;
    QTest::newRow("below the bound") << -1.0 << 0 << 10 << false << 0;
    QTest::newRow("nan") << nan << 0 << 10 << false << 0;
    QTest::newRow("infinity") << inf << 0 << 10 << false << 0;
    QTest::newRow("minus infinity") << -inf << 0 << 10 << false << 0;
    QTest::newRow("far beyond int") << 1e20 << std::numeric_limits<int>::lowest() << std::numeric_limits<int>::max() << false << 0;
}

void TavTest::checkedIntegral()
{
    QFETCH(double, value);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(bool, valid);
    QFETCH(int, expected);

    const std::optional<int> result = Tav::checkedIntegral<int>(value, min, max);
    QCOMPARE(result.has_value(), valid);
    // For refused values the expected column is a mere filler, and reading an empty optional would
    // be undefined.
    if (valid) QCOMPARE(*result, expected);
}

void TavTest::checkedIntegralAtTheEdgesOfWideTypes()
{
    // The maximum of a 64-bit integer rounds up to 2^63 as a double: a bare
    // comparison with it would let 2^63 through to an overflowing cast.
    QVERIFY(!Tav::checkedIntegral<qint64>(std::ldexp(1.0, 63)).has_value());
    // The lower end needs no such care: -2^63 is exactly representable as a double and is itself a
    // valid qint64.
    QCOMPARE(*Tav::checkedIntegral<qint64>(-std::ldexp(1.0, 63)), std::numeric_limits<qint64>::lowest());
    // Without explicit bounds the limits of the type apply: 65535 is the last quint16, and an
    // unsigned type refuses -1 instead of wrapping it.
    QVERIFY(!Tav::checkedIntegral<quint16>(65536.0).has_value());
    QCOMPARE(*Tav::checkedIntegral<quint16>(65535.0), quint16(65535));
    QVERIFY(!Tav::checkedIntegral<quint16>(-1.0).has_value());
}

TAV_REGISTER_TEST(TavTest)
#include "TavTest.moc"
