#include "APMFirmwarePlugin.h"

#include "APMFirmwarePluginInstanceData.h"
#include "ConnectedSimulatedVehicle.h"
#include "ParameterManager.h"
#include "SimulatedArduPilotModes.h"
#include "StandardModes.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QGeoCoordinate>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace VehicleTestHelpers;

namespace {

constexpr uint32_t copterGuided = 4;
constexpr uint32_t copterAuto = 3;
constexpr uint32_t copterBrake = 17;
constexpr uint32_t copterRTL = 6;
constexpr uint32_t copterLand = 9;
constexpr uint32_t planeAuto = 10;
constexpr uint32_t copterStabilize = 0;

template<typename T>
T copied(T value)
{
    return value;
}

// A command as the vehicle got it: the command and, for mode changes, the mode.
struct SentCommand {
    int command;
    float param2;
    float param7;
};

QList<SentCommand> commandsOf(SimulatedVehicle* simulated)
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

// The guided commands in the order they first went out; retransmissions
// and the start-up's requests are left out.
QList<int> distinctCommands(SimulatedVehicle* simulated)
{
    static const QList<int> guidedCommands = {
        MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_MISSION_START,
        MAV_CMD_NAV_TAKEOFF, MAV_CMD_DO_REPOSITION,        MAV_CMD_DO_CHANGE_SPEED,
    };
    QList<int> commands;
    for (const SentCommand& command : commandsOf(simulated)) {
        if (guidedCommands.contains(command.command) && !commands.contains(command.command)) {
            commands.append(command.command);
        }
    }
    return commands;
}

QList<uint32_t> modesAskedFor(SimulatedVehicle* simulated)
{
    QList<uint32_t> modes;
    for (const SentCommand& command : commandsOf(simulated)) {
        if (command.command == MAV_CMD_DO_SET_MODE && !modes.contains(static_cast<uint32_t>(command.param2))) {
            modes.append(static_cast<uint32_t>(command.param2));
        }
    }
    return modes;
}

using VehicleAction = std::function<void(Vehicle*)>;

// Where the vehicle's flight modes come from.
enum ModeSource {
    ModesFromVehicle,
    // The vehicle does not answer AVAILABLE_MODES.
    ModesFromPlugin,
    // The vehicle answers after the ground station has stopped waiting.
    ModesAnsweredLate,
};

// Sent a whole message wait after the ground station stopped waiting, so
// that an acknowledgement held back on a busy machine still comes first.
constexpr int lateModeAnswerMsecs = 2 * ConnectedSimulatedVehicle::messageWaitMsecs;
constexpr uint16_t mavlink2Version = 200;

QList<SimulatedMode> withoutMode(QList<SimulatedMode> modes, uint32_t customMode)
{
    modes.erase(std::remove_if(modes.begin(), modes.end(),
                               [customMode](const SimulatedMode& mode) { return mode.customMode == customMode; }),
                modes.end());
    return modes;
}

} // namespace

Q_DECLARE_METATYPE(VehicleAction)
Q_DECLARE_METATYPE(QList<SimulatedMode>)

// The guided actions of the ArduPilot plugins against the simulated vehicle
// speaking as ArduPilot: which modes, arming and commands go out, in order.
class APMFirmwarePluginGuidedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startMission_data();
    void startMission();
    void startMissionReportsAModeTheVehicleRefuses();
    void takeoffGoesGuidedArmsAndClimbs_data();
    void takeoffGoesGuidedArmsAndClimbs();
    void takeoffHonoursThePilotTakeoffAltitude_data();
    void takeoffHonoursThePilotTakeoffAltitude();
    void parametersGiveLimitsAndFlightTime();
    void takeoffWithoutPositionSendsNothing();
    void takeoffIsRefusedForPlanes();
    void modeActionsSelectTheirModes_data();
    void modeActionsSelectTheirModes();
    void altitudeChangeSendsLocalOffset();
    void smallAltitudeChangeOnlyPauses();
    void roverRefusesAltitudeChange();
    void gotoRepositionsUnlessUnsupported_data();
    void gotoRepositionsUnlessUnsupported();
    void airspeedChangeIsCommanded();
    void followMeNeedsHomeAndPositionThenReportsPosition();
    void guidedActionsWorkWhereverTheModesCameFrom_data();
    void guidedActionsWorkWhereverTheModesCameFrom();
    void modeTheVehicleDoesNotListIsRefusedAtOnce_data();
    void modeTheVehicleDoesNotListIsRefusedAtOnce();

