#pragma once

#include "ConnectedSimulatedVehicle.h"
#include "SimulatedParameter.h"

#include <QList>
#include <QMetaType>
#include <QString>

class SimulatedComponent;

// A simulated ArduPilot vehicle of one kind serving its SITL default
// parameters, on a firmware version of the test's choosing, optionally with
// a Wi-Fi bridge as component 240; connected until its parameters are ready.
// It has no flight modes or component metadata to send, and says so.
class ArduPilotSetupVehicle
{
public:
    struct Version {
        int major;
        int minor;
        int patch;
    };

    // The bridge's parameters: version 1.2.3, station-mode names included.
    static QList<SimulatedParameter> bridgeParameters();

    bool connect(MAV_TYPE vehicleType, const QString& kind, Version version,
                 const QList<SimulatedParameter>& changedParameters = {}, bool withBridge = false);
    // Ends the connection and waits until the vehicle is gone.
    bool close();

    Vehicle* vehicle() const { return _connection.vehicle(); }
    // Waits until the vehicle has handled every message the simulated
    // vehicle sent before the call; false when that took over timeoutMs.
    bool drainSentMessages(int timeoutMs) { return _connection.drainSentMessages(timeoutMs); }
    SimulatedVehicle* simulated() const { return _connection.simulated(); }
    SimulatedComponent* bridge() const { return _bridge; }

private:
    ConnectedSimulatedVehicle _connection;
    SimulatedComponent* _bridge = nullptr;
};

Q_DECLARE_METATYPE(ArduPilotSetupVehicle::Version)
Q_DECLARE_METATYPE(QList<SimulatedParameter>)
