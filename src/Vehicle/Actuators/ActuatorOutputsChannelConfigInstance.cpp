/*
 * Pairs a config with one channel's fact, which may be null.
 */
#include "ActuatorOutputsChannelConfigInstance.h"

namespace ActuatorOutputs {

ChannelConfigInstance::ChannelConfigInstance(QObject* parent, Fact* fact, ChannelConfig* config)
    : QObject(parent)
    , _fact(fact)
    , _config(config)
{
}

} // namespace ActuatorOutputs