private:
    bool _connect(MAV_TYPE vehicleType, bool armed = false, MAV_STATE systemStatus = MAV_STATE_STANDBY,
                  const QList<SimulatedParameter>& parameters = {});
    // Connects and waits until the vehicle's parameters are in.
    bool _connectWithParameters(MAV_TYPE vehicleType, const QList<SimulatedParameter>& parameters);
    bool _awaitPosition();
    // Connects to a vehicle that is up, placed and in the given mode, once
    // its flight modes are settled as the source has it.
    bool _connectWithModes(MAV_TYPE vehicleType, ModeSource source, const QList<SimulatedMode>& vehicleModes,
                           uint32_t customMode);
    // The guided commands the vehicle got, once a command sent now has
    // arrived after them.
    QList<int> _commandsSoFar();
    QString _dialogText() const;
    APMFirmwarePlugin* _plugin() const;

    ConnectedSimulatedVehicle _connection;
};

void APMFirmwarePluginGuidedTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void APMFirmwarePluginGuidedTest::init()
{
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void APMFirmwarePluginGuidedTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

bool APMFirmwarePluginGuidedTest::_connect(MAV_TYPE vehicleType, bool armed, MAV_STATE systemStatus,
                                           const QList<SimulatedParameter>& parameters)
{
    _connection.setSimulatedSetUp([armed, systemStatus, parameters](SimulatedVehicle& simulated) {
        simulated.setParameters(parameters);
        SimulatedVehicleState state = simulated.state();
        state.armed = armed;
        state.systemStatus = systemStatus;
        state.customMode = copterStabilize;
        simulated.setState(state);
    });
    if (!_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType)) {
        return false;
    }
    Vehicle* vehicle = _connection.vehicle();
    // The armed and flying states come with the first heartbeats.
    const auto settled = [vehicle, armed] {
        return vehicle->armed() == armed && vehicle->flightMode() != QLatin1String("Unknown");
    };
    if (!QTest::qWaitFor(settled)) {
        return false;
    }
    _connection.simulated()->clearReceivedMessages();
    return true;
}

bool APMFirmwarePluginGuidedTest::_connectWithParameters(MAV_TYPE vehicleType,
                                                         const QList<SimulatedParameter>& parameters)
{
    if (!_connect(vehicleType, false, MAV_STATE_STANDBY, parameters)) {
        return false;
    }
    ParameterManager* parameterManager = _connection.vehicle()->parameterManager();
    constexpr int downloadTimeoutMs = 20000;
    return QTest::qWaitFor([parameterManager] { return parameterManager->parametersReady(); }, downloadTimeoutMs);
}

bool APMFirmwarePluginGuidedTest::_awaitPosition()
{
    _connection.simulated()->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 10);
    Vehicle* vehicle = _connection.vehicle();
    return QTest::qWaitFor([vehicle] { return !std::isnan(vehicle->altitudeAMSL()->rawValue().toDouble()); });
}

bool APMFirmwarePluginGuidedTest::_connectWithModes(MAV_TYPE vehicleType, ModeSource source,
                                                    const QList<SimulatedMode>& vehicleModes, uint32_t customMode)
{
    _connection.setSimulatedSetUp([source, vehicleModes, customMode](SimulatedVehicle& simulated) {
        // Identity and protocol answered, so that the modes are asked for soon.
        mavlink_autopilot_version_t version{};
        version.capabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2;
        simulated.setAutopilotVersion(version);
        simulated.setProtocolMaxVersion(mavlink2Version);
        if (source != ModesFromPlugin) {
            simulated.setAvailableModes(vehicleModes);
        }
        if (source == ModesAnsweredLate) {
            simulated.setAvailableModesDelay(lateModeAnswerMsecs);
        }
        SimulatedVehicleState state = simulated.state();
        state.customMode = customMode;
        simulated.setState(state);
        simulated.setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 10);
    });
    if (!_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, vehicleType)) {
        return false;
    }
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy modesSpy(vehicle->standardModes(), &StandardModes::requestCompleted);
    QSignalSpy receivedSpy(vehicle, &Vehicle::mavlinkMessageReceived);
    if (!modesSpy.wait()) {
        return false;
    }
    if (source == ModesAnsweredLate) {
        const auto lateModeArrived = [&receivedSpy] {
            return std::any_of(receivedSpy.cbegin(), receivedSpy.cend(), [](const QList<QVariant>& arguments) {
                return arguments.first().value<mavlink_message_t>().msgid == MAVLINK_MSG_ID_AVAILABLE_MODES;
            });
        };
        if (!QTest::qWaitFor(lateModeArrived)) {
            return false;
        }
    }
    const auto settled = [vehicle, customMode] {
        return !std::isnan(vehicle->altitudeAMSL()->rawValue().toDouble()) && vehicle->coordinate().isValid() &&
               (vehicle->baseMode() & MAV_MODE_FLAG_CUSTOM_MODE_ENABLED) && vehicle->customMode() == customMode;
    };
    if (!QTest::qWaitFor(settled)) {
        return false;
    }
    _connection.simulated()->clearReceivedMessages();
    return true;
}

