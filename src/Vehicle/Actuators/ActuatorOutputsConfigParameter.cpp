/*
 * Stores a fact with its label and role; the role is fixed at construction.
 */
#include "ActuatorOutputsConfigParameter.h"

namespace ActuatorOutputs {

ConfigParameter::ConfigParameter(QObject* parent, Fact* fact, const QString& label, Function function)
    : QObject(parent)
    , _label(label)
    , _fact(fact)
    , _function(function)
{
}

} // namespace ActuatorOutputs
