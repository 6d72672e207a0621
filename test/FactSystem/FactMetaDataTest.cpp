/*
 * Exercises FactMetaData objects built directly in C++, without JSON. Values come in two forms:
 * raw ones in the fact's own terms, and cooked ones after translation, with translated limits to
 * match. The tests go from defaults and type limits through conversion and range checks to
 * translators, labels and copying. Several pin down differences between methods that look alike,
 * such as convertAndValidateRaw, which refuses NaN, and isInRawMinLimit, which accepts it. Most
 * objects live on the stack with a null parent, and a setter's expected warning is announced just
 * before the call that causes it.
 */
#include "FactMetaData.h"
#include "TavTestRegistry.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QTest>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using Type = FactMetaData::ValueType_t;

// Being its own inverse, it can serve as the translator for both directions. It turns the order of
// values around, so 0 to 90 becomes 0 to -90, and returns a double even for an integer fact.
QVariant negate(const QVariant& value)
{
    return -value.toDouble();
}

// Pushes the largest float beyond single precision, and gives a result that cannot be confused
// with that of negate.
QVariant timesHundred(const QVariant& value)
{
    return value.toDouble() * 100;
}

// Stands for a translator that has no usable result for its input.
QVariant notANumber(const QVariant& /*value*/)
{
    return std::numeric_limits<double>::quiet_NaN();
}

const double nanValue = std::numeric_limits<double>::quiet_NaN();
const double infValue = std::numeric_limits<double>::infinity();

} // namespace

// No init() or cleanup() is needed, since each test builds its own objects and shares only the
// constants and translators above.
class FactMetaDataTest : public QObject
{
    Q_OBJECT

private slots:
    void newMetaDataHasDocumentedDefaults();
    void typeLimits_data();
    void typeLimits();
    void typeToSize_data();
    void typeToSize();
    void typeNamesIgnoreCase();
    void convertAndValidateRaw_data();
    void convertAndValidateRaw();
    void textIsInvalidForEveryNumericType_data();
    void textIsInvalidForEveryNumericType();
    void rangeMessageUsesFactLimits_data();
    void rangeMessageUsesFactLimits();
    void floatRangeMessageNamesLimitsTypedBackInRange_data();
    void floatRangeMessageNamesLimitsTypedBackInRange();
    void cookedValidationUsesTranslatedLimits();
    void limitComparisonNarrowsLikeACast_data();
    void limitComparisonNarrowsLikeACast();
    void limitsBeyondTypeFallBackToTypeLimits();
    void defaultMustLieWithinLimits();
    void cookedLimitsAreOrderedAndClampUsesThem();
    void cookedLimitsWithNaNKeepTheirSides();
    void enumInfoNeedsMatchingCounts();
    void labelsKeepIdentityTranslators();
    void volatileValueIsReadOnly();
    void copyTakesEveryFieldButParent();
};

void FactMetaDataTest::newMetaDataHasDocumentedDefaults()
{
    // The constructor without arguments has to leave a usable object, with a type and type limits,
    // although nothing was named.
    const FactMetaData qmlCreated;
    QCOMPARE(qmlCreated.type(), Type::Int32);
    QVERIFY(qmlCreated.name().isEmpty());

    const FactMetaData metaData(Type::Uint16, QStringLiteral("speed"), nullptr);
    QCOMPARE(metaData.name(), QStringLiteral("speed"));
    QCOMPARE(metaData.decimalPlaces(), -1);
    QVERIFY(!metaData.defaultValueAvailable());
    QCOMPARE(metaData.category(), QStringLiteral("Other"));
    QCOMPARE(metaData.group(), QStringLiteral("Misc"));
    // A fact without limits of its own reports those of its type, here 0 and 65535 for Uint16.
    QCOMPARE(metaData.rawMin(), QVariant(0));
    QCOMPARE(metaData.rawMax(), QVariant(65535));
    QVERIFY(std::isnan(metaData.rawIncrement()));
    QVERIFY(metaData.hasControl());
    QVERIFY(!metaData.readOnly() && !metaData.writeOnly() && !metaData.volatileValue());
    QVERIFY(!metaData.vehicleRebootRequired() && !metaData.tavRebootRequired());
    // The translators start out as identity functions. They do not look at the fact's type either,
    // so text passes unchanged through those of a Uint16 fact.
    QCOMPARE(metaData.rawTranslator()(QVariant(7)), QVariant(7));
    QCOMPARE(metaData.cookedTranslator()(QVariant("x")), QVariant("x"));

    // Callers are expected to ask defaultValueAvailable() first. Reading a default that was never
    // set warns and gives 0, which looks like a real default.
    QTest::ignoreMessage(QtWarningMsg, "Attempt to access unavailable default value");
    QCOMPARE(metaData.rawDefaultValue(), QVariant(0));
}