QList<int> APMFirmwarePluginGuidedTest::_commandsSoFar()
{
    Vehicle* vehicle = _connection.vehicle();
    vehicle->sendMavCommand(vehicle->defaultComponentId(), MAV_CMD_DO_SET_SERVO, false);
    SimulatedVehicle* simulated = _connection.simulated();
    const auto markerArrived = [simulated] {
        const QList<SentCommand> commands = commandsOf(simulated);
        return std::any_of(commands.cbegin(), commands.cend(),
                           [](const SentCommand& command) { return command.command == MAV_CMD_DO_SET_SERVO; });
    };
    if (!QTest::qWaitFor(markerArrived)) {
        return {-1};
    }
    return distinctCommands(simulated);
}

QString APMFirmwarePluginGuidedTest::_dialogText() const
{
    QObject* dialog =
        tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
    return dialog->property("text").toString();
}

APMFirmwarePlugin* APMFirmwarePluginGuidedTest::_plugin() const
{
    return qobject_cast<APMFirmwarePlugin*>(_connection.vehicle()->firmwarePlugin());
}

void APMFirmwarePluginGuidedTest::startMission_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<int>("systemStatus");
    QTest::addColumn<QList<uint32_t>>("modes");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QString>("message");

    const QList<int> guidedArmStart = {MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_MISSION_START};
    QTest::newRow("copter on the ground: guided, arm, start")
        << int(MAV_TYPE_QUADROTOR) << false << int(MAV_STATE_STANDBY) << QList<uint32_t>{copterGuided}
        << guidedArmStart << "marker";
    QTest::newRow("armed copter on the ground: start only")
        << int(MAV_TYPE_QUADROTOR) << true << int(MAV_STATE_STANDBY) << QList<uint32_t>{}
        << QList<int>{MAV_CMD_MISSION_START} << "marker";
    QTest::newRow("flying copter: auto only")
        << int(MAV_TYPE_QUADROTOR) << true << int(MAV_STATE_ACTIVE) << QList<uint32_t>{copterAuto}
        << QList<int>{MAV_CMD_DO_SET_MODE} << "marker";
    QTest::newRow("plane on the ground: auto and arm, which starts it")
        << int(MAV_TYPE_FIXED_WING) << false << int(MAV_STATE_STANDBY) << QList<uint32_t>{planeAuto}
        << QList<int>{MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM} << "marker";
    QTest::newRow("armed plane on the ground: nothing, and the user is told")
        << int(MAV_TYPE_FIXED_WING) << true << int(MAV_STATE_STANDBY) << QList<uint32_t>{} << QList<int>{}
        << "Unable to start mission: the fixed-wing vehicle is already armed. Disarm it and start the mission again.";
}

void APMFirmwarePluginGuidedTest::startMission()
{
    QFETCH(int, vehicleType);
    QFETCH(bool, armed);
    QFETCH(int, systemStatus);
    QFETCH(QList<uint32_t>, modes);
    QFETCH(QList<int>, commands);
    QFETCH(QString, message);
    QVERIFY(_connect(MAV_TYPE(vehicleType), armed, MAV_STATE(systemStatus)));
    Vehicle* vehicle = _connection.vehicle();
    QTRY_COMPARE(vehicle->flying(), systemStatus == MAV_STATE_ACTIVE);

    vehicle->startMission();

    QCOMPARE(_commandsSoFar(), commands);
    QCOMPARE(modesAskedFor(_connection.simulated()), modes);
    QVERIFY(vehicle->armed());
    QCOMPARE(_dialogText(), message);
}

void APMFirmwarePluginGuidedTest::startMissionReportsAModeTheVehicleRefuses()
{
    QVERIFY(_connect(MAV_TYPE_QUADROTOR));
    _connection.simulated()->setCommandResult(MAV_CMD_DO_SET_MODE, MAV_RESULT_DENIED);

    _connection.vehicle()->startMission();

    QCOMPARE(_dialogText(), QStringLiteral("Unable to start mission: Vehicle failed to change to Guided mode."));
    QCOMPARE(_commandsSoFar(), QList<int>{MAV_CMD_DO_SET_MODE});
}

void APMFirmwarePluginGuidedTest::takeoffGoesGuidedArmsAndClimbs_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<float>("expected");
    QTest::newRow("below the minimum climbs to the minimum") << 1.5 << 10.0f;
    QTest::newRow("above the minimum") << 30.0 << 30.0f;
    QTest::newRow("no altitude given") << std::nan("") << 10.0f;
}

