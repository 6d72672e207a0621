/*
 * Converts incoming values to a fact's type, checks or clamps them against its limits, and keeps
 * the descriptive fields that the setters fill. An entered value goes through convertToType, is
 * compared with the limits in the type's working width, and on refusal gets a message whose limits
 * come from limitText. That path saturates limits through inWidth, while the checks on new limits
 * and defaults go through holdsLimit, which narrows like a cast; the two can judge the same number
 * differently. Cooked limits are not stored but derived from the raw ones by the current
 * translator. Limits have to be set before the default, which is checked against those in force.
 */
#include "FactMetaData.h"

#include <QtDebug>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace {

using ValueType_t = FactMetaData::ValueType_t;

// The constructors install this for both directions, so raw and cooked values are equal until
// other translators are chosen and the pointers can be called without a null check.
QVariant identityTranslator(const QVariant& from)
{
    return from;
}

// Width in which range checks, clamping and range messages compare values.
enum class Width { None, Int32, UInt32, Int64, UInt64, Float, Double };

// The 8- and 16-bit types share the 32-bit widths, so 300 offered to a Uint8 fact is still 300
// when it meets the limit 255. Types that give None have no order, and range checks and clamping
// let them through.
Width workingWidth(ValueType_t type)
{
    switch (type) {
    case ValueType_t::Int8:
    case ValueType_t::Int16:
    case ValueType_t::Int32:
        return Width::Int32;
    case ValueType_t::Uint8:
    case ValueType_t::Uint16:
    case ValueType_t::Uint32:
        return Width::UInt32;
    case ValueType_t::Uint64:
        return Width::UInt64;
    case ValueType_t::Int64:
        return Width::Int64;
    case ValueType_t::Float:
        return Width::Float;
    case ValueType_t::Double:
    case ValueType_t::ElapsedSeconds:
        return Width::Double;
    case ValueType_t::String:
    case ValueType_t::Bool:
    case ValueType_t::Custom:
        break;
    }
    return Width::None;
}

// Separates the values that need explicit rounding and a bounds check before a cast to an integer,
// since casting a double beyond the target's range is undefined behaviour.
bool isFloatingType(const QVariant& value)
{
    const int type = value.userType();
    return type == QMetaType::Double || type == QMetaType::Float;
}

