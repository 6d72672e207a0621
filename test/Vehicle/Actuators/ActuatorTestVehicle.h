#pragma once

#include "ConnectedSimulatedVehicle.h"

#include <QString>

class Fact;
class ParameterManager;

// A simulated PX4 quadcopter whose parameters are those the actuator
// fixtures name, with the parameter metadata (output-function and servo-type
// enumerations) served through component information and MAVLink FTP.
class ActuatorTestVehicle
{
public:
    // Before connect: the simulated vehicle's system id, when not the default.
    void setSystemId(uint8_t id) { _connection.setSystemId(id); }
    // False when the vehicle or its parameters did not come.
    bool connect();
    // False when links or vehicles outlived the wait for their end.
    bool disconnect();

    Vehicle* vehicle() const { return _connection.vehicle(); }
    SimulatedVehicle* simulated() const { return _connection.simulated(); }
    ParameterManager* parameters() const;
    // The default component's parameter; fails the test when missing.
    Fact* fact(const QString& name) const;
    // Waits until the vehicle confirmed every parameter written.
    bool waitForWrites() const;
    // Puts every parameter back to the value the vehicle started with.
    bool restoreParameters() const;

private:
    ConnectedSimulatedVehicle _connection;
};