void APMFirmwarePluginGuidedTest::takeoffGoesGuidedArmsAndClimbs()
{
    QFETCH(double, requested);
    QFETCH(float, expected);
    QVERIFY(_connect(MAV_TYPE_HEXAROTOR));
    QVERIFY(_awaitPosition());

    _connection.vehicle()->guidedModeTakeoff(requested);

    QTRY_COMPARE(distinctCommands(_connection.simulated()),
                 (QList<int>{MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_NAV_TAKEOFF}));
    QCOMPARE(modesAskedFor(_connection.simulated()), QList<uint32_t>{copterGuided});
    const QList<SentCommand> sent = commandsOf(_connection.simulated());
    QCOMPARE(sent.last().command, int(MAV_CMD_NAV_TAKEOFF));
    QCOMPARE(sent.last().param7, expected);
}

void APMFirmwarePluginGuidedTest::takeoffHonoursThePilotTakeoffAltitude_data()
{
    QTest::addColumn<double>("pilotTakeoffCentimetres");
    QTest::addColumn<double>("requested");
    QTest::addColumn<float>("expected");
    QTest::newRow("pilot take-off altitude in centimetres") << 250.0 << 1.5 << 2.5f;
    QTest::newRow("higher request wins") << 250.0 << 30.0 << 30.0f;
    QTest::newRow("zero means the default") << 0.0 << 1.5 << 10.0f;
}

void APMFirmwarePluginGuidedTest::takeoffHonoursThePilotTakeoffAltitude()
{
    QFETCH(double, pilotTakeoffCentimetres);
    QFETCH(double, requested);
    QFETCH(float, expected);
    QVERIFY(_connectWithParameters(MAV_TYPE_QUADROTOR, {{QStringLiteral("PILOT_TKOFF_ALT"), MAV_PARAM_TYPE_REAL32,
                                                          pilotTakeoffCentimetres}}));
    QVERIFY(_awaitPosition());
    _connection.simulated()->clearReceivedMessages();

    _connection.vehicle()->guidedModeTakeoff(requested);

    QTRY_VERIFY(distinctCommands(_connection.simulated()).contains(MAV_CMD_NAV_TAKEOFF));
    QCOMPARE(commandsOf(_connection.simulated()).last().param7, expected);
}

void APMFirmwarePluginGuidedTest::parametersGiveLimitsAndFlightTime()
{
    QVERIFY(_connectWithParameters(MAV_TYPE_FIXED_WING,
                                   {{QStringLiteral("STAT_FLTTIME"), MAV_PARAM_TYPE_UINT32, 86399},
                                    {QStringLiteral("ARSPD_FBW_MIN"), MAV_PARAM_TYPE_INT16, 9},
                                    {QStringLiteral("ARSPD_FBW_MAX"), MAV_PARAM_TYPE_INT16, 22},
                                    {QStringLiteral("GRIP_ENABLE"), MAV_PARAM_TYPE_INT8, 1}}));
    Vehicle* vehicle = _connection.vehicle();

    QCOMPARE(_plugin()->getHobbsMeter(vehicle), QStringLiteral("0023:59:59"));
    QVERIFY(_plugin()->fixedWingAirSpeedLimitsAvailable(vehicle));
    QCOMPARE(vehicle->minimumEquivalentAirspeed(), 9.0);
    QCOMPARE(vehicle->maximumEquivalentAirspeed(), 22.0);
    QVERIFY(_plugin()->hasGripper(vehicle));
}

void APMFirmwarePluginGuidedTest::takeoffWithoutPositionSendsNothing()
{
    QVERIFY(_connect(MAV_TYPE_QUADROTOR));
    // The position is checked before anything else happens.
    _connection.vehicle()->altitudeAMSL()->setRawValue(std::nan(""));

    _connection.vehicle()->guidedModeTakeoff(20);

    QCOMPARE(_dialogText(), QStringLiteral("Unable to takeoff, vehicle position not known."));
    QCOMPARE(_commandsSoFar(), QList<int>());
}

void APMFirmwarePluginGuidedTest::takeoffIsRefusedForPlanes()
{
    QVERIFY(_connect(MAV_TYPE_FIXED_WING));
    QVERIFY(_awaitPosition());

    _plugin()->guidedModeTakeoff(_connection.vehicle(), 20);

    QCOMPARE(_dialogText(), QStringLiteral("Vehicle does not support guided takeoff"));
    QCOMPARE(_commandsSoFar(), QList<int>());
}

