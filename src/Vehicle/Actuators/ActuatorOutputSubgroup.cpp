/*
 * Holds what makes up one subgroup: its channels, the per-channel configs that form their columns,
 * and its own parameters. The three list models are created in the constructor with the subgroup
 * as parent, so the add methods can append without checking for null.
 */
#include "ActuatorOutputSubgroup.h"

#include "ActuatorOutputChannel.h"
#include "ActuatorOutputsChannelConfig.h"
#include "QmlObjectListModel.h"

namespace ActuatorOutputs {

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
    // Only Primary is kept out of the list; an Enable parameter given to a subgroup is appended
    // like None.
    if (param->function() == ConfigParameter::Function::Primary) {
        delete _primaryParam;
        _primaryParam = param;
    } else {
        _configParams->append(param);
    }
}

} // namespace ActuatorOutputs
