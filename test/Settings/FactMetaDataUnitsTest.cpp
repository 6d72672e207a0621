/*
 * Checks how values are converted between the raw units they are stored in and the cooked units
 * the user sees. Tests choose an option in the application's units settings, then either build a
 * FactMetaData, give it raw units and use the translators it has picked, or call the static
 * conversion functions, which need no object. The options are shared by the whole application, so
 * init() puts all six back to metric before each data row. The last test joins conversion with
 * range checks: limits are set in raw units, while the text typed and the refusal shown are in
 * cooked units.
 */
#include "FactMetaData.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace {

using ValueType = FactMetaData::ValueType_t;

// Leaves room for rounding in double arithmetic only. A conversion factor cut to six digits fails
// it on a round trip, which is why some rows bring their own tolerance.
constexpr double exact = 1e-12;

// Relative comparison for values that went through a conversion.
bool nearlyEqual(double actual, double expected, double tolerance = exact)
{
    // The allowed difference grows with the expected value but never falls below the plain
    // tolerance: 1e-12 for 0.3048, but 2.5e-6 for 2500000. Values near zero would otherwise need
    // an almost perfect match. A result that is not a number compares false and so fails.
    return std::abs(actual - expected) <= tolerance * std::max(1.0, std::abs(expected));
}

} // namespace

// Unit translation: raw units pick the translators, first from the fixed
// table, then from the one that follows the user's units settings.
class FactMetaDataUnitsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row, so a row that chooses feet does not affect the next
    // one.
    void init();
    void builtInTranslation_data();
    void builtInTranslation();
    void centiDegreesRoundHalvesUpwards_data();
    void centiDegreesRoundHalvesUpwards();
    void settingsTranslationRoundTrips_data();
    void settingsTranslationRoundTrips();
    void settingsTranslationOnlyForFloatingPoint_data();
    void settingsTranslationOnlyForFloatingPoint();
    void staticConversions_data();
    void staticConversions();
    void unitTexts_data();
    void unitTexts();
    void rangeRefusalNamesLimitsTheFieldAccepts_data();
    void rangeRefusalNamesLimitsTheFieldAccepts();

private:
    static UnitsSettings* _units() { return tavApp()->toolbox()->settingsManager()->unitsSettings(); }
    // Sets one units option by the name of its property. The name has to be that of a Fact
    // property, as the pointer is used without a check.
    static void _choose(const QString& unitsSetting, uint option);
};

void FactMetaDataUnitsTest::init()
{
    // Metric everywhere, whatever the locale of the machine.
    _choose(QStringLiteral("horizontalDistanceUnits"), UnitsSettings::HorizontalDistanceUnitsMeters);
    _choose(QStringLiteral("verticalDistanceUnits"), UnitsSettings::VerticalDistanceUnitsMeters);
    _choose(QStringLiteral("areaUnits"), UnitsSettings::AreaUnitsSquareMeters);
    _choose(QStringLiteral("speedUnits"), UnitsSettings::SpeedUnitsMetersPerSecond);
    _choose(QStringLiteral("temperatureUnits"), UnitsSettings::TemperatureUnitsCelsius);
    _choose(QStringLiteral("weightUnits"), UnitsSettings::WeightUnitsGrams);
}

void FactMetaDataUnitsTest::_choose(const QString& unitsSetting, uint option)
{
    // The option is passed on as it is, without a check here, which lets rows try numbers outside
    // the tables, such as 7, 8 or 9.
    _units()->property(unitsSetting.toLatin1()).value<Fact*>()->setRawValue(option);
}