// Unsigned values are read through toULongLong, because reading 18446744073709551615 as a signed
// 64-bit number would give -1. Strings are neither signed nor unsigned here and take the general
// branch of each caller.
bool isUnsignedType(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Bool and the character types count as signed because all their values fit a qint64 exactly.
bool isSignedType(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}

// Rounds as the variant conversion does (halves upward), but only when the
// result lies in [lowest, highestExclusive).
bool roundInto(double number, double lowest, double highestExclusive, double& rounded)
{
    // NaN and the infinities stop here, so callers can cast the rounded result without further
    // tests.
    if (!std::isfinite(number)) {
        return false;
    }
    rounded = std::floor(number + 0.5);
    // The rounded number is tested, not the original: for a qint32 target 2147483647.4 becomes
    // 2147483647 and fits, while 2147483647.5 becomes 2147483648 and is refused. The upper bound
    // is exclusive because the largest 64-bit integers have no exact double, but the power of two
    // just above them does.
    return rounded >= lowest && rounded < highestExclusive;
}

// The variant conversion to a whole number, except that a value which does
// not fit the range fails instead of wrapping around.
bool toSigned(const QVariant& value, qint64 lowest, qint64 highest, qint64& result)
{
    // Set first so that every failing return leaves 0, which convertToType then stores as the
    // typed value.
    result = 0;
    if (isFloatingType(value)) {
        double rounded = 0;
        if (!roundInto(value.toDouble(), static_cast<double>(lowest), static_cast<double>(highest) + 1.0, rounded)) {
            return false;
        }
        result = static_cast<qint64>(rounded);
        return true;
    }
    bool ok = false;
    qint64 number = 0;
    if (isUnsignedType(value)) {
        const quint64 unsignedNumber = value.toULongLong(&ok);
        // Compared while still unsigned; after the cast a number above the qint64 range would be
        // negative and could pass the check below.
        if (unsignedNumber > static_cast<quint64>(highest)) {
            return false;
        }
        number = static_cast<qint64>(unsignedNumber);
    } else {
        // Takes signed values and strings. A string has to be a whole number: "12" converts, "3.7"
        // leaves ok false.
        number = value.toLongLong(&ok);
    }
    if (!ok || number < lowest || number > highest) {
        return false;
    }
    result = number;
    return true;
}

// Counterpart of toSigned with 0 as the lower bound. A floating value is rounded before the test,
// so -0.4 becomes 0 and is accepted, while -0.6 becomes -1 and fails.
bool toUnsigned(const QVariant& value, quint64 highest, quint64& result)
{
    result = 0;
    if (isFloatingType(value)) {
        double rounded = 0;
        if (!roundInto(value.toDouble(), 0.0, static_cast<double>(highest) + 1.0, rounded)) {
            return false;
        }
        result = static_cast<quint64>(rounded);
        return true;
    }
    bool ok = false;
    quint64 number = 0;
    if (isSignedType(value)) {
        const qint64 signedNumber = value.toLongLong(&ok);
        // Has to come before the cast, which would turn -1 into 18446744073709551615.
        if (signedNumber < 0) {
            return false;
        }
        number = static_cast<quint64>(signedNumber);
    } else {
        number = value.toULongLong(&ok);
    }
    if (!ok || number > highest) {
        return false;
    }
    result = number;
    return true;
}

// Converts a value to the representation its type is held in. The typed
// value is filled even when the conversion fails.
bool convertToType(const QVariant& value, ValueType_t type, QVariant& typedValue)
{
    bool ok = false;
    switch (type) {
    case ValueType_t::Uint8:
    case ValueType_t::Uint16:
    case ValueType_t::Uint32: {
        quint64 number = 0;
        // The narrower types are held in 32 bits and only have to fit those. 300 therefore
        // converts for Uint8 and is left to the range check, which a convertOnly call skips;
        // 5000000000 fails already here.
        ok = toUnsigned(value, std::numeric_limits<quint32>::max(), number);
        typedValue = static_cast<quint32>(number);
        return ok;
    }
    case ValueType_t::Int8:
    case ValueType_t::Int16:
    case ValueType_t::Int32: {
        qint64 number = 0;
        ok = toSigned(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), number);
        typedValue = static_cast<qint32>(number);
        return ok;
    }
    case ValueType_t::Uint64: {
        quint64 number = 0;
        ok = toUnsigned(value, std::numeric_limits<quint64>::max(), number);
        typedValue = static_cast<qulonglong>(number);
        return ok;
    }
    case ValueType_t::Int64: {
        qint64 number = 0;
        ok = toSigned(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), number);
        typedValue = static_cast<qlonglong>(number);
        return ok;
    }
    case ValueType_t::Float:
        typedValue = value.toFloat(&ok);
        return ok;
    case ValueType_t::Double:
    case ValueType_t::ElapsedSeconds:
        typedValue = value.toDouble(&ok);
        return ok;
    // This case and the two after it report success for any input, so facts of these types never
    // produce a conversion error.
    case ValueType_t::String:
        typedValue = value.toString();
        return true;
    case ValueType_t::Bool:
        typedValue = value.toBool();
        return true;
    case ValueType_t::Custom:
        typedValue = value.toByteArray();
        return true;
    }
    return false;
}