void APMFirmwarePluginGuidedTest::modeActionsSelectTheirModes_data()
{
    QTest::addColumn<VehicleAction>("action");
    QTest::addColumn<uint>("mode");
    QTest::newRow("pause brakes") << VehicleAction([](Vehicle* v) { v->pauseVehicle(); }) << uint(copterBrake);
    QTest::newRow("return") << VehicleAction([](Vehicle* v) { v->guidedModeRTL(false); }) << uint(copterRTL);
    QTest::newRow("smart return") << VehicleAction([](Vehicle* v) { v->guidedModeRTL(true); }) << uint(21);
    QTest::newRow("land") << VehicleAction([](Vehicle* v) { v->guidedModeLand(); }) << uint(copterLand);
}

void APMFirmwarePluginGuidedTest::modeActionsSelectTheirModes()
{
    QFETCH(VehicleAction, action);
    QFETCH(uint, mode);
    QVERIFY(_connect(MAV_TYPE_QUADROTOR));

    action(_connection.vehicle());

    QTRY_COMPARE(_connection.simulated()->state().customMode, mode);
    QCOMPARE(modesAskedFor(_connection.simulated()), QList<uint32_t>{mode});
    QCOMPARE(_dialogText(), QStringLiteral("marker"));
}

void APMFirmwarePluginGuidedTest::altitudeChangeSendsLocalOffset()
{
    QVERIFY(_connect(MAV_TYPE_QUADROTOR));
    QVERIFY(_awaitPosition());

    _connection.vehicle()->guidedModeChangeAltitude(10, false);

    QTRY_COMPARE(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).count(), 1);
    mavlink_set_position_target_local_ned_t target;
    const mavlink_message_t message =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).first();
    mavlink_msg_set_position_target_local_ned_decode(&message, &target);
    QCOMPARE(copied(target.z), -10.0f);
    QCOMPARE(copied(target.x), 0.0f);
    QCOMPARE(int(target.coordinate_frame), int(MAV_FRAME_LOCAL_OFFSET_NED));
    QCOMPARE(int(target.type_mask), 0xFFF8);
    QCOMPARE(int(target.target_system), int(ConnectedSimulatedVehicle::systemId));
    QCOMPARE(modesAskedFor(_connection.simulated()), QList<uint32_t>{copterGuided});
}

void APMFirmwarePluginGuidedTest::smallAltitudeChangeOnlyPauses()
{
    QVERIFY(_connect(MAV_TYPE_QUADROTOR));
    QVERIFY(_awaitPosition());

    _connection.vehicle()->guidedModeChangeAltitude(0.005, true);

    QCOMPARE(_connection.simulated()->state().customMode, copterBrake);
    QCOMPARE(_commandsSoFar(), QList<int>{MAV_CMD_DO_SET_MODE});
    QCOMPARE(modesAskedFor(_connection.simulated()), QList<uint32_t>{copterBrake});
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).isEmpty());
}

void APMFirmwarePluginGuidedTest::roverRefusesAltitudeChange()
{
    QVERIFY(_connect(MAV_TYPE_GROUND_ROVER));
    QVERIFY(_awaitPosition());

    _connection.vehicle()->guidedModeChangeAltitude(10, true);

    QCOMPARE(_dialogText(), QStringLiteral("Change altitude not supported."));
    QCOMPARE(_commandsSoFar(), QList<int>());
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).isEmpty());
}

void APMFirmwarePluginGuidedTest::gotoRepositionsUnlessUnsupported_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<int>("laterRepositions");
    QTest::newRow("accepted: reposition from then on") << int(MAV_RESULT_ACCEPTED) << true << false << 1;
    QTest::newRow("unsupported: never again") << int(MAV_RESULT_UNSUPPORTED) << false << true << 0;
    QTest::newRow("denied proves nothing") << int(MAV_RESULT_DENIED) << false << false << 1;
}

