/*
 * Checks how a grid cell binds to a vehicle fact and turns the fact's value into a colour, an
 * opacity or an icon. init() binds a new cell to the altitude of the offline editing vehicle; the
 * cases then write that altitude and read the cell back, or change its ranges and binding and
 * count the signals. The cell is new for each case, but the fact is reached through the
 * application and outlives it, so init() also puts its value back to 0.
 */
#include "InstrumentValueData.h"

#include "Fact.h"
#include "HorizontalFactValueGrid.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

// One cell on the offline-editing vehicle, whose facts the test writes.
class InstrumentValueDataTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, so the rows
    // of rangeEvaluation() do not see each other's ranges.
    void init();
    void cleanup();
    void rangeEvaluation_data();
    void rangeEvaluation();
    void rangeTypeSwitchResetsTheLists();
    void rangeValuesAreAddedAndRemoved();
    void removeRangeValueNeedsTwoThresholds();
    void factNamesAreListedWithCapitals();
    void settingAFactBinds();
    void missingFactLeavesTheCellUnbound();
    void clearFactKeepsTheGroup();

private:
    Fact* _altitude() const;

    // The cell is built with a plain pointer to the grid. Members are destroyed in reverse order,
    // so with the grid declared first the cell goes before it even without cleanup().
    std::unique_ptr<HorizontalFactValueGrid> _grid;
    std::unique_ptr<InstrumentValueData> _cell;
};

namespace {

constexpr double nanValue = std::numeric_limits<double>::quiet_NaN();

} // namespace

void InstrumentValueDataTest::init()
{
    _grid = std::make_unique<HorizontalFactValueGrid>();
    _cell = std::make_unique<InstrumentValueData>(_grid.get(), nullptr);
    _cell->setFact(QStringLiteral("Vehicle"), QStringLiteral("AltitudeRelative"));
    // No row of rangeEvaluation() uses 0, so each one really changes the value when it writes its
    // own.
    _altitude()->setRawValue(0.0);
}

void InstrumentValueDataTest::cleanup()
{
    _cell.reset();
    _grid.reset();
}

// Looks the fact up by its own name, with a small first letter, while the cell is given
// AltitudeRelative. Both must reach the same fact, or the values written here would not move the
// cell.
Fact* InstrumentValueDataTest::_altitude() const
{
    return tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle()->getFact(
        QStringLiteral("altitudeRelative"));
}

void InstrumentValueDataTest::rangeEvaluation_data()
{
    QTest::addColumn<int>("rangeType");
    QTest::addColumn<QVariantList>("entries");
    QTest::addColumn<double>("value");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("icon");

    const QVariantList colors{QStringLiteral("red"), QStringLiteral("yellow"), QStringLiteral("green")};
    // Kept as an int to match the column type exactly; rangeEvaluation() casts it back to the
    // enum.
    const int color = InstrumentValueData::ColorRange;
    // The thresholds are 10 and 20, which make three ranges. A threshold belongs to the range
    // below it, so 10 gives entry 0, red, while 15 gives entry 1 and 25 gives entry 2.
    QTest::newRow("colour at the first threshold") << color << colors << 10.0 << QColor(Qt::red) << 1.0 << QString();
    QTest::newRow("colour between") << color << colors << 15.0 << QColor(Qt::yellow) << 1.0 << QString();
    // The colour named green is darker than Qt::green, so the expected value is built from the
    // name.
    QTest::newRow("colour above") << color << colors << 25.0 << QColor(QStringLiteral("green")) << 1.0 << QString();
    // NaN compares false with both thresholds, yet it must land in the lowest range and not in the
    // top one.
    QTest::newRow("colour of NaN") << color << colors << nanValue << QColor(Qt::red) << 1.0 << QString();
    // The value 5 picks entry 0, which is no colour name, so the result is an invalid QColor.
    QTest::newRow("colour that is none") << color << QVariantList{QStringLiteral("nocolour"), 1, 2} << 5.0
                                         << QColor() << 1.0 << QString();

    const QVariantList opacities{0.2, 0.5, 0.8};
    const int opacity = InstrumentValueData::OpacityRange;
    QTest::newRow("opacity between") << opacity << opacities << 15.0 << QColor() << 0.5 << QString();
    QTest::newRow("opacity above") << opacity << opacities << 25.0 << QColor() << 0.8 << QString();

    const QVariantList icons{QStringLiteral("a.svg"), QStringLiteral("b.svg"), QStringLiteral("c.svg")};
    const int icon = InstrumentValueData::IconSelectRange;
    QTest::newRow("icon below") << icon << icons << -5.0 << QColor() << 1.0 << QStringLiteral("a.svg");
    QTest::newRow("icon above") << icon << icons << 25.0 << QColor() << 1.0 << QStringLiteral("c.svg");

    // A list shorter than the thresholds plus one has no entry for the top
    // range: it counts as no range.
    QTest::newRow("short colour list") << color << colors.mid(0, 2) << 25.0 << QColor() << 1.0 << QString();
    QTest::newRow("short opacity list") << opacity << opacities.mid(0, 1) << 15.0 << QColor() << 1.0 << QString();
    QTest::newRow("short icon list") << icon << QVariantList() << 5.0 << QColor() << 1.0 << QString();
}

