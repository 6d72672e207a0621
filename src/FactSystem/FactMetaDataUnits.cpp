/*
 * Picks the display units for a fact's raw units, with a pair of functions that convert values
 * both ways. _setBuiltInTranslator tries the fixed table and otherwise hands over to
 * _setAppSettingsTranslator, which matches the settings table against the user's options. The
 * conversion functions at the end need no fact: they search the same settings table through
 * chosenTranslation, with raw units written into the call. Both paths depend on the callback
 * installed by setUnitsOptionSource. A fact stores its choice when the translator is set, whereas
 * the conversion functions ask the callback again at each call.
 */
#include "FactMetaData.h"

#include <QtGlobal>

#include <array>
#include <cmath>

// Unit translation: a fact's raw units pick the translators between raw and
// cooked values, first from the fixed built-in table, then from the table
// that follows the user's units settings.

namespace {

using Translator = FactMetaData::Translator;
using UnitKind = FactMetaData::UnitKind;

// Keeps the variant's type as well as its value, unlike the arithmetic translators, which return a
// double or, for centi-degrees, a qint32.
QVariant identity(const QVariant& value)
{
    return value;
}

struct BuiltInTranslation {
    const char* rawUnits;
    const char* cookedUnits;
    Translator rawToCooked;
    Translator cookedToRaw;
};

constexpr double radiansToDegrees = 57.29577951308232;
constexpr double degreesToRadians = 0.017453292519943295;

// These rows apply whatever the fact's type and the user's settings. Converting back to
// centi-degrees yields a whole number: 1.234 deg becomes 123.4 and is stored as 123. For
// gimbal-degrees both directions only flip the sign, and a norm of 0.25 shows as 25 %.
const std::array<BuiltInTranslation, 5> builtInTranslations = {{
    {"centi-degrees", "deg", [](const QVariant& value) { return QVariant(value.toDouble() / 100.0); },
     // Halves round upwards, also below zero: -12.5 becomes -12.
     [](const QVariant& value) { return QVariant(static_cast<qint32>(std::floor(value.toDouble() * 100.0 + 0.5))); }},
    {"radians", "deg", [](const QVariant& value) { return QVariant(value.toDouble() * radiansToDegrees); },
     [](const QVariant& value) { return QVariant(value.toDouble() * degreesToRadians); }},
    {"rad", "deg", [](const QVariant& value) { return QVariant(value.toDouble() * radiansToDegrees); },
     [](const QVariant& value) { return QVariant(value.toDouble() * degreesToRadians); }},
    {"gimbal-degrees", "deg", [](const QVariant& value) { return QVariant(value.toDouble() * -1.0); },
     [](const QVariant& value) { return QVariant(value.toDouble() * -1.0); }},
    {"norm", "%", [](const QVariant& value) { return QVariant(value.toDouble() * 100.0); },
     [](const QVariant& value) { return QVariant(value.toDouble() / 100.0); }},
}};

// One row is one choice the user can make: it applies when the user's option for its kind equals
// option. The option means nothing without the kind, because the numbering starts again at 0 for
// each kind; 0 is feet for a distance but celsius for a temperature.
struct SettingsTranslation {
    const char* rawUnits;
    const char* cookedUnits;
    UnitKind kind;
    uint option;
    Translator rawToCooked;
    Translator cookedToRaw;
};

// The options are the values of the UnitsSettings enumerations.
constexpr uint feet = 0;
constexpr uint meters = 1;
constexpr uint squareFeet = 0;
constexpr uint squareMeters = 1;
constexpr uint squareKilometers = 2;
constexpr uint hectares = 3;
constexpr uint acres = 4;
constexpr uint squareMiles = 5;
constexpr uint feetPerSecond = 0;
constexpr uint metersPerSecond = 1;
constexpr uint milesPerHour = 2;
constexpr uint kilometersPerHour = 3;
constexpr uint knots = 4;
constexpr uint celsius = 0;
constexpr uint fahrenheit = 1;
constexpr uint grams = 0;
constexpr uint kilograms = 1;
constexpr uint ounces = 2;
constexpr uint pounds = 3;

// Also used for speed, since the seconds are the same on both sides: 3.048 m/s is 10 ft/s.
constexpr double metersPerFoot = 0.3048;
// One factor serves both directions, multiplied one way and divided the other, so the two cannot
// drift apart.
constexpr double squareMilesPerSquareMeter = 0.000000386102;
constexpr double hectaresPerSquareMeter = 0.0001;

QVariant metersToFeet(const QVariant& value)
{
    return QVariant(value.toDouble() / metersPerFoot);
}

QVariant feetToMeters(const QVariant& value)
{
    return QVariant(value.toDouble() * metersPerFoot);
}

// Searched in order; the first row of the user's option wins.
const std::array<SettingsTranslation, 27> settingsTranslations = {{
    {"m", "m", UnitKind::HorizontalDistance, meters, identity, identity},
    {"meter", "meter", UnitKind::HorizontalDistance, meters, identity, identity},
    {"meters", "meters", UnitKind::HorizontalDistance, meters, identity, identity},
    // Altitudes: metres measured vertically follow the vertical setting.
    {"vertical m", "m", UnitKind::VerticalDistance, meters, identity, identity},
    {"cm/px", "cm/px", UnitKind::HorizontalDistance, meters, identity, identity},
    {"m/s", "m/s", UnitKind::Speed, metersPerSecond, identity, identity},
    {"C", "C", UnitKind::Temperature, celsius, identity, identity},
    {"m^2", "m^2", UnitKind::Area, squareMeters, identity, identity},
    {"m", "ft", UnitKind::HorizontalDistance, feet, metersToFeet, feetToMeters},
    {"meter", "ft", UnitKind::HorizontalDistance, feet, metersToFeet, feetToMeters},
    {"meters", "ft", UnitKind::HorizontalDistance, feet, metersToFeet, feetToMeters},
    {"vertical m", "ft", UnitKind::VerticalDistance, feet, metersToFeet, feetToMeters},
    {"cm/px", "in/px", UnitKind::HorizontalDistance, feet,
     [](const QVariant& value) { return QVariant(value.toDouble() / 2.54); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 2.54); }},
    {"m^2", "km^2", UnitKind::Area, squareKilometers,
     [](const QVariant& value) { return QVariant(value.toDouble() * 0.000001); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 1000000.0); }},
    {"m^2", "ha", UnitKind::Area, hectares,
     [](const QVariant& value) { return QVariant(value.toDouble() * hectaresPerSquareMeter); },
     [](const QVariant& value) { return QVariant(value.toDouble() / hectaresPerSquareMeter); }},
    {"m^2", "ft^2", UnitKind::Area, squareFeet,
     [](const QVariant& value) { return QVariant(value.toDouble() * 10.7639); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 0.0929); }},
    {"m^2", "ac", UnitKind::Area, acres, [](const QVariant& value) { return QVariant(value.toDouble() * 0.000247105); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 4046.86); }},
    {"m^2", "mi^2", UnitKind::Area, squareMiles,
     [](const QVariant& value) { return QVariant(value.toDouble() * squareMilesPerSquareMeter); },
     [](const QVariant& value) { return QVariant(value.toDouble() / squareMilesPerSquareMeter); }},
    {"m/s", "ft/s", UnitKind::Speed, feetPerSecond, metersToFeet, feetToMeters},
    {"m/s", "mph", UnitKind::Speed, milesPerHour,
     [](const QVariant& value) { return QVariant(value.toDouble() / 1609.344 * 3600.0); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 1609.344 / 3600.0); }},
    {"m/s", "km/h", UnitKind::Speed, kilometersPerHour,
     [](const QVariant& value) { return QVariant(value.toDouble() / 1000.0 * 3600.0); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 1000.0 / 3600.0); }},
    {"m/s", "kn", UnitKind::Speed, knots,
     [](const QVariant& value) { return QVariant(value.toDouble() * 3600.0 / 1852.0); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 0.5144444444444445); }},
    {"C", "F", UnitKind::Temperature, fahrenheit,
     [](const QVariant& value) { return QVariant(value.toDouble() * 1.8 + 32.0); },
     [](const QVariant& value) { return QVariant((value.toDouble() - 32.0) * 0.5555555555555556); }},
    {"g", "g", UnitKind::Weight, grams, identity, identity},
    {"g", "kg", UnitKind::Weight, kilograms, [](const QVariant& value) { return QVariant(value.toDouble() / 1000.0); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 1000.0); }},
    {"g", "oz", UnitKind::Weight, ounces, [](const QVariant& value) { return QVariant(value.toDouble() / 28.3495); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 28.3495); }},
    {"g", "lbs", UnitKind::Weight, pounds, [](const QVariant& value) { return QVariant(value.toDouble() / 453.592); },
     [](const QVariant& value) { return QVariant(value.toDouble() * 453.592); }},
}};

