/*
 * Binds a grid cell to a fact by group and fact name and turns the fact's value into a colour,
 * opacity or icon. setFact stores the names and _bind looks them up on the active vehicle; they
 * survive a failed lookup, so a new vehicle or a changed list of groups can try again. Each new
 * raw value runs _updateRanges, which gets an index from _rangeIndex and reads that entry from the
 * range type's list. A complete list therefore has one entry more than there are thresholds.
 * Changes to the type, thresholds or entries reach _updateRanges through the cell's own signals.
 */
#include "InstrumentValueData.h"

#include "Fact.h"
#include "FactGroup.h"
#include "MultiVehicleManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <cmath>

namespace {

const char* const defaultRangeColor = "green";
constexpr double defaultRangeOpacity = 1.0;
constexpr double firstDefaultThreshold = 0.0;
constexpr double lastDefaultThreshold = 100.0;
constexpr double addedThresholdStep = 1.0;

// Turns "altitudeRelative" into "AltitudeRelative". Empty names pass through unchanged, since
// at(0) needs a character.
QStringList withCapitalInitials(const QStringList& names)
{
    QStringList capitalised;
    for (QString name : names) {
        if (!name.isEmpty()) {
            name[0] = name.at(0).toUpper();
        }
        capitalised.append(name);
    }
    return capitalised;
}

} // namespace

InstrumentValueData::InstrumentValueData(FactValueGrid* factValueGrid, QObject* parent)
    : QObject(parent)
    , _factValueGrid(factValueGrid)
{
    MultiVehicleManager* multiVehicleManager = tavApp()->toolbox()->multiVehicleManager();
    connect(multiVehicleManager, &MultiVehicleManager::activeVehicleChanged, this,
            &InstrumentValueData::_activeVehicleChanged);
    // The lists are reset before anything evaluates the new type.
    connect(this, &InstrumentValueData::rangeTypeChanged, this, &InstrumentValueData::_resetRangeInfo);
    // Qt runs the slots of a signal in the order they were connected, so this line has to stay
    // below the reset.
    connect(this, &InstrumentValueData::rangeTypeChanged, this, &InstrumentValueData::_updateRanges);
    connect(this, &InstrumentValueData::rangeValuesChanged, this, &InstrumentValueData::_updateRanges);
    connect(this, &InstrumentValueData::rangeColorsChanged, this, &InstrumentValueData::_updateRanges);
    connect(this, &InstrumentValueData::rangeOpacitiesChanged, this, &InstrumentValueData::_updateRanges);
    connect(this, &InstrumentValueData::rangeIconsChanged, this, &InstrumentValueData::_updateRanges);
    // Binds no fact yet, as both names are still empty; it sets the vehicle that setFact will
    // search.
    _activeVehicleChanged(multiVehicleManager->activeVehicle());
}

// Positions match the RangeType values, such as 2 for "Opacity" and OpacityRange.
QStringList InstrumentValueData::rangeTypeNames()
{
    return {QStringLiteral("None"), QStringLiteral("Color"), QStringLiteral("Opacity"), QStringLiteral("Icon")};
}

QStringList InstrumentValueData::factGroupNames() const
{
    QStringList names{QLatin1String(vehicleFactGroupName)};
    if (_activeVehicle) {
        names.append(withCapitalInitials(_activeVehicle->factGroupNames()));
    }
    return names;
}

QStringList InstrumentValueData::factValueNames() const
{
    FactGroup* group = _factGroup();
    return group ? withCapitalInitials(group->factNames()) : QStringList();
}

FactGroup* InstrumentValueData::_factGroup() const
{
    if (!_activeVehicle) {
        return nullptr;
    }
    if (_factGroupName == QLatin1String(vehicleFactGroupName)) {
        // The vehicle is itself a fact group, so its own facts need no group lookup.
        return _activeVehicle;
    }
    return _activeVehicle->getFactGroup(_factGroupName);
}

// Keeps both names even when no fact is found, so that _lookForMissingFact can bind it later. An
// empty factName asks for the group's first fact.
void InstrumentValueData::setFact(const QString& factGroupName, const QString& factName)
{
    _factGroupName = factGroupName;
    _factName = factName;
    _bind();
}

void InstrumentValueData::_bind()
{
    // Without this, binding the same fact again would run _updateRanges twice for each new value.
    if (_fact) {
        disconnect(_fact, &Fact::rawValueChanged, this, &InstrumentValueData::_updateRanges);
        _fact = nullptr;
    }

    if (FactGroup* group = _factGroup()) {
        QString name = _factName;
        if (name.isEmpty()) {
            // A group without facts has no first fact to take.
            const QStringList names = factValueNames();
            name = names.isEmpty() ? QString() : names.first();
        }
        _fact = name.isEmpty() ? nullptr : group->getFact(name);
        if (_fact) {
            // Written back only on success: an empty name becomes the first fact's name, while a
            // name that was not found is kept for the next try.
            _factName = name;
            connect(_fact, &Fact::rawValueChanged, this, &InstrumentValueData::_updateRanges);
        }
    }

    // Sent even if the names are the same, since they may now stand for a fact of another vehicle.
    emit factValueNamesChanged();
    emit factChanged(_fact);
    emit factNameChanged(_factName);
    emit factGroupNameChanged(_factGroupName);
    _updateRanges();
}