void FactMetaDataTest::typeLimits_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");

    // Types narrower than 32 bits hold their limits as plain int, and so does Bool with 0 and 1.
    QTest::newRow("Uint8") << Type::Uint8 << QVariant(0) << QVariant(255);
    QTest::newRow("Int8") << Type::Int8 << QVariant(-128) << QVariant(127);
    QTest::newRow("Uint16") << Type::Uint16 << QVariant(0) << QVariant(65535);
    QTest::newRow("Int16") << Type::Int16 << QVariant(-32768) << QVariant(32767);
    // Unsigned, because 4294967295 does not fit an int.
    QTest::newRow("Uint32") << Type::Uint32 << QVariant(0u) << QVariant(4294967295u);
    QTest::newRow("Int32") << Type::Int32 << QVariant(std::numeric_limits<int>::min())
                           << QVariant(std::numeric_limits<int>::max());
    QTest::newRow("Uint64") << Type::Uint64 << QVariant(Q_UINT64_C(0)) << QVariant(Q_UINT64_C(18446744073709551615));
    QTest::newRow("Int64") << Type::Int64 << QVariant(std::numeric_limits<qint64>::min())
                           << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("Float") << Type::Float << QVariant(-FLT_MAX) << QVariant(FLT_MAX);
    QTest::newRow("Double") << Type::Double << QVariant(-DBL_MAX) << QVariant(DBL_MAX);
    // An invalid QVariant means that the type has no limits at all, which also holds for Custom.
    QTest::newRow("String") << Type::String << QVariant() << QVariant();
    QTest::newRow("Bool") << Type::Bool << QVariant(0) << QVariant(1);
    // The lower end is 0 and not -DBL_MAX, so a negative duration is out of range from the start.
    QTest::newRow("ElapsedSeconds") << Type::ElapsedSeconds << QVariant(0.0) << QVariant(DBL_MAX);
    QTest::newRow("Custom") << Type::Custom << QVariant() << QVariant();
}

void FactMetaDataTest::typeLimits()
{
    QFETCH(Type, type);
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);

    // The representation matters: limits are compared and printed in it.
    QCOMPARE(FactMetaData::minForType(type), min);
    // Checked on its own because QVariant comparison converts between number types. QVariant(0)
    // equals QVariant(0u), so the comparison above would not notice a change from int to unsigned.
    QCOMPARE(FactMetaData::minForType(type).userType(), min.userType());
    QCOMPARE(FactMetaData::maxForType(type), max);
    QCOMPARE(FactMetaData::maxForType(type).userType(), max.userType());

    // The constructor has to take over the same limits, in the same form.
    const FactMetaData metaData(type, nullptr);
    QCOMPARE(metaData.rawMin(), min);
    QCOMPARE(metaData.rawMax(), max);
}

void FactMetaDataTest::typeToSize_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<quint64>("size");

    QTest::newRow("Uint8") << Type::Uint8 << quint64(1);
    QTest::newRow("Int16") << Type::Int16 << quint64(2);
    QTest::newRow("Float") << Type::Float << quint64(4);
    QTest::newRow("Uint64") << Type::Uint64 << quint64(8);
    QTest::newRow("Double") << Type::Double << quint64(8);
    QTest::newRow("Custom") << Type::Custom << quint64(128);
    // Zero marks the types without a fixed size. The test reads it as a sign that a warning is
    // due.
    QTest::newRow("Bool") << Type::Bool << quint64(0);
    QTest::newRow("String") << Type::String << quint64(0);
    QTest::newRow("ElapsedSeconds") << Type::ElapsedSeconds << quint64(0);
}

void FactMetaDataTest::typeToSize()
{
    QFETCH(Type, type);
    QFETCH(quint64, size);
    // Sized types emit no warning, so announcing one for them would fail the test.
    if (size == 0) {
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Unsupported fact value type %1").arg(static_cast<int>(type))));
    }
    QCOMPARE(FactMetaData::typeToSize(type), size);
}