void FactMetaDataUnitsTest::builtInTranslation_data()
{
    QTest::addColumn<ValueType>("type");
    QTest::addColumn<QString>("rawUnits");
    QTest::addColumn<double>("raw");
    QTest::addColumn<QString>("cookedUnits");
    QTest::addColumn<double>("cooked");

    QTest::newRow("centi-degrees") << ValueType::Int32 << "centi-degrees" << 4550.0 << "deg" << 45.5;
    // Covers two things at once: the spelling with a capital letter is known, and an integer type
    // is converted too, giving the fraction 57.29... and not 57. The fixed table is thus not
    // limited to floating point, unlike the translation by settings.
    QTest::newRow("capital Radians on an integer")
        << ValueType::Int16 << "Radians" << 1.0 << "deg" << 57.29577951308232;
    QTest::newRow("rad") << ValueType::Float << "rad" << 2.0 << "deg" << 2 * 57.29577951308232;
    // Both directions only change the sign: 30 is shown as -30, and -30 typed goes back to 30.
    QTest::newRow("gimbal-degrees reverse the sign") << ValueType::Double << "gimbal-degrees" << 30.0 << "deg" << -30.0;
    QTest::newRow("norm") << ValueType::Double << "norm" << 0.25 << "%" << 25.0;
    // Units without an entry keep their name, and the value passes unchanged both ways.
    QTest::newRow("unknown units stay") << ValueType::Double << "furlongs" << 3.0 << "furlongs" << 3.0;
}

void FactMetaDataUnitsTest::builtInTranslation()
{
    QFETCH(ValueType, type);
    QFETCH(QString, rawUnits);
    QFETCH(double, raw);
    QFETCH(QString, cookedUnits);
    QFETCH(double, cooked);

    FactMetaData metaData(type, nullptr);
    // This call picks the translators, so the cooked units and both conversions can be read only
    // after it.
    metaData.setRawUnits(rawUnits);
    QCOMPARE(metaData.cookedUnits(), cookedUnits);
    // The raw translator leads from raw to cooked, the cooked translator back. Each starts from
    // the number in the table, so an error in one direction cannot be cancelled by the other.
    QVERIFY(nearlyEqual(metaData.rawTranslator()(raw).toDouble(), cooked));
    QVERIFY(nearlyEqual(metaData.cookedTranslator()(cooked).toDouble(), raw));
}

void FactMetaDataUnitsTest::centiDegreesRoundHalvesUpwards_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<int>("centiDegrees");

    // 0.125 has an exact binary form, so times 100 it is truly the half 12.5. Upwards means
    // towards plus infinity: -12.5 becomes -12, where rounding away from zero would give -13. All
    // four rows agree with floor(degrees * 100 + 0.5).
    QTest::newRow("negative half") << -0.125 << -12;
    QTest::newRow("positive half") << 0.125 << 13;
    QTest::newRow("below half") << 0.1249 << 12;
    QTest::newRow("whole") << -45.5 << -4550;
}

void FactMetaDataUnitsTest::centiDegreesRoundHalvesUpwards()
{
    QFETCH(double, degrees);
    QFETCH(int, centiDegrees);

    FactMetaData metaData(ValueType::Int32, nullptr);
    metaData.setRawUnits(QStringLiteral("centi-degrees"));
    const QVariant raw = metaData.cookedTranslator()(degrees);
    // The type is checked first, because toInt() would also turn a double into an int and hide a
    // result that was never rounded. The cast is there because QCOMPARE wants the same type on
    // both sides.
    QCOMPARE(raw.userType(), static_cast<int>(QMetaType::Int));
    QCOMPARE(raw.toInt(), centiDegrees);
}

