#pragma once

#include "SimulatedParameter.h"

#include <QList>

// Parameter tables of PX4 vehicles for the simulated vehicle to serve.
namespace SimulatedPX4Parameters {

// A quadrotor set up and flown as users fly it: its airframe chosen,
// sensors calibrated, radio sticks and mode switch mapped, battery
// described. A test whose vehicle's setup is not the point serves these, so
// that the vehicle does not ask the user to set it up first.
QList<SimulatedParameter> setUpQuadrotor();
// The same for a fixed-wing, its airspeed sensor calibrated too.
QList<SimulatedParameter> setUpFixedWing();

} // namespace SimulatedPX4Parameters
