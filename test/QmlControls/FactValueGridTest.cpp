/*
 * Checks which cells the telemetry grid shows, how their layout is stored in QSettings, and which
 * stored group wins on loading. A grid gets the names of a user and a default group and loads on
 * componentComplete: the user layout if one is stored, otherwise the defaults, which it also
 * writes. The first change made to a loaded grid moves the whole layout to the user group. Group
 * names end in the number of the offline vehicle class, so the class has to be set before a grid
 * is loaded. Class and settings are shared by all cases, so init puts both back to a known state.
 */
#include "FactValueGrid.h"

#include "AppSettings.h"
#include "Fact.h"
#include "HorizontalFactValueGrid.h"
#include "InstrumentValueData.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QFile>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Base names without the class number; for class 2 the stored groups are
// TelemetryBarUserSettings-2 and TelemetryBarDefaultSettings-2.
const QString userGroup = QStringLiteral("TelemetryBarUserSettings");
const QString defaultGroup = QStringLiteral("TelemetryBarDefaultSettings");

// One expected cell. The text is compared for cells without an icon only; a cell with an icon
// shows the short description of its fact.
struct CellLayout {
    QString factName;
    QString icon;
    QString text;
    bool showUnits;
};

} // namespace

// Lets a list of cells serve as a test data column. The macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(QList<CellLayout>)

// The grid as the telemetry bar uses it, on the real settings file of the
// test's home; the offline-editing vehicle's class picks the layout.
class FactValueGridTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void defaultsAreWrittenAndLoaded_data();
    void defaultsAreWrittenAndLoaded();
    void firstUserChangeReplacesTheDefaults();
    void userLayoutLoadsAgain();
    void resetToDefaultsDropsTheUserLayout();
    void unsupportedVersionResetsToDefaults();
    void appendAndDeleteKeepOneCell();
    void rangesAreStoredByType_data();
    void rangesAreStoredByType();
    void storedEntriesBeyondTheTableAreIgnored();
    void offlineVehicleClassChangeLoadsItsLayout();
    void subtitleWriterReadsTheLayout();
    void qmlGridLoadsOnCompletion();

private:
    // The grid as QML makes it: groups set, then completed.
    std::unique_ptr<HorizontalFactValueGrid> _loadedGrid();
    static void _setVehicleClass(int vehicleClass);
    // What the settings file on disk holds.
    static QStringList _storedGroups();
    static QVariant _stored(const QString& key);
    static InstrumentValueData* _cell(FactValueGrid* grid, int column, int row);
};

