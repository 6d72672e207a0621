/*
 * Stores the visibility and enabled flags of a cell and signals after each write, so listeners
 * read the new value.
 */
#include "MixerChannelConfigInstance.h"

namespace Mixer {

ChannelConfigInstance::ChannelConfigInstance(QObject* parent, Fact* fact, ChannelConfig* config)
    : QObject(parent)
    , _config(config)
    , _fact(fact)
{
}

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

// A plain cell depends on no other cell of its channel, so there is nothing to link.
void ChannelConfigInstance::instancesCreated(const QList<ChannelConfigInstance*>&)
{
}

} // namespace Mixer