// Ignores case but compares the whole text without trimming, so "M" matches "m" while "m " does
// not.
bool sameUnits(const QString& units, const char* tableUnits)
{
    return units.compare(QLatin1String(tableUnits), Qt::CaseInsensitive) == 0;
}

// The user's units settings; unset while no settings exist.
FactMetaData::UnitsOptionSource unitsOption;

// The row that converts raw units of the kind into the units the user chose.
const SettingsTranslation* chosenTranslation(const char* rawUnits, UnitKind kind)
{
    // With no source there is no option to look up; null tells the callers to leave values in raw
    // units.
    if (!unitsOption) {
        return nullptr;
    }
    const uint option = unitsOption(kind);
    for (const SettingsTranslation& translation : settingsTranslations) {
        // All three must agree. "m" occurs twice, for example, and only the option separates the
        // metre row from the foot row. Texts alone would not do for heights either, which is why
        // they have the raw units "vertical m".
        if (sameUnits(QLatin1String(rawUnits), translation.rawUnits) && translation.kind == kind &&
            translation.option == option) {
            return &translation;
        }
    }
    return nullptr;
}

// Without a matching row the value comes back unchanged, that is, still in raw units. With feet
// chosen, 100 m becomes about 328.08.
QVariant rawToChosenUnits(const char* rawUnits, UnitKind kind, const QVariant& value)
{
    const SettingsTranslation* const translation = chosenTranslation(rawUnits, kind);
    return translation ? translation->rawToCooked(value) : value;
}

