/*
 * Builds the value grid from the settings file and writes the whole grid back after a change.
 * componentComplete, a new class of the offline vehicle and resetToDefaults lead to
 * _loadGridSettings, which picks a settings group, grows an empty table to the stored size and
 * fills its cells. Edits come in through the append and delete methods, the font size or a cell's
 * change signals, and end in _saveGridSettings. The _loading flag ties the two paths together:
 * while a load fills the cells, their signals must not save a half-read layout. The settings group
 * names have to be set before componentComplete runs.
 */
#include "FactValueGrid.h"

#include "Fact.h"
#include "InstrumentValueData.h"
#include "JsonHelper.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavMAVLink.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QDir>
#include <QSettings>

namespace {

const char* const iconDirectory = ":/InstrumentValueIcons/";

// Loading and saving share these keys, so after renaming one, layouts already stored read as if
// that value had been left out.
const char* const fontSizeKey = "fontSize";
const char* const rowCountKey = "rowCount";
const char* const columnsKey = "columns";
const char* const rowsKey = "rows";
const char* const textKey = "text";
const char* const showUnitsKey = "showUnits";
const char* const iconKey = "icon";
const char* const rangeTypeKey = "rangeType";
const char* const rangeValuesKey = "rangeValues";
const char* const rangeColorsKey = "rangeColors";
const char* const rangeOpacitiesKey = "rangeOpacities";
const char* const rangeIconsKey = "rangeIcons";
const char* const factGroupNameKey = "factGroupName";
const char* const factNameKey = "factName";

// The fact a new cell shows until it is set.
const char* const newCellFactName = "AltitudeRelative";

// The ini format keeps a list of one entry as a plain string and an empty
// list as an invalid value.
QVariantList storedList(const QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    // toList gives an empty list for a plain string, so a single stored threshold "50" is wrapped
    // into a list of one here.
    if (value.type() == QVariant::String) {
        return {value};
    }
    return value.toList();
}

// Checks the stored number before the cast: 2 gives OpacityRange, while 7, -1, a missing key or
// text that is no number gives NoRangeInfo.
InstrumentValueData::RangeType storedRangeType(const QSettings& settings)
{
    const int rangeType = settings.value(QLatin1String(rangeTypeKey), InstrumentValueData::NoRangeInfo).toInt();
    if (rangeType < InstrumentValueData::NoRangeInfo || rangeType > InstrumentValueData::IconSelectRange) {
        return InstrumentValueData::NoRangeInfo;
    }
    return static_cast<InstrumentValueData::RangeType>(rangeType);
}

} // namespace

QStringList FactValueGrid::_iconNames;