// A value in a working width; limits beyond the width (cooked limits are
// doubles) saturate, and a value that does not convert counts as 0.
template <typename T>
T inWidth(const QVariant& value)
{
    if constexpr (std::is_floating_point_v<T>) {
        // No saturation is needed for floating widths. NaN stays NaN, which makes every ordered
        // comparison with it false.
        return value.value<T>();
    } else {
        constexpr T lowest = std::numeric_limits<T>::lowest();
        constexpr T highest = std::numeric_limits<T>::max();
        if (isFloatingType(value)) {
            const double number = value.toDouble();
            // NaN would pass both bounds tests below and reach the integer cast, where its result
            // is undefined.
            if (std::isnan(number)) {
                return 0;
            }
            // Both bounds are tested before rounding so that the cast stays defined. The double
            // nearest the largest qint64 is 2 to the power 63, one too many, and the inclusive
            // test for the upper bound catches it.
            if (number <= static_cast<double>(lowest)) {
                return lowest;
            }
            if (number >= static_cast<double>(highest)) {
                return highest;
            }
            return static_cast<T>(std::floor(number + 0.5));
        }
        bool ok = false;
        if (isUnsignedType(value)) {
            const quint64 number = value.toULongLong(&ok);
            return number > static_cast<quint64>(highest) ? highest : static_cast<T>(number);
        }
        const qint64 number = value.toLongLong(&ok);
        if (ok) {
            // The clamp works in qint64, so for T = quint64 the upper bound is cut to the largest
            // qint64, which a number read as signed cannot exceed anyway. For the unsigned widths
            // the lower bound is 0, so -5 becomes 0.
            return std::clamp<qint64>(number, static_cast<qint64>(lowest),
                                      static_cast<qint64>(std::min<quint64>(highest, std::numeric_limits<qint64>::max())));
        }
        // Reached by values that do not read as signed, such as the text "18446744073709551615",
        // which still fits a quint64.
        const quint64 unsignedNumber = value.toULongLong(&ok);
        if (!ok) {
            return 0;
        }
        return unsignedNumber > static_cast<quint64>(highest) ? highest : static_cast<T>(unsignedNumber);
    }
}

// Brings both operands to the same width before comparing, so signed and unsigned or integer and
// floating values are never mixed in one comparison. With Width::None the result is false whatever
// the comparison.
template <typename Compare>
bool compareInWidth(Width width, const QVariant& a, const QVariant& b, Compare compare)
{
    switch (width) {
    case Width::Int32:
        return compare(inWidth<qint32>(a), inWidth<qint32>(b));
    case Width::UInt32:
        return compare(inWidth<quint32>(a), inWidth<quint32>(b));
    case Width::Int64:
        return compare(inWidth<qint64>(a), inWidth<qint64>(b));
    case Width::UInt64:
        return compare(inWidth<quint64>(a), inWidth<quint64>(b));
    case Width::Float:
        return compare(inWidth<float>(a), inWidth<float>(b));
    case Width::Double:
        return compare(inWidth<double>(a), inWidth<double>(b));
    case Width::None:
        break;
    }
    return false;
}

// False for NaN, as isAbove is, so clampValue passes a NaN through unchanged although isInRange
// refuses it.
bool isBelow(Width width, const QVariant& value, const QVariant& limit)
{
    return compareInWidth(width, value, limit, [](auto a, auto b) { return a < b; });
}

bool isAbove(Width width, const QVariant& value, const QVariant& limit)
{
    return compareInWidth(width, value, limit, [](auto a, auto b) { return a > b; });
}

// Inclusive at both ends; NaN is never in range.
bool isInRange(Width width, const QVariant& value, const QVariant& min, const QVariant& max)
{
    // Needed because compareInWidth answers false for None, which would refuse every string, bool
    // and custom value.
    if (width == Width::None) {
        return true;
    }
    return compareInWidth(width, value, min, [](auto a, auto b) { return a >= b; }) &&
           compareInWidth(width, value, max, [](auto a, auto b) { return a <= b; });
}

// Shared by the rounding, the mantissa and the step in inwardLimitText; smallestMantissa there has
// to change with it.
constexpr int limitDigits = 6;

