/*
 * Supplies the column whose cells choose a direction for the three axes. Its description starts as
 * a copy of the X axis parameter, so it keeps settings such as the advanced flag.
 */
#include "MixerChannelConfigVirtualAxis.h"

#include "MixerChannelConfigInstanceVirtualAxis.h"

namespace Mixer {

namespace {

PerItemParam directionParam(const PerItemParam& axisXParam)
{
    PerItemParam param = axisXParam;
    param.label = ChannelConfigVirtualAxis::tr("Axis");
    param.name.clear();
    // Left as AxisX, this column's own cell would be taken for the X axis cell when the axes are
    // looked up.
    param.function = Function::None;
    param.identifier.clear();
    return param;
}

} // namespace

ChannelConfigVirtualAxis::ChannelConfigVirtualAxis(QObject* parent, const PerItemParam& axisXParam)
    : ChannelConfig(parent, directionParam(axisXParam), false)
{
}

ChannelConfigInstance* ChannelConfigVirtualAxis::instantiate(int, int, ParameterManager*, const FactAddedCallback&)
{
    auto* instance = new ChannelConfigInstanceVirtualAxis(this, this);
    _addInstance(instance);
    return instance;
}

} // namespace Mixer
