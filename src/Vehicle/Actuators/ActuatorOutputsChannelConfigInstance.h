#pragma once

#include "ActuatorOutputsChannelConfig.h"

#include <QObject>

class Fact;

namespace ActuatorOutputs {

// One cell: the parameter of one channel for one channel config.
class ChannelConfigInstance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ChannelConfig* config READ config CONSTANT)
    Q_PROPERTY(Fact* fact READ fact CONSTANT)

public:
    ChannelConfigInstance(QObject* parent, Fact* fact, ChannelConfig* config);

    ChannelConfig* config() const { return _config; }
    Fact* fact() const { return _fact; }

private:
    Fact* _fact;
    ChannelConfig* _config;
};

} // namespace ActuatorOutputs