// A floating limit in limitDigits significant digits, rounded toward the
// inside of the range: rounded to the nearest, a top of 3280.8398 ft would
// show as 3280.84, which typed back is refused. The shown text is read back
// in the limit's own width T, as a typed value is: a float limit of 0.1 shows
// as "0.1", which reads back as that same float.
template <typename T>
QString inwardLimitText(T limit, bool lowerLimit)
{
    const QString nearest = QString::number(static_cast<double>(limit), 'g', limitDigits);
    const T shown = QVariant(nearest).value<T>();
    // The nearest text is kept when it already lies on or inside the limit. Infinite and NaN
    // limits also leave here, since they have no digits to step.
    if (!std::isfinite(limit) || (lowerLimit ? shown >= limit : shown <= limit)) {
        return nearest;
    }
    // The same digits as a whole mantissa and a power of ten, stepped by one
    // in the last digit; exact, where adding a power of ten to a double is not.
    const QStringList parts = QString::number(limit, 'e', limitDigits - 1).split(QLatin1Char('e'));
    // For an upper limit of 3280.8398 the text is 3.28084e+03, giving mantissa 328084 and exponent
    // 3 - 5 = -2. Stepping down gives 328083e-2, shown as 3280.83.
    qint64 mantissa = QString(parts.at(0)).remove(QLatin1Char('.')).toLongLong();
    int exponent = parts.at(1).toInt() - (limitDigits - 1);
    mantissa += lowerLimit ? 1 : -1;
    // From 100000 down to 99999 the step lost a digit: 99.9999, not 99.999.
    constexpr qint64 smallestMantissa = 100000; // 10 to the power limitDigits - 1
    if (std::abs(mantissa) < smallestMantissa) {
        // The added 9 follows the sign, because a negative lower limit also steps toward zero:
        // -99.99996 rounds to -100, steps from -100000 to -99999 and becomes -999999 with the
        // exponent one lower, shown as -99.9999.
        mantissa = mantissa * 10 + (mantissa < 0 ? -9 : 9);
        --exponent;
    }
    const double stepped = QStringLiteral("%1e%2").arg(mantissa).arg(exponent).toDouble();
    return QString::number(stepped, 'g', limitDigits);
}

// Whole numbers show the limit the comparison uses; floating ones a limit
// inside the range, so that each shown limit typed back is accepted.
QString limitText(Width width, const QVariant& limit, bool lowerLimit)
{
    switch (width) {
    case Width::Int32:
        return QString::number(inWidth<qint32>(limit));
    case Width::UInt32:
        return QString::number(inWidth<quint32>(limit));
    case Width::Int64:
        return QString::number(inWidth<qint64>(limit));
    case Width::UInt64:
        return QString::number(inWidth<quint64>(limit));
    case Width::Float:
        return inwardLimitText(inWidth<float>(limit), lowerLimit);
    case Width::Double:
        return inwardLimitText(inWidth<double>(limit), lowerLimit);
    case Width::None:
        break;
    }
    return QString();
}

// The variant conversion to the type's exact width, narrowing as a cast
// narrows (300 becomes 44 for an 8-bit unsigned type).
template <typename T>
T narrowed(const QVariant& value)
{
    if (isFloatingType(value)) {
        const double number = value.toDouble();
        constexpr double twoTo63 = 9223372036854775808.0;
        constexpr double twoTo64 = 18446744073709551616.0;
        // Numbers within the qint64 range go through it, negative ones included, so that the final
        // cast wraps by whole multiples of the type's range: -1.0 becomes 255 for quint8. Larger
        // positive numbers need the quint64 path, and anything beyond that, or NaN, gives 0.
        if (number >= -twoTo63 && number < twoTo63) {
            return static_cast<T>(static_cast<qint64>(std::floor(number + 0.5)));
        }
        if (number >= 0 && number < twoTo64) {
            return static_cast<T>(static_cast<quint64>(std::floor(number + 0.5)));
        }
        return 0;
    }
    bool ok = false;
    // An unsigned target is tried through quint64 first so that text above the qint64 range keeps
    // its value. Text such as "-1" fails that and is read as signed below.
    if (isUnsignedType(value) || std::is_unsigned_v<T>) {
        const quint64 number = value.toULongLong(&ok);
        if (ok) {
            return static_cast<T>(number);
        }
    }
    const qint64 number = value.toLongLong(&ok);
    if (ok) {
        return static_cast<T>(number);
    }
    // Serves a signed target given text that only fits a quint64; text that is no number at all
    // yields 0.
    return static_cast<T>(value.toULongLong());
}