// Runs once for all cases. unsupportedVersionResetsToDefaults later looks up the message dialog
// under the root object, which has to exist by then.
void FactValueGridTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void FactValueGridTest::init()
{
    // 2 is the multi-rotor class, which the cases that spell out keys ending in -2 take for
    // granted.
    _setVehicleClass(2);
    QSettings settings;
    // Removing a group's name removes all keys below it, so the next grid finds neither a user
    // layout nor defaults.
    settings.remove(userGroup + QStringLiteral("-2"));
    settings.remove(defaultGroup + QStringLiteral("-2"));
    settings.remove(userGroup + QStringLiteral("-1"));
    settings.remove(defaultGroup + QStringLiteral("-1"));
    // Where a grid without groups saves.
    settings.remove(QStringLiteral("-2"));
    // Replaces whatever message an earlier case left, so the check of the version warning can't
    // pass on an old one.
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void FactValueGridTest::cleanup()
{
    // Some cases end on class 1; this also puts the class back after the last case, when no init
    // follows.
    _setVehicleClass(2);
}

void FactValueGridTest::_setVehicleClass(int vehicleClass)
{
    // A grid that is already loaded reacts to this too, by loading the layout of the new class.
    tavApp()->toolbox()->settingsManager()->appSettings()->offlineEditingVehicleClass()->setRawValue(vehicleClass);
}

std::unique_ptr<HorizontalFactValueGrid> FactValueGridTest::_loadedGrid()
{
    auto grid = std::make_unique<HorizontalFactValueGrid>();
    grid->setUserSettingsGroup(grid->telemetryBarUserSettingsGroup());
    grid->setDefaultSettingsGroup(grid->telemetryBarDefaultSettingsGroup());
    // Loading happens here, so both group names have to be in place by now.
    grid->componentComplete();
    return grid;
}

QStringList FactValueGridTest::_storedGroups()
{
    // Writes pending changes out before the file is opened by its name. childGroups lists
    // top-level groups only, which is what the cases compare with.
    QSettings().sync();
    return QSettings(QSettings().fileName(), QSettings::IniFormat).childGroups();
}

QVariant FactValueGridTest::_stored(const QString& key)
{
    // A key that isn't stored gives an invalid QVariant; rangesAreStoredByType relies on that to
    // tell which lists were written.
    QSettings().sync();
    return QSettings(QSettings().fileName(), QSettings::IniFormat).value(key);
}

// The grid holds a list of columns, and each column is a list of cells. Both indexes start at 0
// while stored arrays start at 1, so column 1, row 0 is stored under columns/2/rows/1. An index
// outside the table is not caught here.
InstrumentValueData* FactValueGridTest::_cell(FactValueGrid* grid, int column, int row)
{
    return grid->columns()->value<QmlObjectListModel>(column)->value<InstrumentValueData>(row);
}

void FactValueGridTest::defaultsAreWrittenAndLoaded_data()
{
    QTest::addColumn<int>("vehicleClass");
    QTest::addColumn<QList<CellLayout>>("cells");

    const CellLayout altitude{QStringLiteral("AltitudeRelative"), QStringLiteral("arrow-thick-up.svg"),
                              QStringLiteral("Alt (Rel)"), true};
    const CellLayout distance{QStringLiteral("DistanceToHome"), QStringLiteral("bookmark copy 3.svg"),
                              QStringLiteral("Distance to Home"), true};
    const CellLayout climb{QStringLiteral("ClimbRate"), QStringLiteral("arrow-simple-up.svg"),
                           QStringLiteral("Climb Rate"), true};
    const CellLayout ground{QStringLiteral("GroundSpeed"), QStringLiteral("arrow-simple-right.svg"),
                            QStringLiteral("Ground Speed"), true};
    // Without an icon, the cell is labelled with this short text.
    const CellLayout airSpeed{QStringLiteral("AirSpeed"), QString(), QStringLiteral("AirSpd"), true};
    const CellLayout throttle{QStringLiteral("ThrottlePct"), QString(), QStringLiteral("Thr"), true};
    // The one fact of the default layouts that is shown without units.
    const CellLayout time{QStringLiteral("FlightTime"), QStringLiteral("timer.svg"), QStringLiteral("Flight Time"),
                          false};
    const CellLayout flown{QStringLiteral("FlightDistance"), QStringLiteral("travel-walk.svg"),
                           QStringLiteral("Flight Distance"), true};

    // Column by column, row by row.
    const QList<CellLayout> threeColumns{altitude, distance, climb, ground, time, flown};
    // The fixed-wing layout puts air speed and throttle in as the third column, ahead of time and
    // distance flown.
    const QList<CellLayout> fourColumns{altitude, distance, climb, ground, airSpeed, throttle, time, flown};
    QTest::newRow("multi-rotor") << 2 << threeColumns;
    QTest::newRow("fixed wing") << 1 << fourColumns;
}

void FactValueGridTest::defaultsAreWrittenAndLoaded()
{
    QFETCH(int, vehicleClass);
    QFETCH(QList<CellLayout>, cells);
    _setVehicleClass(vehicleClass);
    const QString defaults = QStringLiteral("%1-%2").arg(defaultGroup).arg(vehicleClass);

    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();

    // Six cells make 3 columns and eight make 4.
    const int columns = cells.count() / 2;
    QVERIFY(_storedGroups().contains(defaults));
    // Loading defaults must not create a user group, or the next load would take them for the
    // user's own layout.
    QVERIFY(!_storedGroups().contains(QStringLiteral("%1-%2").arg(userGroup).arg(vehicleClass)));
    QCOMPARE(_stored(defaults + QStringLiteral("/version")).toInt(), 1);
    // The font size is stored as its number; 3 is the large font, as checked on the grid below.
    QCOMPARE(_stored(defaults + QStringLiteral("/fontSize")).toInt(), 3);
    QCOMPARE(_stored(defaults + QStringLiteral("/rowCount")).toInt(), 2);
    QCOMPARE(_stored(defaults + QStringLiteral("/columns/size")).toInt(), columns);
    // QSettings stores an array as a "size" key and entries numbered from 1, so columns/1/rows/1
    // is the top left cell.
    QCOMPARE(_stored(defaults + QStringLiteral("/columns/1/rows/size")).toInt(), 2);
    QCOMPARE(_stored(defaults + QStringLiteral("/columns/1/rows/1/factGroupName")).toString(),
             QStringLiteral("Vehicle"));
    QCOMPARE(_stored(defaults + QStringLiteral("/columns/1/rows/1/factName")).toString(),
             QStringLiteral("AltitudeRelative"));

    QCOMPARE(grid->fontSize(), FactValueGrid::LargeFontSize);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->columns()->count(), columns);
    for (int i = 0; i < cells.count(); ++i) {
        const CellLayout& expected = cells.at(i);
        InstrumentValueData* cell = _cell(grid.get(), i / 2, i % 2);
        QCOMPARE(cell->factGroupName(), QStringLiteral("Vehicle"));
        QCOMPARE(cell->factName(), expected.factName);
        // Checked before the text comparison, which reads the fact's description.
        QVERIFY(cell->fact());
        QCOMPARE(cell->icon(), expected.icon);
        QCOMPARE(cell->text(), expected.icon.isEmpty() ? expected.text : cell->fact()->shortDescription());
        QCOMPARE(cell->showUnits(), expected.showUnits);
    }
    // The file is the real ini file.
    QFile file(QSettings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Looks for the group header in the raw bytes, without going through QSettings, to show that
    // the layout is on disk in ini form.
    QVERIFY(file.readAll().contains(QStringLiteral("[%1]").arg(defaults).toUtf8()));
}

void FactValueGridTest::firstUserChangeReplacesTheDefaults()
{
    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();
    QVERIFY(_storedGroups().contains(QStringLiteral("TelemetryBarDefaultSettings-2")));

    // Column 1, row 0 is the climb rate cell, stored under columns/2/rows/1. Changing this one
    // text is enough to turn the layout into a user layout.
    _cell(grid.get(), 1, 0)->setText(QStringLiteral("Vario"));

    QVERIFY(_storedGroups().contains(QStringLiteral("TelemetryBarUserSettings-2")));
    // The defaults go when the user group appears, so one layout remains for this class.
    QVERIFY(!_storedGroups().contains(QStringLiteral("TelemetryBarDefaultSettings-2")));
    QCOMPARE(_stored(QStringLiteral("TelemetryBarUserSettings-2/columns/2/rows/1/text")).toString(),
             QStringLiteral("Vario"));
    // All three columns are stored, not just the one with the changed cell.
    QCOMPARE(_stored(QStringLiteral("TelemetryBarUserSettings-2/columns/size")).toInt(), 3);
}

void FactValueGridTest::userLayoutLoadsAgain()
{
    {
        // The inner scope destroys this grid before the second one loads, so the second knows
        // nothing but what was stored.
        std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();
        // Adds a third cell to each column, which makes row 2 available to the next lines.
        grid->appendRow();
        _cell(grid.get(), 0, 2)->setFact(QStringLiteral("Vehicle"), QStringLiteral("Heading"));
        _cell(grid.get(), 0, 2)->setShowUnits(false);
        grid->setFontSize(FactValueGrid::SmallFontSize);
    }

    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();

    QVERIFY(!_storedGroups().contains(QStringLiteral("TelemetryBarDefaultSettings-2")));
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->fontSize(), FactValueGrid::SmallFontSize);
    QCOMPARE(_cell(grid.get(), 0, 2)->factName(), QStringLiteral("Heading"));
    // The layout stores "Heading" while the fact calls itself "heading", so this shows that the
    // stored name found a real fact again.
    QCOMPARE(_cell(grid.get(), 0, 2)->fact()->name(), QStringLiteral("heading"));
    QVERIFY(!_cell(grid.get(), 0, 2)->showUnits());
    // A cell that nobody touched has to survive the move from defaults to user layout.
    QCOMPARE(_cell(grid.get(), 2, 0)->factName(), QStringLiteral("FlightTime"));
}

