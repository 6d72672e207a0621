/*
 * Brings up one simulated ArduPilot vehicle in a chosen state and turns the messages it received
 * into lists that a test can compare. Both ways of connecting hand over a set-up for the simulated
 * side, wait until the ground station's Vehicle shows the wanted state, and then clear the log of
 * received messages. The static helpers decode that log as it stands, while commandsSoFar() first
 * makes sure that earlier commands have arrived. The waits report a time-out through the return
 * value, so callers have to check it.
 */
#include "ArduPilotGuidedVehicle.h"

#include "APMFirmwarePlugin.h"
#include "BringUpTestSetUp.h"
#include "ParameterManager.h"
#include "StandardModes.h"
#include "TavApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// Custom mode numbers have a meaning per vehicle type. _connect() sets this 0 for whichever type
// it is given, not just for copters.
constexpr uint32_t copterStabilize = 0;
// MAVLink states protocol versions in hundredths: 200 is version 2.0.
constexpr uint16_t mavlink2Version = 200;
// Upper bounds that only end a hung test.
constexpr int downloadTimeoutMs = 60000;
constexpr int settleTimeoutMs = TavTestWaits::arrivalMs;

} // namespace

// Merges both command messages into one list in the order of the log. The z of a COMMAND_INT takes
// the place that param7 has in a COMMAND_LONG, so a height is found in the same field whichever
// message carried it.
QList<ArduPilotGuidedVehicle::SentCommand> ArduPilotGuidedVehicle::commandsOf(SimulatedVehicle* simulated)
{
    QList<SentCommand> commands;
    for (const mavlink_message_t& message : simulated->receivedMessages()) {
        if (message.msgid == MAVLINK_MSG_ID_COMMAND_LONG) {
            mavlink_command_long_t command;
            mavlink_msg_command_long_decode(&message, &command);
            commands.append({command.command, command.param2, command.param7});
        } else if (message.msgid == MAVLINK_MSG_ID_COMMAND_INT) {
            mavlink_command_int_t command;
            mavlink_msg_command_int_decode(&message, &command);
            commands.append({command.command, command.param2, command.z});
        }
    }
    return commands;
}

QList<int> ArduPilotGuidedVehicle::distinctCommands(SimulatedVehicle* simulated)
{
    // Acts as a filter: a command that is not listed here never shows up in a comparison, so a
    // guided action that uses a new command needs it added. DO_SET_SERVO has to stay out, as
    // commandsSoFar() uses it as its marker.
    static const QList<int> guidedCommands = {
        MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_MISSION_START,
        MAV_CMD_NAV_TAKEOFF, MAV_CMD_DO_REPOSITION,        MAV_CMD_DO_CHANGE_SPEED,
    };
    QList<int> commands;
    for (const SentCommand& command : commandsOf(simulated)) {
        // Keeps the first occurrence only: arm, arm, take-off gives arm, take-off.
        if (guidedCommands.contains(command.command) && !commands.contains(command.command)) {
            commands.append(command.command);
        }
    }
    return commands;
}

QList<uint32_t> ArduPilotGuidedVehicle::modesAskedFor(SimulatedVehicle* simulated)
{
    QList<uint32_t> modes;
    for (const SentCommand& command : commandsOf(simulated)) {
        // The custom mode travels as a float in param2 and is cast back to compare it with the
        // mode numbers. A mode that is asked for again later keeps its first place: A, B, A gives
        // A, B.
        if (command.command == MAV_CMD_DO_SET_MODE && !modes.contains(static_cast<uint32_t>(command.param2))) {
            modes.append(static_cast<uint32_t>(command.param2));
        }
    }
    return modes;
}

ArduPilotGuidedVehicle::SentCommand ArduPilotGuidedVehicle::lastTakeoff(SimulatedVehicle* simulated)
{
    const QList<SentCommand> commands = commandsOf(simulated);
    // Searches from the end, so the first hit is the latest take-off. The result is a copy, since
    // the list is local.
    const auto takeoff = std::find_if(commands.crbegin(), commands.crend(), [](const SentCommand& command) {
        return command.command == MAV_CMD_NAV_TAKEOFF;
    });
    return takeoff == commands.crend() ? SentCommand{0, 0, 0} : *takeoff;
}

