/*
 * Supplies the display unit choices, with defaults that follow the system's measurement system.
 * Unlike the groups that use TAV_SETTING_FACT, it builds each fact's metadata in code, since the
 * choice names are translated and the default depends on the locale. Each accessor passes its
 * names and defaults to _unitsFact(), which creates the fact once. unitsFact() maps a unit kind to
 * the matching accessor.
 */
#include "UnitsSettings.h"

namespace {

// Names both the metadata resource and the settings section, so a change would leave stored
// choices behind.
constexpr const char* unitsGroupName = "Units";

} // namespace

// Shared by all instances and called when a fact is created, not at startup.
UnitsSettings::LocaleSource UnitsSettings::_systemLocale = &QLocale::system;

UnitsSettings::UnitsSettings(QObject* parent)
    : SettingsGroup(QLatin1String(unitsGroupName), QLatin1String(unitsGroupName), parent)
{
    _registerQmlType<UnitsSettings>("UnitsSettings");
}

void UnitsSettings::setSystemLocaleSource(LocaleSource source)
{
    // Affects only facts created afterwards; an existing fact keeps its default.
    _systemLocale = std::move(source);
}

Fact* UnitsSettings::unitsFact(FactMetaData::UnitKind kind)
{
    switch (kind) {
    case FactMetaData::UnitKind::HorizontalDistance:
        return horizontalDistanceUnits();
    case FactMetaData::UnitKind::VerticalDistance:
        return verticalDistanceUnits();
    case FactMetaData::UnitKind::Area:
        return areaUnits();
    case FactMetaData::UnitKind::Speed:
        return speedUnits();
    case FactMetaData::UnitKind::Temperature:
        return temperatureUnits();
    case FactMetaData::UnitKind::Weight:
        return weightUnits();
    }
    // A new unit kind needs its own case above, because the callback in SettingsManager
    // dereferences the result without a check.
    return nullptr;
}

Fact* UnitsSettings::horizontalDistanceUnits()
{
    // The defaults stand in the order metric, US, UK. The position of a name is its stored value:
    // 0 for feet, 1 for meters.
    return _unitsFact(_horizontalDistanceUnitsFact, QStringLiteral("horizontalDistanceUnits"), tr("Distance units"),
                      {tr("Feet"), tr("Meters")},
                      {HorizontalDistanceUnitsMeters, HorizontalDistanceUnitsFeet, HorizontalDistanceUnitsFeet});
}

Fact* UnitsSettings::verticalDistanceUnits()
{
    return _unitsFact(_verticalDistanceUnitsFact, QStringLiteral("verticalDistanceUnits"), tr("Altitude units"),
                      {tr("Feet"), tr("Meters")},
                      {VerticalDistanceUnitsMeters, VerticalDistanceUnitsFeet, VerticalDistanceUnitsFeet});
}

Fact* UnitsSettings::areaUnits()
{
    return _unitsFact(
        _areaUnitsFact, QStringLiteral("areaUnits"), tr("Area units"),
        {tr("SquareFeet"), tr("SquareMeters"), tr("SquareKilometers"), tr("Hectares"), tr("Acres"), tr("SquareMiles")},
        {AreaUnitsSquareMeters, AreaUnitsSquareMiles, AreaUnitsSquareMiles});
}

Fact* UnitsSettings::speedUnits()
{
    // Only "Knots" has a translation; the other names stand as they are.
    return _unitsFact(_speedUnitsFact, QStringLiteral("speedUnits"), tr("Speed units"),
                      {QStringLiteral("Feet/second"), QStringLiteral("Meters/second"), QStringLiteral("Miles/hour"),
                       QStringLiteral("Kilometers/hour"), tr("Knots")},
                      {SpeedUnitsMetersPerSecond, SpeedUnitsMilesPerHour, SpeedUnitsMilesPerHour});
}

Fact* UnitsSettings::temperatureUnits()
{
    return _unitsFact(_temperatureUnitsFact, QStringLiteral("temperatureUnits"), tr("Temperature units"),
                      {tr("Celsius"), tr("Fahrenheit")},
                      {TemperatureUnitsCelsius, TemperatureUnitsFarenheit, TemperatureUnitsFarenheit});
}

Fact* UnitsSettings::weightUnits()
{
    // Only the US system weighs in ounces; the UK one uses grams.
    return _unitsFact(_weightUnitsFact, QStringLiteral("weightUnits"), tr("Weight units"),
                      {tr("Grams"), tr("Kilograms"), tr("Ounces"), tr("Pounds")},
                      {WeightUnitsGrams, WeightUnitsOz, WeightUnitsGrams});
}

SettingsFact* UnitsSettings::_unitsFact(SettingsFact*& slot, const QString& name, const QString& shortDescription,
                                        const QStringList& choiceNames, const Defaults& defaults)
{
    if (slot) {
        return slot;
    }

    QVariantList choiceValues;
    // The number is stored, not the translated name, so a change of language keeps the choice.
    // Reordering the names would change the meaning of stored values.
    for (int value = 0; value < choiceNames.count(); ++value) {
        choiceValues.append(static_cast<uint>(value));
    }

    auto* metaData = new FactMetaData(FactMetaData::ValueType_t::Uint32, this);
    metaData->setName(name);
    metaData->setShortDescription(shortDescription);
    metaData->setEnumInfo(choiceNames, choiceValues);

    // The default counts only while no usable value is stored. With a US locale the weight default
    // is ounces, with a UK one grams.
    switch (_systemLocale().measurementSystem()) {
    case QLocale::ImperialUSSystem:
        metaData->setRawDefaultValue(defaults.imperialUS);
        break;
    case QLocale::ImperialUKSystem:
        metaData->setRawDefaultValue(defaults.imperialUK);
        break;
    // Metric also covers any measurement system not listed above.
    default:
        metaData->setRawDefaultValue(defaults.metric);
        break;
    }
    metaData->setTavRebootRequired(true);

    // The SettingsFact constructor reads the name, type and default at once, so the metadata must
    // be complete by now.
    slot = new SettingsFact(settingsSection(), metaData, this);
    return slot;
}