void FactMetaDataUnitsTest::settingsTranslationRoundTrips_data()
{
    QTest::addColumn<QString>("unitsSetting");
    // Options are unsigned, hence the u suffix in the rows: Qt Test refuses a row value whose type
    // differs from that of its column.
    QTest::addColumn<uint>("option");
    QTest::addColumn<QString>("rawUnits");
    QTest::addColumn<double>("raw");
    QTest::addColumn<QString>("cookedUnits");
    QTest::addColumn<double>("cooked");
    // The factors for square feet and acres are rounded, so their way back
    // comes close but not exactly.
    QTest::addColumn<double>("roundTripTolerance");

    const QString horizontal = QStringLiteral("horizontalDistanceUnits");
    const QString vertical = QStringLiteral("verticalDistanceUnits");
    const QString area = QStringLiteral("areaUnits");
    const QString speed = QStringLiteral("speedUnits");
    const QString temperature = QStringLiteral("temperatureUnits");
    const QString weight = QStringLiteral("weightUnits");

    QTest::newRow("m in meters") << horizontal << 1u << "m" << 12.5 << "m" << 12.5 << exact;
    // Without a conversion the unit keeps its own spelling, "meter" here and not "m".
    QTest::newRow("meter in meters") << horizontal << 1u << "meter" << 12.5 << "meter" << 12.5 << exact;
    QTest::newRow("meters in meters") << horizontal << 1u << "meters" << 12.5 << "meters" << 12.5 << exact;
    QTest::newRow("cm/px in meters") << horizontal << 1u << "cm/px" << 2.0 << "cm/px" << 2.0 << exact;
    QTest::newRow("m in feet") << horizontal << 0u << "m" << 1.0 << "ft" << 3.280839895013123 << exact;
    QTest::newRow("capital M in feet") << horizontal << 0u << "M" << 1.0 << "ft" << 3.280839895013123 << exact;
    QTest::newRow("meter in feet") << horizontal << 0u << "meter" << 0.3048 << "ft" << 1.0 << exact;
    QTest::newRow("meters in feet") << horizontal << 0u << "meters" << 3.048 << "ft" << 10.0 << exact;
    // The image resolution follows the horizontal setting as well, but changes to inches and not
    // to feet: 2.54 cm/px is 1 in/px.
    QTest::newRow("cm/px in feet") << horizontal << 0u << "cm/px" << 2.54 << "in/px" << 1.0 << exact;
    // "vertical" only selects which setting applies and is not shown to the user: the cooked unit
    // is plain "m".
    QTest::newRow("vertical m in meters") << vertical << 1u << "vertical m" << 100.0 << "m" << 100.0 << exact;
    // 30.48 / 0.3048 = 100. The horizontal setting is still on meters, so this result can come
    // only from the vertical one.
    QTest::newRow("vertical m in feet") << vertical << 0u << "vertical m" << 30.48 << "ft" << 100.0 << exact;
    QTest::newRow("square meters") << area << 1u << "m^2" << 500.0 << "m^2" << 500.0 << exact;
    QTest::newRow("square kilometers") << area << 2u << "m^2" << 2500000.0 << "km^2" << 2.5 << exact;
    QTest::newRow("hectares") << area << 3u << "m^2" << 20000.0 << "ha" << 2.0 << exact;
    // The wider tolerance is for the way back only. The way to cooked is still compared with
    // 1e-12, so 10 has to give 107.639.
    QTest::newRow("square feet") << area << 0u << "m^2" << 10.0 << "ft^2" << 107.639 << 1e-4;
    // The expected value is written as a product because it is about 0.9999993 and not 1; a plain
    // 1.0 would miss the strict comparison.
    QTest::newRow("acres") << area << 4u << "m^2" << 4046.86 << "ac" << 4046.86 * 0.000247105 << 1e-4;
    // The raw value is the reciprocal of the factor, so the cooked result is 1 and the strict
    // tolerance holds in both directions.
    QTest::newRow("square miles") << area << 5u << "m^2" << 1 / 0.000000386102 << "mi^2" << 1.0 << exact;
    QTest::newRow("meters per second") << speed << 1u << "m/s" << 7.0 << "m/s" << 7.0 << exact;
    QTest::newRow("feet per second") << speed << 0u << "m/s" << 0.3048 << "ft/s" << 1.0 << exact;
    // 1609.344 meters in 3600 seconds, about 0.44704 m/s, is one mile per hour.
    QTest::newRow("miles per hour") << speed << 2u << "m/s" << 1609.344 / 3600 << "mph" << 1.0 << exact;
    QTest::newRow("kilometers per hour") << speed << 3u << "m/s" << 10.0 << "km/h" << 36.0 << exact;
    // A knot is 1852 meters per hour, so 10 knots are 18520 / 3600 = 5.1444... m/s.
    QTest::newRow("knots") << speed << 4u << "m/s" << 5.144444444444445 << "kn" << 10.0 << exact;
    QTest::newRow("Celsius") << temperature << 0u << "C" << 21.5 << "C" << 21.5 << exact;
    // The one pair here that needs an offset besides a factor: 37.777... * 9 / 5 + 32 = 100. The
    // way back must take off the 32 before it scales.
    QTest::newRow("Fahrenheit") << temperature << 1u << "C" << 37.77777777777778 << "F" << 100.0 << exact;
    QTest::newRow("grams") << weight << 0u << "g" << 250.0 << "g" << 250.0 << exact;
    QTest::newRow("kilograms") << weight << 1u << "g" << 2500.0 << "kg" << 2.5 << exact;
    QTest::newRow("ounces") << weight << 2u << "g" << 28.3495 << "oz" << 1.0 << exact;
    QTest::newRow("pounds") << weight << 3u << "g" << 453.592 << "lbs" << 1.0 << exact;
}

