#pragma once

#include "SimulatedParameter.h"

#include <QList>

// Parameter tables of ArduPilot vehicles for the simulated vehicle to serve.
namespace SimulatedArduPilotParameters {

// A copter, plane or rover set up as users fly it: its frame chosen (a
// plane has none to choose), the radio's sticks mapped and calibrated, the
// accelerometers calibrated and no compass to calibrate. A test whose
// vehicle's setup is not the point serves these, so that the vehicle does
// not ask the user to set it up first.
QList<SimulatedParameter> setUp(MAV_TYPE vehicleType);

} // namespace SimulatedArduPilotParameters