// Whether value is not on the wrong side of limit, in the type's own width;
// lowerLimit chooses the side. NaN holds for the floating types.
bool holdsLimit(ValueType_t type, const QVariant& value, const QVariant& limit, bool lowerLimit)
{
    // Written as a negated comparison so that a NaN limit, which compares false with everything,
    // excludes nothing.
    const auto holds = [lowerLimit](auto v, auto l) { return lowerLimit ? !(v < l) : !(v > l); };
    switch (type) {
    case ValueType_t::Uint8:
        return holds(narrowed<quint8>(value), narrowed<quint8>(limit));
    case ValueType_t::Int8:
        return holds(narrowed<qint8>(value), narrowed<qint8>(limit));
    case ValueType_t::Uint16:
        return holds(narrowed<quint16>(value), narrowed<quint16>(limit));
    case ValueType_t::Int16:
        return holds(narrowed<qint16>(value), narrowed<qint16>(limit));
    case ValueType_t::Uint32:
        return holds(narrowed<quint32>(value), narrowed<quint32>(limit));
    case ValueType_t::Int32:
        return holds(narrowed<qint32>(value), narrowed<qint32>(limit));
    case ValueType_t::Uint64:
        return holds(narrowed<quint64>(value), narrowed<quint64>(limit));
    case ValueType_t::Int64:
        return holds(narrowed<qint64>(value), narrowed<qint64>(limit));
    case ValueType_t::Float: {
        const float number = value.toFloat();
        return std::isnan(number) || holds(number, limit.toFloat());
    }
    case ValueType_t::Double: {
        const double number = value.toDouble();
        return std::isnan(number) || holds(number, limit.toDouble());
    }
    // These types accept any limit or default. ElapsedSeconds is still range checked when a value
    // is converted and validated, since workingWidth gives it Double.
    case ValueType_t::String:
    case ValueType_t::Bool:
    case ValueType_t::ElapsedSeconds:
    case ValueType_t::Custom:
        break;
    }
    return true;
}

// One row per value type, searched by typeToSize and stringToType. A new type needs a row here, or
// its name is reported as unknown and its size as unsupported.
struct TypeInfo {
    ValueType_t type;
    const char* name;
    quint64 size;
};

// Sizes of 0 mark types without a fixed size.
const TypeInfo typeInfos[] = {
    {ValueType_t::Uint8, "Uint8", 1},
    {ValueType_t::Int8, "Int8", 1},
    {ValueType_t::Uint16, "Uint16", 2},
    {ValueType_t::Int16, "Int16", 2},
    {ValueType_t::Uint32, "Uint32", 4},
    {ValueType_t::Int32, "Int32", 4},
    {ValueType_t::Uint64, "Uint64", 8},
    {ValueType_t::Int64, "Int64", 8},
    {ValueType_t::Float, "Float", 4},
    {ValueType_t::Double, "Double", 8},
    {ValueType_t::String, "String", 0},
    {ValueType_t::Bool, "Bool", 0},
    {ValueType_t::ElapsedSeconds, "ElapsedSeconds", 0},
    {ValueType_t::Custom, "Custom", 128},
};

} // namespace

// Int32 is also the type field's own initial value. The shorter constructors delegate to the one
// taking type and name, so limits and translators are set in one place.
FactMetaData::FactMetaData(QObject* parent)
    : FactMetaData(ValueType_t::Int32, parent)
{
}

FactMetaData::FactMetaData(ValueType_t type, QObject* parent)
    : FactMetaData(type, QString(), parent)
{
}

FactMetaData::FactMetaData(ValueType_t type, const QString& name, QObject* parent)
    : QObject(parent)
    , _type(type)
    , _rawMax(maxForType(type))
    , _rawMin(minForType(type))
    , _name(name)
    , _rawTranslator(identityTranslator)
    , _cookedTranslator(identityTranslator)
{
}

// The object gets its own parent and then takes every field by assignment. The translator pointers
// have no initial value of their own, so the assignment has to cover them.
FactMetaData::FactMetaData(const FactMetaData& other, QObject* parent)
    : QObject(parent)
{
    *this = other;
}

// Written out by hand because QObject cannot be copied; a field added to the class has to be added
// here too, or copies silently keep their old value. Fields are copied directly, so no limit is
// checked and no translator is chosen again.
FactMetaData& FactMetaData::operator=(const FactMetaData& other)
{
    _type = other._type;
    _decimalPlaces = other._decimalPlaces;
    _rawDefaultValue = other._rawDefaultValue;
    _defaultValueAvailable = other._defaultValueAvailable;
    _bitmaskStrings = other._bitmaskStrings;
    _bitmaskValues = other._bitmaskValues;
    _enumStrings = other._enumStrings;
    _enumValues = other._enumValues;
    _category = other._category;
    _group = other._group;
    _longDescription = other._longDescription;
    _rawMax = other._rawMax;
    _rawMin = other._rawMin;
    _name = other._name;
    _shortDescription = other._shortDescription;
    _rawUnits = other._rawUnits;
    _cookedUnits = other._cookedUnits;
    _rawTranslator = other._rawTranslator;
    _cookedTranslator = other._cookedTranslator;
    _vehicleRebootRequired = other._vehicleRebootRequired;
    _tavRebootRequired = other._tavRebootRequired;
    _rawIncrement = other._rawIncrement;
    _hasControl = other._hasControl;
    _readOnly = other._readOnly;
    _writeOnly = other._writeOnly;
    _volatileValue = other._volatileValue;
    return *this;
}