void FactMetaDataTest::typeNamesIgnoreCase()
{
    // Starts as true so that the check below proves a successful lookup clears the flag and does
    // not just leave it alone.
    bool unknown = true;
    QCOMPARE(FactMetaData::stringToType(QStringLiteral("double"), unknown), Type::Double);
    QVERIFY(!unknown);
    QCOMPARE(FactMetaData::stringToType(QStringLiteral("ELAPSEDSECONDS"), unknown), Type::ElapsedSeconds);
    QVERIFY(!unknown);
    QCOMPARE(FactMetaData::stringToType(QStringLiteral("Uint8"), unknown), Type::Uint8);
    // The flag is the way to notice an unknown name, so the returned type is ignored here.
    FactMetaData::stringToType(QStringLiteral("Quad"), unknown);
    QVERIFY(unknown);
}

void FactMetaDataTest::convertAndValidateRaw_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<bool>("convertOnly");
    // The converted value is checked on failure as well. A number outside the range is still
    // handed back converted, such as 300, while input that is no number gives the type's zero in
    // most rows.
    QTest::addColumn<QVariant>("typed");
    QTest::addColumn<QString>("error");

    const QString invalid = QStringLiteral("Invalid number");
    // The converted value is an unsigned int and not a quint8, so 300 survives for the range
    // check. In eight bits it would have become 44 and passed.
    QTest::newRow("Uint8 300 out of range") << Type::Uint8 << QVariant("300") << false << QVariant(300u)
                                            << "Value must be within 0 and 255";
    // Convert only skips the range check, so the same 300 is accepted.
    QTest::newRow("Uint8 300 convert only") << Type::Uint8 << QVariant("300") << true << QVariant(300u) << "";
    QTest::newRow("Int8 lowest") << Type::Int8 << QVariant("-128") << false << QVariant(-128) << "";
    QTest::newRow("Int8 below") << Type::Int8 << QVariant(-129) << false << QVariant(-129)
                                << "Value must be within -128 and 127";
    QTest::newRow("Uint16 above") << Type::Uint16 << QVariant(65536) << false << QVariant(65536u)
                                  << "Value must be within 0 and 65535";
    // Blanks around a number are ignored.
    QTest::newRow("Int16 text") << Type::Int16 << QVariant(" -32768 ") << false << QVariant(-32768) << "";
    QTest::newRow("Uint32 highest") << Type::Uint32 << QVariant("4294967295") << false << QVariant(4294967295u)
                                    << "";
    // 4294967296 is 2 to the power of 32 and would wrap to 0, just as -1 below would wrap to
    // 4294967295. Convert only is on, so the error has to come from the conversion and not from
    // the range check.
    QTest::newRow("Uint32 overflow does not wrap") << Type::Uint32 << QVariant("4294967296") << true
                                                   << QVariant(0u) << invalid;
    QTest::newRow("Uint32 negative does not wrap") << Type::Uint32 << QVariant(-1) << true << QVariant(0u)
                                                   << invalid;
    QTest::newRow("Int32 overflow does not wrap") << Type::Int32 << QVariant("2147483648") << true << QVariant(0)
                                                  << invalid;
    // A double is rounded, so 2.5 gives 3, but the text "2.5" in the next row is refused.
    QTest::newRow("Int32 rounds half up") << Type::Int32 << QVariant(2.5) << false << QVariant(3) << "";
    QTest::newRow("Int32 fraction text") << Type::Int32 << QVariant("2.5") << false << QVariant(0) << invalid;
    QTest::newRow("Int32 huge double") << Type::Int32 << QVariant(1e300) << true << QVariant(0) << invalid;
    QTest::newRow("Int32 NaN") << Type::Int32 << QVariant(nanValue) << true << QVariant(0) << invalid;
    QTest::newRow("Int32 JSON null") << Type::Int32 << QVariant::fromValue(nullptr) << true << QVariant(0)
                                     << invalid;
    QTest::newRow("Uint64 highest") << Type::Uint64 << QVariant("18446744073709551615") << false
                                    << QVariant(Q_UINT64_C(18446744073709551615)) << "";
    QTest::newRow("Int64 lowest") << Type::Int64 << QVariant("-9223372036854775808") << false
                                  << QVariant(std::numeric_limits<qint64>::min()) << "";
    QTest::newRow("Float text") << Type::Float << QVariant("3.5") << false << QVariant(3.5f) << "";
    // The conversion succeeds with infinity, and the range check then refuses it. The error
    // therefore names the limits and does not say "Invalid number".
    QTest::newRow("Float beyond single precision") << Type::Float << QVariant(1e300) << false
                                                   << QVariant(static_cast<float>(infValue))
                                                   << "Value must be within -3.40282e+38 and 3.40282e+38";
    QTest::newRow("Double infinity") << Type::Double << QVariant(infValue) << false << QVariant(infValue)
                                     << "Value must be within -1.79769e+308 and 1.79769e+308";
    // Text too large for a double is an invalid number even in convert only mode, although the
    // result holds infinity. An infinite double passed in directly converts without complaint and
    // fails only on the range.
    QTest::newRow("Double overflowing text") << Type::Double << QVariant("1e400") << true << QVariant(infValue) << invalid;
    QTest::newRow("ElapsedSeconds negative") << Type::ElapsedSeconds << QVariant(-1) << false << QVariant(-1.0)
                                             << "Value must be within 0 and 1.79769e+308";
    QTest::newRow("String unchanged") << Type::String << QVariant("abc") << false << QVariant("abc") << "";
    // Text accepts other types by turning them into their text form, and Custom does the same with
    // bytes.
    QTest::newRow("String from number") << Type::String << QVariant(5) << false << QVariant("5") << "";
    QTest::newRow("Bool text") << Type::Bool << QVariant("true") << false << QVariant(true) << "";
    QTest::newRow("Bool number") << Type::Bool << QVariant(0) << false << QVariant(false) << "";
    QTest::newRow("Custom bytes") << Type::Custom << QVariant("bytes") << false << QVariant(QByteArray("bytes"))
                                  << "";
}

