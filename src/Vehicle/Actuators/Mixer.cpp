/*
 * Builds the table of actuators for the vehicle's geometry and keeps it tied to the parameters
 * behind it. Mixers picks the first geometry option whose condition holds, then makes a group for
 * each of its actuator specs: first the columns (ChannelConfig), then the rows (MixerChannel),
 * which ask every column for their cell (ChannelConfigInstance). Cells hold the facts; rules and
 * the virtual axis column react to changes of these facts and adjust values, visibility and
 * enabled state of other cells. Mixers also watches the facts it used, split into geometry and
 * other parameters, and derives output function labels from the finished groups. Each update()
 * throws the groups away and builds them anew, so pointers into them do not outlast it.
 */
#include "Mixer.h"

#include "Fact.h"
#include "FactBitset.h"
#include "FactFloatAsBool.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "Tav.h"
#include "TavLoggingCategory.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace Mixer {

namespace {

constexpr int defaultComponentId = -1;
constexpr int fixedValueDecimalPlaces = 4;
// An axis value of 0.999999 still counts as 1, whereas 0.99 does not.
constexpr float axisTolerance = 1e-5f;
// Stands for the item's number, counted from 1, in a label prefix shared by a whole group.
const QString indexTemplate = QStringLiteral("${i}");

// A parameter value read as an integer; 0 for what no integer stands for.
int rawInt(const Fact* fact)
{
    return Tav::checkedIntegral<int>(fact->rawValue().toDouble()).value_or(0);
}

// One named direction and its axis vector in the order X, Y, Z. The label is only marked for
// translation here and is translated when the choices are listed.
struct DirectionAxes {
    ChannelConfigInstanceVirtualAxis::Direction direction;
    const char* label;
    float axes[3];
};

// Z points down, so Upwards is -1 on the third axis. Custom has no entry: it is what remains when
// no vector matches.
constexpr DirectionAxes directions[] = {
    {ChannelConfigInstanceVirtualAxis::Direction::Upwards, QT_TRANSLATE_NOOP("Mixer", "Upwards"), {0, 0, -1}},
    {ChannelConfigInstanceVirtualAxis::Direction::Downwards, QT_TRANSLATE_NOOP("Mixer", "Downwards"), {0, 0, 1}},
    {ChannelConfigInstanceVirtualAxis::Direction::Forwards, QT_TRANSLATE_NOOP("Mixer", "Forwards"), {1, 0, 0}},
    {ChannelConfigInstanceVirtualAxis::Direction::Backwards, QT_TRANSLATE_NOOP("Mixer", "Backwards"), {-1, 0, 0}},
    {ChannelConfigInstanceVirtualAxis::Direction::Leftwards, QT_TRANSLATE_NOOP("Mixer", "Leftwards"), {0, -1, 0}},
    {ChannelConfigInstanceVirtualAxis::Direction::Rightwards, QT_TRANSLATE_NOOP("Mixer", "Rightwards"), {0, 1, 0}},
};

} // namespace

// fact may be null, as Mixers passes on the result of getFact() even when the parameter does not
// exist.
ConfigParameter::ConfigParameter(QObject* parent, Fact* fact, const QString& label, bool advanced)
    : QObject(parent)
    , _fact(fact)
    , _label(label)
    , _advanced(advanced)
{
}

// isActuatorTypeConfig tells columns that belong to the actuator type from those of a single
// group; instantiate() chooses its index by it.
ChannelConfig::ChannelConfig(QObject* parent, const PerItemParam& param, bool isActuatorTypeConfig)
    : QObject(parent)
    , _param(param)
    , _isActuatorTypeConfig(isActuatorTypeConfig)
{
}