void FactValueGridTest::resetToDefaultsDropsTheUserLayout()
{
    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();
    // Leaves two of the three columns and thereby stores a user layout for the reset to drop.
    grid->deleteLastColumn();
    QCOMPARE(_stored(QStringLiteral("TelemetryBarUserSettings-2/columns/size")).toInt(), 2);
    // Attached after the deletion, so that only signals of the reset are counted.
    QSignalSpy columnsSpy(grid.get(), &FactValueGrid::columnsChanged);

    grid->resetToDefaults();

    QVERIFY(!_storedGroups().contains(QStringLiteral("TelemetryBarUserSettings-2")));
    QVERIFY(_storedGroups().contains(QStringLiteral("TelemetryBarDefaultSettings-2")));
    // The table is rebuilt cell by cell but announced once, with the new list of columns as the
    // argument.
    QCOMPARE(columnsSpy.count(), 1);
    QCOMPARE(columnsSpy.first().first().value<QmlObjectListModel*>(), grid->columns());
    QCOMPARE(grid->columns()->count(), 3);
    // This cell was in the deleted column.
    QCOMPARE(_cell(grid.get(), 2, 1)->factName(), QStringLiteral("FlightDistance"));
}

void FactValueGridTest::unsupportedVersionResetsToDefaults()
{
    {
        // The scope ends the QSettings object, and with it the open group, before the grid loads.
        // Apart from its version the layout is well formed: one column with one cell. Were it
        // loaded all the same, the counts would be 1 and 1 instead of 3 and 2.
        QSettings settings;
        settings.beginGroup(QStringLiteral("TelemetryBarUserSettings-2"));
        settings.setValue(QStringLiteral("version"), 2);
        settings.setValue(QStringLiteral("rowCount"), 1);
        settings.beginWriteArray(QStringLiteral("columns"), 1);
        settings.setArrayIndex(0);
        settings.beginWriteArray(QStringLiteral("rows"), 1);
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("factGroupName"), QStringLiteral("Vehicle"));
        settings.setValue(QStringLiteral("factName"), QStringLiteral("Heading"));
        // Closes the rows and then the columns; the arrays are nested, so they end in reverse
        // order.
        settings.endArray();
        settings.endArray();
    }

    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();

    // The message names the group without its class number.
    QCOMPARE(TavTestApplication::shownMessage(),
             QStringLiteral("Settings version 2 for TelemetryBarUserSettings is not supported. "
                            "Setup will be reset to defaults."));
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    QCOMPARE(root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("title").toString(),
             QStringLiteral("Load Settings"));
    QVERIFY(!_storedGroups().contains(QStringLiteral("TelemetryBarUserSettings-2")));
    QVERIFY(_storedGroups().contains(QStringLiteral("TelemetryBarDefaultSettings-2")));
    // The grid shows the defaults it announced, not the emptied user layout.
    QCOMPARE(grid->columns()->count(), 3);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(_cell(grid.get(), 0, 0)->factName(), QStringLiteral("AltitudeRelative"));
}