void FactMetaDataTest::convertAndValidateRaw()
{
    QFETCH(Type, type);
    QFETCH(QVariant, input);
    QFETCH(bool, convertOnly);
    QFETCH(QVariant, typed);
    QFETCH(QString, error);

    const FactMetaData metaData(type, nullptr);
    QVariant actualTyped;
    // Filled beforehand to prove that success clears the error. Callers may reuse one string for
    // several calls.
    QString actualError = QStringLiteral("stale");
    const bool ok = metaData.convertAndValidateRaw(input, convertOnly, actualTyped, actualError);

    QCOMPARE(actualError, error);
    // The return value and the error text must agree: true goes with an empty error and false with
    // a filled one.
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(actualTyped.userType(), typed.userType());
    // A float and a double infinity both print as "inf" and are checked with isinf. The type
    // comparison above has already told the two apart.
    if (typed.toString() != QLatin1String("inf")) {
        QCOMPARE(actualTyped, typed);
    } else {
        QVERIFY(std::isinf(actualTyped.toDouble()));
    }
}

void FactMetaDataTest::textIsInvalidForEveryNumericType_data()
{
    QTest::addColumn<Type>("type");
    for (Type type : {Type::Uint8, Type::Int8, Type::Uint16, Type::Int16, Type::Uint32, Type::Int32, Type::Uint64,
                      Type::Int64, Type::Float, Type::Double, Type::ElapsedSeconds}) {
        // The rows are named after the enum keys, such as "Uint8", which Qt's meta-object system
        // supplies.
        QTest::newRow(QMetaEnum::fromType<Type>().valueToKey(static_cast<int>(type))) << type;
    }
}

void FactMetaDataTest::textIsInvalidForEveryNumericType()
{
    QFETCH(Type, type);
    const FactMetaData metaData(type, nullptr);
    // Convert only drops the range check but not the demand for a number, so "abc" must fail in
    // both modes, raw and cooked alike.
    for (bool convertOnly : {false, true}) {
        QVariant typed;
        QString error;
        QVERIFY(!metaData.convertAndValidateRaw(QStringLiteral("abc"), convertOnly, typed, error));
        QCOMPARE(error, QStringLiteral("Invalid number"));
        QVERIFY(!metaData.convertAndValidateCooked(QStringLiteral("abc"), convertOnly, typed, error));
        QCOMPARE(error, QStringLiteral("Invalid number"));
    }
}

