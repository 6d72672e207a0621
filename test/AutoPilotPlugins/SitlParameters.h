#pragma once

#include "SimulatedParameter.h"

#include <QList>
#include <QString>

// ArduPilot's SITL default parameters as the build compiles them in (the
// offline-editing sets), for the simulated vehicle to serve.
namespace SitlParameters {

// Kind is "Copter", "Plane", "Rover" or "Sub". Empty when the build has no
// such set or a line does not read as "system component name value type".
QList<SimulatedParameter> load(const QString& kind);
// The set with the named parameters' values replaced (added when absent).
QList<SimulatedParameter> withValues(QList<SimulatedParameter> parameters, const QList<SimulatedParameter>& values);

} // namespace SitlParameters
