#include "SettingsOnDisk.h"
#include "TavTestApplication.h"
#include "UnitsSettings.h"

#include <QSettings>
#include <QTest>

// The unit settings build their metadata in code, with defaults that follow
// the measurement system of the system locale.
class UnitsSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultsFollowLocale_data();
    void defaultsFollowLocale();
    void storedUnitWinsOverLocale();
    void choicesAreTheUnitsOfEachKind_data();
    void choicesAreTheUnitsOfEachKind();
    void changeIsStoredAndNeedsRestart();

private:
    static QList<Fact*> _facts(UnitsSettings& units);
};

void UnitsSettingsTest::init()
{
    QSettings().remove(QStringLiteral("Units"));
}

void UnitsSettingsTest::cleanup()
{
    UnitsSettings::setSystemLocaleSource(&QLocale::system);
}

QList<Fact*> UnitsSettingsTest::_facts(UnitsSettings& units)
{
    return {units.horizontalDistanceUnits(),
            units.verticalDistanceUnits(),
            units.areaUnits(),
            units.speedUnits(),
            units.temperatureUnits(),
            units.weightUnits()};
}

void UnitsSettingsTest::defaultsFollowLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QList<uint>>("expected");

    // Horizontal, vertical, area, speed, temperature, weight.
    QTest::newRow("US: feet, square miles, mph, Fahrenheit, ounces")
        << QLocale(QLocale::English, QLocale::UnitedStates) << QList<uint>{0, 0, 5, 2, 1, 2};
    QTest::newRow("UK: as US but grams") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                         << QList<uint>{0, 0, 5, 2, 1, 0};
    QTest::newRow("metric: meters, m/s, Celsius, grams")
        << QLocale(QLocale::German, QLocale::Germany) << QList<uint>{1, 1, 1, 1, 0, 0};
    QTest::newRow("C locale counts as metric") << QLocale::c() << QList<uint>{1, 1, 1, 1, 0, 0};
}

void UnitsSettingsTest::defaultsFollowLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QList<uint>, expected);

    UnitsSettings::setSystemLocaleSource([locale] { return locale; });
    UnitsSettings units(nullptr);
    const QList<Fact*> facts = _facts(units);
    for (int i = 0; i < facts.count(); ++i) {
        QCOMPARE(facts[i]->rawValue(), QVariant(expected[i]));
    }
    // A unit the user never chose is not stored, so it follows the locale
    // at every start.
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("Units")));
}

void UnitsSettingsTest::storedUnitWinsOverLocale()
{
    QSettings().setValue(QStringLiteral("Units/speedUnits"), 4);
    UnitsSettings::setSystemLocaleSource([] { return QLocale(QLocale::English, QLocale::UnitedStates); });

    UnitsSettings units(nullptr);
    QCOMPARE(units.speedUnits()->rawValue(), QVariant(4u));
    QCOMPARE(units.speedUnits()->enumStringValue(), QStringLiteral("Knots"));
}

void UnitsSettingsTest::choicesAreTheUnitsOfEachKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortDescription");
    QTest::addColumn<QStringList>("choices");

    QTest::newRow("horizontal") << "horizontalDistanceUnits"
                                << "Distance units" << QStringList{"Feet", "Meters"};
    QTest::newRow("vertical") << "verticalDistanceUnits"
                              << "Altitude units" << QStringList{"Feet", "Meters"};
    QTest::newRow("area") << "areaUnits"
                          << "Area units" << QStringList{"SquareFeet", "SquareMeters", "SquareKilometers",
                                                         "Hectares",   "Acres",        "SquareMiles"};
    QTest::newRow("speed") << "speedUnits"
                           << "Speed units"
                           << QStringList{"Feet/second", "Meters/second", "Miles/hour", "Kilometers/hour", "Knots"};
    QTest::newRow("temperature") << "temperatureUnits"
                                 << "Temperature units" << QStringList{"Celsius", "Fahrenheit"};
    QTest::newRow("weight") << "weightUnits"
                            << "Weight units" << QStringList{"Grams", "Kilograms", "Ounces", "Pounds"};
}

void UnitsSettingsTest::choicesAreTheUnitsOfEachKind()
{
    QFETCH(QString, name);
    QFETCH(QString, shortDescription);
    QFETCH(QStringList, choices);

    UnitsSettings units(nullptr);
    Fact* const fact = units.property(name.toLatin1()).value<Fact*>();
    QVERIFY(fact);
    QCOMPARE(fact->name(), name);
    QCOMPARE(fact->shortDescription(), shortDescription);
    QCOMPARE(fact->type(), FactMetaData::ValueType_t::Uint32);
    QCOMPARE(fact->enumStrings(), choices);
    QVariantList values;
    for (int value = 0; value < choices.count(); ++value) {
        values.append(static_cast<uint>(value));
    }
    QCOMPARE(fact->enumValues(), values);
}

void UnitsSettingsTest::changeIsStoredAndNeedsRestart()
{
    UnitsSettings units(nullptr);
    for (Fact* fact : _facts(units)) {
        QVERIFY2(fact->tavRebootRequired(), qPrintable(fact->name()));
    }

    units.areaUnits()->setRawValue(3u);
    QCOMPARE(SettingsOnDisk::value(QStringLiteral("Units"), QStringLiteral("areaUnits")), QStringLiteral("3"));
}

TAV_REGISTER_APP_TEST(UnitsSettingsTest)

#include "UnitsSettingsTest.moc"