void FactMetaDataTest::rangeMessageUsesFactLimits_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("error");

    // Both limits are above 4294967295 and have to be printed in full. The value 1 arrives as an
    // int and is converted to the fact's type before it is compared.
    QTest::newRow("Uint64 beyond 32 bits") << Type::Uint64 << QVariant(Q_UINT64_C(5000000000))
                                           << QVariant(Q_UINT64_C(6000000000)) << QVariant(1)
                                           << "Value must be within 5000000000 and 6000000000";
    // Both ends belong to the range.
    QTest::newRow("Int32 inclusive lower") << Type::Int32 << QVariant(-10) << QVariant(10) << QVariant(-10) << "";
    QTest::newRow("Int32 inclusive upper") << Type::Int32 << QVariant(-10) << QVariant(10) << QVariant(10) << "";
    QTest::newRow("Int32 just above") << Type::Int32 << QVariant(-10) << QVariant(10) << QVariant(11)
                                      << "Value must be within -10 and 10";
    // Six digits rounded inward: 100, the nearest, lies above the top.
    QTest::newRow("Double six digits") << Type::Double << QVariant(0.1234567) << QVariant(99.99999)
                                       << QVariant(100.0) << "Value must be within 0.123457 and 99.9999";
    // NaN compares false with everything, so a check that only looks for "below" or "above" would
    // let it through.
    QTest::newRow("Double NaN is never in range") << Type::Double << QVariant(0.0) << QVariant(1.0) << QVariant(nanValue)
                                                  << "Value must be within 0 and 1";
}

void FactMetaDataTest::rangeMessageUsesFactLimits()
{
    QFETCH(Type, type);
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(QVariant, value);
    QFETCH(QString, error);

    FactMetaData metaData(type, nullptr);
    metaData.setRawMin(min);
    metaData.setRawMax(max);
    QVariant typed;
    QString actualError;
    // The converted value is left unchecked here, as convertAndValidateRaw() covers it.
    QCOMPARE(metaData.convertAndValidateRaw(value, false, typed, actualError), error.isEmpty());
    QCOMPARE(actualError, error);
}

void FactMetaDataTest::floatRangeMessageNamesLimitsTypedBackInRange_data()
{
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");

    // Single precision stores 0.1 slightly above and 0.7 slightly below the double of the same
    // name. Given as doubles or as floats, the limits have to read the same and accept the same
    // text.
    QTest::newRow("tenths as doubles") << QVariant(0.1) << QVariant(0.7) << "0.1" << "0.7";
    QTest::newRow("tenths as floats") << QVariant(0.1f) << QVariant(0.7f) << "0.1" << "0.7";
    QTest::newRow("small and negative") << QVariant(-0.35) << QVariant(1e-05) << "-0.35" << "1e-05";
    QTest::newRow("more digits than shown") << QVariant(0.1234567) << QVariant(99.99999) << "0.123457" << "99.9999";
    // One float step inside 0.1 and 0.7: "0.1" and "0.7" typed would be refused.
    QTest::newRow("a float step inside tenths") << QVariant(std::nextafter(0.1f, 1.0f))
                                                << QVariant(std::nextafter(0.7f, 0.0f)) << "0.100001" << "0.699999";
}

void FactMetaDataTest::floatRangeMessageNamesLimitsTypedBackInRange()
{
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(QString, minText);
    QFETCH(QString, maxText);

    FactMetaData metaData(Type::Float, nullptr);
    metaData.setRawMin(min);
    metaData.setRawMax(max);
    QVariant typed;
    QString error;
    // 1000 lies above the maximum of each row, so it brings out the message.
    QVERIFY(!metaData.convertAndValidateRaw(QStringLiteral("1000"), false, typed, error));
    QCOMPARE(error, QStringLiteral("Value must be within %1 and %2").arg(minText, maxText));
    // The round trip is the point of this test: a user who types a limit exactly as the message
    // shows it must not be refused again.
    for (const QString& limit : {minText, maxText}) {
        QVERIFY2(metaData.convertAndValidateRaw(limit, false, typed, error), qPrintable(limit + ": " + error));
    }
}

void FactMetaDataTest::cookedValidationUsesTranslatedLimits()
{
    FactMetaData metaData(Type::Int32, nullptr);
    metaData.setRawMin(0);
    metaData.setRawMax(90);
    // The raw range 0 to 90 becomes -90 to 0 in cooked form, so the former minimum is now the
    // upper end.
    metaData.setTranslators(negate, negate);

    QVariant typed;
    QString error;
    QVERIFY(metaData.convertAndValidateCooked(-45, false, typed, error));
    // The result stays in cooked form. Validation does not translate it back to 45.
    QCOMPARE(typed, QVariant(-45));
    QVERIFY(!metaData.convertAndValidateCooked(45, false, typed, error));
    QCOMPARE(error, QStringLiteral("Value must be within -90 and 0"));

    // A Float fact shows its cooked limits in single precision, where a
    // hundred times the largest float no longer fits.
    FactMetaData floatMetaData(Type::Float, nullptr);
    floatMetaData.setTranslators(timesHundred, timesHundred);
    // NaN is outside any range, so it brings out the message even when the limits shown are
    // infinite. The largest float is about 3.4e+38, and a hundred times that is about 3.4e+40.
    QVERIFY(!floatMetaData.convertAndValidateCooked(nanValue, false, typed, error));
    QCOMPARE(error, QStringLiteral("Value must be within -inf and inf"));
}