// String, Bool and ElapsedSeconds have no fixed size and end in the warning with 0, so callers
// have to be ready for a 0.
quint64 FactMetaData::typeToSize(ValueType_t type)
{
    for (const TypeInfo& info : typeInfos) {
        if (info.type == type && info.size != 0) {
            return info.size;
        }
    }
    qWarning() << "Unsupported fact value type" << static_cast<int>(type);
    return 0;
}

// The 8- and 16-bit limits are held as plain int. String and Custom have no limits and give an
// invalid variant.
QVariant FactMetaData::minForType(ValueType_t type)
{
    switch (type) {
    case ValueType_t::Uint8:
    case ValueType_t::Uint16:
    case ValueType_t::Bool:
        return QVariant(0);
    case ValueType_t::Int8:
        return QVariant(static_cast<int>(std::numeric_limits<qint8>::min()));
    case ValueType_t::Int16:
        return QVariant(static_cast<int>(std::numeric_limits<qint16>::min()));
    case ValueType_t::Uint32:
        return QVariant(static_cast<uint>(0));
    case ValueType_t::Int32:
        return QVariant(std::numeric_limits<int>::min());
    case ValueType_t::Uint64:
        return QVariant(static_cast<qulonglong>(0));
    case ValueType_t::Int64:
        return QVariant(std::numeric_limits<qlonglong>::min());
    case ValueType_t::Float:
        // The negated maximum, because FLT_MIN is the smallest positive normal number and not the
        // lowest one; the same goes for DBL_MIN.
        return QVariant(-FLT_MAX);
    case ValueType_t::Double:
        return QVariant(-DBL_MAX);
    case ValueType_t::ElapsedSeconds:
        return QVariant(0.0);
    case ValueType_t::String:
    case ValueType_t::Custom:
        break;
    }
    return QVariant();
}

QVariant FactMetaData::maxForType(ValueType_t type)
{
    switch (type) {
    case ValueType_t::Uint8:
        return QVariant(static_cast<int>(std::numeric_limits<quint8>::max()));
    case ValueType_t::Int8:
        return QVariant(static_cast<int>(std::numeric_limits<qint8>::max()));
    case ValueType_t::Uint16:
        return QVariant(static_cast<int>(std::numeric_limits<quint16>::max()));
    case ValueType_t::Int16:
        return QVariant(static_cast<int>(std::numeric_limits<qint16>::max()));
    case ValueType_t::Uint32:
        return QVariant(std::numeric_limits<uint>::max());
    case ValueType_t::Int32:
        return QVariant(std::numeric_limits<int>::max());
    case ValueType_t::Uint64:
        return QVariant(std::numeric_limits<qulonglong>::max());
    case ValueType_t::Int64:
        return QVariant(std::numeric_limits<qlonglong>::max());
    case ValueType_t::Float:
        return QVariant(FLT_MAX);
    case ValueType_t::Double:
    case ValueType_t::ElapsedSeconds:
        return QVariant(DBL_MAX);
    case ValueType_t::Bool:
        return QVariant(1);
    case ValueType_t::String:
    case ValueType_t::Custom:
        break;
    }
    return QVariant();
}

// Sets unknownType on both outcomes, so the caller need not initialise it, and has to test it: a
// returned Double alone does not tell a known name from an unknown one.
FactMetaData::ValueType_t FactMetaData::stringToType(const QString& typeName, bool& unknownType)
{
    for (const TypeInfo& info : typeInfos) {
        if (typeName.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0) {
            unknownType = false;
            return info.type;
        }
    }
    unknownType = true;
    return ValueType_t::Double;
}

