/*
 * Stores a copy of the parameter description and of the visibility condition, from which the
 * header's getters answer.
 */
#include "ActuatorOutputsChannelConfig.h"

namespace ActuatorOutputs {

ChannelConfig::ChannelConfig(QObject* parent, const Parameter& parameter, Function function,
                             const Condition& visibility)
    : QObject(parent)
    , _parameter(parameter)
    , _function(function)
    , _visibility(visibility)
{
}

} // namespace ActuatorOutputs
