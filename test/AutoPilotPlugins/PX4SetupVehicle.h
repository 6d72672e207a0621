#pragma once

#include "ArduPilotSetupVehicle.h"
#include "ConnectedSimulatedVehicle.h"
#include "SimulatedParameter.h"

#include <QList>

// What a simulated PX4 vehicle has beyond its type, version and parameters.
struct PX4SetupOptions {
    // The heartbeat announces hardware-in-the-loop simulation.
    bool hil = false;
    // A Wi-Fi bridge (component 240) with its parameters joins the vehicle.
    bool withBridge = false;
};

// A simulated PX4 vehicle of one type serving the parameters the test
// gives, on a firmware version of the test's choosing; connected until its
// parameters are ready.
class PX4SetupVehicle
{
public:
    using Version = ArduPilotSetupVehicle::Version;
    using Options = PX4SetupOptions;

    bool connect(MAV_TYPE vehicleType, Version version, const QList<SimulatedParameter>& parameters,
                 Options options = {});
    // Ends the connection and waits until the vehicle is gone.
    bool close();

    Vehicle* vehicle() const { return _connection.vehicle(); }
    SimulatedVehicle* simulated() const { return _connection.simulated(); }

private:
    ConnectedSimulatedVehicle _connection;
};