// Undoes rawToChosenUnits only while the user's option stays the same, because the row is looked
// up afresh here.
QVariant chosenUnitsToRaw(const char* rawUnits, UnitKind kind, const QVariant& value)
{
    const SettingsTranslation* const translation = chosenTranslation(rawUnits, kind);
    return translation ? translation->cookedToRaw(value) : value;
}

// The fallback has to name the raw units, since rawToChosenUnits leaves the value in them in the
// same case. It is passed separately because "vertical m" is a key of the table and not a text to
// display.
QString chosenUnitsString(const char* rawUnits, UnitKind kind, const char* fallback)
{
    const SettingsTranslation* const translation = chosenTranslation(rawUnits, kind);
    return QLatin1String(translation ? translation->cookedUnits : fallback);
}

} // namespace

// Replaces the source for later lookups. Nothing here goes back to facts that have already stored
// their translators. An empty source turns the conversions off again.
void FactMetaData::setUnitsOptionSource(UnitsOptionSource source)
{
    unitsOption = std::move(source);
}

// Labels are shown as they stand, so they never take a unit translation.
void FactMetaData::_setBuiltInTranslator()
{
    // This test comes before both tables, so a fact with labels keeps its raw values even if its
    // units are listed there.
    if (!_enumStrings.isEmpty() || !_bitmaskStrings.isEmpty()) {
        _rawTranslator = identity;
        _cookedTranslator = identity;
        _cookedUnits = _rawUnits;
        return;
    }
    for (const BuiltInTranslation& translation : builtInTranslations) {
        if (sameUnits(_rawUnits, translation.rawUnits)) {
            _cookedUnits = QLatin1String(translation.cookedUnits);
            _rawTranslator = translation.rawToCooked;
            _cookedTranslator = translation.cookedToRaw;
            return;
        }
    }
    // Reached only when no built-in row matched, so an angle in radians is shown in degrees
    // whatever the user's settings say.
    _setAppSettingsTranslator();
}