void InstrumentValueData::clearFact()
{
    // Unlike a cleared fact, a live connection would go on evaluating the
    // ranges of a fact the cell no longer shows.
    if (_fact) {
        disconnect(_fact, &Fact::rawValueChanged, this, &InstrumentValueData::_updateRanges);
    }
    _fact = nullptr;
    // The group name is kept, so factValueNames can go on listing that group's facts.
    _factName.clear();
    _text.clear();
    _icon.clear();
    _showUnits = true;

    emit factValueNamesChanged();
    emit factChanged(_fact);
    emit factNameChanged(_factName);
    emit factGroupNameChanged(_factGroupName);
    emit textChanged(_text);
    emit iconChanged(_icon);
    emit showUnitsChanged(_showUnits);
}

void InstrumentValueData::_activeVehicleChanged(Vehicle* activeVehicle)
{
    // The QPointer turns null when the vehicle is destroyed, and Qt drops the connection along
    // with it.
    if (_activeVehicle) {
        disconnect(_activeVehicle, &FactGroup::factGroupNamesChanged, this, &InstrumentValueData::_lookForMissingFact);
    }
    if (!activeVehicle) {
        activeVehicle = tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle();
    }
    _activeVehicle = activeVehicle;
    connect(_activeVehicle, &FactGroup::factGroupNamesChanged, this, &InstrumentValueData::_lookForMissingFact);

    emit factGroupNamesChanged();
    // False while the constructor runs and for a cleared cell; with an empty fact name _bind would
    // take the group's first fact.
    if (!_factGroupName.isEmpty() && !_factName.isEmpty()) {
        _bind();
    }
}

void InstrumentValueData::_lookForMissingFact()
{
    // A cell that has its fact is left alone, which spares the signals and saves that _bind
    // brings.
    if (!_fact) {
        _bind();
    }
}

// The equality check matters because each textChanged makes the grid write its whole layout.
void InstrumentValueData::setText(const QString& text)
{
    if (text == _text) {
        return;
    }
    _text = text;
    emit textChanged(_text);
}

void InstrumentValueData::setIcon(const QString& icon)
{
    if (icon == _icon) {
        return;
    }
    _icon = icon;
    emit iconChanged(_icon);
}

void InstrumentValueData::setShowUnits(bool showUnits)
{
    if (showUnits == _showUnits) {
        return;
    }
    _showUnits = showUnits;
    emit showUnitsChanged(_showUnits);
}

// A new type discards all thresholds and entries through _resetRangeInfo, so set the type first
// and the lists afterwards.
void InstrumentValueData::setRangeType(RangeType rangeType)
{
    if (rangeType == _rangeType) {
        return;
    }
    _rangeType = rangeType;
    emit rangeTypeChanged(_rangeType);
}

// Thresholds and entries are set one after the other, so their lengths may disagree in between;
// _updateRanges copes with a list that is too short.
void InstrumentValueData::setRangeValues(const QVariantList& rangeValues)
{
    _rangeValues = rangeValues;
    emit rangeValuesChanged(_rangeValues);
}

void InstrumentValueData::setRangeColors(const QVariantList& rangeColors)
{
    _rangeColors = rangeColors;
    emit rangeColorsChanged(_rangeColors);
}

void InstrumentValueData::setRangeIcons(const QVariantList& rangeIcons)
{
    _rangeIcons = rangeIcons;
    emit rangeIconsChanged(_rangeIcons);
}

void InstrumentValueData::setRangeOpacities(const QVariantList& rangeOpacities)
{
    _rangeOpacities = rangeOpacities;
    emit rangeOpacitiesChanged(_rangeOpacities);
}

// The next _updateRanges replaces a colour set here with the one the range gives.
void InstrumentValueData::setCurrentColor(const QColor& currentColor)
{
    if (currentColor == _currentColor) {
        return;
    }
    _currentColor = currentColor;
    emit currentColorChanged(_currentColor);
}

void InstrumentValueData::setCurrentOpacity(double currentOpacity)
{
    if (currentOpacity == _currentOpacity) {
        return;
    }
    _currentOpacity = currentOpacity;
    emit currentOpacityChanged(_currentOpacity);
}

void InstrumentValueData::setCurrentIcon(const QString& currentIcon)
{
    if (currentIcon == _currentIcon) {
        return;
    }
    _currentIcon = currentIcon;
    emit currentIconChanged(_currentIcon);
}

// Needs a bound fact. With thresholds 0 and 100, the values -5 and 0 give 0, 50 and 100 give 1,
// and 101 gives 2. The first match wins, so thresholds have to ascend: in the order 100, 0 the
// index 1 could not be reached.
int InstrumentValueData::_rangeIndex() const
{
    const double value = _fact->rawValue().toDouble();
    // NaN fails every comparison and would otherwise end up in the highest range.
    if (std::isnan(value)) {
        return 0;
    }
    for (int i = 0; i < _rangeValues.count(); ++i) {
        if (value <= _rangeValues.at(i).toDouble()) {
            return i;
        }
    }
    return _rangeValues.count();
}

