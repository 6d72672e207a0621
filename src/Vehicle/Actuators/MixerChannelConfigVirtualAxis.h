#pragma once

#include "MixerChannelConfig.h"

namespace Mixer {

// The direction column, shown in place of the three thrust-axis columns.
class ChannelConfigVirtualAxis : public ChannelConfig
{
    Q_OBJECT

public:
    ChannelConfigVirtualAxis(QObject* parent, const PerItemParam& axisXParam);

    ChannelConfigInstance* instantiate(int itemIndex, int typeIndex, ParameterManager* parameterManager,
                                       const FactAddedCallback& factAdded) override;
};

} // namespace Mixer