void FactMetaDataUnitsTest::settingsTranslationRoundTrips()
{
    QFETCH(QString, unitsSetting);
    QFETCH(uint, option);
    QFETCH(QString, rawUnits);
    QFETCH(double, raw);
    QFETCH(QString, cookedUnits);
    QFETCH(double, cooked);
    QFETCH(double, roundTripTolerance);

    // Comes before the metadata gets its raw units, since the translators are picked by
    // setRawUnits() from the option in force.
    _choose(unitsSetting, option);
    FactMetaData metaData(ValueType::Double, nullptr);
    metaData.setRawUnits(rawUnits);

    QCOMPARE(metaData.cookedUnits(), cookedUnits);
    const double toCooked = metaData.rawTranslator()(raw).toDouble();
    // On failure the number is printed with 17 digits, enough to tell any two doubles apart; the
    // default of six would often print a wrong value just like the right one.
    QVERIFY2(nearlyEqual(toCooked, cooked), qPrintable(QString::number(toCooked, 'g', 17)));
    // Goes back from the computed value and not from the table's, so this is a real round trip,
    // and rounding from both steps adds up.
    const double backToRaw = metaData.cookedTranslator()(toCooked).toDouble();
    QVERIFY2(nearlyEqual(backToRaw, raw, roundTripTolerance), qPrintable(QString::number(backToRaw, 'g', 17)));
}

void FactMetaDataUnitsTest::settingsTranslationOnlyForFloatingPoint_data()
{
    QTest::addColumn<ValueType>("type");
    QTest::addColumn<QString>("rawUnits");
    QTest::addColumn<bool>("withChoices");
    QTest::addColumn<QString>("cookedUnits");

    // The only row whose units change; the other three show what keeps a value in meters although
    // feet are chosen.
    QTest::newRow("Float follows the setting") << ValueType::Float << "m" << false << "ft";
    QTest::newRow("Int32 stays in meters") << ValueType::Int32 << "m" << false << "m";
    QTest::newRow("Uint32 stays in meters") << ValueType::Uint32 << "m" << false << "m";
    // The type alone would be converted, but a field with a fixed list of choices keeps the raw
    // values of that list.
    QTest::newRow("choices stay in meters") << ValueType::Double << "m" << true << "m";
}

void FactMetaDataUnitsTest::settingsTranslationOnlyForFloatingPoint()
{
    QFETCH(ValueType, type);
    QFETCH(QString, rawUnits);
    QFETCH(bool, withChoices);
    QFETCH(QString, cookedUnits);

    _choose(QStringLiteral("horizontalDistanceUnits"), UnitsSettings::HorizontalDistanceUnitsFeet);
    FactMetaData metaData(type, nullptr);
    if (withChoices) {
        // Given before the raw units, because the choices have to be known when setRawUnits()
        // picks the translators.
        metaData.setEnumInfo({QStringLiteral("Near"), QStringLiteral("Far")}, {10.0, 100.0});
    }
    metaData.setRawUnits(rawUnits);
    QCOMPARE(metaData.cookedUnits(), cookedUnits);
    if (cookedUnits == rawUnits) {
        // Units that stay must go with a value that stays: 10 comes back as 10. The row shown in
        // feet is left out, as its value does change.
        QCOMPARE(metaData.rawTranslator()(QVariant(10)), QVariant(10));
    }
}

