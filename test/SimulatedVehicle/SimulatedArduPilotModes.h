#pragma once

#include "SimulatedMessageRequestHandler.h"

#include <QList>

// The flight modes an ArduPilot 4.7 autopilot lists with AVAILABLE_MODES,
// in the order it sends them: its own upper-case names (the rover's
// four-letter ones), the mode numbers of its HEARTBEAT custom_mode, no
// mode properties and no standard modes, which ArduPilot does not set.
class SimulatedArduPilotModes
{
public:
    static QList<SimulatedMode> copter();
    static QList<SimulatedMode> plane();
    static QList<SimulatedMode> rover();
    static QList<SimulatedMode> submarine();
};