void APMFirmwarePluginGuidedTest::gotoRepositionsUnlessUnsupported()
{
    QFETCH(int, result);
    QFETCH(bool, accepted);
    QFETCH(bool, rejected);
    QFETCH(int, laterRepositions);
    QVERIFY(_connect(MAV_TYPE_QUADROTOR));
    QVERIFY(_awaitPosition());
    _connection.simulated()->setCommandResult(MAV_CMD_DO_REPOSITION, MAV_RESULT(result));
    Vehicle* vehicle = _connection.vehicle();
    const QGeoCoordinate target = vehicle->coordinate().atDistanceAndAzimuth(20, 90);
    const auto repositions = [this] {
        int count = 0;
        for (const SentCommand& command : commandsOf(_connection.simulated())) {
            count += command.command == MAV_CMD_DO_REPOSITION ? 1 : 0;
        }
        return count;
    };
    auto* instanceData = qobject_cast<APMFirmwarePluginInstanceData*>(vehicle->pluginInstanceData());
    QVERIFY(instanceData);
    QSignalSpy receivedSpy(vehicle, &Vehicle::mavlinkMessageReceived);
    const auto repositionAnswered = [&receivedSpy] {
        for (const QList<QVariant>& arguments : receivedSpy) {
            const auto message = arguments.first().value<mavlink_message_t>();
            if (message.msgid == MAVLINK_MSG_ID_COMMAND_ACK &&
                mavlink_msg_command_ack_get_command(&message) == MAV_CMD_DO_REPOSITION) {
                return true;
            }
        }
        return false;
    };

    _plugin()->guidedModeGotoLocation(vehicle, target);
    QTRY_COMPARE(repositions(), 1);
    // Until the vehicle has answered, the go-to also switches to Guided.
    QCOMPARE(modesAskedFor(_connection.simulated()), QList<uint32_t>{copterGuided});
    QTRY_VERIFY(repositionAnswered());
    QCOMPARE(instanceData->repositionAccepted, accepted);
    QCOMPARE(instanceData->repositionRejected, rejected);
    _connection.simulated()->clearReceivedMessages();

    _plugin()->guidedModeGotoLocation(vehicle, target);
    // A command sent after the go-to arrives after anything the go-to sent.
    vehicle->guidedModeChangeEquivalentAirspeedMetersSecond(12);

    QTRY_VERIFY(distinctCommands(_connection.simulated()).contains(MAV_CMD_DO_CHANGE_SPEED));
    QCOMPARE(repositions(), laterRepositions);
}

void APMFirmwarePluginGuidedTest::airspeedChangeIsCommanded()
{
    QVERIFY(_connect(MAV_TYPE_FIXED_WING));

    _connection.vehicle()->guidedModeChangeEquivalentAirspeedMetersSecond(17.5);

    QTRY_COMPARE(distinctCommands(_connection.simulated()), QList<int>{MAV_CMD_DO_CHANGE_SPEED});
    for (const SentCommand& command : commandsOf(_connection.simulated())) {
        if (command.command == MAV_CMD_DO_CHANGE_SPEED) {
            QCOMPARE(command.param2, 17.5f);
        }
    }
}

void APMFirmwarePluginGuidedTest::followMeNeedsHomeAndPositionThenReportsPosition()
{
    QVERIFY(_connect(MAV_TYPE_QUADROTOR));
    Vehicle* vehicle = _connection.vehicle();
    QVERIFY(!vehicle->homePosition().isValid());
    FollowMe::GCSMotionReport report;
    report.lat_int = 473977420;
    report.lon_int = 85455940;
    report.altMetersAMSL = 480;
    report.headingDegrees = 90.5;
    report.vxMetersPerSec = 1.5;
    report.vyMetersPerSec = -2;
    report.vzMetersPerSec = 0.25;
    const uint8_t position = FollowMe::EstimationPosition;

    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, position);
    QCOMPARE(_dialogText(), QStringLiteral("Follow failed: Home position not set."));
    // Said once in the run; later reports without home are dropped quietly.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, position);
    QCOMPARE(_dialogText(), QStringLiteral("marker"));

    mavlink_home_position_t home{};
    home.latitude = 473977000;
    home.longitude = 85455000;
    home.altitude = 500000;
    _connection.deliverFrom(MAV_COMP_ID_AUTOPILOT1, MAVLINK_MSG_ID_HOME_POSITION, home);
    QTRY_VERIFY(vehicle->homePosition().isValid());

    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, FollowMe::EstimationVelocity);
    QCOMPARE(_dialogText(),
             QStringLiteral("Follow failed: Ground station cannot provide required position information."));
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).isEmpty());

    vehicle->firmwarePlugin()->sendGCSMotionReport(vehicle, report, position);

    QTRY_COMPARE(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).count(), 1);
    mavlink_global_position_int_t sent;
    const mavlink_message_t message =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_GLOBAL_POSITION_INT).first();
    mavlink_msg_global_position_int_decode(&message, &sent);
    QCOMPARE(int(message.compid), int(MAV_COMP_ID_MISSIONPLANNER));
    QCOMPARE(copied(sent.lat), report.lat_int);
    QCOMPARE(copied(sent.lon), report.lon_int);
    // ArduPilot follows at the altitude of home.
    QCOMPARE(copied(sent.alt), 500000);
    QCOMPARE(copied(sent.relative_alt), 0);
    QCOMPARE(int(sent.vx), 150);
    QCOMPARE(int(sent.vy), -200);
    QCOMPARE(int(sent.vz), 25);
    QCOMPARE(int(sent.hdg), 9050);
}

