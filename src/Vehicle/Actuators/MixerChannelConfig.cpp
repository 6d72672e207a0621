/*
 * Builds the cells of one column and derives the column's visibility from them. For each channel,
 * instantiate() turns the column's parameter description into a name, finds or makes the fact
 * behind it, reports parameter facts through the callback and wraps the result in a cell. Each
 * cell is then registered with _addInstance(), which connects it to instanceVisibleChanged(),
 * where the set of visible cells decides whether the column shows.
 */
#include "MixerChannelConfig.h"

#include "Fact.h"
#include "FactBitset.h"
#include "FactFloatAsBool.h"
#include "MixerChannelConfigInstance.h"
#include "ParameterManager.h"
#include "TavLoggingCategory.h"

namespace Mixer {

namespace {

constexpr int defaultComponentId = -1;
constexpr int fixedValueDecimalPlaces = 4;

} // namespace

ChannelConfig::ChannelConfig(QObject* parent, const PerItemParam& param, bool isActuatorTypeConfig)
    : QObject(parent)
    , _param(param)
    , _isActuatorTypeConfig(isActuatorTypeConfig)
{
}

// Every call yields a cell, even when no fact could be found, so a caller must expect fact() to be
// null.
ChannelConfigInstance* ChannelConfig::instantiate(int itemIndex, int typeIndex, ParameterManager* parameterManager,
                                                  const FactAddedCallback& factAdded)
{
    // With an offset of 1, item 2 of a group whose first actuator has type index 4 gets index 7 in
    // a type column (1 + 6) and 3 in a group column (1 + 2).
    const int index = _param.indexOffset + (_isActuatorTypeConfig ? typeIndex : itemIndex);
    const QString name = _param.nameForIndex(index);
    Fact* fact = nullptr;
    if (name.isEmpty() && !_isActuatorTypeConfig) {
        fact = _fixedValueFact(itemIndex);
    } else if (parameterManager->parameterExists(defaultComponentId, name)) {
        fact = parameterManager->getParameter(defaultComponentId, name);
        if (_param.displayOption == Parameter::DisplayOption::Bitset) {
            // The index doubles as the bit number here, so an index that is no valid bit leaves
            // the cell without a fact.
            if (FactBitset::isValidBit(index)) {
                fact = new FactBitset(this, fact, index);
            } else {
                qCWarning(ActuatorsConfigLog) << "Mixers: No such bit:" << index << "of" << name;
                fact = nullptr;
            }
        } else if (_param.displayOption == Parameter::DisplayOption::TrueIfPositive) {
            fact = new FactFloatAsBool(this, fact);
        }
        // The callback gets the wrapper when there is one, not the parameter's own fact. Fixed
        // values are not reported.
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

// A single value serves all items, a longer list is read by item, and items past its end get 0:
// with {0.5} item 3 gets 0.5, with {1, 2} item 2 gets 0.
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

void ChannelConfig::_addInstance(ChannelConfigInstance* instance)
{
    if (instance->visible()) {
        // The set has to start with the cells that are visible already, or the first one to hide
        // would seem to empty the column.
        _visibleInstances.insert(instance);
    }
    connect(instance, &ChannelConfigInstance::visibleChanged, this, &ChannelConfig::instanceVisibleChanged);
}

// A cell of this column that signals is the only one whose visibility may
// have moved since the last call; called by anything else, the count of
// visible cells still stands.
void ChannelConfig::instanceVisibleChanged()
{
    const auto* instance = qobject_cast<const ChannelConfigInstance*>(sender());
    if (instance && instance->config() == this) {
        if (instance->visible()) {
            _visibleInstances.insert(instance);
        } else {
            _visibleInstances.remove(instance);
        }
    }
    const bool visible = !_visibleInstances.isEmpty();
    // Signals only when the column goes from no visible cell to some, or back.
    if (visible == _visible) {
        return;
    }
    _visible = visible;
    emit visibleChanged();
}

} // namespace Mixer
