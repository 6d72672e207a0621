/*
 * Stores what it is given; the fact is not reparented.
 */
#include "MixerConfigParameter.h"

namespace Mixer {

ConfigParameter::ConfigParameter(QObject* parent, Fact* fact, const QString& label, bool advanced)
    : QObject(parent)
    , _fact(fact)
    , _label(label)
    , _advanced(advanced)
{
}

} // namespace Mixer
