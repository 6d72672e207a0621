/*
 * Builds one row of the table and keeps its cells in line with the group's rule. The constructor
 * asks each column for a cell, finds the column that selects the rule's settings, lets the cells
 * see one another and runs the rule once. From then on a change of a connected fact runs
 * applyRule() again, which limits values and sets visibility and editability through
 * _applySetting(). getGeometry() and typeFact() only read the cells, picking them by their
 * column's function.
 */
#include "MixerChannel.h"

#include "Fact.h"
#include "MixerChannelConfigInstance.h"
#include "QmlObjectListModel.h"
#include "Tav.h"

#include <QHash>

#include <cmath>

namespace Mixer {

namespace {

// A parameter value read as an integer; 0 for what no integer stands for.
int rawInt(const Fact* fact)
{
    return Tav::checkedIntegral<int>(fact->rawValue().toDouble()).value_or(0);
}

} // namespace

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
    // Looked up per column rather than searched, as a rule names as many
    // identifiers as the metadata likes; the last one of a name wins.
    QHash<QString, int> applyIndexes;
    if (_rule) {
        for (int a = 0; a < _rule->applyIdentifiers.size(); ++a) {
            applyIndexes.insert(_rule->applyIdentifiers.at(a), a);
        }
    }
    QList<ChannelConfigInstance*> instances;
    for (int i = 0; i < channelConfigs.count(); ++i) {
        ChannelConfig* config = channelConfigs.value<ChannelConfig>(i);
        ChannelConfigInstance* instance = config->instantiate(_itemIndex, _typeIndex, parameterManager, factAdded);
        if (_rule && !config->identifier().isEmpty()) {
            if (config->identifier() == _rule->selectIdentifier) {
                _selectIndex = i;
                if (instance->fact()) {
                    _currentSelectValue = rawInt(instance->fact());
                }
            } else {
                // For applyIdentifiers {A, B}, the cell of column B gets 1 and later takes the
                // second setting of the chosen list. A column the rule does not name keeps the
                // index it had, -1 by default.
                instance->setRuleApplyIndex(applyIndexes.value(config->identifier(), instance->ruleApplyIndex()));
            }
        }
        // With a rule, every cell that has a fact is connected, not just the select cell, so that
        // a value edited out of range is limited again.
        if (_rule && instance->fact()) {
            connect(instance->fact(), &Fact::rawValueChanged, this, [this] { applyRule(false); });
        }
        instances.append(instance);
        _configInstances->append(instance);
    }
    // A separate loop, because a cell may look for siblings that come after it in the row.
    for (ChannelConfigInstance* instance : qAsConst(instances)) {
        instance->instancesCreated(instances);
    }
    // Building the row must not write parameter values, so this pass only sets visibility and
    // editability.
    applyRule(true);
}

void MixerChannel::applyRule(bool noConstraints)
{
    // Setting a fact further down can fire rawValueChanged and come back here; the flag ends that
    // inner call.
    if (!_rule || _selectIndex == -1 || _applyingRule) {
        return;
    }
    _applyingRule = true;
    const Fact* selectFact = _configInstances->value<ChannelConfigInstance>(_selectIndex)->fact();
    if (!selectFact || selectFact->type() != FactMetaData::ValueType_t::Int32) {
        // Each return after the flag is set has to clear it, or the rule would not run again.
        _applyingRule = false;
        return;
    }
    const int selectValue = selectFact->rawValue().toInt();
    const auto items = _rule->items.constFind(selectValue);
    for (int i = 0; i < _configInstances->count(); ++i) {
        ChannelConfigInstance* instance = _configInstances->value<ChannelConfigInstance>(i);
        if (items == _rule->items.constEnd()) {
            // No entry for this value: the whole row is shown and enabled, which undoes what an
            // earlier selection hid or disabled.
            instance->setRuleVisible(true);
            instance->setEnabled(true);
        } else if (instance->fact() && instance->ruleApplyIndex() >= 0 && instance->ruleApplyIndex() < items->size()) {
            _applySetting(instance, items->at(instance->ruleApplyIndex()), selectValue, noConstraints);
        }
    }
    // Stored after the loop, since _applySetting() compares with the previous value for each cell;
    // stored sooner, later cells would miss their defaults.
    _currentSelectValue = selectValue;
    _applyingRule = false;
}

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
    // Checked last, so on a changed selection the default replaces the limited value and is not
    // itself limited. With min 0, max 1 and default 0.5, a value of 1.5 becomes 1 on an ordinary
    // edit but 0.5 after a new selection.
    if (selectValue != _currentSelectValue && setting.hasDefault) {
        value = setting.defaultValue;
    }
    if (value != original && !noConstraints) {
        fact->setRawValue(value);
    }
    instance->setRuleVisible(!setting.hidden);
    instance->setEnabled(!setting.disabled);
}

// On false, geometry may be partly filled, as the type is set before the lookup and positions are
// stored one by one.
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
            // Needs PositionX, PositionY and PositionZ to be consecutive and in that order:
            // PositionY then gives 1 and fills position[1].
            const int axis = static_cast<int>(function) - static_cast<int>(Function::PositionX);
            geometry.position[axis] = value;
            positionSet[axis] = true;
        }
    }
    return positionSet[0] && positionSet[1] && positionSet[2];
}

Fact* MixerChannel::typeFact() const
{
    for (int i = 0; i < _configInstances->count(); ++i) {
        const ChannelConfigInstance* instance = _configInstances->value<ChannelConfigInstance>(i);
        if (instance->config()->function() == Function::Type) {
            // The first match ends the search even when its fact is null.
            return instance->fact();
        }
    }
    return nullptr;
}

} // namespace Mixer