void FactMetaDataUnitsTest::staticConversions_data()
{
    QTest::addColumn<QString>("unitsSetting");
    QTest::addColumn<uint>("option");
    // The name of the function to call, which must match a key of the map in staticConversions().
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    QTest::newRow("knots to m/s") << "speedUnits" << 4u << "appSettingsSpeedUnitsToMetersSecond" << 10.0
                                  << 5.144444444444445;
    QTest::newRow("m/s to km/h") << "speedUnits" << 3u << "metersSecondToAppSettingsSpeedUnits" << 10.0 << 36.0;
    QTest::newRow("hectares to m^2") << "areaUnits" << 3u << "appSettingsAreaUnitsToSquareMeters" << 2.0 << 20000.0;
    // Area conversions back to square meters divide by the rounded factor, so one square mile
    // gives its reciprocal, about 2589989.
    QTest::newRow("square miles to m^2") << "areaUnits" << 5u << "appSettingsAreaUnitsToSquareMeters" << 1.0
                                         << 1 / 0.000000386102;
    QTest::newRow("m to feet") << "horizontalDistanceUnits" << 0u << "metersToAppSettingsHorizontalDistanceUnits" << 1.0
                               << 3.280839895013123;
    QTest::newRow("feet to m") << "horizontalDistanceUnits" << 0u << "appSettingsHorizontalDistanceUnitsToMeters"
                               << 10.0 << 3.048;
    QTest::newRow("vertical follows its own setting")
        << "verticalDistanceUnits" << 0u << "metersToAppSettingsVerticalDistanceUnits" << 0.3048 << 1.0;
    // Guards against mixing up the two distance settings: feet are chosen for horizontal distances
    // only, init() has put altitudes on meters, and so 5 stays 5.
    QTest::newRow("horizontal Feet leaves altitude in m")
        << "horizontalDistanceUnits" << 0u << "metersToAppSettingsVerticalDistanceUnits" << 5.0 << 5.0;
    QTest::newRow("feet to vertical m") << "verticalDistanceUnits" << 0u << "appSettingsVerticalDistanceUnitsToMeters"
                                        << 100.0 << 30.48;
    QTest::newRow("g to pounds") << "weightUnits" << 3u << "gramsToAppSettingsWeightUnits" << 453.592 << 1.0;
    QTest::newRow("kg to g") << "weightUnits" << 1u << "appSettingsWeightUnitsToGrams" << 2.5 << 2500.0;
    QTest::newRow("m^2 to acres") << "areaUnits" << 4u << "squareMetersToAppSettingsAreaUnits" << 4046.86
                                  << 4046.86 * 0.000247105;
    // With an unknown option the value is handed back as it came, 7 for 7, and no factor is
    // applied.
    QTest::newRow("option outside the table leaves the value")
        << "speedUnits" << 9u << "metersSecondToAppSettingsSpeedUnits" << 7.0 << 7.0;
}

void FactMetaDataUnitsTest::staticConversions()
{
    QFETCH(QString, unitsSetting);
    QFETCH(uint, option);
    QFETCH(QString, conversion);
    QFETCH(double, value);
    QFETCH(double, expected);

    using Conversion = QVariant (*)(const QVariant&);
    // A name that is missing here would give a null function pointer, which is then called, so
    // each new row needs its entry. The map holds both directions for five quantities; temperature
    // is covered only by the round trips.
    const QMap<QString, Conversion> conversions = {
        {"metersToAppSettingsHorizontalDistanceUnits", &FactMetaData::metersToAppSettingsHorizontalDistanceUnits},
        {"appSettingsHorizontalDistanceUnitsToMeters", &FactMetaData::appSettingsHorizontalDistanceUnitsToMeters},
        {"metersToAppSettingsVerticalDistanceUnits", &FactMetaData::metersToAppSettingsVerticalDistanceUnits},
        {"appSettingsVerticalDistanceUnitsToMeters", &FactMetaData::appSettingsVerticalDistanceUnitsToMeters},
        {"squareMetersToAppSettingsAreaUnits", &FactMetaData::squareMetersToAppSettingsAreaUnits},
        {"appSettingsAreaUnitsToSquareMeters", &FactMetaData::appSettingsAreaUnitsToSquareMeters},
        {"gramsToAppSettingsWeightUnits", &FactMetaData::gramsToAppSettingsWeightUnits},
        {"appSettingsWeightUnitsToGrams", &FactMetaData::appSettingsWeightUnitsToGrams},
        {"metersSecondToAppSettingsSpeedUnits", &FactMetaData::metersSecondToAppSettingsSpeedUnits},
        {"appSettingsSpeedUnitsToMetersSecond", &FactMetaData::appSettingsSpeedUnitsToMetersSecond},
    };

    _choose(unitsSetting, option);
    // The function is called right after the option was chosen and has to use it at once, without
    // any metadata object to set up.
    const double converted = conversions.value(conversion)(value).toDouble();
    QVERIFY2(nearlyEqual(converted, expected), qPrintable(QString::number(converted, 'g', 17)));
}