void FactMetaDataTest::limitComparisonNarrowsLikeACast_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("holds");

    // The value is cut to the type's width before the comparison: 300 - 256 = 44, and in the Int8
    // row -200 + 256 = 56. convertAndValidateRaw keeps the 300 and refuses it, so the two methods
    // can disagree about the same input.
    QTest::newRow("Uint8 300 reads as 44, below 50") << Type::Uint8 << QVariant(50) << QVariant(300) << false;
    QTest::newRow("Uint8 300 reads as 44, above 40") << Type::Uint8 << QVariant(40) << QVariant(300) << true;
    QTest::newRow("Int8 -200 reads as 56") << Type::Int8 << QVariant(50) << QVariant(-200) << true;
    QTest::newRow("Int32 below") << Type::Int32 << QVariant(5) << QVariant(4) << false;
    // Counts as within the limit here, whereas convertAndValidateRaw reports NaN as out of range.
    QTest::newRow("Float NaN holds") << Type::Float << QVariant(0.0f) << QVariant(nanValue) << true;
    QTest::newRow("Double NaN holds") << Type::Double << QVariant(0.0) << QVariant(nanValue) << true;
    // For this type and ElapsedSeconds the minimum is not compared at all, so even -1 holds
    // against a minimum of 5.
    QTest::newRow("String always holds") << Type::String << QVariant("m") << QVariant("a") << true;
    QTest::newRow("ElapsedSeconds always holds") << Type::ElapsedSeconds << QVariant(5.0) << QVariant(-1.0) << true;
}

void FactMetaDataTest::limitComparisonNarrowsLikeACast()
{
    QFETCH(Type, type);
    QFETCH(QVariant, min);
    QFETCH(QVariant, value);
    QFETCH(bool, holds);

    FactMetaData metaData(type, nullptr);
    metaData.setRawMin(min);
    QCOMPARE(metaData.isInRawMinLimit(value), holds);
}

void FactMetaDataTest::limitsBeyondTypeFallBackToTypeLimits()
{
    FactMetaData intMetaData(Type::Int32, QStringLiteral("alt"), nullptr);
    intMetaData.setRawMin(5);
    // A new limit is measured against the type and not against the previous limit, so a minimum
    // can be lowered again after it was raised.
    intMetaData.setRawMin(2);
    QCOMPARE(intMetaData.rawMin(), QVariant(2));

    FactMetaData floatMetaData(Type::Float, QStringLiteral("gain"), nullptr);
    floatMetaData.setRawMin(1.0f);
    // The pattern ends before the type's own limit, leaving that number's text open. The 8 is the
    // enum number of Float, as 9 is that of Double below.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Attempt to set min below allowable value for fact: gain, "
                                                          "value attempted: -inf, type: 8, min for type: "));
    floatMetaData.setRawMin(-infValue);
    // The refused value also discards the earlier minimum of 1. The fact falls back to the type's
    // limit and does not keep the last good one.
    QCOMPARE(floatMetaData.rawMin(), FactMetaData::minForType(Type::Float));

    FactMetaData doubleMetaData(Type::Double, QStringLiteral("range"), nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Attempt to set max above allowable value for fact: "
                                                          "range, value attempted: inf, type: 9, max for type: "));
    doubleMetaData.setRawMax(infValue);
    QCOMPARE(doubleMetaData.rawMax(), FactMetaData::maxForType(Type::Double));
}