// Makes this column's cell for one row. A cell is made even when no fact is found, so that a row
// has as many cells as there are columns and both can be matched by position.
ChannelConfigInstance* ChannelConfig::instantiate(int itemIndex, int typeIndex, ParameterManager* parameterManager,
                                                  const FactAddedCallback& factAdded)
{
    // Columns of the type count through all groups of that type, the others start over in each
    // group. For the second item of a group that follows four actuators of the same type, the type
    // index is 5 and the item index 1, before the offset is added.
    const int index = _param.indexOffset + (_isActuatorTypeConfig ? typeIndex : itemIndex);
    const QString name = _param.nameForIndex(index);
    Fact* fact = nullptr;
    // A group column without a parameter name shows a constant from the metadata. Such facts are
    // not reported through factAdded.
    if (name.isEmpty() && !_isActuatorTypeConfig) {
        fact = _fixedValueFact(itemIndex);
    } else if (parameterManager->parameterExists(defaultComponentId, name)) {
        fact = parameterManager->getParameter(defaultComponentId, name);
        // The index picks the bit within the parameter here, so it has to lie within 0 to 31;
        // otherwise the cell stays without a fact.
        if (_param.displayOption == Parameter::DisplayOption::Bitset) {
            if (FactBitset::isValidBit(index)) {
                fact = new FactBitset(this, fact, index);
            } else {
                qCWarning(ActuatorsConfigLog) << "Mixers: No such bit:" << index << "of" << name;
                fact = nullptr;
            }
        } else if (_param.displayOption == Parameter::DisplayOption::TrueIfPositive) {
            fact = new FactFloatAsBool(this, fact);
        }
        // For bits and signs the wrapping fact is reported, not the parameter behind it, so a
        // watcher hears of changes to what the cell shows.
        if (fact) {
            factAdded(_param.function, fact);
        }
    } else {
        qCDebug(ActuatorsConfigLog) << "ActuatorOutputChannel: Param does not exist:" << name;
    }
    auto* instance = new ChannelConfigInstance(this, fact, this);
    _addInstance(instance);
    return instance;
}

// A single value serves every item, a longer list is read by item index, and an item past its end
// gets 0: with the values 1 and -1, item 2 shows 0.
Fact* ChannelConfig::_fixedValueFact(int itemIndex)
{
    auto* metaData = new FactMetaData(FactMetaData::ValueType_t::Float, this);
    metaData->setDecimalPlaces(fixedValueDecimalPlaces);
    metaData->setReadOnly(true);
    auto* fact = new Fact(0, QString(), FactMetaData::ValueType_t::Float, this);
    fact->setMetaData(metaData);
    const QList<float>& values = _param.values;
    float value = 0.0f;
    if (values.size() == 1) {
        value = values.first();
    } else if (itemIndex < values.size()) {
        value = values.at(itemIndex);
    }
    fact->setRawValue(value);
    return fact;
}

// Every cell has to pass through here, because the column derives its own visibility from the
// cells it knows.
void ChannelConfig::_addInstance(ChannelConfigInstance* instance)
{
    _instances.append(instance);
    connect(instance, &ChannelConfigInstance::visibleChanged, this, &ChannelConfig::instanceVisibleChanged);
}

// The column stays visible as long as one of its cells is, and the signal goes out only when that
// result flips.
void ChannelConfig::instanceVisibleChanged()
{
    bool visible = false;
    for (const ChannelConfigInstance* instance : qAsConst(_instances)) {
        visible = visible || instance->visible();
    }
    if (visible == _visible) {
        return;
    }
    _visible = visible;
    emit visibleChanged();
}

namespace {

// Keeps the remaining settings of the X axis column but drops what ties it to a parameter. Without
// a function it is not mistaken for the X axis itself, and without an identifier no rule selects
// it or applies to it.
PerItemParam directionParam(const PerItemParam& axisXParam)
{
    PerItemParam param = axisXParam;
    param.label = ChannelConfigVirtualAxis::tr("Axis");
    param.name.clear();
    param.function = Function::None;
    param.identifier.clear();
    return param;
}

} // namespace

ChannelConfigVirtualAxis::ChannelConfigVirtualAxis(QObject* parent, const PerItemParam& axisXParam)
    : ChannelConfig(parent, directionParam(axisXParam), false)
{
}

// The cell starts without a fact, since it depends on the axis cells of the same row;
// instancesCreated() supplies the fact once they exist.
ChannelConfigInstance* ChannelConfigVirtualAxis::instantiate(int, int, ParameterManager*, const FactAddedCallback&)
{
    auto* instance = new ChannelConfigInstanceVirtualAxis(this, this);
    _addInstance(instance);
    return instance;
}

ChannelConfigInstance::ChannelConfigInstance(QObject* parent, Fact* fact, ChannelConfig* config)
    : QObject(parent)
    , _config(config)
    , _fact(fact)
{
}

// Rule and axis visibility are stored apart, so that hiding the axes for a named direction does
// not undo what a rule decided. Both setters emit even when the value stays the same.
void ChannelConfigInstance::setRuleVisible(bool visible)
{
    _ruleVisible = visible;
    emit visibleChanged();
}

void ChannelConfigInstance::setAxisVisible(bool visible)
{
    _axisVisible = visible;
    emit visibleChanged();
}