// Callers should ask defaultValueAvailable first; without a default the result is an int 0
// whatever the fact's type.
QVariant FactMetaData::rawDefaultValue() const
{
    if (!_defaultValueAvailable) {
        qWarning() << "Attempt to access unavailable default value";
        return QVariant(0);
    }
    return _rawDefaultValue;
}

// A refused value leaves the earlier default, or its absence, as it was. The accepted value is
// stored as given, without conversion to the type, and is not checked again when the limits change
// later.
void FactMetaData::setRawDefaultValue(const QVariant& rawDefaultValue)
{
    if (_type != ValueType_t::String && !(isInRawMinLimit(rawDefaultValue) && isInRawMaxLimit(rawDefaultValue))) {
        qWarning() << "Attempt to set default value which is outside min/max range";
        return;
    }
    _rawDefaultValue = rawDefaultValue;
    _defaultValueAvailable = true;
}

// Strings and values are parallel lists matched by index, so a count mismatch changes neither. The
// translators are picked again afterwards, and a pair installed earlier through setTranslators may
// not survive this call.
void FactMetaData::setBitmaskInfo(const QStringList& strings, const QVariantList& values)
{
    if (strings.count() != values.count()) {
        qWarning() << "Count mismatch strings:values" << strings.count() << values.count();
        return;
    }
    _bitmaskStrings = strings;
    _bitmaskValues = values;
    _setBuiltInTranslator();
}

void FactMetaData::setEnumInfo(const QStringList& strings, const QVariantList& values)
{
    if (strings.count() != values.count()) {
        qWarning() << "Count mismatch strings:values" << strings.count() << values.count();
        return;
    }
    _enumStrings = strings;
    _enumValues = values;
    _setBuiltInTranslator();
}

// Appends to both lists together, which keeps label and value at the same index.
void FactMetaData::addBitmaskInfo(const QString& string, const QVariant& value)
{
    _bitmaskStrings.append(string);
    _bitmaskValues.append(value);
}

void FactMetaData::addEnumInfo(const QString& string, const QVariant& value)
{
    _enumStrings.append(string);
    _enumValues.append(value);
}

// A refused limit is replaced by the type's own minimum, not by the previous limit: minus infinity
// on a Float fact stores -FLT_MAX.
void FactMetaData::setRawMin(const QVariant& rawMin)
{
    const QVariant typeMin = minForType(_type);
    if (holdsLimit(_type, rawMin, typeMin, true)) {
        _rawMin = rawMin;
        return;
    }
    qWarning().noquote() << QStringLiteral(
                                "Attempt to set min below allowable value for fact: %1, value attempted: %2, type: "
                                "%3, min for type: %4")
                                .arg(_name, rawMin.toString())
                                .arg(static_cast<int>(_type))
                                .arg(typeMin.toString());
    _rawMin = typeMin;
}

// Mirrors setRawMin at the upper end: plus infinity on a Double fact stores DBL_MAX.
void FactMetaData::setRawMax(const QVariant& rawMax)
{
    const QVariant typeMax = maxForType(_type);
    if (holdsLimit(_type, rawMax, typeMax, false)) {
        _rawMax = rawMax;
        return;
    }
    qWarning().noquote() << QStringLiteral(
                                "Attempt to set max above allowable value for fact: %1, value attempted: %2, type: "
                                "%3, max for type: %4")
                                .arg(_name, rawMax.toString())
                                .arg(static_cast<int>(_type))
                                .arg(typeMax.toString());
    _rawMax = typeMax;
}

void FactMetaData::setRawUnits(const QString& rawUnits)
{
    _rawUnits = rawUnits;
    // Reset before the translators are picked, so cooked units left from earlier raw units do not
    // linger when the pick leaves them alone.
    _cookedUnits = rawUnits;
    _setBuiltInTranslator();
}

// Neither pointer may be null, since cookedMin and cookedMax call the raw one unchecked. The first
// goes from raw to cooked, the second back. Unit texts are untouched.
void FactMetaData::setTranslators(Translator rawTranslator, Translator cookedTranslator)
{
    _rawTranslator = rawTranslator;
    _cookedTranslator = cookedTranslator;
}

