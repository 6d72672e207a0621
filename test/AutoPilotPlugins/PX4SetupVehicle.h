#pragma once

#include "ArduPilotSetupVehicle.h"
#include "ConnectedSimulatedVehicle.h"
#include "SimulatedParameter.h"

#include <QList>
#include <QString>

class VehicleComponent;

// What a simulated PX4 vehicle has beyond its type, version and parameters.
struct PX4SetupOptions {
    // The heartbeat announces hardware-in-the-loop simulation.
    bool hil = false;
    // A Wi-Fi bridge (component 240) with its parameters joins the vehicle.
    bool withBridge = false;
};

// A simulated PX4 vehicle of one type serving the parameters the test
// gives, on a firmware version of the test's choosing; connected until its
// parameters are ready. It has no flight modes or component metadata to
// send, and says so; a vehicle given no parameters answers no list request,
// and each of the station's waits for the list is ended at once.
class PX4SetupVehicle
{
public:
    using Version = ArduPilotSetupVehicle::Version;
    using Options = PX4SetupOptions;

    // The release the setup pages are written for.
    static constexpr Version stableVersion{1, 15, 0};

    // An integer parameter, the type of PX4's setup switches and mappings.
    static SimulatedParameter intParameter(const char* name, double value);

    bool connect(MAV_TYPE vehicleType, Version version, const QList<SimulatedParameter>& parameters,
                 Options options = {});
    // Ends the connection and waits until the vehicle is gone.
    bool close();

    Vehicle* vehicle() const { return _connection.vehicle(); }
    SimulatedVehicle* simulated() const { return _connection.simulated(); }
    // The vehicle's setup component of this name; null when it has none.
    VehicleComponent* component(const QString& name) const;

private:
    ConnectedSimulatedVehicle _connection;
};