void ChannelConfigInstance::setEnabled(bool enabled)
{
    _enabled = enabled;
    emit enabledChanged();
}

// Called once all cells of a row exist. Ordinary cells need nothing from their neighbours.
void ChannelConfigInstance::instancesCreated(const QList<ChannelConfigInstance*>&)
{
}

ChannelConfigInstanceVirtualAxis::ChannelConfigInstanceVirtualAxis(QObject* parent, ChannelConfig* config)
    : ChannelConfigInstance(parent, nullptr, config)
{
}

// Finds the row's three axis cells and puts a direction choice on top of them, wired both ways.
void ChannelConfigInstanceVirtualAxis::instancesCreated(const QList<ChannelConfigInstance*>& instances)
{
    const Function axisFunctions[3] = {Function::AxisX, Function::AxisY, Function::AxisZ};
    for (int axis = 0; axis < 3; ++axis) {
        for (ChannelConfigInstance* instance : instances) {
            if (instance->config()->function() == axisFunctions[axis]) {
                _axes[axis] = instance;
                break;
            }
        }
        // Without all three axis facts there is no direction to show: the cell keeps its null fact
        // and nothing gets connected.
        if (!_axes[axis] || !_axes[axis]->fact()) {
            return;
        }
    }

    auto* direction = new Fact(0, QString(), FactMetaData::ValueType_t::Uint32, this);
    QStringList labels = {tr("Custom")};
    QVariantList values = {static_cast<uint>(Direction::Custom)};
    for (const DirectionAxes& entry : directions) {
        labels.append(QCoreApplication::translate("Mixer", entry.label));
        values.append(static_cast<uint>(entry.direction));
    }
    direction->setEnumInfo(labels, values);
    // setFactFromAxes() writes to fact(), so the new fact has to be in place before the call.
    _setFact(direction);
    // The starting direction comes from the axes, and false hides their cells if they match a
    // named one.
    setFactFromAxes(false);
    connect(direction, &Fact::rawValueChanged, this, &ChannelConfigInstanceVirtualAxis::setAxesFromFact);
    for (ChannelConfigInstance* axis : _axes) {
        // Axis cells stay on show while their values are edited, even when an edit happens to
        // complete a named direction.
        connect(axis->fact(), &Fact::rawValueChanged, this, [this] { setFactFromAxes(true); });
    }
    // The X axis cell stands for all three: its rule visibility and enabled state are carried over
    // to the direction cell.
    connect(_axes[0], &ChannelConfigInstance::visibleChanged, this,
            &ChannelConfigInstanceVirtualAxis::axisVisibleChanged);
    connect(_axes[0], &ChannelConfigInstance::enabledChanged, this,
            &ChannelConfigInstanceVirtualAxis::axisEnableChanged);
    axisVisibleChanged();
    axisEnableChanged();
}

// Picks the first direction whose three axes all lie within the tolerance: (0, 0, -1) gives
// Upwards, (0, 0.5, -1) gives Custom. A NaN on an axis fails the comparison and so also ends up as
// Custom.
void ChannelConfigInstanceVirtualAxis::setFactFromAxes(bool keepVisible)
{
    if (_ignoreChanges) {
        return;
    }
    _ignoreChanges = true;
    Direction found = Direction::Custom;
    for (const DirectionAxes& entry : directions) {
        bool matches = true;
        for (int axis = 0; axis < 3; ++axis) {
            const float value = _axes[axis]->fact()->rawValue().toFloat();
            matches = matches && std::fabs(value - entry.axes[axis]) < axisTolerance;
        }
        if (matches) {
            found = entry.direction;
            break;
        }
    }
    fact()->setRawValue(static_cast<uint>(found));
    _setAxesVisible(found == Direction::Custom || keepVisible);
    _ignoreChanges = false;
}

// Writes the chosen direction's vector to the axis parameters. Custom leaves their values alone
// and only brings the axis cells back into view.
void ChannelConfigInstanceVirtualAxis::setAxesFromFact()
{
    if (_ignoreChanges) {
        return;
    }
    // The axes are written one at a time. Going from Upwards to Forwards passes through (1, 0,
    // -1), which matches nothing; without the flag, setFactFromAxes() would set the choice to
    // Custom halfway.
    _ignoreChanges = true;
    const uint value = fact()->rawValue().toUInt();
    if (value != static_cast<uint>(Direction::Custom)) {
        float axes[3] = {0, 0, 0};
        for (const DirectionAxes& entry : directions) {
            if (static_cast<uint>(entry.direction) == value) {
                std::copy(std::begin(entry.axes), std::end(entry.axes), std::begin(axes));
            }
        }
        for (int axis = 0; axis < 3; ++axis) {
            _axes[axis]->fact()->setRawValue(axes[axis]);
        }
    }
    _setAxesVisible(value == static_cast<uint>(Direction::Custom));
    _ignoreChanges = false;
}

