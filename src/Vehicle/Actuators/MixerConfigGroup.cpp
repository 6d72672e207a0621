/*
 * Fills the lists of a group, which are created as its children. Adding a column or channel
 * signals at once, while inserting a column or adding a parameter is silent.
 */
#include "MixerConfigGroup.h"

#include "MixerChannel.h"
#include "MixerChannelConfig.h"
#include "QmlObjectListModel.h"

namespace Mixer {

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
    // The list property is constant, so parameters are best added before the group is shown.
    _configParams->append(param);
}

} // namespace Mixer