void FactMetaDataTest::defaultMustLieWithinLimits()
{
    FactMetaData metaData(Type::Int32, nullptr);
    metaData.setRawMin(0);
    metaData.setRawMax(10);
    QTest::ignoreMessage(QtWarningMsg, "Attempt to set default value which is outside min/max range");
    // A refused default leaves the fact without one. The limits have to be set before the default
    // for this check to use them.
    metaData.setRawDefaultValue(11);
    QVERIFY(!metaData.defaultValueAvailable());
    metaData.setRawDefaultValue(10);
    QVERIFY(metaData.defaultValueAvailable());
    QCOMPARE(metaData.rawDefaultValue(), QVariant(10));

    FactMetaData doubleMetaData(Type::Double, nullptr);
    doubleMetaData.setRawMin(0.0);
    // NaN passes although a minimum is set. A Double fact needs this to take the NaN that a JSON
    // null gives as its default.
    doubleMetaData.setRawDefaultValue(nanValue);
    QVERIFY(doubleMetaData.defaultValueAvailable());

    // Text has no limits, so there is no range to refuse it.
    FactMetaData stringMetaData(Type::String, nullptr);
    stringMetaData.setRawDefaultValue(QStringLiteral("anything"));
    QCOMPARE(stringMetaData.rawDefaultValue(), QVariant("anything"));
}

void FactMetaDataTest::cookedLimitsAreOrderedAndClampUsesThem()
{
    FactMetaData metaData(Type::Int32, nullptr);
    metaData.setRawMin(0);
    metaData.setRawMax(90);
    metaData.setTranslators(negate, negate);
    // The raw maximum 90 translates to -90 and the raw minimum 0 to 0. The smaller result becomes
    // the cooked minimum, so callers can rely on the order whatever the translator does. Both are
    // doubles because negate returns doubles.
    QCOMPARE(metaData.cookedMin(), QVariant(-90.0));
    QCOMPARE(metaData.cookedMax(), QVariant(0.0));

    QVariant typed;
    // Clamping works on cooked values: 10 is above the upper end and becomes 0, and -100 becomes
    // -90. The return value only tells whether the input could be converted, not whether it was
    // changed.
    QVERIFY(metaData.clampValue(10, typed));
    QCOMPARE(typed, QVariant(0.0));
    QVERIFY(metaData.clampValue(-100, typed));
    QCOMPARE(typed, QVariant(-90.0));
    QVERIFY(metaData.clampValue(QStringLiteral("-45"), typed));
    QCOMPARE(typed, QVariant(-45));
    // There is no nearest limit for something that is not a number, so the call fails.
    QVERIFY(!metaData.clampValue(QStringLiteral("abc"), typed));

    const FactMetaData stringMetaData(Type::String, nullptr);
    // A type without limits is only converted.
    QVERIFY(stringMetaData.clampValue(42, typed));
    QCOMPARE(typed, QVariant("42"));
}

void FactMetaDataTest::cookedLimitsWithNaNKeepTheirSides()
{
    FactMetaData metaData(Type::Double, nullptr);
    metaData.setRawMin(1.0);
    metaData.setRawMax(2.0);
    metaData.setTranslators(notANumber, notANumber);
    // The type is checked first because an invalid QVariant is what a fact without limits would
    // give. Here both limits exist and are NaN, which cannot be put in order by comparison.
    QCOMPARE(metaData.cookedMin().userType(), int(QMetaType::Double));
    QVERIFY(std::isnan(metaData.cookedMin().toDouble()));
    QVERIFY(std::isnan(metaData.cookedMax().toDouble()));
}

void FactMetaDataTest::enumInfoNeedsMatchingCounts()
{
    FactMetaData metaData(Type::Uint8, nullptr);
    metaData.setEnumInfo({"Off", "On"}, {0, 1});
    QTest::ignoreMessage(QtWarningMsg, "Count mismatch strings:values 3 2");
    // The call is all or nothing. With three labels and two values neither list is replaced, and
    // the earlier pair stays as it was.
    metaData.setEnumInfo({"a", "b", "c"}, {5, 6});
    QCOMPARE(metaData.enumStrings(), QStringList({"Off", "On"}));
    QCOMPARE(metaData.enumValues(), QVariantList({0, 1}));
}

void FactMetaDataTest::labelsKeepIdentityTranslators()
{
    FactMetaData metaData(Type::Double, nullptr);
    metaData.setTranslators(negate, negate);
    // Setting the raw units fills in the cooked units as well.
    metaData.setRawUnits(QStringLiteral("m"));
    QCOMPARE(metaData.cookedUnits(), QStringLiteral("m"));
    QCOMPARE(metaData.rawTranslator()(2.0), QVariant(-2.0));

    // Labels belong to exact raw values. Negating 2.0 would leave "High" without a match, so
    // setting labels puts both translators back to identity.
    metaData.setEnumInfo({"Low", "High"}, {1.0, 2.0});
    QCOMPARE(metaData.rawTranslator()(2.0), QVariant(2.0));
    QCOMPARE(metaData.cookedTranslator()(2.0), QVariant(2.0));
    QCOMPARE(metaData.cookedUnits(), QStringLiteral("m"));

    FactMetaData bitmask(Type::Uint32, nullptr);
    bitmask.setTranslators(negate, negate);
    // Bit values must not be translated either, so this setter drops the translators too.
    bitmask.setBitmaskInfo({"A", "B"}, {1, 2});
    QCOMPARE(bitmask.rawTranslator()(2), QVariant(2));
}