void ChannelConfigInstanceVirtualAxis::_setAxesVisible(bool visible)
{
    for (ChannelConfigInstance* axis : _axes) {
        axis->setAxisVisible(visible);
    }
}

void ChannelConfigInstanceVirtualAxis::axisVisibleChanged()
{
    // visibleChanged also fires when only the axis visibility of the X cell changes. Comparing the
    // rule part keeps the direction cell visible while the axes are hidden, and saves a needless
    // signal.
    if (ruleVisible() != _axes[0]->ruleVisible()) {
        setRuleVisible(_axes[0]->ruleVisible());
    }
}

void ChannelConfigInstanceVirtualAxis::axisEnableChanged()
{
    if (enabled() != _axes[0]->enabled()) {
        setEnabled(_axes[0]->enabled());
    }
}

// Builds one row: a cell per column, the links between the cells, and the first run of the rule.
// The columns must be complete by then, since cells and columns are paired by position.
MixerChannel::MixerChannel(QObject* parent, const QString& label, int actuatorFunction, int itemIndex,
                           int typeIndex, QmlObjectListModel& channelConfigs, ParameterManager* parameterManager,
                           const ParamRule* rule, const FactAddedCallback& factAdded)
    : QObject(parent)
    , _label(label)
    , _actuatorFunction(actuatorFunction)
    , _itemIndex(itemIndex)
    , _typeIndex(typeIndex)
    , _rule(rule)
    , _configInstances(new QmlObjectListModel(this))
{
    QList<ChannelConfigInstance*> instances;
    for (int i = 0; i < channelConfigs.count(); ++i) {
        ChannelConfig* config = channelConfigs.value<ChannelConfig>(i);
        ChannelConfigInstance* instance = config->instantiate(_itemIndex, _typeIndex, parameterManager, factAdded);
        if (_rule && !config->identifier().isEmpty()) {
            if (config->identifier() == _rule->selectIdentifier) {
                // The column's position is also the position of its cell in _configInstances,
                // where applyRule() looks it up.
                _selectIndex = i;
                if (instance->fact()) {
                    // Remembering the present value keeps the first applyRule() from taking it for
                    // a new selection.
                    _currentSelectValue = rawInt(instance->fact());
                }
            } else {
                for (int a = 0; a < _rule->applyIdentifiers.size(); ++a) {
                    if (_rule->applyIdentifiers.at(a) == config->identifier()) {
                        // The position in applyIdentifiers is also the position of this cell's
                        // setting in each item list of the rule.
                        instance->setRuleApplyIndex(a);
                    }
                }
            }
        }
        // The virtual axis cell has no fact yet and is not connected here; its choices reach the
        // rule through the axis facts they write.
        if (_rule && instance->fact()) {
            connect(instance->fact(), &Fact::rawValueChanged, this, [this] { applyRule(false); });
        }
        instances.append(instance);
        _configInstances->append(instance);
    }
    // A second pass, because a cell may need neighbours from columns to its right.
    for (ChannelConfigInstance* instance : qAsConst(instances)) {
        instance->instancesCreated(instances);
    }
    // At creation the rule only shows, hides, enables or disables cells; parameter values stay as
    // the vehicle has them.
    applyRule(true);
}

// Applies the settings listed for the select cell's value to the other cells. noConstraints leaves
// the values untouched and adjusts just visibility and enabled state.
void MixerChannel::applyRule(bool noConstraints)
{
    if (!_rule || _selectIndex == -1 || _applyingRule) {
        return;
    }
    // Values written below come back through rawValueChanged into this method; the flag ends those
    // nested calls at once. Every way out from here has to reset it.
    _applyingRule = true;
    const Fact* selectFact = _configInstances->value<ChannelConfigInstance>(_selectIndex)->fact();
    if (!selectFact || selectFact->type() != FactMetaData::ValueType_t::Int32) {
        _applyingRule = false;
        return;
    }
    const int selectValue = selectFact->rawValue().toInt();
    const auto items = _rule->items.constFind(selectValue);
    for (int i = 0; i < _configInstances->count(); ++i) {
        ChannelConfigInstance* instance = _configInstances->value<ChannelConfigInstance>(i);
        // A select value the rule does not list lifts its restrictions: every cell is shown and
        // enabled, and no value is changed.
        if (items == _rule->items.constEnd()) {
            instance->setRuleVisible(true);
            instance->setEnabled(true);
        } else if (instance->fact() && instance->ruleApplyIndex() >= 0 && instance->ruleApplyIndex() < items->size()) {
            _applySetting(instance, items->at(instance->ruleApplyIndex()), selectValue, noConstraints);
        }
    }
    // Updated after the loop, since _applySetting() compares against the previous selection for
    // every cell.
    _currentSelectValue = selectValue;
    _applyingRule = false;
}