void FactValueGridTest::appendAndDeleteKeepOneCell()
{
    // Neither given groups nor completed, so it has loaded nothing and starts without columns or
    // rows.
    HorizontalFactValueGrid grid;
    QSignalSpy rowSpy(&grid, &FactValueGrid::rowCountChanged);

    // On an empty grid the first column brings the first row with it, so the row count goes from 0
    // to 1 and is announced once.
    QmlObjectListModel* column = grid.appendColumn();

    QCOMPARE(grid.columns()->count(), 1);
    QCOMPARE(column->count(), 1);
    QCOMPARE(grid.rowCount(), 1);
    QCOMPARE(rowSpy.count(), 1);
    InstrumentValueData* cell = column->value<InstrumentValueData>(0);
    // The cell belongs to its column as a QObject child, so it goes when the column is deleted.
    QCOMPARE(cell->parent(), column);
    QCOMPARE(cell->property("factValueGrid").value<FactValueGrid*>(), &grid);
    // A new cell is not blank: it starts with this fact and its description.
    QCOMPARE(cell->factName(), QStringLiteral("AltitudeRelative"));
    QCOMPARE(cell->text(), cell->fact()->shortDescription());

    // Turns null if the cell is ever destroyed, so the last check tells the original cell from an
    // equal replacement.
    QPointer<InstrumentValueData> kept(cell);
    // With one column and one row left, both calls have to do nothing and announce nothing.
    grid.deleteLastColumn();
    grid.deleteLastRow();
    QCOMPARE(grid.columns()->count(), 1);
    QCOMPARE(grid.rowCount(), 1);
    QCOMPARE(rowSpy.count(), 1);

    grid.appendRow();
    // A column added to a table of two rows comes with two cells, so that the columns stay equally
    // long.
    grid.appendColumn();
    QCOMPARE(grid.columns()->value<QmlObjectListModel>(1)->count(), 2);
    grid.deleteLastRow();
    QCOMPARE(grid.rowCount(), 1);
    QCOMPARE(grid.columns()->value<QmlObjectListModel>(1)->count(), 1);
    grid.deleteLastColumn();
    QCOMPARE(grid.columns()->count(), 1);
    QVERIFY(kept);
}