// Works out all three current values on each run, so those the type does not use return to no
// colour, no icon and full opacity. The comparisons keep a value that moves within one range from
// signalling every time.
void InstrumentValueData::_updateRanges()
{
    const int index = _fact ? _rangeIndex() : 0;
    // A list shorter than the thresholds plus one (written so, or edited in
    // the settings file) has no entry for the upper ranges: no range applies.
    const auto entry = [index](const QVariantList& list) { return index < list.count() ? list.at(index) : QVariant(); };

    QColor color;
    if (_fact && _rangeType == ColorRange) {
        // An entry may be a colour name such as "green", which QVariant converts; a missing entry
        // gives an invalid colour.
        color = entry(_rangeColors).value<QColor>();
    }
    if (color != _currentColor) {
        _currentColor = color;
        emit currentColorChanged(_currentColor);
    }

    QString icon;
    if (_fact && _rangeType == IconSelectRange) {
        icon = entry(_rangeIcons).toString();
    }
    if (icon != _currentIcon) {
        _currentIcon = icon;
        emit currentIconChanged(_currentIcon);
    }

    double opacity = defaultRangeOpacity;
    if (_fact && _rangeType == OpacityRange) {
        const QVariant opacityEntry = entry(_rangeOpacities);
        // An invalid QVariant would convert to 0 and make the cell fully transparent.
        opacity = opacityEntry.isValid() ? opacityEntry.toDouble() : defaultRangeOpacity;
    }
    if (!Tav::fuzzyCompare(opacity, _currentOpacity)) {
        _currentOpacity = opacity;
        emit currentOpacityChanged(_currentOpacity);
    }
}

QVariant InstrumentValueData::_defaultRangeEntry() const
{
    switch (_rangeType) {
    case ColorRange:
        return QString::fromLatin1(defaultRangeColor);
    case OpacityRange:
        return defaultRangeOpacity;
    case IconSelectRange: {
        const QStringList icons = FactValueGrid::iconNames();
        // The icon list is empty until a grid made by the QML constructor has read it, and first()
        // needs an entry.
        return icons.isEmpty() ? QString() : icons.first();
    }
    case NoRangeInfo:
        break;
    }
    return QVariant();
}

// Points at the member itself, so callers edit the list in place.
QVariantList* InstrumentValueData::_typeRangeList()
{
    switch (_rangeType) {
    case ColorRange:
        return &_rangeColors;
    case OpacityRange:
        return &_rangeOpacities;
    case IconSelectRange:
        return &_rangeIcons;
    case NoRangeInfo:
        break;
    }
    return nullptr;
}

// Finish editing all lists before calling this: each signal evaluates the ranges and makes the
// grid save what the lists hold at that moment.
void InstrumentValueData::_emitRangeListsChanged()
{
    emit rangeValuesChanged(_rangeValues);
    emit rangeColorsChanged(_rangeColors);
    emit rangeOpacitiesChanged(_rangeOpacities);
    emit rangeIconsChanged(_rangeIcons);
}

void InstrumentValueData::_resetRangeInfo()
{
    _rangeValues.clear();
    _rangeColors.clear();
    _rangeOpacities.clear();
    _rangeIcons.clear();
    if (QVariantList* typeList = _typeRangeList()) {
        _rangeValues = {firstDefaultThreshold, lastDefaultThreshold};
        // Includes the count itself, as two thresholds make three ranges: ColorRange gets 0 and
        // 100 with "green" three times.
        for (int i = 0; i <= _rangeValues.count(); ++i) {
            typeList->append(_defaultRangeEntry());
        }
    }
    _emitRangeListsChanged();
}

void InstrumentValueData::addRangeValue()
{
    // Adding to the last threshold keeps the order ascending: 0, 100 becomes 0, 100, 101, and the
    // entry appended below serves values above 101.
    const double threshold =
        _rangeValues.isEmpty() ? firstDefaultThreshold : _rangeValues.last().toDouble() + addedThresholdStep;
    _rangeValues.append(threshold);
    if (QVariantList* typeList = _typeRangeList()) {
        typeList->append(_defaultRangeEntry());
    }
    _emitRangeListsChanged();
}

void InstrumentValueData::removeRangeValue(int index)
{
    // The last remaining threshold cannot be removed.
    if (_rangeValues.count() < 2 || index < 0 || index >= _rangeValues.count()) {
        return;
    }
    _rangeValues.removeAt(index);
    QVariantList* typeList = _typeRangeList();
    // The entry above the removed threshold goes, and the range below grows over it. Removing
    // index 0 from thresholds 0, 100 with entries a, b, c leaves 100 with a, c, so a now covers
    // values up to 100.
    if (typeList && index + 1 < typeList->count()) {
        typeList->removeAt(index + 1);
    }
    _emitRangeListsChanged();
}