void FactMetaDataUnitsTest::unitTexts_data()
{
    QTest::addColumn<QString>("unitsSetting");
    QTest::addColumn<uint>("option");
    // Selects the function to ask, by a key of the map in unitTexts(), and is not itself a unit.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("knots") << "speedUnits" << 4u << "speed"
                           << "kn";
    // Options outside a table fall back to the metric base unit. For speed this fits the
    // conversion, which leaves the value unchanged for the same option 9, so number and unit still
    // belong together.
    QTest::newRow("speed option outside the table") << "speedUnits" << 9u << "speed"
                                                    << "m/s";
    QTest::newRow("feet") << "horizontalDistanceUnits" << 0u << "horizontal"
                          << "ft";
    QTest::newRow("meters") << "horizontalDistanceUnits" << 1u << "horizontal"
                            << "m";
    QTest::newRow("altitude in feet") << "verticalDistanceUnits" << 0u << "vertical"
                                      << "ft";
    // 7 is outside the two distance options used here, feet and meters, and falls back to meters.
    QTest::newRow("altitude option outside the table") << "verticalDistanceUnits" << 7u << "vertical"
                                                       << "m";
    QTest::newRow("acres") << "areaUnits" << 4u << "area"
                           << "ac";
    QTest::newRow("area option outside the table") << "areaUnits" << 8u << "area"
                                                   << "m^2";
    QTest::newRow("ounces") << "weightUnits" << 2u << "weight"
                            << "oz";
    QTest::newRow("weight option outside the table") << "weightUnits" << 8u << "weight"
                                                     << "g";
}

void FactMetaDataUnitsTest::unitTexts()
{
    QFETCH(QString, unitsSetting);
    QFETCH(uint, option);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const QMap<QString, QString (*)()> texts = {
        {"horizontal", &FactMetaData::appSettingsHorizontalDistanceUnitsString},
        {"vertical", &FactMetaData::appSettingsVerticalDistanceUnitsString},
        {"area", &FactMetaData::appSettingsAreaUnitsString},
        {"weight", &FactMetaData::appSettingsWeightUnitsString},
        {"speed", &FactMetaData::appSettingsSpeedUnitsString},
    };

    _choose(unitsSetting, option);
    // As with the conversions, a key that is not in the map would lead to a call through a null
    // pointer.
    QCOMPARE(texts.value(text)(), expected);
}