void FactValueGridTest::rangesAreStoredByType_data()
{
    QTest::addColumn<int>("rangeType");
    // Serves both as the key in the settings and as the name of the cell's property.
    QTest::addColumn<QString>("listKey");
    QTest::addColumn<QVariantList>("entries");

    QTest::newRow("colours") << int(InstrumentValueData::ColorRange) << QStringLiteral("rangeColors")
                             << QVariantList{QStringLiteral("red"), QStringLiteral("green")};
    QTest::newRow("opacities") << int(InstrumentValueData::OpacityRange) << QStringLiteral("rangeOpacities")
                               << QVariantList{0.25, 1.0};
    QTest::newRow("icons") << int(InstrumentValueData::IconSelectRange) << QStringLiteral("rangeIcons")
                           << QVariantList{QStringLiteral("timer.svg"), QStringLiteral("add-outline.svg")};
}

void FactValueGridTest::rangesAreStoredByType()
{
    QFETCH(int, rangeType);
    QFETCH(QString, listKey);
    QFETCH(QVariantList, entries);
    // In the user group, because setting a range counts as a change by the user; rows and columns
    // count from 1 there.
    const QString row = QStringLiteral("TelemetryBarUserSettings-2/columns/1/rows/1/");
    {
        std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();
        InstrumentValueData* cell = _cell(grid.get(), 0, 0);
        cell->setRangeType(static_cast<InstrumentValueData::RangeType>(rangeType));
        // One threshold: the ini format keeps a one-entry list as plain text.
        cell->setRangeValues({42.0});
        // One threshold separates two ranges, hence two entries: one for values below 42 and one
        // for those above.
        cell->setProperty(listKey.toLatin1(), entries);
    }
    QCOMPARE(_stored(row + QStringLiteral("rangeType")).toInt(), rangeType);
    QVERIFY(_stored(row + QStringLiteral("rangeValues")).isValid());
    for (const char* key : {"rangeColors", "rangeOpacities", "rangeIcons"}) {
        // Only the list that goes with the range type is stored; the other two keys must be
        // absent.
        QCOMPARE(_stored(row + QLatin1String(key)).isValid(), listKey == QLatin1String(key));
    }

    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();

    InstrumentValueData* cell = _cell(grid.get(), 0, 0);
    QCOMPARE(int(cell->rangeType()), rangeType);
    // The single threshold has to come back as a list of one, not as bare text.
    QCOMPARE(cell->rangeValues().count(), 1);
    QCOMPARE(cell->rangeValues().first().toDouble(), 42.0);
    const QVariantList stored = cell->property(listKey.toLatin1()).toList();
    QCOMPARE(stored.count(), entries.count());
    for (int i = 0; i < entries.count(); ++i) {
        // Compared as text because the ini file keeps text: 0.25 reads "0.25" and 1.0 reads "1" on
        // both sides.
        QCOMPARE(stored.at(i).toString(), entries.at(i).toString());
    }
}