FactValueGrid::FactValueGrid(QQuickItem* parent)
    : QQuickItem(parent)
    , _columns(new QmlObjectListModel(this))
{
    // The list is shared by all grids, so the directory is not read again once it has given names.
    if (_iconNames.isEmpty()) {
        _iconNames = QDir(QLatin1String(iconDirectory)).entryList(QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    }
    _followOfflineVehicle();
}

// Leaves _userSettingsGroup empty, which is what makes _saveGridSettings write to the default
// group.
FactValueGrid::FactValueGrid(const QString& defaultSettingsGroup)
    : QQuickItem(nullptr)
    , _defaultSettingsGroup(defaultSettingsGroup)
    , _columns(new QmlObjectListModel(this))
{
    _followOfflineVehicle();
}

// The position of a name is the FontSize value it stands for, such as 2 for "Medium", so both must
// keep the same order.
QStringList FactValueGrid::fontSizeNames()
{
    return {QStringLiteral("Default"), QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")};
}

// Sets _vehicleClass without loading anything, since QML has not set the settings groups while the
// constructor runs.
void FactValueGrid::_followOfflineVehicle()
{
    Vehicle* offlineVehicle = tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle();
    connect(offlineVehicle, &Vehicle::vehicleTypeChanged, this, &FactValueGrid::_offlineVehicleTypeChanged);
    connect(this, &FactValueGrid::fontSizeChanged, this, &FactValueGrid::_saveGridSettings);
    _vehicleClass = _offlineVehicleClass();
}

int FactValueGrid::_offlineVehicleClass()
{
    return TavMAVLink::vehicleClass(tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle()->vehicleType());
}

// Group "TelemetryBarUserSettings" and class 2 give "TelemetryBarUserSettings-2". Loading, saving
// and resetting build their names here, so they meet in the same group.
QString FactValueGrid::_settingsGroupName(const QString& group, int vehicleClass)
{
    return QStringLiteral("%1-%2").arg(group).arg(vehicleClass);
}

void FactValueGrid::componentComplete()
{
    QQuickItem::componentComplete();
    _loadGridSettings();
}

void FactValueGrid::setColumns(QmlObjectListModel* columns)
{
    if (columns == _columns) {
        return;
    }
    _columns = columns;
    emit columnsChanged(_columns);
}

void FactValueGrid::setRowCount(int rowCount)
{
    if (rowCount == _rowCount) {
        return;
    }
    _rowCount = rowCount;
    emit rowCountChanged(_rowCount);
}

// Changing the name loads nothing by itself; the next load or save uses it.
void FactValueGrid::setUserSettingsGroup(const QString& userSettingsGroup)
{
    if (userSettingsGroup == _userSettingsGroup) {
        return;
    }
    _userSettingsGroup = userSettingsGroup;
    emit userSettingsGroupChanged(_userSettingsGroup);
}

void FactValueGrid::setDefaultSettingsGroup(const QString& defaultSettingsGroup)
{
    if (defaultSettingsGroup == _defaultSettingsGroup) {
        return;
    }
    _defaultSettingsGroup = defaultSettingsGroup;
    emit defaultSettingsGroupChanged(_defaultSettingsGroup);
}

// fontSizeChanged leads to _saveGridSettings, so the equality check also spares a write of the
// whole grid.
void FactValueGrid::setFontSize(FontSize fontSize)
{
    if (fontSize == _fontSize) {
        return;
    }
    _fontSize = fontSize;
    emit fontSizeChanged(_fontSize);
}

// Types of one class share a layout, so the grid is rebuilt only when the class differs.
void FactValueGrid::_offlineVehicleTypeChanged()
{
    const int vehicleClass = _offlineVehicleClass();
    if (vehicleClass == _vehicleClass) {
        return;
    }
    _vehicleClass = vehicleClass;
    _loadGridSettings();
}

// With the user's group gone, the load finds no user layout, has the core plugin write the
// defaults and reads those.
void FactValueGrid::resetToDefaults()
{
    QSettings().remove(_settingsGroupName(_userSettingsGroup, _vehicleClass));
    _loadGridSettings();
}

void FactValueGrid::_loadGridSettings()
{
    // Has to come before the first append: appendColumn and appendRow end in a save, which would
    // overwrite the stored layout with default cells.
    _loading = true;
    // Deletion is deferred because views may use the old model until columnsChanged is sent below.
    // Columns are children of the model and cells are children of their column, so they go with
    // it.
    _columns->deleteLater();
    _columns = new QmlObjectListModel(this);
    // appendColumn takes its cell count from here, so the new table has to start at 0.
    _rowCount = 0;

    const QString userGroup = _settingsGroupName(_userSettingsGroup, _vehicleClass);
    const QString defaultGroup = _settingsGroupName(_defaultSettingsGroup, _vehicleClass);
    // The test is for this vehicle class, so a user layout stored for class 1 does not stop the
    // defaults for class 2 from being written.
    if (!QSettings().childGroups().contains(userGroup)) {
        tavApp()->toolbox()->corePlugin()->createValueGridDefaults(_defaultSettingsGroup);
    }
    // The groups are listed again because the defaults may just have been written. Storing a user
    // layout removes the default group, so if that group exists, it is the current layout.
    QString readGroup = QSettings().childGroups().contains(defaultGroup) ? defaultGroup : userGroup;

    QSettings settings;
    settings.beginGroup(readGroup);
    // May switch both settings and readGroup to the default group; everything below reads from the
    // group it leaves open.
    _checkSettingsVersion(settings, readGroup);

    _fontSize = static_cast<FontSize>(settings.value(QLatin1String(fontSizeKey), DefaultFontSize).toInt());
    const int rows = settings.value(QLatin1String(rowCountKey), 0).toInt();
    const int columns = settings.beginReadArray(QLatin1String(columnsKey));
    if (rows > 0 && columns > 0) {
        // For 2 rows and 3 columns, the first column starts with one cell and sets _rowCount to 1,
        // one appendRow makes it two cells, and two more columns are then created with two cells
        // each. That is why both loops start at 1.
        appendColumn();
        for (int i = 1; i < rows; ++i) {
            appendRow();
        }
        for (int i = 1; i < columns; ++i) {
            appendColumn();
        }
    }
    // Entries beyond the table that rowCount and the column count make
    // (stored by hand or by another version) have no cell to go into.
    for (int i = 0; i < qMin(columns, _columns->count()); ++i) {
        settings.setArrayIndex(i);
        auto* column = _columns->value<QmlObjectListModel>(i);
        const int cells = settings.beginReadArray(QLatin1String(rowsKey));
        for (int j = 0; j < qMin(cells, column->count()); ++j) {
            settings.setArrayIndex(j);
            _loadCell(settings, column->value<InstrumentValueData>(j));
        }
        // The rows array is nested in the column's entry and must be closed before setArrayIndex
        // can address the next column.
        settings.endArray();
    }
    settings.endArray();

    // Sent after the cells are filled and while _loading is still set, so a handler that touches a
    // cell does not cause a save.
    emit columnsChanged(_columns);
    _loading = false;
}

void FactValueGrid::_checkSettingsVersion(QSettings& settings, QString& readGroup)
{
    // A missing version key reads as 0 and is treated as unsupported.
    const int version = settings.value(QLatin1String(JsonHelper::jsonVersionKey), 0).toInt();
    if (version == settingsVersion) {
        return;
    }
    tavApp()->showAppMessage(tr("Settings version %1 for %2 is not supported. Setup will be reset to defaults.")
                                 .arg(version)
                                 .arg(_userSettingsGroup),
                             tr("Load Settings"));
    // An empty key removes everything in the open group.
    settings.remove(QString());
    // Groups nest, so without this the beginGroup below would open the default group inside the
    // old one.
    settings.endGroup();
    tavApp()->toolbox()->corePlugin()->createValueGridDefaults(_defaultSettingsGroup);
    // The defaults just written are what the user was told the grid now shows.
    readGroup = _settingsGroupName(_defaultSettingsGroup, _vehicleClass);
    settings.beginGroup(readGroup);
}

void FactValueGrid::_loadCell(QSettings& settings, InstrumentValueData* cell)
{
    const QString factName = settings.value(QLatin1String(factNameKey)).toString();
    // Without a stored name the cell keeps the fact that _createCell gave it; an empty name passed
    // to setFact would select the group's first fact instead.
    if (!factName.isEmpty()) {
        cell->setFact(settings.value(QLatin1String(factGroupNameKey)).toString(), factName);
    }
    cell->setText(settings.value(QLatin1String(textKey)).toString());
    cell->setShowUnits(settings.value(QLatin1String(showUnitsKey), true).toBool());
    cell->setIcon(settings.value(QLatin1String(iconKey)).toString());
    // Must come before the lists, because a changed type makes the cell reset them all to
    // defaults.
    cell->setRangeType(storedRangeType(settings));

    switch (cell->rangeType()) {
    case InstrumentValueData::ColorRange:
        cell->setRangeValues(storedList(settings, rangeValuesKey));
        cell->setRangeColors(storedList(settings, rangeColorsKey));
        break;
    case InstrumentValueData::OpacityRange:
        cell->setRangeValues(storedList(settings, rangeValuesKey));
        cell->setRangeOpacities(storedList(settings, rangeOpacitiesKey));
        break;
    case InstrumentValueData::IconSelectRange:
        cell->setRangeValues(storedList(settings, rangeValuesKey));
        cell->setRangeIcons(storedList(settings, rangeIconsKey));
        break;
    case InstrumentValueData::NoRangeInfo:
        break;
    }
}

// Rewrites the complete layout whatever the change was, so the stored counts and cells agree with
// the grid.
void FactValueGrid::_saveGridSettings()
{
    if (_loading) {
        return;
    }

    QSettings settings;
    const QString defaultGroup = _settingsGroupName(_defaultSettingsGroup, _vehicleClass);
    if (_userSettingsGroup.isEmpty()) {
        settings.beginGroup(defaultGroup);
    } else {
        // The user's first layout of this class replaces the defaults for good.
        settings.remove(defaultGroup);
        settings.beginGroup(_settingsGroupName(_userSettingsGroup, _vehicleClass));
    }
    // Without this, columns and rows deleted from the grid would stay in the file behind the
    // shorter arrays.
    settings.remove(QString());

    settings.setValue(QLatin1String(JsonHelper::jsonVersionKey), settingsVersion);
    settings.setValue(QLatin1String(fontSizeKey), _fontSize);
    // Stored apart from the arrays because loading sizes the table from it before reading any
    // cell.
    settings.setValue(QLatin1String(rowCountKey), _rowCount);
    settings.beginWriteArray(QLatin1String(columnsKey), _columns->count());
    for (int i = 0; i < _columns->count(); ++i) {
        settings.setArrayIndex(i);
        auto* column = _columns->value<QmlObjectListModel>(i);
        settings.beginWriteArray(QLatin1String(rowsKey), column->count());
        for (int j = 0; j < column->count(); ++j) {
            settings.setArrayIndex(j);
            _saveCell(settings, column->value<InstrumentValueData>(j));
        }
        settings.endArray();
    }
    settings.endArray();
}

void FactValueGrid::_saveCell(QSettings& settings, const InstrumentValueData* cell) const
{
    settings.setValue(QLatin1String(textKey), cell->text());
    settings.setValue(QLatin1String(showUnitsKey), cell->showUnits());
    settings.setValue(QLatin1String(iconKey), cell->icon());
    settings.setValue(QLatin1String(rangeTypeKey), cell->rangeType());
    // Writes just the lists the type uses. The group was emptied beforehand, so lists of an
    // earlier type do not linger.
    switch (cell->rangeType()) {
    case InstrumentValueData::ColorRange:
        settings.setValue(QLatin1String(rangeValuesKey), cell->rangeValues());
        settings.setValue(QLatin1String(rangeColorsKey), cell->rangeColors());
        break;
    case InstrumentValueData::OpacityRange:
        settings.setValue(QLatin1String(rangeValuesKey), cell->rangeValues());
        settings.setValue(QLatin1String(rangeOpacitiesKey), cell->rangeOpacities());
        break;
    case InstrumentValueData::IconSelectRange:
        settings.setValue(QLatin1String(rangeValuesKey), cell->rangeValues());
        settings.setValue(QLatin1String(rangeIconsKey), cell->rangeIcons());
        break;
    case InstrumentValueData::NoRangeInfo:
        break;
    }
    settings.setValue(QLatin1String(factGroupNameKey), cell->factGroupName());
    settings.setValue(QLatin1String(factNameKey), cell->factName());
}

InstrumentValueData* FactValueGrid::_createCell(QmlObjectListModel* column)
{
    auto* cell = new InstrumentValueData(this, column);
    cell->setFact(QLatin1String(InstrumentValueData::vehicleFactGroupName), QLatin1String(newCellFactName));
    // The fact is null when the vehicle does not have it, and the label then starts out empty.
    cell->setText(cell->fact() ? cell->fact()->shortDescription() : QString());

    // Connected after the defaults are set, so creating a cell saves nothing; the caller saves
    // once its column or row is complete. From here on, each of these signals saves the whole
    // grid.
    connect(cell, &InstrumentValueData::factNameChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::factGroupNameChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::textChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::showUnitsChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::iconChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::rangeTypeChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::rangeValuesChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::rangeColorsChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::rangeOpacitiesChanged, this, &FactValueGrid::_saveGridSettings);
    connect(cell, &InstrumentValueData::rangeIconsChanged, this, &FactValueGrid::_saveGridSettings);
    return cell;
}

// Also makes the first row: with _rowCount 0 the column gets one cell and the count becomes 1,
// with _rowCount 3 it gets three cells and the count stays.
QmlObjectListModel* FactValueGrid::appendColumn()
{
    auto* column = new QmlObjectListModel(_columns);
    _columns->append(column);
    const int cellCount = qMax(_rowCount, 1);
    for (int i = 0; i < cellCount; ++i) {
        column->append(_createCell(column));
    }
    if (cellCount != _rowCount) {
        _rowCount = cellCount;
        emit rowCountChanged(_rowCount);
    }
    _saveGridSettings();
    return column;
}

void FactValueGrid::appendRow()
{
    for (int i = 0; i < _columns->count(); ++i) {
        auto* column = _columns->value<QmlObjectListModel>(i);
        column->append(_createCell(column));
    }
    // Counted after each column has its new cell, so receivers of rowCountChanged and the save see
    // columns that match the count.
    ++_rowCount;
    emit rowCountChanged(_rowCount);
    _saveGridSettings();
}

void FactValueGrid::deleteLastColumn()
{
    // One column remains, so the grid cannot be emptied by deleting.
    if (_columns->count() < 2) {
        return;
    }
    // Taking the column out of the model does not destroy it, so it is deleted here, along with
    // its cells.
    _columns->removeAt(_columns->count() - 1)->deleteLater();
    _saveGridSettings();
}

void FactValueGrid::deleteLastRow()
{
    if (_rowCount < 2) {
        return;
    }
    for (int i = 0; i < _columns->count(); ++i) {
        auto* column = _columns->value<QmlObjectListModel>(i);
        // The columns are equally long, so the last cell of each makes up one whole row.
        column->removeAt(column->count() - 1)->deleteLater();
    }
    --_rowCount;
    emit rowCountChanged(_rowCount);
    _saveGridSettings();
}