void FactMetaDataUnitsTest::rangeRefusalNamesLimitsTheFieldAccepts_data()
{
    QTest::addColumn<ValueType>("type");
    QTest::addColumn<QString>("rawUnits");
    // Limits are in raw units, as they are stored; the refusal and the numbers typed are in cooked
    // units.
    QTest::addColumn<QVariant>("rawMin");
    QTest::addColumn<QVariant>("rawMax");
    QTest::addColumn<uint>("distanceUnits");
    QTest::addColumn<QString>("refusal");
    // The nearest numbers of the refusal's precision outside the range.
    QTest::addColumn<QString>("justBelow");
    QTest::addColumn<QString>("justAbove");

    // Held as uint because the column is declared as uint; the enum value itself would not match
    // the column's type.
    const uint metres = UnitsSettings::HorizontalDistanceUnitsMeters;
    const uint feet = UnitsSettings::HorizontalDistanceUnitsFeet;
    // A fence's altitude limit (10 to 1000 m) as ArduPilot describes it.
    QTest::newRow("metres") << ValueType::Float << "m" << QVariant(10.0f) << QVariant(1000.0f) << metres
                            << "Value must be within 10 and 1000 m" << "9.99999" << "1000.01";
    // 1000 m is 3280.8398 ft: rounded to the nearest, 3280.84 was shown and
    // refused when typed back.
    QTest::newRow("metres shown in feet") << ValueType::Float << "m" << QVariant(10.0f) << QVariant(1000.0f) << feet
                                          << "Value must be within 32.8084 and 3280.83 ft" << "32.8083"
                                          << "3280.84";
    // 1.0382 rad is 59.48448 deg, inside the nearest 59.4845 at both ends.
    QTest::newRow("radians shown in degrees")
        << ValueType::Float << "rad" << QVariant(-1.0382f) << QVariant(1.0382f) << metres
        << "Value must be within -59.4844 and 59.4844 deg" << "-59.4845" << "59.4845";
    // Six digits are shown, and each limit is rounded into the range: 0.1234567 up to 0.123457,
    // 99.99999 down to 99.9999. The next number of six digits above that is 100, already outside.
    // Without units the text ends after the second limit.
    QTest::newRow("without units") << ValueType::Double << "" << QVariant(0.1234567) << QVariant(99.99999) << metres
                                   << "Value must be within 0.123457 and 99.9999" << "0.123456" << "100";
}

// The refusal of a typed value: each limit it names, typed back as shown,
// is accepted, and the unit named is the one the value is typed in.
void FactMetaDataUnitsTest::rangeRefusalNamesLimitsTheFieldAccepts()
{
    QFETCH(ValueType, type);
    QFETCH(QString, rawUnits);
    QFETCH(QVariant, rawMin);
    QFETCH(QVariant, rawMax);
    QFETCH(uint, distanceUnits);
    QFETCH(QString, refusal);
    QFETCH(QString, justBelow);
    QFETCH(QString, justAbove);

    // Matters for the rows in meters only; radians are converted by the fixed table whatever the
    // distance setting.
    _choose(QStringLiteral("horizontalDistanceUnits"), distanceUnits);
    FactMetaData metaData(type, nullptr);
    metaData.setRawUnits(rawUnits);
    metaData.setRawMin(rawMin);
    metaData.setRawMax(rawMax);
    // Runs one typed text through conversion and range check and returns the refusal. An empty
    // result means that the text was accepted; the converted value itself is not looked at.
    const auto refusalOf = [&metaData](const QString& typed) {
        QVariant typedValue;
        QString errorString;
        metaData.convertAndValidateCooked(typed, false, typedValue, errorString);
        return errorString;
    };

    // These two show that the named limits are as wide as six digits allow: one step further out,
    // such as 3280.84 for 3280.83, is refused.
    QCOMPARE(refusalOf(justBelow), refusal);
    QCOMPARE(refusalOf(justAbove), refusal);
    // Takes the limits out of the expected text, which by now is known to equal the real refusal.
    // \S+ stops at the blank, so the unit is not captured and a row without units matches too.
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("^Value must be within (\\S+) and (\\S+)")).match(refusal);
    QVERIFY(shown.hasMatch());
    // Typing a limit exactly as shown must work, even though it is converted back to raw units
    // before the check. Rounding to the nearest number would break this: 3280.84 ft is slightly
    // more than 1000 m.
    QCOMPARE(refusalOf(shown.captured(1)), QString());
    QCOMPARE(refusalOf(shown.captured(2)), QString());
}

// The class is declared in a source file and not in a header, so the moc output has to be included
// below for its Q_OBJECT code to be compiled.
TAV_REGISTER_APP_TEST(FactMetaDataUnitsTest)

#include "FactMetaDataUnitsTest.moc"
