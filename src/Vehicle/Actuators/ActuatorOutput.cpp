/*
 * Holds the subgroups and parameters of one output bank and walks its output-function cells for
 * callers. addConfigParam() keeps the enable parameter apart in _enableParam and lists the others.
 * forEachOutputFunction() descends from subgroups through channels to config instances and hands
 * the matching ones to a visitor.
 */
#include "ActuatorOutput.h"

#include "ActuatorOutputChannel.h"
#include "ActuatorOutputSubgroup.h"
#include "ActuatorOutputsChannelConfig.h"
#include "ActuatorOutputsChannelConfigInstance.h"
#include "QmlObjectListModel.h"

namespace ActuatorOutputs {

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
    // Emitted after the append, so a listener that reads the model finds the new subgroup in it.
    emit subgroupsChanged();
}

void ActuatorOutput::addConfigParam(ConfigParameter* param)
{
    if (param->function() == ConfigParameter::Function::Enable) {
        // For the first enable parameter the pointer is still null and the delete does nothing.
        delete _enableParam;
        _enableParam = param;
    } else {
        _configParams->append(param);
    }
}

void ActuatorOutput::forEachOutputFunction(const OutputFunctionVisitor& visit) const
{
    for (int s = 0; s < _subgroups->count(); ++s) {
        ActuatorOutputSubgroup* subgroup = _subgroups->value<ActuatorOutputSubgroup>(s);
        QmlObjectListModel* channels = subgroup->channels();
        for (int c = 0; c < channels->count(); ++c) {
            QmlObjectListModel* instances = channels->value<ActuatorOutputChannel>(c)->configInstances();
            for (int i = 0; i < instances->count(); ++i) {
                ChannelConfigInstance* instance = instances->value<ChannelConfigInstance>(i);
                // Cells without a fact are skipped, so a visitor need not check for null. With two
                // channels of one function cell each, one of them lacking its parameter, there is
                // a single visit.
                if (instance->config()->function() == ChannelConfig::Function::OutputFunction && instance->fact()) {
                    visit(subgroup, instance, instance->fact());
                }
            }
        }
    }
}

} // namespace ActuatorOutputs