void APMFirmwarePluginGuidedTest::guidedActionsWorkWhereverTheModesCameFrom_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QList<SimulatedMode>>("vehicleModes");
    QTest::addColumn<int>("source");
    QTest::addColumn<uint>("guidedMode");
    QTest::addColumn<VehicleAction>("action");
    QTest::addColumn<QList<uint32_t>>("modes");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<bool>("positionTarget");
    QTest::addColumn<QString>("message");

    const VehicleAction takeoff = [](Vehicle* v) { v->guidedModeTakeoff(10); };
    const VehicleAction land = [](Vehicle* v) { v->guidedModeLand(); };
    const VehicleAction pause = [](Vehicle* v) { v->pauseVehicle(); };
    const VehicleAction startMission = [](Vehicle* v) { v->startMission(); };
    const VehicleAction gotoLocation = [](Vehicle* v) {
        v->guidedModeGotoLocation(v->coordinate().atDistanceAndAzimuth(20, 90));
    };
    const VehicleAction changeAltitude = [](Vehicle* v) { v->guidedModeChangeAltitude(10, false); };
    const VehicleAction returnToLaunch = [](Vehicle* v) { v->guidedModeRTL(false); };

    const QList<int> none;
    const QList<int> setMode = {MAV_CMD_DO_SET_MODE};
    const QList<int> armTakeoff = {MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_NAV_TAKEOFF};
    const QList<int> armStart = {MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_MISSION_START};
    const QList<int> reposition = {MAV_CMD_DO_REPOSITION};
    const QString quiet = QStringLiteral("marker");
    const QString noGuidedTakeoff = QStringLiteral("Vehicle does not support guided takeoff");
    const QString guidedNotSupported = QStringLiteral("Guided mode not supported by Vehicle.");

    struct Kind {
        const char* name;
        MAV_TYPE vehicleType;
        QList<SimulatedMode> vehicleModes;
        uint32_t guidedMode;
    };
    const Kind copter = {"copter", MAV_TYPE_QUADROTOR, SimulatedArduPilotModes::copter(), COPTER_MODE_GUIDED};
    const Kind plane = {"plane", MAV_TYPE_FIXED_WING, SimulatedArduPilotModes::plane(), PLANE_MODE_GUIDED};
    const Kind rover = {"rover", MAV_TYPE_GROUND_ROVER, SimulatedArduPilotModes::rover(), ROVER_MODE_GUIDED};
    const Kind submarine = {"submarine", MAV_TYPE_SUBMARINE, SimulatedArduPilotModes::submarine(), SUB_MODE_GUIDED};

    struct Row {
        const Kind& kind;
        const char* actionName;
        VehicleAction action;
        QList<uint32_t> modes;
        QList<int> commands;
        bool positionTarget;
        QString message;
    };
    const Row rows[] = {
        {copter, "take-off to 10 m", takeoff, {}, armTakeoff, false, quiet},
        {copter, "land", land, {COPTER_MODE_LAND}, setMode, false, quiet},
        {copter, "pause", pause, {COPTER_MODE_BRAKE}, setMode, false, quiet},
        {copter, "start mission", startMission, {}, armStart, false, quiet},
        {copter, "go to", gotoLocation, {}, reposition, false, quiet},
        {copter, "change altitude", changeAltitude, {}, none, true, quiet},
        {copter, "return", returnToLaunch, {COPTER_MODE_RTL}, setMode, false, quiet},
        {plane, "take-off to 10 m", takeoff, {}, none, false, noGuidedTakeoff},
        {plane, "land", land, {}, none, false, guidedNotSupported},
        {plane, "pause", pause, {PLANE_MODE_LOITER}, setMode, false, quiet},
        {plane, "start mission", startMission, {PLANE_MODE_AUTO},
         {MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM}, false, quiet},
        {plane, "go to", gotoLocation, {}, reposition, false, quiet},
        {plane, "change altitude", changeAltitude, {}, none, true, quiet},
        {plane, "return", returnToLaunch, {PLANE_MODE_RTL}, setMode, false, quiet},
        {rover, "take-off to 10 m", takeoff, {}, none, false, noGuidedTakeoff},
        {rover, "land", land, {}, none, false, guidedNotSupported},
        {rover, "pause", pause, {ROVER_MODE_HOLD}, setMode, false, quiet},
        {rover, "start mission", startMission, {}, armStart, false, quiet},
        {rover, "go to", gotoLocation, {}, reposition, false, quiet},
        {rover, "change altitude", changeAltitude, {}, none, false, QStringLiteral("Change altitude not supported.")},
        {rover, "return", returnToLaunch, {ROVER_MODE_RTL}, setMode, false, quiet},
        {submarine, "take-off to 10 m", takeoff, {}, none, false, noGuidedTakeoff},
        {submarine, "land", land, {}, none, false, guidedNotSupported},
        // A submarine has neither a pause nor a return mode: nothing goes out.
        {submarine, "pause", pause, {}, none, false, quiet},
        {submarine, "start mission", startMission, {}, armStart, false, quiet},
        // The submarine's own stream set-up leaves it without the instance
        // data that remembers DO_REPOSITION: its go-to only goes guided.
        {submarine, "go to", gotoLocation, {}, none, false, quiet},
        {submarine, "change altitude", changeAltitude, {}, none, true, quiet},
        {submarine, "return", returnToLaunch, {}, none, false, quiet},
    };
    const struct {
        const char* name;
        ModeSource source;
    } sources[] = {
        {"modes from the vehicle", ModesFromVehicle},
        {"modes from the plugin", ModesFromPlugin},
        {"modes answered late", ModesAnsweredLate},
    };
    for (const auto& source : sources) {
        for (const Row& row : rows) {
            QTest::addRow("%s, %s: %s", row.kind.name, source.name, row.actionName)
                << int(row.kind.vehicleType) << row.kind.vehicleModes << int(source.source)
                << uint(row.kind.guidedMode) << row.action << row.modes << row.commands << row.positionTarget
                << row.message;
        }
    }
}

