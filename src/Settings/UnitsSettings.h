#pragma once

#include "SettingsGroup.h"

#include <QLocale>
#include <QStringList>

#include <functional>

// The units values are shown in. Their metadata is built here, with defaults
// that follow the measurement system of the system locale; the group's JSON
// resource holds no facts. A change takes effect after a restart.
class UnitsSettings : public SettingsGroup
{
    Q_OBJECT

public:
    enum HorizontalDistanceUnits {
        HorizontalDistanceUnitsFeet = 0,
        HorizontalDistanceUnitsMeters,
    };
    Q_ENUM(HorizontalDistanceUnits)

    enum VerticalDistanceUnits {
        VerticalDistanceUnitsFeet = 0,
        VerticalDistanceUnitsMeters,
    };
    Q_ENUM(VerticalDistanceUnits)

    enum AreaUnits {
        AreaUnitsSquareFeet = 0,
        AreaUnitsSquareMeters,
        AreaUnitsSquareKilometers,
        AreaUnitsHectares,
        AreaUnitsAcres,
        AreaUnitsSquareMiles,
    };
    Q_ENUM(AreaUnits)

    enum SpeedUnits {
        SpeedUnitsFeetPerSecond = 0,
        SpeedUnitsMetersPerSecond,
        SpeedUnitsMilesPerHour,
        SpeedUnitsKilometersPerHour,
        SpeedUnitsKnots,
    };
    Q_ENUM(SpeedUnits)

    enum TemperatureUnits {
        TemperatureUnitsCelsius = 0,
        TemperatureUnitsFarenheit,
    };
    Q_ENUM(TemperatureUnits)

    enum WeightUnits {
        WeightUnitsGrams = 0,
        WeightUnitsKg,
        WeightUnitsOz,
        WeightUnitsLbs,
    };
    Q_ENUM(WeightUnits)

    explicit UnitsSettings(QObject* parent);

    // Where the system locale is read; tests put other locales in its place.
    using LocaleSource = std::function<QLocale()>;
    static void setSystemLocaleSource(LocaleSource source);

    // The setting that chooses the units of a kind.
    Fact* unitsFact(FactMetaData::UnitKind kind);

    TAV_CUSTOM_SETTING_FACT(horizontalDistanceUnits)
    TAV_CUSTOM_SETTING_FACT(verticalDistanceUnits)
    TAV_CUSTOM_SETTING_FACT(areaUnits)
    TAV_CUSTOM_SETTING_FACT(speedUnits)
    TAV_CUSTOM_SETTING_FACT(temperatureUnits)
    TAV_CUSTOM_SETTING_FACT(weightUnits)

private:
    // Raw defaults per measurement system of the locale.
    struct Defaults {
        uint metric;
        uint imperialUS;
        uint imperialUK;
    };

    SettingsFact* _unitsFact(SettingsFact*& slot, const QString& name, const QString& shortDescription,
                             const QStringList& choiceNames, const Defaults& defaults);

    static LocaleSource _systemLocale;
};