// Limits the value to the setting's range, or loads the default if the selection has just changed.
// With a range of 0 to 1 and a default of 0.5, a value of 3 becomes 1 under an unchanged selection
// and 0.5 under a new one. The cell must have a fact.
void MixerChannel::_applySetting(ChannelConfigInstance* instance, const RuleSetting& setting, int selectValue,
                                 bool noConstraints)
{
    Fact* fact = instance->fact();
    const double original = fact->rawValue().toDouble();
    double value = original;
    if (setting.hasMin && value < setting.min) {
        value = setting.min;
    }
    if (setting.hasMax && value > setting.max) {
        value = setting.max;
    }
    // Comes after the limits and overrides them, so the default is written as given.
    if (selectValue != _currentSelectValue && setting.hasDefault) {
        value = setting.defaultValue;
    }
    // Writing only real differences spares the parameter a change signal when it already fits.
    if (value != original && !noConstraints) {
        fact->setRawValue(value);
    }
    instance->setRuleVisible(!setting.hidden);
    instance->setEnabled(!setting.disabled);
}

// Fills geometry from the row's cells and returns whether it can be drawn, which takes a known
// actuator type and finite values for all three position axes. On false, geometry may be partly
// filled and should not be used.
bool MixerChannel::getGeometry(const ActuatorTypes& actuatorTypes, const ActuatorGroupSpec& group,
                               ActuatorGeometry& geometry) const
{
    if (group.actuatorType == QLatin1String("motor")) {
        geometry.type = ActuatorGeometry::Type::Motor;
    } else if (group.actuatorType == QLatin1String("servo")) {
        geometry.type = ActuatorGeometry::Type::Servo;
    } else {
        geometry.type = ActuatorGeometry::Type::Other;
    }
    const auto type = actuatorTypes.constFind(group.actuatorType);
    if (type == actuatorTypes.constEnd()) {
        return false;
    }
    // Counts through all groups of the type, unlike the item index within the group.
    geometry.index = _typeIndex;
    geometry.labelIndexOffset = type->labelIndexOffset;
    bool positionSet[3] = {false, false, false};
    for (int i = 0; i < _configInstances->count(); ++i) {
        const ChannelConfigInstance* instance = _configInstances->value<ChannelConfigInstance>(i);
        const Fact* fact = instance->fact();
        if (!fact) {
            continue;
        }
        const Function function = instance->config()->function();
        if (function == Function::SpinDirection) {
            geometry.spinDirection = fact->rawValue().toBool() ? ActuatorGeometry::SpinDirection::CounterClockwise
                                                               : ActuatorGeometry::SpinDirection::Clockwise;
        } else if (function >= Function::PositionX && function <= Function::PositionZ) {
            const float value = fact->rawValue().toFloat();
            // A position the vehicle reports as NaN or infinite cannot be drawn.
            if (!std::isfinite(value)) {
                continue;
            }
            // Relies on the position functions following one another in the order X, Y, Z:
            // PositionY gives 1.
            const int axis = static_cast<int>(function) - static_cast<int>(Function::PositionX);
            geometry.position[axis] = value;
            positionSet[axis] = true;
        }
    }
    return positionSet[0] && positionSet[1] && positionSet[2];
}

// Returns the fact of the first cell with the Type function; null if the row has no such cell or
// its parameter is missing.
Fact* MixerChannel::typeFact() const
{
    for (int i = 0; i < _configInstances->count(); ++i) {
        const ChannelConfigInstance* instance = _configInstances->value<ChannelConfigInstance>(i);
        if (instance->config()->function() == Function::Type) {
            return instance->fact();
        }
    }
    return nullptr;
}

MixerConfigGroup::MixerConfigGroup(QObject* parent, const ActuatorGroupSpec& spec)
    : QObject(parent)
    , _spec(spec)
    , _channels(new QmlObjectListModel(this))
    , _channelConfigs(new QmlObjectListModel(this))
    , _configParams(new QmlObjectListModel(this))
{
}