void FactMetaDataTest::volatileValueIsReadOnly()
{
    FactMetaData metaData(Type::Double, nullptr);
    metaData.setVolatileValue(true);
    QVERIFY(metaData.volatileValue());
    // Setting the volatile flag sets the read-only flag with it, without a call to setReadOnly.
    QVERIFY(metaData.readOnly());
}

void FactMetaDataTest::copyTakesEveryFieldButParent()
{
    // Declared before its child on purpose. Locals are destroyed in reverse order, so the child is
    // gone before its parent, which would otherwise try to delete an object on the stack.
    QObject parent;
    FactMetaData source(Type::Int16, QStringLiteral("source"), &parent);
    source.setDecimalPlaces(2);
    source.setRawMin(-5);
    source.setRawMax(5);
    source.setRawDefaultValue(3);
    // Has to come before setTranslators below, since setting labels resets the translators to
    // identity.
    source.setEnumInfo({"x"}, {1});
    source.setCategory(QStringLiteral("Cat"));
    source.setGroup(QStringLiteral("Grp"));
    source.setShortDescription(QStringLiteral("short"));
    source.setLongDescription(QStringLiteral("long"));
    source.setRawUnits(QStringLiteral("cm"));
    source.setVehicleRebootRequired(true);
    source.setTavRebootRequired(true);
    source.setRawIncrement(0.5);
    source.setHasControl(false);
    source.setWriteOnly(true);
    source.setVolatileValue(true);
    // Two different functions, so that a copy which swapped the two directions would be noticed.
    // Set after the labels, they stay in force.
    source.setTranslators(negate, timesHundred);

    QObject otherParent;
    const FactMetaData copy(source, &otherParent);
    // Starts as a Double, so the assignment has to replace the type and its limits as well.
    FactMetaData assigned(Type::Double, &otherParent);
    assigned = source;

    // The cast gives both pointers the same type, which the braced list needs. Both ways of
    // copying then go through the same checks.
    for (const FactMetaData* metaData : {&copy, static_cast<const FactMetaData*>(&assigned)}) {
        // The parent belongs to the target, so assigning must not move the object over to the
        // source's parent.
        QCOMPARE(metaData->parent(), &otherParent);
        QCOMPARE(metaData->type(), Type::Int16);
        QCOMPARE(metaData->name(), QStringLiteral("source"));
        QCOMPARE(metaData->decimalPlaces(), 2);
        QCOMPARE(metaData->rawMin(), QVariant(-5));
        QCOMPARE(metaData->rawMax(), QVariant(5));
        QCOMPARE(metaData->rawDefaultValue(), QVariant(3));
        QCOMPARE(metaData->enumStrings(), QStringList({"x"}));
        QCOMPARE(metaData->category(), QStringLiteral("Cat"));
        QCOMPARE(metaData->group(), QStringLiteral("Grp"));
        QCOMPARE(metaData->shortDescription(), QStringLiteral("short"));
        QCOMPARE(metaData->longDescription(), QStringLiteral("long"));
        QCOMPARE(metaData->rawUnits(), QStringLiteral("cm"));
        QCOMPARE(metaData->cookedUnits(), QStringLiteral("cm"));
        QVERIFY(metaData->vehicleRebootRequired() && metaData->tavRebootRequired());
        QCOMPARE(metaData->rawIncrement(), 0.5);
        QVERIFY(!metaData->hasControl());
        QVERIFY(metaData->writeOnly() && metaData->readOnly() && metaData->volatileValue());
        // 1 gives -1 one way and 100 the other, which shows that each function arrived in its own
        // place.
        QCOMPARE(metaData->rawTranslator()(1), QVariant(-1.0));
        QCOMPARE(metaData->cookedTranslator()(1), QVariant(100.0));
    }
}

TAV_REGISTER_TEST(FactMetaDataTest)
#include "FactMetaDataTest.moc"