bool ArduPilotGuidedVehicle::bootApplication()
{
    return tavApp()->_initNormalBoot();
}

void ArduPilotGuidedVehicle::showMarker()
{
    // The text must stay the same as the one the guided actions test compares with when it expects
    // no message.
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

QString ArduPilotGuidedVehicle::dialogText()
{
    // Needs a loaded main window with a descendant whose object name is "messageDialog"; renaming
    // it in QML breaks this lookup.
    QObject* dialog =
        tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    return dialog->property("text").toString();
}

bool ArduPilotGuidedVehicle::connect(MAV_TYPE vehicleType, bool armed, MAV_STATE systemStatus,
                                     const QList<SimulatedParameter>& parameters)
{
    return _connect(vehicleType, armed, systemStatus, [parameters](SimulatedVehicle& simulated) {
        simulated.setParameters(parameters);
    });
}

bool ArduPilotGuidedVehicle::_connect(MAV_TYPE vehicleType, bool armed, MAV_STATE systemStatus,
                                      const std::function<void(SimulatedVehicle&)>& setUp)
{
    _connection.setSimulatedSetUp([armed, systemStatus, setUp](SimulatedVehicle& simulated) {
        // The caller's set-up runs first and the state is read after it. Whatever else the set-up
        // put into the state is kept; only arming, system status and custom mode are overwritten.
        setUp(simulated);
        SimulatedVehicleState state = simulated.state();
        state.armed = armed;
        state.systemStatus = systemStatus;
        state.customMode = copterStabilize;
        simulated.setState(state);
    });
    _connection.holdAckTimeouts();
    if (!_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType)) {
        return false;
    }
    Vehicle* vehicle = _connection.vehicle();
    // The armed and flying states come with the first heartbeats.
    const auto settled = [vehicle, armed] {
        return vehicle->armed() == armed && vehicle->flightMode() != QLatin1String("Unknown");
    };
    // The wait keeps the event loop running, which the ground station needs to take in heartbeats.
    // A flight mode of "Unknown" means that no usable mode has arrived yet.
    if (!QTest::qWaitFor(settled, settleTimeoutMs)) {
        return false;
    }
    _connection.simulated()->clearReceivedMessages();
    return true;
}

bool ArduPilotGuidedVehicle::connectWithParameters(MAV_TYPE vehicleType, const QList<SimulatedParameter>& parameters)
{
    // Identity and metadata answered: the bring-up reaches the parameters
    // without waiting out the time-outs of those requests.
    const auto setUp = [parameters](SimulatedVehicle& simulated) {
        BringUpTestSetUp::answerIdentity(simulated);
        BringUpTestSetUp::answerNoComponentMetadata(simulated);
        simulated.setParameters(parameters);
    };
    if (!_connect(vehicleType, false, MAV_STATE_STANDBY, setUp)) {
        return false;
    }
    ParameterManager* parameterManager = _connection.vehicle()->parameterManager();
    // The log was cleared in _connect(), before this wait, so requests from the parameter download
    // can be in it when this returns.
    return QTest::qWaitFor([parameterManager] { return parameterManager->parametersReady(); }, downloadTimeoutMs);
}

bool ArduPilotGuidedVehicle::awaitPosition()
{
    // The altitude is NaN until a position has been taken in, so the end of NaN serves as the sign
    // of arrival. A vehicle must be connected before this is called.
    _connection.simulated()->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 10);
    Vehicle* vehicle = _connection.vehicle();
    return QTest::qWaitFor([vehicle] { return !std::isnan(vehicle->altitudeAMSL()->rawValue().toDouble()); },
                           settleTimeoutMs);
}