// Integer facts are left alone, so an int32 fact in "m" is not turned into feet. When no row fits,
// or no source is set, translators and cooked units keep the values they had on entry.
void FactMetaData::_setAppSettingsTranslator()
{
    const bool floatingPoint = _type == ValueType_t::Float || _type == ValueType_t::Double;
    if (!_enumStrings.isEmpty() || !floatingPoint || !unitsOption) {
        return;
    }
    for (const SettingsTranslation& translation : settingsTranslations) {
        // The kind comes from the row and not from a caller, which works because each raw units
        // text belongs to a single kind in the table; a new row must keep it so. The units are
        // compared first, so the source is asked only for rows that could apply.
        if (sameUnits(_rawUnits, translation.rawUnits) && unitsOption(translation.kind) == translation.option) {
            _cookedUnits = QLatin1String(translation.cookedUnits);
            _rawTranslator = translation.rawToCooked;
            _cookedTranslator = translation.cookedToRaw;
            return;
        }
    }
}

// The parameter hides the option constant of the same name, so meters is the distance here and not
// the number 1.
QVariant FactMetaData::metersToAppSettingsHorizontalDistanceUnits(const QVariant& meters)
{
    return rawToChosenUnits("m", UnitKind::HorizontalDistance, meters);
}

QVariant FactMetaData::appSettingsHorizontalDistanceUnitsToMeters(const QVariant& distance)
{
    return chosenUnitsToRaw("m", UnitKind::HorizontalDistance, distance);
}

// Follows the vertical setting alone, so heights can be in feet while horizontal distances stay in
// metres.
QVariant FactMetaData::metersToAppSettingsVerticalDistanceUnits(const QVariant& meters)
{
    return rawToChosenUnits("vertical m", UnitKind::VerticalDistance, meters);
}

QVariant FactMetaData::appSettingsVerticalDistanceUnitsToMeters(const QVariant& distance)
{
    return chosenUnitsToRaw("vertical m", UnitKind::VerticalDistance, distance);
}

// With hectares chosen, 25000 m^2 becomes 2.5.
QVariant FactMetaData::squareMetersToAppSettingsAreaUnits(const QVariant& squareMeters)
{
    return rawToChosenUnits("m^2", UnitKind::Area, squareMeters);
}

QVariant FactMetaData::appSettingsAreaUnitsToSquareMeters(const QVariant& area)
{
    return chosenUnitsToRaw("m^2", UnitKind::Area, area);
}

QVariant FactMetaData::gramsToAppSettingsWeightUnits(const QVariant& grams)
{
    return rawToChosenUnits("g", UnitKind::Weight, grams);
}

// With kilograms chosen, a weight of 1.5 becomes 1500 grams.
QVariant FactMetaData::appSettingsWeightUnitsToGrams(const QVariant& weight)
{
    return chosenUnitsToRaw("g", UnitKind::Weight, weight);
}

// With kilometres per hour chosen, 10 m/s becomes 36.
QVariant FactMetaData::metersSecondToAppSettingsSpeedUnits(const QVariant& metersSecond)
{
    return rawToChosenUnits("m/s", UnitKind::Speed, metersSecond);
}

QVariant FactMetaData::appSettingsSpeedUnitsToMetersSecond(const QVariant& speed)
{
    return chosenUnitsToRaw("m/s", UnitKind::Speed, speed);
}

QString FactMetaData::appSettingsHorizontalDistanceUnitsString()
{
    return chosenUnitsString("m", UnitKind::HorizontalDistance, "m");
}

// Gives "m" or "ft" for the two vertical rows, and "m" again when no row matches.
QString FactMetaData::appSettingsVerticalDistanceUnitsString()
{
    return chosenUnitsString("vertical m", UnitKind::VerticalDistance, "m");
}

QString FactMetaData::appSettingsAreaUnitsString()
{
    return chosenUnitsString("m^2", UnitKind::Area, "m^2");
}

QString FactMetaData::appSettingsWeightUnitsString()
{
    return chosenUnitsString("g", UnitKind::Weight, "g");
}

// Pair this with metersSecondToAppSettingsSpeedUnits under the same setting, so that the text
// names the units the number is in.
QString FactMetaData::appSettingsSpeedUnitsString()
{
    return chosenUnitsString("m/s", UnitKind::Speed, "m/s");
}