void InstrumentValueDataTest::rangeEvaluation()
{
    QFETCH(int, rangeType);
    QFETCH(QVariantList, entries);
    QFETCH(double, value);
    QFETCH(QColor, color);
    QFETCH(double, opacity);
    QFETCH(QString, icon);
    // The type goes first because switching it refills the thresholds and lists with defaults,
    // which would overwrite the row's entries.
    _cell->setRangeType(static_cast<InstrumentValueData::RangeType>(rangeType));
    _cell->setRangeValues({10.0, 20.0});
    const char* list = rangeType == InstrumentValueData::ColorRange     ? "rangeColors"
                       : rangeType == InstrumentValueData::OpacityRange ? "rangeOpacities"
                                                                        : "rangeIcons";
    // setProperty() returns false for a name that is not a declared property, so a wrong list name
    // fails here.
    QVERIFY(_cell->setProperty(list, entries));

    _altitude()->setRawValue(value);

    // All three results are compared in each row: a range of one kind must leave the other two at
    // their neutral values, which are an invalid colour, opacity 1 and no icon.
    QCOMPARE(_cell->currentColor(), color);
    QCOMPARE(_cell->currentOpacity(), opacity);
    QCOMPARE(_cell->currentIcon(), icon);
}

void InstrumentValueDataTest::rangeTypeSwitchResetsTheLists()
{
    QSignalSpy valuesSpy(_cell.get(), &InstrumentValueData::rangeValuesChanged);
    QSignalSpy colorsSpy(_cell.get(), &InstrumentValueData::rangeColorsChanged);
    QSignalSpy colorSpy(_cell.get(), &InstrumentValueData::currentColorChanged);
    _altitude()->setRawValue(50.0);

    _cell->setRangeType(InstrumentValueData::ColorRange);

    // Two thresholds need three entries. The altitude of 50 lies between 0 and 100 and takes the
    // middle one.
    QCOMPARE(_cell->rangeValues(), (QVariantList{0.0, 100.0}));
    const QString green = QStringLiteral("green");
    QCOMPARE(_cell->rangeColors(), (QVariantList{green, green, green}));
    QVERIFY(_cell->rangeOpacities().isEmpty());
    QVERIFY(_cell->rangeIcons().isEmpty());
    QCOMPARE(valuesSpy.count(), 1);
    QCOMPARE(colorsSpy.count(), 1);
    QCOMPARE(_cell->currentColor(), QColor(QStringLiteral("green")));

    _cell->setRangeType(InstrumentValueData::IconSelectRange);
    QCOMPARE(_cell->rangeIcons().count(), 3);
    QCOMPARE(_cell->rangeIcons().first().toString(), QStringLiteral("add-outline.svg"));
    QCOMPARE(_cell->currentIcon(), QStringLiteral("add-outline.svg"));
    QVERIFY(_cell->rangeColors().isEmpty());

    // The results must fall back to neutral values here instead of keeping the last icon.
    _cell->setRangeType(InstrumentValueData::NoRangeInfo);
    QVERIFY(_cell->rangeValues().isEmpty());
    QVERIFY(_cell->rangeColors().isEmpty());
    QVERIFY(_cell->rangeOpacities().isEmpty());
    QVERIFY(_cell->rangeIcons().isEmpty());
    QVERIFY(!_cell->currentColor().isValid());
    QCOMPARE(_cell->currentOpacity(), 1.0);
    QVERIFY(_cell->currentIcon().isEmpty());
}

