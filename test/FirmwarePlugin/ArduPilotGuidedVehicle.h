#pragma once

#include "ConnectedSimulatedVehicle.h"
#include "SimulatedArduPilotModes.h"
#include "SimulatedParameter.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

class APMFirmwarePlugin;

// The simulated vehicle speaking as ArduPilot for the tests of the guided
// actions, and what they read of the commands it got.
class ArduPilotGuidedVehicle
{
public:
    // A command as the vehicle got it: the command and, for mode changes, the mode.
    struct SentCommand {
        int command;
        float param2;
        float param7;
    };

    // Where the vehicle's flight modes come from.
    enum ModeSource {
        ModesFromVehicle,
        // The vehicle does not answer AVAILABLE_MODES.
        ModesFromPlugin,
        // The vehicle answers after the ground station has stopped waiting.
        ModesAnsweredLate,
    };

    using Action = std::function<void(Vehicle*)>;

    static QList<SentCommand> commandsOf(SimulatedVehicle* simulated);
    // The guided commands in the order they first went out; retransmissions
    // and the start-up's requests are left out.
    static QList<int> distinctCommands(SimulatedVehicle* simulated);
    static QList<uint32_t> modesAskedFor(SimulatedVehicle* simulated);
    // The last take-off the vehicle got: the station's own requests (the
    // bring-up's, camera information) may come after it. A command of 0
    // when none came.
    static SentCommand lastTakeoff(SimulatedVehicle* simulated);

    // The main window that shows what the user is told, and the marker
    // text shown before each case.
    static bool bootApplication();
    static void showMarker();
    static QString dialogText();

    bool connect(MAV_TYPE vehicleType, bool armed = false, MAV_STATE systemStatus = MAV_STATE_STANDBY,
                 const QList<SimulatedParameter>& parameters = {});
    // Connects and waits until the vehicle's parameters are in.
    bool connectWithParameters(MAV_TYPE vehicleType, const QList<SimulatedParameter>& parameters);
    bool awaitPosition();
    // Connects to a vehicle that is up, placed and in the given mode, once
    // its flight modes are settled as the source has it.
    bool connectWithModes(MAV_TYPE vehicleType, ModeSource source, const QList<SimulatedMode>& vehicleModes,
                          uint32_t customMode);
    // The guided commands the vehicle got, once a command sent now has
    // arrived after them.
    QList<int> commandsSoFar();
    // Closes the vehicle and every link.
    bool close();

    Vehicle* vehicle() const { return _connection.vehicle(); }
    SimulatedVehicle* simulated() const { return _connection.simulated(); }
    ConnectedSimulatedVehicle& connection() { return _connection; }
    APMFirmwarePlugin* plugin() const;

private:
    // Runs setUp on the simulated vehicle before it starts.
    bool _connect(MAV_TYPE vehicleType, bool armed, MAV_STATE systemStatus,
                  const std::function<void(SimulatedVehicle&)>& setUp);

    ConnectedSimulatedVehicle _connection;
};

Q_DECLARE_METATYPE(ArduPilotGuidedVehicle::Action)
Q_DECLARE_METATYPE(QList<SimulatedMode>)