// Works one way only: passing false clears the volatile flag but leaves the fact read-only.
void FactMetaData::setVolatileValue(bool volatileValue)
{
    _volatileValue = volatileValue;
    if (volatileValue) {
        _readOnly = true;
    }
}

bool FactMetaData::isInRawMinLimit(const QVariant& value) const
{
    return holdsLimit(_type, value, _rawMin, true);
}

bool FactMetaData::isInRawMaxLimit(const QVariant& value) const
{
    return holdsLimit(_type, value, _rawMax, false);
}

bool FactMetaData::convertAndValidateRaw(const QVariant& rawValue, bool convertOnly, QVariant& typedValue,
                                         QString& errorString) const
{
    return _convertAndValidate(rawValue, convertOnly, _rawMin, _rawMax, QString(), typedValue, errorString);
}

// The typed value stays in cooked units; translating it to raw is left to the caller.
bool FactMetaData::convertAndValidateCooked(const QVariant& cookedValue, bool convertOnly, QVariant& typedValue,
                                            QString& errorString) const
{
    return _convertAndValidate(cookedValue, convertOnly, cookedMin(), cookedMax(), _cookedUnits, typedValue,
                               errorString);
}

// Conversion and range failures give different messages. For an Int32 fact "abc" and 5000000000
// are both an invalid number, while 300 for a Uint8 fact converts and is refused as not within 0
// and 255. NaN in a Double fact converts but fails the range check, so only convertOnly lets it
// through.
bool FactMetaData::_convertAndValidate(const QVariant& value, bool convertOnly, const QVariant& min,
                                       const QVariant& max, const QString& units, QVariant& typedValue,
                                       QString& errorString) const
{
    // Cleared first because the return value depends on it being empty; text left from an earlier
    // call would turn a success into a failure.
    errorString.clear();
    const bool converted = convertToType(value, _type, typedValue);
    const Width width = workingWidth(_type);
    if (converted && !convertOnly && !isInRange(width, typedValue, min, max)) {
        const QString minText = limitText(width, min, true);
        const QString maxText = limitText(width, max, false);
        errorString = units.isEmpty() ? tr("Value must be within %1 and %2").arg(minText, maxText)
                                      : tr("Value must be within %1 and %2 %3").arg(minText, maxText, units);
    }
    if (!converted) {
        errorString += tr("Invalid number");
    }
    return converted && errorString.isEmpty();
}

// Clamps only what the type can hold: with limits of 0 to 255, 300 in a Uint8 fact becomes 255,
// but 5000000000 in an Int32 fact returns false with a typed value of 0. A clamped result is the
// cooked limit itself and so a double, while an unclamped one keeps the type's representation.
bool FactMetaData::clampValue(const QVariant& cookedValue, QVariant& typedValue) const
{
    if (!convertToType(cookedValue, _type, typedValue)) {
        return false;
    }
    const Width width = workingWidth(_type);
    if (width == Width::None) {
        return true;
    }
    const QVariant min = cookedMin();
    const QVariant max = cookedMax();
    if (isBelow(width, typedValue, min)) {
        typedValue = min;
    } else if (isAbove(width, typedValue, max)) {
        typedValue = max;
    }
    return true;
}

// Both raw limits are translated because a translator may reverse their order: one that negates
// turns -10 to 20 into 10 and -20, and the cooked minimum is then -20.
QVariant FactMetaData::cookedMin() const
{
    const double translatedMin = _rawTranslator(_rawMin).toDouble();
    const double translatedMax = _rawTranslator(_rawMax).toDouble();
    // The result of std::min with a NaN depends on the argument order, so the translation of the
    // matching raw limit is returned instead.
    if (std::isnan(translatedMin) || std::isnan(translatedMax)) {
        return QVariant(translatedMin);
    }
    return QVariant(std::min(translatedMin, translatedMax));
}

// As a double, the largest Uint64 becomes 18446744073709551616, one above the type's range;
// inWidth saturates it back when it is compared or shown.
QVariant FactMetaData::cookedMax() const
{
    const double translatedMin = _rawTranslator(_rawMin).toDouble();
    const double translatedMax = _rawTranslator(_rawMax).toDouble();
    if (std::isnan(translatedMin) || std::isnan(translatedMax)) {
        return QVariant(translatedMax);
    }
    return QVariant(std::max(translatedMin, translatedMax));
}