void FactValueGridTest::storedEntriesBeyondTheTableAreIgnored()
{
    {
        // Two columns of three cells each, while rowCount says one.
        QSettings settings;
        settings.beginGroup(QStringLiteral("TelemetryBarUserSettings-2"));
        settings.setValue(QStringLiteral("version"), 1);
        settings.setValue(QStringLiteral("rowCount"), 1);
        settings.beginWriteArray(QStringLiteral("columns"), 2);
        for (int i = 0; i < 2; ++i) {
            settings.setArrayIndex(i);
            settings.beginWriteArray(QStringLiteral("rows"), 3);
            for (int j = 0; j < 3; ++j) {
                settings.setArrayIndex(j);
                // Names the stored place, for example "1:0" for the first cell of the second
                // column, so the checks can tell which entries were used.
                settings.setValue(QStringLiteral("text"), QStringLiteral("%1:%2").arg(i).arg(j));
                settings.setValue(QStringLiteral("factGroupName"), QStringLiteral("Vehicle"));
                settings.setValue(QStringLiteral("factName"), QStringLiteral("Heading"));
            }
            settings.endArray();
        }
        settings.endArray();
    }

    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();

    // rowCount decides, not the size of the stored rows: one cell of each three is loaded.
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->columns()->count(), 2);
    QCOMPARE(_cell(grid.get(), 0, 0)->text(), QStringLiteral("0:0"));
    QCOMPARE(_cell(grid.get(), 1, 0)->text(), QStringLiteral("1:0"));
    QCOMPARE(grid->columns()->value<QmlObjectListModel>(1)->count(), 1);

    // Columns stored with a rowCount of 0 make no table at all.
    QSettings().setValue(QStringLiteral("TelemetryBarUserSettings-2/rowCount"), 0);
    // The new grid loads before the assignment destroys the old one.
    grid = _loadedGrid();
    QCOMPARE(grid->columns()->count(), 0);
    QCOMPARE(grid->rowCount(), 0);
}

void FactValueGridTest::offlineVehicleClassChangeLoadsItsLayout()
{
    std::unique_ptr<HorizontalFactValueGrid> grid = _loadedGrid();
    QSignalSpy columnsSpy(grid.get(), &FactValueGrid::columnsChanged);
    // Turns null when the old list of columns is destroyed.
    QPointer<QmlObjectListModel> oldColumns(grid->columns());

    // Changed while the grid is alive, which has to replace its table without another
    // componentComplete.
    _setVehicleClass(1);

    QCOMPARE(columnsSpy.count(), 1);
    QCOMPARE(grid->columns()->count(), 4);
    // Column 2 is where the fixed-wing layout differs from the multi-rotor one, which has the
    // flight time there.
    QCOMPARE(_cell(grid.get(), 2, 0)->text(), QStringLiteral("AirSpd"));
    QVERIFY(_storedGroups().contains(QStringLiteral("TelemetryBarDefaultSettings-1")));
    // The old table goes once queued events have passed.
    QTRY_VERIFY_WITH_TIMEOUT(!oldColumns, TavTestWaits::arrivalMs);

    // A type of the same class loads nothing.
    _setVehicleClass(1);
    QCOMPARE(columnsSpy.count(), 1);
}

