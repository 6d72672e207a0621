#pragma once

#include "AutoPilotPlugin.h"

// The setup plugin of a PX4 vehicle, parented to the vehicle.
class PX4AutoPilotPlugin : public AutoPilotPlugin {
    Q_OBJECT

public:
    PX4AutoPilotPlugin(Vehicle* vehicle, QObject* parent);
};
