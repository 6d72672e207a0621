/*
 * Builds the tree of outputs, subgroups, channels and cells, and ties each cell to a vehicle
 * parameter. The lookup happens once, in the channel's constructor, which combines the channel's
 * index with each config's name template and wraps the fact where it is to be shown as a bit or a
 * bool. Cells without a parameter stay in the tree with a null fact. forEachOutputFunction later
 * walks the finished tree and skips those cells.
 */
#include "ActuatorOutputs.h"

#include "FactBitset.h"
#include "FactFloatAsBool.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "TavLoggingCategory.h"

namespace ActuatorOutputs {

namespace {

constexpr int defaultComponentId = -1;

} // namespace

ConfigParameter::ConfigParameter(QObject* parent, Fact* fact, const QString& label, Function function)
    : QObject(parent)
    , _label(label)
    , _fact(fact)
    , _function(function)
{
}

ChannelConfig::ChannelConfig(QObject* parent, const Parameter& parameter, Function function,
                             const Condition& visibility)
    : QObject(parent)
    , _parameter(parameter)
    , _function(function)
    , _visibility(visibility)
{
}

ChannelConfigInstance::ChannelConfigInstance(QObject* parent, Fact* fact, ChannelConfig* config)
    : QObject(parent)
    , _fact(fact)
    , _config(config)
{
}

// Runs over the configs once and leaves one instance per config, in the same order. A config added
// to channelConfigs afterwards gets no instance here, so the configs must be complete before the
// channels are built. subscribe is called from within this constructor, before the caller has the
// new object.
ActuatorOutputChannel::ActuatorOutputChannel(QObject* parent, const QString& label, int paramIndex,
                                             QmlObjectListModel& channelConfigs, ParameterManager* parameterManager,
                                             const SubscribeFunction& subscribe)
    : QObject(parent)
    , _label(label)
    , _paramIndex(paramIndex)
    , _configInstances(new QmlObjectListModel(this))
{
    for (int i = 0; i < channelConfigs.count(); ++i) {
        ChannelConfig* config = channelConfigs.value<ChannelConfig>(i);
        const Parameter& parameter = config->parameter();
        // The offset shifts the channel's index for this one parameter: paramIndex 3 with
        // indexOffset 1 gives 4. The shifted index goes into the name and, for a Bitset, is also
        // the bit number.
        const int index = paramIndex + parameter.indexOffset;
        const QString name = parameter.nameForIndex(index);
        Fact* fact = nullptr;
        // Checked before the fetch, so a parameter this vehicle lacks is logged and leaves the
        // fact null.
        if (parameterManager->parameterExists(defaultComponentId, name)) {
            fact = parameterManager->getParameter(defaultComponentId, name);
            if (parameter.displayOption == Parameter::DisplayOption::Bitset) {
                if (FactBitset::isValidBit(index)) {
                    fact = new FactBitset(config, fact, index);
                } else {
                    qCWarning(ActuatorsConfigLog) << "ActuatorOutputChannel: No such bit:" << index << "of" << name;
                    // Drops the whole parameter's fact; otherwise the cell would show and edit the
                    // full bit field instead of one bit.
                    fact = nullptr;
                }
            } else if (parameter.displayOption == Parameter::DisplayOption::TrueIfPositive) {
                fact = new FactFloatAsBool(config, fact);
            }
            // For the two wrapped display options this is the wrapper and not the raw parameter,
            // so the subscriber sees the same object as the cell.
            if (fact) {
                subscribe(fact);
            }
        } else {
            qCDebug(ActuatorsConfigLog) << "ActuatorOutputChannel: Param does not exist:" << name;
        }
        // Appended even when the fact is null, so that position i in every channel belongs to
        // config i and the cells line up with the columns.
        _configInstances->append(new ChannelConfigInstance(this, fact, config));
    }
}

ActuatorOutputSubgroup::ActuatorOutputSubgroup(QObject* parent, const QString& label)
    : QObject(parent)
    , _label(label)
    , _channels(new QmlObjectListModel(this))
    , _channelConfigs(new QmlObjectListModel(this))
    , _configParams(new QmlObjectListModel(this))
{
}

void ActuatorOutputSubgroup::addChannelConfig(ChannelConfig* channelConfig)
{
    _channelConfigs->append(channelConfig);
    emit channelConfigsChanged();
}

void ActuatorOutputSubgroup::addChannel(ActuatorOutputChannel* channel)
{
    _channels->append(channel);
    emit channelsChanged();
}

void ActuatorOutputSubgroup::addConfigParam(ConfigParameter* param)
{
    // The role alone decides the place: Primary goes to its own slot, and everything else, Enable
    // included, goes to the list.
    if (param->function() == ConfigParameter::Function::Primary) {
        delete _primaryParam;
        _primaryParam = param;
    } else {
        _configParams->append(param);
    }
}

ActuatorOutput::ActuatorOutput(QObject* parent, const QString& label, const Condition& groupVisibility)
    : QObject(parent)
    , _label(label)
    , _groupVisibility(groupVisibility)
    , _subgroups(new QmlObjectListModel(this))
    , _configParams(new QmlObjectListModel(this))
{
}

void ActuatorOutput::addSubgroup(ActuatorOutputSubgroup* subgroup)
{
    _subgroups->append(subgroup);
    emit subgroupsChanged();
}

void ActuatorOutput::addConfigParam(ConfigParameter* param)
{
    // The counterpart of the subgroup's rule: here Enable has the slot of its own, and a Primary
    // parameter lands in the list.
    if (param->function() == ConfigParameter::Function::Enable) {
        delete _enableParam;
        _enableParam = param;
    } else {
        _configParams->append(param);
    }
}

// Visits synchronously and reads the counts anew on each turn, so the visitor should not add or
// remove subgroups, channels or instances while it runs.
void ActuatorOutput::forEachOutputFunction(const OutputFunctionVisitor& visit) const
{
    for (int s = 0; s < _subgroups->count(); ++s) {
        ActuatorOutputSubgroup* subgroup = _subgroups->value<ActuatorOutputSubgroup>(s);
        QmlObjectListModel* channels = subgroup->channels();
        for (int c = 0; c < channels->count(); ++c) {
            QmlObjectListModel* instances = channels->value<ActuatorOutputChannel>(c)->configInstances();
            for (int i = 0; i < instances->count(); ++i) {
                ChannelConfigInstance* instance = instances->value<ChannelConfigInstance>(i);
                // The fact is null for a cell whose parameter does not exist or whose bit is not
                // valid; the check spares visitors from testing it.
                if (instance->config()->function() == ChannelConfig::Function::OutputFunction && instance->fact()) {
                    visit(subgroup, instance, instance->fact());
                }
            }
        }
    }
}

} // namespace ActuatorOutputs
