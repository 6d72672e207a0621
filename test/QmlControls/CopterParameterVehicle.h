#pragma once

#include "ConnectedSimulatedVehicle.h"
#include "SimulatedParameter.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QmlObjectListModel;
class SimulatedVehicle;

// A simulated ArduPilot Copter over TCP with the parameter set that ArduPilot
// SITL reports at first boot, as the parameter editor's tests meet it.
namespace CopterParameterVehicle {

// Where the set comes from; missing when built without the ArduPilot data.
extern const QString parameterFile;

using ParameterChanges = std::function<void(QList<SimulatedParameter>&)>;

QList<SimulatedParameter> parameters();
// Keeps only the parameters whose names pass: a case given the few it
// concerns spares loading the whole set.
void keepOnly(QList<SimulatedParameter>& parameters, const std::function<bool(const QString& name)>& kept);
// Connects and waits until the vehicle is active and its parameters are in.
bool connect(ConnectedSimulatedVehicle& connection, const ParameterChanges& changes = {});
// The "name" of each object of a list.
QStringList namesOf(const QmlObjectListModel* list);
// The PARAM_SETs the simulated vehicle received, name and numeric value.
QList<QPair<QString, double>> receivedSets(const SimulatedVehicle& simulated);
// Writes a parameter after whatever the test sent, and waits for it: the
// link keeps order, so what came before has arrived too.
bool awaitSetsBefore(ConnectedSimulatedVehicle& connection, const QString& markerName, double markerValue);

} // namespace CopterParameterVehicle