void APMFirmwarePluginGuidedTest::guidedActionsWorkWhereverTheModesCameFrom()
{
    QFETCH(int, vehicleType);
    QFETCH(QList<SimulatedMode>, vehicleModes);
    QFETCH(int, source);
    QFETCH(uint, guidedMode);
    QFETCH(VehicleAction, action);
    QFETCH(QList<uint32_t>, modes);
    QFETCH(QList<int>, commands);
    QFETCH(bool, positionTarget);
    QFETCH(QString, message);
    QVERIFY(_connectWithModes(MAV_TYPE(vehicleType), ModeSource(source), vehicleModes, guidedMode));
    Vehicle* vehicle = _connection.vehicle();
    QCOMPARE(vehicle->standardModes()->hasModes(), source == ModesFromVehicle);
    QVERIFY(vehicle->firmwarePlugin()->isGuidedMode(vehicle));

    action(vehicle);

    QCOMPARE(_commandsSoFar(), commands);
    QCOMPARE(modesAskedFor(_connection.simulated()), modes);
    if (!modes.isEmpty()) {
        QCOMPARE(_connection.simulated()->state().customMode, modes.last());
    }
    QCOMPARE(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).isEmpty(),
             positionTarget);
    QCOMPARE(_dialogText(), message);
}

void APMFirmwarePluginGuidedTest::modeTheVehicleDoesNotListIsRefusedAtOnce_data()
{
    QTest::addColumn<uint>("missingMode");
    QTest::addColumn<VehicleAction>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("take-off without GUIDED")
        << uint(COPTER_MODE_GUIDED) << VehicleAction([](Vehicle* v) { v->guidedModeTakeoff(10); })
        << QStringLiteral("Unable to takeoff: Vehicle failed to change to Guided mode.");
    QTest::newRow("start mission without GUIDED")
        << uint(COPTER_MODE_GUIDED) << VehicleAction([](Vehicle* v) { v->startMission(); })
        << QStringLiteral("Unable to start mission: Vehicle failed to change to Guided mode.");
    QTest::newRow("pause before climbing without BRAKE")
        << uint(COPTER_MODE_BRAKE) << VehicleAction([](Vehicle* v) { v->guidedModeChangeAltitude(10, true); })
        << QStringLiteral("Unable to pause vehicle.");
}

// Asked for no mode, the vehicle cannot hold the action up.
void APMFirmwarePluginGuidedTest::modeTheVehicleDoesNotListIsRefusedAtOnce()
{
    QFETCH(uint, missingMode);
    QFETCH(VehicleAction, action);
    QFETCH(QString, message);
    QVERIFY(_connectWithModes(MAV_TYPE_QUADROTOR, ModesFromVehicle,
                              withoutMode(SimulatedArduPilotModes::copter(), missingMode),
                              COPTER_MODE_STABILIZE));

    action(_connection.vehicle());

    QCOMPARE(_dialogText(), message);
    QCOMPARE(_commandsSoFar(), QList<int>());
    QCOMPARE(_connection.simulated()->state().customMode, uint32_t(COPTER_MODE_STABILIZE));
}

TAV_REGISTER_APP_TEST(APMFirmwarePluginGuidedTest)
#include "APMFirmwarePluginGuidedTest.moc"