bool ArduPilotGuidedVehicle::connectWithModes(MAV_TYPE vehicleType, ModeSource source,
                                              const QList<SimulatedMode>& vehicleModes, uint32_t customMode)
{
    _connection.setSimulatedSetUp([source, vehicleModes, customMode](SimulatedVehicle& simulated) {
        // Identity and protocol answered, so that the modes are asked for soon.
        mavlink_autopilot_version_t version{};
        version.capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2;
        simulated.setAutopilotVersion(version);
        simulated.setProtocolMaxVersion(mavlink2Version);
        // With ModesFromPlugin the simulated vehicle is given no modes. With ModesAnsweredLate it
        // has them but holds the answer back, and the hold must be in place before the vehicle is
        // asked.
        if (source != ModesFromPlugin) {
            simulated.setAvailableModes(vehicleModes);
        }
        if (source == ModesAnsweredLate) {
            simulated.holdAvailableModes();
        }
        SimulatedVehicleState state = simulated.state();
        state.customMode = customMode;
        simulated.setState(state);
        simulated.setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 10);
    });
    _connection.holdAckTimeouts();
    if (!_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType)) {
        return false;
    }
    Vehicle* vehicle = _connection.vehicle();
    // The wait counts only signals sent from here on, so it relies on the mode request still being
    // open when connect() returns.
    QSignalSpy modesSpy(vehicle->standardModes(), &StandardModes::requestCompleted);
    QSignalSpy receivedSpy(vehicle, &Vehicle::mavlinkMessageReceived);
    if (!modesSpy.wait(settleTimeoutMs)) {
        return false;
    }
    if (source == ModesAnsweredLate) {
        // Sent once the ground station has stopped waiting for them.
        _connection.simulated()->releaseAvailableModes();
        // Waits until the late answer has really reached the vehicle. Without this the test could
        // check for ignored modes before there was anything to ignore.
        const auto lateModeArrived = [&receivedSpy] {
            return std::any_of(receivedSpy.cbegin(), receivedSpy.cend(), [](const QList<QVariant>& arguments) {
                return arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_AVAILABLE_MODES;
            });
        };
        if (!QTest::qWaitFor(lateModeArrived, settleTimeoutMs)) {
            return false;
        }
    }
    // Go-to and altitude changes start from the present position, so both altitude and coordinate
    // must be in. The custom mode counts only when the base mode carries the custom-mode flag,
    // hence the check of both.
    const auto settled = [vehicle, customMode] {
        return !std::isnan(vehicle->altitudeAMSL()->rawValue().toDouble()) && vehicle->coordinate().isValid() &&
               (vehicle->baseMode() & MAV_MODE_FLAG_CUSTOM_MODE_ENABLED) && vehicle->customMode() == customMode;
    };
    if (!QTest::qWaitFor(settled, settleTimeoutMs)) {
        return false;
    }
    _connection.simulated()->clearReceivedMessages();
    return true;
}

QList<int> ArduPilotGuidedVehicle::commandsSoFar()
{
    Vehicle* vehicle = _connection.vehicle();
    // Works as a fence: the marker goes out after the action's commands, so once it is in the log
    // they are expected to be there too. It stays in the log, so a second call waits again only if
    // the log was cleared in between.
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_SET_SERVO, false);
    SimulatedVehicle* simulated = _connection.simulated();
    const auto markerArrived = [simulated] {
        const QList<SentCommand> commands = commandsOf(simulated);
        return std::any_of(commands.cbegin(), commands.cend(),
                           [](const SentCommand& command) { return command.command == MAV_CMD_DO_SET_SERVO; });
    };
    if (!QTest::qWaitFor(markerArrived, settleTimeoutMs)) {
        // No real command has this number, so a time-out fails the comparison instead of looking
        // like an empty list.
        return {-1};
    }
    return distinctCommands(simulated);
}

bool ArduPilotGuidedVehicle::close()
{
    // The notice of this vehicle's missing parameters waits a moment before
    // it is shown: shown now, it cannot turn up in the next case's dialog.
    tavApp()->_missingParamsDisplay();
    // Replacing the connection drops the hold on the old vehicle before everything is closed.
    // Pointers taken from vehicle() or simulated() must not be used after this.
    _connection = ConnectedSimulatedVehicle();
    return VehicleTestHelpers::closeEverything();
}

APMFirmwarePlugin* ArduPilotGuidedVehicle::plugin() const
{
    // Gives null when the vehicle's plugin is not an APMFirmwarePlugin. A vehicle must be
    // connected.
    return qobject_cast<APMFirmwarePlugin*>(_connection.vehicle()->firmwarePlugin());
}