void InstrumentValueDataTest::rangeValuesAreAddedAndRemoved()
{
    _cell->setRangeType(InstrumentValueData::OpacityRange);
    // Created after the switch, so the filling with default opacities is not counted.
    QSignalSpy opacitiesSpy(_cell.get(), &InstrumentValueData::rangeOpacitiesChanged);

    // The new threshold is the last one plus 1, here 100 + 1 = 101, and the opacities grow from
    // three to four to match.
    _cell->addRangeValue();
    QCOMPARE(_cell->rangeValues(), (QVariantList{0.0, 100.0, 101.0}));
    QCOMPARE(_cell->rangeOpacities().count(), 4);
    QCOMPARE(opacitiesSpy.count(), 1);

    // The switch puts the thresholds back to 0 and 100, so the added 101 is gone before the
    // removal.
    _cell->setRangeType(InstrumentValueData::ColorRange);
    _cell->setRangeColors({QStringLiteral("red"), QStringLiteral("yellow"), QStringLiteral("green")});
    // Removing the threshold at index 0 takes the entry above it, index 1: yellow goes, and red
    // then covers everything up to 100.
    _cell->removeRangeValue(0);
    QCOMPARE(_cell->rangeValues(), (QVariantList{100.0}));
    QCOMPARE(_cell->rangeColors(), (QVariantList{QStringLiteral("red"), QStringLiteral("green")}));
}

void InstrumentValueDataTest::removeRangeValueNeedsTwoThresholds()
{
    _cell->setRangeType(InstrumentValueData::ColorRange);
    // With two thresholds the valid indexes are 0 and 1; one past the end and a negative one are
    // ignored.
    _cell->removeRangeValue(2);
    _cell->removeRangeValue(-1);
    QCOMPARE(_cell->rangeValues().count(), 2);
    _cell->removeRangeValue(1);
    QSignalSpy valuesSpy(_cell.get(), &InstrumentValueData::rangeValuesChanged);
    // The last threshold stays, and the refused call sends no signal.
    _cell->removeRangeValue(0);
    QCOMPARE(_cell->rangeValues(), (QVariantList{0.0}));
    QCOMPARE(valuesSpy.count(), 0);
}

void InstrumentValueDataTest::factNamesAreListedWithCapitals()
{
    const QStringList groups = _cell->factGroupNames();
    QCOMPARE(groups.first(), QStringLiteral("Vehicle"));
    QVERIFY(groups.contains(QStringLiteral("Gps")));
    QVERIFY(!groups.contains(QStringLiteral("gps")));
    QVERIFY(_cell->factValueNames().contains(QStringLiteral("AltitudeRelative")));

    _cell->setFact(QStringLiteral("Gps"), QString());
    // A group named without a fact binds its first fact.
    QVERIFY(_cell->fact());
    QCOMPARE(_cell->factName(), _cell->factValueNames().first());
    QCOMPARE(_cell->factGroupName(), QStringLiteral("Gps"));
}

