#pragma once

#include "SimulatedParameter.h"

#include <QList>

// Parameter tables of ArduPilot vehicles for the simulated vehicle to serve.
namespace SimulatedArduPilotParameters {

// A copter set up as users fly it: its frame chosen, radio sticks mapped and
// calibrated, accelerometers calibrated, no compass to calibrate. A test
// whose vehicle's setup is not the point serves these, so that the vehicle
// does not ask the user to set it up first.
QList<SimulatedParameter> setUpCopter();

} // namespace SimulatedArduPilotParameters