void MixerConfigGroup::addChannelConfig(ChannelConfig* config)
{
    _channelConfigs->append(config);
    emit channelConfigsChanged();
}

// Moves the columns from index on by one place, so it has to happen before any channel is added:
// rows already built would no longer line up with the columns.
void MixerConfigGroup::insertChannelConfig(int index, ChannelConfig* config)
{
    _channelConfigs->insert(index, config);
}

void MixerConfigGroup::addChannel(MixerChannel* channel)
{
    _channels->append(channel);
    emit channelsChanged();
}

void MixerConfigGroup::addConfigParam(ConfigParameter* param)
{
    _configParams->append(param);
}

Mixers::Mixers(ParameterManager* parameterManager, QObject* parent)
    : QObject(parent)
    , _parameterManager(parameterManager)
    , _groups(new QmlObjectListModel(this))
{
}

// Empty while no geometry option applies, which is what an index of -1 stands for.
QString Mixers::title() const
{
    return _selectedGeometryOption >= 0 ? _geometryOptions.at(_selectedGeometryOption).title : QString();
}

QString Mixers::helpUrl() const
{
    return _selectedGeometryOption >= 0 ? _geometryOptions.at(_selectedGeometryOption).helpUrl : QString();
}

// Takes over a new set of metadata and builds the groups from it. The conditions are parsed and
// their parameters looked up here, once; update() merely evaluates them again.
void Mixers::reset(const ActuatorTypes& actuatorTypes, const QList<GeometryOption>& geometryOptions,
                   const OutputFunctions& functions, const QList<ParamRule>& rules)
{
    _groups->deleteAllAndClear();
    // title() and helpUrl() trust any index from 0 up, so the old choice must not survive into the
    // new list of options.
    _selectedGeometryOption = -1;
    _actuatorTypes = actuatorTypes;
    _geometryOptions = geometryOptions;
    _functions = functions;
    _rules = rules;
    _functionSpecificLabels.clear();
    _geometryConditions.clear();
    for (const GeometryOption& option : geometryOptions) {
        _geometryConditions.append(Condition(option.option, _parameterManager));
    }
    update();
}

// Rebuilds everything from the stored metadata and the current parameter values: choice of
// geometry, groups, labels and watched facts.
void Mixers::update()
{
    _groups->deleteAllAndClear();
    _functionSpecificLabels.clear();
    _clearWatchedFacts();

    _selectedGeometryOption = -1;
    for (int i = 0; i < _geometryConditions.size(); ++i) {
        // The order of the options matters: the first condition that holds wins, and later ones
        // are not evaluated.
        if (_geometryConditions.at(i).evaluate()) {
            _selectedGeometryOption = i;
            break;
        }
    }
    if (_selectedGeometryOption >= 0) {
        // A condition of "true" has no fact; watchFact() ignores null.
        watchFact(_geometryConditions.at(_selectedGeometryOption).fact(), false);
        qCDebug(ActuatorsConfigLog) << "selected mixer index:" << _selectedGeometryOption;
        // Number of actuators created so far per type. If a first motor group has four, the next
        // motor group starts at type index 4, even with groups of other types in between.
        QMap<QString, int> typeCounts;
        for (const ActuatorGroupSpec& spec : _geometryOptions.at(_selectedGeometryOption).actuatorGroups) {
            const int count = _actuatorCount(spec);
            int typeIndex = typeCounts.value(spec.actuatorType, 0);
            auto* group = new MixerConfigGroup(this, spec);
            // Has to come before _addChannels(), which has each row create its cells from these
            // columns.
            _addColumns(group, spec);
            if (!spec.countParam.isEmpty()) {
                group->setCountParam(new ConfigParameter(group, getFact(spec.countParam), QString(), false));
            }
            // Advances typeIndex by the number of channels added; the result is stored below for
            // the next group of this type.
            _addChannels(group, spec, count, typeIndex);
            for (const Parameter& parameter : spec.parameters) {
                group->addConfigParam(
                    new ConfigParameter(group, getFact(parameter.name), parameter.label, parameter.advanced));
            }
            _groups->append(group);
            typeCounts[spec.actuatorType] = typeIndex;
        }
    }
    // Sent once after the whole rebuild, and also when no option applied and the list is empty.
    emit groupsChanged();
}

