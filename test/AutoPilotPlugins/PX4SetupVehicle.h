#pragma once

#include "ArduPilotSetupVehicle.h"
#include "ConnectedSimulatedVehicle.h"
#include "SimulatedParameter.h"

#include <QList>

// A simulated PX4 vehicle of one type serving the parameters the test
// gives, on a firmware version of the test's choosing; connected until its
// parameters are ready.
class PX4SetupVehicle
{
public:
    using Version = ArduPilotSetupVehicle::Version;

    bool connect(MAV_TYPE vehicleType, Version version, const QList<SimulatedParameter>& parameters);
    // Ends the connection and waits until the vehicle is gone.
    bool close();

    Vehicle* vehicle() const { return _connection.vehicle(); }
    SimulatedVehicle* simulated() const { return _connection.simulated(); }

private:
    ConnectedSimulatedVehicle _connection;
};