void InstrumentValueDataTest::settingAFactBinds()
{
    QSignalSpy factSpy(_cell.get(), &InstrumentValueData::factChanged);
    QSignalSpy nameSpy(_cell.get(), &InstrumentValueData::factNameChanged);
    QSignalSpy groupSpy(_cell.get(), &InstrumentValueData::factGroupNameChanged);
    QSignalSpy valueNamesSpy(_cell.get(), &InstrumentValueData::factValueNamesChanged);

    // init() has bound the altitude already, so only the fact changes and the group stays Vehicle.
    // The group signal is expected all the same.
    _cell->setFact(QStringLiteral("Vehicle"), QStringLiteral("GroundSpeed"));

    QCOMPARE(_cell->fact()->name(), QStringLiteral("groundSpeed"));
    QCOMPARE(factSpy.count(), 1);
    QCOMPARE(factSpy.first().first().value<Fact*>(), _cell->fact());
    QCOMPARE(nameSpy.first().first().toString(), QStringLiteral("GroundSpeed"));
    QCOMPARE(groupSpy.first().first().toString(), QStringLiteral("Vehicle"));
    QCOMPARE(valueNamesSpy.count(), 1);

    // The old fact no longer moves the ranges.
    _cell->setRangeType(InstrumentValueData::ColorRange);
    // Set after the range type, whose switch resets the colours. The 500 written below lies above
    // both thresholds, while the altitude's 0 is in the lowest range, so a connection left over
    // from the old fact would cross ranges.
    _cell->setRangeColors({QStringLiteral("red"), QStringLiteral("yellow"), QStringLiteral("green")});
    QSignalSpy colorSpy(_cell.get(), &InstrumentValueData::currentColorChanged);
    _altitude()->setRawValue(500.0);
    QCOMPARE(colorSpy.count(), 0);
}

void InstrumentValueDataTest::missingFactLeavesTheCellUnbound()
{
    _cell->setRangeType(InstrumentValueData::ColorRange);
    _altitude()->setRawValue(50.0);
    // The cell must show a colour first, or finding none after the unbinding would prove nothing.
    QVERIFY(_cell->currentColor().isValid());

    _cell->setFact(QStringLiteral("Vehicle"), QStringLiteral("NoSuchFact"));

    QCOMPARE(_cell->fact(), nullptr);
    QCOMPARE(_cell->factName(), QStringLiteral("NoSuchFact"));
    QVERIFY(!_cell->currentColor().isValid());
    _cell->setFact(QStringLiteral("NoSuchGroup"), QStringLiteral("Speed"));
    QCOMPARE(_cell->fact(), nullptr);
    QVERIFY(_cell->factValueNames().isEmpty());
}

void InstrumentValueDataTest::clearFactKeepsTheGroup()
{
    _cell->setText(QStringLiteral("Alt"));
    _cell->setIcon(QStringLiteral("timer.svg"));
    // Turned off before the spies start, so that clearFact() has a change to make and must signal
    // it exactly once.
    _cell->setShowUnits(false);
    QSignalSpy showUnitsSpy(_cell.get(), &InstrumentValueData::showUnitsChanged);
    QSignalSpy factSpy(_cell.get(), &InstrumentValueData::factChanged);

    _cell->clearFact();

    QCOMPARE(_cell->fact(), nullptr);
    QVERIFY(_cell->factName().isEmpty());
    QVERIFY(_cell->text().isEmpty());
    QVERIFY(_cell->icon().isEmpty());
    QVERIFY(_cell->showUnits());
    QCOMPARE(_cell->factGroupName(), QStringLiteral("Vehicle"));
    QCOMPARE(showUnitsSpy.count(), 1);
    QCOMPARE(factSpy.count(), 1);
}

// The class uses Q_OBJECT inside a source file, so its moc file has to be included after the
// class.
TAV_REGISTER_APP_TEST(InstrumentValueDataTest)
#include "InstrumentValueDataTest.moc"