// Parameters outlive the groups, so their connections must be cut before the next round:
// watchFact() would otherwise connect them a second time. Bit and sign facts belong to a column
// and may be gone with it, hence the null checks.
void Mixers::_clearWatchedFacts()
{
    for (const QPointer<Fact>& fact : qAsConst(_paramFacts)) {
        if (fact) {
            disconnect(fact, &Fact::rawValueChanged, this, &Mixers::paramChanged);
        }
    }
    for (const QPointer<Fact>& fact : qAsConst(_geometryFacts)) {
        if (fact) {
            disconnect(fact, &Fact::rawValueChanged, this, &Mixers::geometryParamChanged);
        }
    }
    _paramFacts.clear();
    _geometryFacts.clear();
}

// Falls back to the fixed count if no count parameter is named or it does not exist. A value that
// is no valid count gives 0 rather than the nearest limit.
int Mixers::_actuatorCount(const ActuatorGroupSpec& spec)
{
    if (spec.countParam.isEmpty()) {
        return spec.fixedCount;
    }
    // getFact() also starts watching the parameter, so a changed count is reported through
    // paramChanged.
    const Fact* fact = getFact(spec.countParam);
    if (!fact) {
        return spec.fixedCount;
    }
    const std::optional<int> count =
        Tav::checkedIntegral<int>(fact->rawValue().toDouble(), 0, maxActuatorsPerGroup);
    if (!count) {
        qCWarning(ActuatorsConfigLog) << "Mixers: Actuator count out of range:" << spec.countParam
                                      << fact->rawValue().toDouble();
        return 0;
    }
    return *count;
}

// Creates the columns in display order, those of the actuator type first and then the group's own,
// and finds the group's rule through the identifier of its select column.
void Mixers::_addColumns(MixerConfigGroup* group, const ActuatorGroupSpec& spec)
{
    const auto type = _actuatorTypes.constFind(spec.actuatorType);
    if (type != _actuatorTypes.constEnd()) {
        for (const Parameter& parameter : type->perItemParameters) {
            PerItemParam param;
            // Copies just the Parameter part; what PerItemParam adds, such as function and
            // identifier, keeps its default.
            static_cast<Parameter&>(param) = parameter;
            group->addChannelConfig(new ChannelConfig(group, param, true));
        }
    }
    int axisColumns[3] = {-1, -1, -1};
    for (const PerItemParam& param : spec.perItemParameters) {
        if (param.function >= Function::AxisX && param.function <= Function::AxisZ) {
            // Taken before the column is appended, so the count equals the index it is about to
            // get: with two columns present, this one will be at 2.
            axisColumns[static_cast<int>(param.function) - static_cast<int>(Function::AxisX)] =
                group->channelConfigs()->count();
        }
        group->addChannelConfig(new ChannelConfig(group, param, false));
        if (param.identifier.isEmpty()) {
            continue;
        }
        for (const ParamRule& rule : qAsConst(_rules)) {
            if (rule.selectIdentifier == param.identifier) {
                group->setRule(rule);
            }
        }
    }
    // The direction column needs all three axes. It goes in right before the X axis: with X at 2,
    // the new column takes 2 and X moves to 3.
    if (axisColumns[0] >= 0 && axisColumns[1] >= 0 && axisColumns[2] >= 0) {
        const PerItemParam& axisX = group->channelConfigs()->value<ChannelConfig>(axisColumns[0])->param();
        group->insertChannelConfig(axisColumns[0], new ChannelConfigVirtualAxis(group, axisX));
    }
}

// Adds count rows to the group. typeIndex is shared with the caller and goes up by one per row.
void Mixers::_addChannels(MixerConfigGroup* group, const ActuatorGroupSpec& spec, int count, int& typeIndex)
{
    const auto type = _actuatorTypes.constFind(spec.actuatorType);
    const FactAddedCallback factAdded = [this](Function function, Fact* fact) {
        // A Type parameter affects how a function is named, not where the actuator sits, so it is
        // watched as an ordinary parameter and the others as geometry.
        watchFact(fact, function != Function::Type);
    };
    for (int k = 0; k < count; ++k) {
        int function = 0;
        QString label;
        if (type != _actuatorTypes.constEnd()) {
            // Output functions of a type are numbered in sequence: with a functionMin of 10, type
            // index 2 gets function 12. For an unknown type the function stays 0 and the label
            // empty.
            function = type->functionMin + typeIndex;
            label = _channelLabel(spec, k, function);
        }
        group->addChannel(new MixerChannel(group, label, function, k, typeIndex, *group->channelConfigs(),
                                           _parameterManager, group->rule(), factAdded));
        ++typeIndex;
    }
}