void FactValueGridTest::subtitleWriterReadsTheLayout()
{
    // The base class used directly, with its groups set by property name instead of through
    // setters.
    QPointer<FactValueGrid> grid = new FactValueGrid();
    grid->setProperty("userSettingsGroup", QStringLiteral("TelemetryBarUserSettings"));
    grid->setProperty("defaultSettingsGroup", QStringLiteral("TelemetryBarDefaultSettings"));
    grid->componentComplete();

    QList<Fact*> facts;
    QmlObjectListModel* columns = grid->columns();
    for (int i = 0; i < columns->count(); ++i) {
        auto* column = columns->value<QmlObjectListModel>(i);
        for (int j = 0; j < column->count(); ++j) {
            // Collected column by column, so the order is that of the default layout, from the
            // relative altitude to the flight distance.
            facts.append(column->value<InstrumentValueData>(j)->fact());
        }
    }
    // Takes effect once the event loop runs, which happens in the wait at the end; the grid still
    // exists while the names of the facts are read.
    grid->deleteLater();

    // The multi-rotor defaults: three columns of two cells.
    QCOMPARE(facts.count(), 6);
    QVERIFY(!facts.contains(nullptr));
    QCOMPARE(facts.first()->name(), QStringLiteral("altitudeRelative"));
    QCOMPARE(facts.last()->name(), QStringLiteral("flightDistance"));
    QTRY_VERIFY_WITH_TIMEOUT(!grid, TavTestWaits::arrivalMs);
}

void FactValueGridTest::qmlGridLoadsOnCompletion()
{
    // Declared before the component and the object, so it is destroyed after both.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The groups are bound after construction: loading waits for them.
    component.setData("import Tavrion.Templates 1.0\n"
                      "HorizontalFactValueGrid {\n"
                      "    userSettingsGroup: telemetryBarUserSettingsGroup\n"
                      "    defaultSettingsGroup: telemetryBarDefaultSettingsGroup\n"
                      "}\n",
                      QUrl());
    // create() gives null when the text doesn't compile or a type is missing; the component then
    // holds the reason.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* grid = qobject_cast<HorizontalFactValueGrid*>(object.get());

    QCOMPARE(grid->userSettingsGroup(), QStringLiteral("TelemetryBarUserSettings"));
    QCOMPARE(grid->columns()->count(), 3);
    // The position in this list matches the stored number: "Large" is at index 3, the font size
    // the defaults are stored with.
    QCOMPARE(grid->property("fontSizeNames").toStringList(),
             (QStringList{QStringLiteral("Default"), QStringLiteral("Small"), QStringLiteral("Medium"),
                          QStringLiteral("Large")}));
    const QStringList icons = grid->property("iconNames").toStringList();
    QCOMPARE(icons.count(), 7);
    QCOMPARE(icons.first(), QStringLiteral("add-outline.svg"));
    QVERIFY(icons.contains(QStringLiteral("bookmark copy 3.svg")));
    QVERIFY(_storedGroups().contains(QStringLiteral("TelemetryBarDefaultSettings-2")));
    // This group would show that the grid had saved before the names of its groups were bound.
    QVERIFY(!_storedGroups().contains(QStringLiteral("-2")));
}

TAV_REGISTER_APP_TEST(FactValueGridTest)
#include "FactValueGridTest.moc"