// Builds the row's label and, where the group names its items, records that name for
// functionLabel(). A prefix "Arm" on a function labelled "Motor 1" gives "Arm (Motor 1)".
QString Mixers::_channelLabel(const ActuatorGroupSpec& spec, int itemIndex, int function)
{
    const QString functionLabel = _functions.value(function).label;
    if (functionLabel.isEmpty()) {
        qCWarning(ActuatorsConfigLog) << "No label for output function" << function;
    }
    QString specificLabel;
    const QStringList& prefixes = spec.itemLabelPrefix;
    // A single prefix is a template for all items: "Arm ${i}" becomes "Arm 3" for item index 2.
    // Several prefixes are taken by position, and items beyond them get the plain function label.
    if (prefixes.size() == 1) {
        specificLabel = prefixes.first();
        specificLabel.replace(indexTemplate, QString::number(itemIndex + 1));
    } else if (itemIndex < prefixes.size()) {
        specificLabel = prefixes.at(itemIndex);
    }
    if (specificLabel.isEmpty()) {
        return functionLabel;
    }
    _functionSpecificLabels[function] = specificLabel;
    return specificLabel + QStringLiteral(" (") + functionLabel + QStringLiteral(")");
}

// Collects the output functions of the current groups, optionally just those of groups marked as
// required.
QSet<int> Mixers::getFunctions(bool requiredOnly) const
{
    QSet<int> functions;
    for (int g = 0; g < _groups->count(); ++g) {
        const MixerConfigGroup* group = _groups->value<MixerConfigGroup>(g);
        if (requiredOnly && !group->spec().required) {
            continue;
        }
        for (int c = 0; c < group->channels()->count(); ++c) {
            const int function = group->channels()->value<MixerChannel>(c)->actuatorFunction();
            // 0 marks a channel whose actuator type is unknown, so it has no output function.
            if (function != 0) {
                functions.insert(function);
            }
        }
    }
    return functions;
}

// Names a function by the text of its channel's Type parameter if there is one, then by the label
// recorded from the group's prefixes, and last by the general label of the function.
QString Mixers::functionLabel(int function) const
{
    QList<MixerChannel*> channels;
    for (int g = 0; g < _groups->count(); ++g) {
        const QmlObjectListModel* groupChannels = _groups->value<MixerConfigGroup>(g)->channels();
        for (int c = 0; c < groupChannels->count(); ++c) {
            channels.append(groupChannels->value<MixerChannel>(c));
        }
    }
    Fact* typeFact = nullptr;
    for (const MixerChannel* channel : qAsConst(channels)) {
        if (channel->actuatorFunction() == function && channel->typeFact()) {
            typeFact = channel->typeFact();
            break;
        }
    }
    if (!typeFact) {
        return _functionSpecificLabels.value(function, _functions.value(function).label);
    }
    // If a channel of another function has the same type, the text alone would not tell them
    // apart. Two servos both set to "Flap" become "Flap (Servo 1)" and "Flap (Servo 2)".
    bool shared = false;
    for (const MixerChannel* channel : qAsConst(channels)) {
        const Fact* other = channel->typeFact();
        shared = shared || (channel->actuatorFunction() != function && other && other->rawValue() == typeFact->rawValue());
    }
    const QString typeText = typeFact->enumOrValueString();
    return shared ? typeText + QStringLiteral(" (") + _functions.value(function).label + QStringLiteral(")") : typeText;
}

// Looks up a parameter and watches it in the same step, so whatever is built from it is covered by
// paramChanged. Callers have to cope with null.
Fact* Mixers::getFact(const QString& name)
{
    if (!_parameterManager->parameterExists(defaultComponentId, name)) {
        qCDebug(ActuatorsConfigLog) << "Mixers: Param does not exist:" << name;
        return nullptr;
    }
    Fact* fact = _parameterManager->getParameter(defaultComponentId, name);
    watchFact(fact, false);
    return fact;
}

// Each list holds a fact at most once, so a parameter used in several places triggers its signal a
// single time. _clearWatchedFacts() relies on the lists to find the connections again.
void Mixers::watchFact(Fact* fact, bool geometry)
{
    if (!fact) {
        return;
    }
    QList<QPointer<Fact>>& watched = geometry ? _geometryFacts : _paramFacts;
    if (watched.contains(fact)) {
        return;
    }
    watched.append(fact);
    connect(fact, &Fact::rawValueChanged, this, geometry ? &Mixers::geometryParamChanged : &Mixers::paramChanged);
}

} // namespace Mixer
