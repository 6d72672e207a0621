/*
 * Drives guided actions and mission starts of the PX4 plugin on a connected vehicle and checks
 * what the simulated vehicle at the other end received, what the user was told and which state
 * resulted. A test connects, sets the simulated vehicle's answers, usually clears the messages
 * left from connecting, runs the action and then waits for its effect. To prove that something was
 * not sent, a test sends a harmless marker command and compares the watched commands that arrived
 * up to it. The connection is shared through one member, which is replaced by each connect and
 * released after each test.
 */
#include "PX4FirmwarePlugin.h"

#include "ConnectedSimulatedVehicle.h"
#include "PX4CustomMode.h"
#include "PendingCommands.h"
#include "SimulatedCommandScript.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QGeoCoordinate>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using GuidedAction = std::function<void(FirmwarePlugin&, Vehicle*)>;
using Params = QList<double>;

// NaN is how a MAVLink command parameter says that no value is given. It also fills the slots that
// a COMMAND_INT has no float for, and it needs its own comparison because NaN equals nothing,
// itself included.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();
// The three altitudes deliberately do not add up: 488 m less the home's 100 m is 388 m, not 25 m.
// That tells apart which altitude an action builds on: 10 m more gives 498 from sea level, but 135
// from home plus relative altitude. Made consistent, the two sums would be equal and the tests
// could not see a mix-up.
constexpr float altitudeMsl = 488.0f;
constexpr float relativeAltitude = 25.0f;
// HOME_POSITION carries its altitude in millimetres, so this is 100 m.
constexpr int homeAltitudeMm = 100000;
// Has more decimals than the wire can carry, so that both the rounding to 10^-7 degrees and the
// coarser rounding to float show up in the results.
const QGeoCoordinate gotoTarget(47.123456789, 8.987654321);
// Generous: the main window is up, and a loaded machine runs it slowly.
constexpr int guidedWaitMs = TavTestWaits::arrivalMs;
const QString takeoffDenied = QStringLiteral("MAV_CMD_NAV_TAKEOFF command denied");

// What a command on the wire says, whichever message carried it.
struct SentCommand {
    uint32_t msgid = 0;
    uint16_t command = 0;
    uint8_t targetComponent = 0;
    uint8_t frame = 0;
    Params params;
    int32_t x = 0;
    int32_t y = 0;
};

// Returns false and leaves the output untouched for a message that is no command. Both kinds of
// command end up with seven parameters, so one expected list can be compared with either.
bool toSentCommand(const mavlink_message_t& message, SentCommand& sent)
{
    if (message.msgid == MAVLINK_MSG_ID_COMMAND_LONG) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        sent = {message.msgid, command.command, command.target_component, 0,
            {command.param1, command.param2, command.param3, command.param4, command.param5, command.param6,
                command.param7}};
        return true;
    }
    if (message.msgid == MAVLINK_MSG_ID_COMMAND_INT) {
        mavlink_command_int_t command;
        mavlink_msg_command_int_decode(&message, &command);
        // COMMAND_INT has the position in the integers x and y instead of parameters 5 and 6.
        // Those two slots become NaN here to keep the altitude z in seventh place, as in
        // COMMAND_LONG; the position has to be checked through x and y.
        sent = {message.msgid, command.command, command.target_component, command.frame,
            {command.param1, command.param2, command.param3, command.param4, noValue, noValue, command.z}, command.x,
            command.y};
        return true;
    }
    return false;
}

bool sameParams(const Params& actual, const Params& expected)
{
    if (actual.size() != expected.size()) {
        return false;
    }
    for (int i = 0; i < actual.size(); ++i) {
        const bool bothNaN = std::isnan(actual[i]) && std::isnan(expected[i]);
        // qFuzzyCompare works relative to the smaller value, so next to 0 it would accept nothing
        // but 0. Adding 1 moves the comparison away from there: 0 against 1e-14 passes. For the
        // value -1 the sum is 0, and it must match exactly. If just one side is NaN, the
        // comparison is false and the lists differ.
        if (!bothNaN && !qFuzzyCompare(1.0 + actual[i], 1.0 + expected[i])) {
            return false;
        }
    }
    return true;
}

QString paramsText(const Params& params)
{
    QStringList texts;
    for (double param : params) {
        // Ten significant digits keep a coordinate such as 47.12345679 readable in a failure
        // message, where the default of six would print 47.1235.
        texts.append(QString::number(param, 'g', 10));
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

// QTest keeps column values in a QVariant, which needs the type declared to Qt's meta-type system.
// The macro specializes a Qt template and therefore has to stand outside the anonymous namespace.
// Params needs no such line, as Qt handles a QList of a known type by itself.
Q_DECLARE_METATYPE(GuidedAction)

// PX4's guided actions against the simulated vehicle speaking as PX4: what
// goes out on the wire, in which message and in which order.
class PX4FirmwarePluginGuidedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void actionsSendTheirCommand_data();
    void actionsSendTheirCommand();
    void gotoWithoutCommandIntNarrowsToFloat();
    void actionsWithoutPositionSendNothing_data();
    void actionsWithoutPositionSendNothing();
    void altitudeChangePausesFirst();
    void refusedPauseLeavesAltitudeAlone();
    void altitudeChangeEndsWithVehicleRemovedDuringPause();
    void acceptedTakeoffArms();
    void refusedTakeoffArmsOnlyAfterNextAcceptedOne();
    void takeoffOfArmedVehicleSendsNoArming();
    void takeoffArmsOnlyOnItsOwnAcceptance_data();
    void takeoffArmsOnlyOnItsOwnAcceptance();
    void modeActionsChangeMode_data();
    void modeActionsChangeMode();
    void startMissionSetsModeThenArms();
    void startMissionInMissionAndArmedSendsNothing();
    void startMissionReportsRefusedArming();
    void startMissionReportsModeThatDoesNotTake();

private:
    // A PX4 quadrotor at 488 m above sea level, 25 m above its home at
    // 100 m when position is on; otherwise with unknown altitude and home.
    bool _connect(bool commandInt = true, bool position = true);
    // The first command of that number the simulated vehicle got since the
    // last clear; false when none came in time.
    bool _waitForCommand(uint16_t command, SentCommand& sent, int skip = 0);
    QList<uint16_t> _commandsReceived() const;
    // Proves what was not sent: once a later command arrived, an earlier
    // one would have arrived before it.
    bool _sendMarkerAndWait();

    // The three accessors go through _connected, so they may be used after a successful _connect()
    // and not before.
    Vehicle* _vehicle() const { return _connected->vehicle(); }
    SimulatedVehicle* _simulated() const { return _connected->simulated(); }
    FirmwarePlugin& _plugin() const { return *_vehicle()->firmwarePlugin(); }

    std::unique_ptr<ConnectedSimulatedVehicle> _connected;
};

void PX4FirmwarePluginGuidedTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void PX4FirmwarePluginGuidedTest::cleanup()
{
    // Runs after each test function and each data row, also when the test failed halfway. The
    // vehicle is closed first, while the simulated one it talks to still exists.
    QVERIFY(VehicleTestHelpers::closeEverything());
    _connected.reset();
}

bool PX4FirmwarePluginGuidedTest::_connect(bool commandInt, bool position)
{
    // Replaces whatever connection an earlier test may have left.
    _connected = std::make_unique<ConnectedSimulatedVehicle>();
    // Set before the simulated vehicle starts: the vehicle may ask for the
    // version before its connection is reported. Answered, the version
    // makes the capabilities known at once; with COMMAND_INT the vehicle
    // has what the station assumes of PX4 when it gets no answer.
    _connected->setSimulatedSetUp([commandInt](SimulatedVehicle& simulated) {
        mavlink_autopilot_version_t version{};
        if (commandInt) {
            version.capabilities = MAV_PROTOCOL_CAPABILITY_MISSION_INT | MAV_PROTOCOL_CAPABILITY_COMMAND_INT
                | MAV_PROTOCOL_CAPABILITY_MISSION_FENCE | MAV_PROTOCOL_CAPABILITY_MISSION_RALLY
                | MAV_PROTOCOL_CAPABILITY_MAVLINK2;
        } else {
            version.capabilities = MAV_PROTOCOL_CAPABILITY_MISSION_INT | MAV_PROTOCOL_CAPABILITY_MAVLINK2;
            // Major, minor and patch version take one byte each from the top, and the release type
            // takes the lowest: this is 1.14.0, official.
            version.flight_sw_version = (1u << 24) | (14u << 16) | FIRMWARE_VERSION_TYPE_OFFICIAL;
        }
        simulated.setAutopilotVersion(version);
    });
    if (!_connected->connect()) {
        return false;
    }
    // The go-to chooses its message by the capabilities, so no action may run before the station
    // knows them.
    if (!QTest::qWaitFor([this] { return _vehicle()->capabilitiesKnown(); }, guidedWaitMs)) {
        return false;
    }
    SimulatedVehicleState state = _simulated()->state();
    // Starts in a mode that is none of Hold, Return, Land or Mission, so a later change to one of
    // them must come from the action. The value is 1 << 16 = 65536.
    state.customMode = px4CustomMode(1, 0);
    _simulated()->setState(state);
    if (!position) {
        // The vehicle says it does not know its altitude.
        mavlink_altitude_t altitude{};
        altitude.altitude_amsl = std::numeric_limits<float>::quiet_NaN();
        altitude.altitude_relative = std::numeric_limits<float>::quiet_NaN();
        _simulated()->sendMessage(MAVLINK_MSG_ID_ALTITUDE, altitude);
        return QTest::qWaitFor(
            [this] { return std::isnan(_vehicle()->altitudeAMSL()->rawValue().toDouble()); }, guidedWaitMs);
    }
    // Continues with the same state copy, so the custom mode set above is kept.
    state.altitudeMsl = altitudeMsl;
    state.relativeAltitude = relativeAltitude;
    _simulated()->setState(state);
    _simulated()->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 20);
    mavlink_home_position_t home{};
    // MAVLink wants degrees times 10^7. Home lies right below the vehicle, so the two differ in
    // altitude alone.
    home.latitude = static_cast<int32_t>(state.latitude * 1e7);
    home.longitude = static_cast<int32_t>(state.longitude * 1e7);
    home.altitude = homeAltitudeMm;
    _simulated()->sendMessage(MAVLINK_MSG_ID_HOME_POSITION, home);
    // Position and home arrive in separate messages and in no fixed order, so all three values are
    // awaited. Comparing with == is sound because 488 and 25 are whole numbers that neither float
    // nor millimetres round.
    return QTest::qWaitFor(
        [this] {
            return _vehicle()->homePosition().isValid()
                && _vehicle()->altitudeRelative()->rawValue().toDouble() == double(relativeAltitude)
                && _vehicle()->altitudeAMSL()->rawValue().toDouble() == double(altitudeMsl);
        },
        guidedWaitMs);
}

// Polls the received messages while the event loop runs, so a command that is already there
// returns at once. With skip 1 it finds the second command of that number; a retransmission counts
// as one too. On a timeout the output keeps its old content.
bool PX4FirmwarePluginGuidedTest::_waitForCommand(uint16_t command, SentCommand& sent, int skip)
{
    return QTest::qWaitFor(
        [&] {
            int seen = 0;
            for (const mavlink_message_t& message : _simulated()->receivedMessages()) {
                SentCommand candidate;
                // The order of the conditions matters: seen goes up just for a command of the
                // right number, because && stops before it otherwise.
                if (toSentCommand(message, candidate) && candidate.command == command && seen++ == skip) {
                    sent = candidate;
                    return true;
                }
            }
            return false;
        },
        guidedWaitMs);
}

// Gives the watched commands in order of arrival, with a run of the same command reduced to one
// entry. Take-off, take-off, arming becomes take-off, arming. Other commands are dropped before
// the comparison, so they do not split a run.
QList<uint16_t> PX4FirmwarePluginGuidedTest::_commandsReceived() const
{
    // The vehicle's own start-up requests may interleave; a retransmission
    // repeats its command.
    static const QList<uint16_t> watched = {MAV_CMD_DO_REPOSITION, MAV_CMD_DO_CHANGE_SPEED, MAV_CMD_NAV_TAKEOFF,
        MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_DO_SET_MODE, MAV_CMD_DO_SET_CAM_TRIGG_DIST};
    QList<uint16_t> commands;
    for (const mavlink_message_t& message : _simulated()->receivedMessages()) {
        SentCommand sent;
        if (message.msgid == MAVLINK_MSG_ID_SET_MODE) {
            // SET_MODE is a message of its own and not a command. It is entered under the number
            // of the matching command, so that a mode change looks the same whichever way it was
            // sent.
            sent.command = MAV_CMD_DO_SET_MODE;
        } else if (!toSentCommand(message, sent)) {
            continue;
        }
        if (watched.contains(sent.command) && (commands.isEmpty() || commands.last() != sent.command)) {
            commands.append(sent.command);
        }
    }
    return commands;
}

bool PX4FirmwarePluginGuidedTest::_sendMarkerAndWait()
{
    // No action under test uses this command, so it cannot be mistaken for a result. Being
    // watched, it ends the list from _commandsReceived(), and the expected lists include it. The
    // received messages must have been cleared since an earlier marker, or the wait would find the
    // old one.
    _vehicle()->sendMavCommand(_vehicle()->defaultComponentId(), MAV_CMD_DO_SET_CAM_TRIGG_DIST, false);
    SentCommand sent;
    return _waitForCommand(MAV_CMD_DO_SET_CAM_TRIGG_DIST, sent);
}

void PX4FirmwarePluginGuidedTest::actionsSendTheirCommand_data()
{
    QTest::addColumn<GuidedAction>("action");
    QTest::addColumn<uint>("msgid");
    QTest::addColumn<int>("command");
    QTest::addColumn<Params>("params");
    // Shared by two rows, since leaving guided mode is expected to send exactly what a pause
    // sends. The last four values are NaN: no heading, position or altitude is given, so the
    // vehicle stays where it is.
    const Params pause = {-1, 1, 0, noValue, noValue, noValue, noValue};
    QTest::newRow("pause repositions in place")
        << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.pauseVehicle(v); }) << uint(MAVLINK_MSG_ID_COMMAND_LONG)
        << int(MAV_CMD_DO_REPOSITION) << pause;
    QTest::newRow("leaving guided mode pauses")
        << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.setGuidedMode(v, false); })
        << uint(MAVLINK_MSG_ID_COMMAND_LONG) << int(MAV_CMD_DO_REPOSITION) << pause;
    // The first parameter tells ground speed (1) from airspeed (0) in the next row; the second is
    // the speed itself.
    QTest::newRow("ground speed") << GuidedAction([](FirmwarePlugin& p, Vehicle* v) {
        p.guidedModeChangeGroundSpeedMetersSecond(v, 5.5);
    }) << uint(MAVLINK_MSG_ID_COMMAND_LONG)
                                  << int(MAV_CMD_DO_CHANGE_SPEED) << Params{1, 5.5, -1, 0, noValue, noValue, noValue};
    QTest::newRow("airspeed") << GuidedAction([](FirmwarePlugin& p, Vehicle* v) {
        p.guidedModeChangeEquivalentAirspeedMetersSecond(v, 15);
    }) << uint(MAVLINK_MSG_ID_COMMAND_LONG)
                              << int(MAV_CMD_DO_CHANGE_SPEED) << Params{0, 15, -1, 0, noValue, noValue, noValue};
    // Take-off adds its 10 m to the present altitude above sea level: 488 + 10 = 498.
    QTest::newRow("take-off above the present altitude")
        << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.guidedModeTakeoff(v, 10); })
        << uint(MAVLINK_MSG_ID_COMMAND_LONG) << int(MAV_CMD_NAV_TAKEOFF)
        << Params{-1, 0, 0, noValue, noValue, noValue, altitudeMsl + 10.0};
    // Here the base is the home altitude plus the present relative altitude: 100 + 25 + 10 = 135.
    // The go-to below has no altitude of its own and repeats the present 488.
    QTest::newRow("altitude change without pause")
        << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.guidedModeChangeAltitude(v, 10, false); })
        << uint(MAVLINK_MSG_ID_COMMAND_LONG) << int(MAV_CMD_DO_REPOSITION)
        << Params{-1, 1, 0, noValue, noValue, noValue, 135};
    QTest::newRow("go-to as COMMAND_INT keeps the altitude")
        << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.guidedModeGotoLocation(v, gotoTarget); })
        << uint(MAVLINK_MSG_ID_COMMAND_INT) << int(MAV_CMD_DO_REPOSITION)
        << Params{-1, 1, 0, noValue, noValue, noValue, altitudeMsl};
}

void PX4FirmwarePluginGuidedTest::actionsSendTheirCommand()
{
    QFETCH(GuidedAction, action);
    QFETCH(uint, msgid);
    QFETCH(int, command);
    QFETCH(Params, params);
    QVERIFY(_connect());
    // Connecting leaves requests in the list; without this they could be taken for the action's
    // work.
    _simulated()->clearReceivedMessages();

    action(_plugin(), _vehicle());

    SentCommand sent;
    QVERIFY(_waitForCommand(static_cast<uint16_t>(command), sent));
    QCOMPARE(sent.msgid, msgid);
    QCOMPARE(sent.targetComponent, uint8_t(MAV_COMP_ID_AUTOPILOT1));
    QVERIFY2(sameParams(sent.params, params), qPrintable(paramsText(sent.params)));
    if (msgid == MAVLINK_MSG_ID_COMMAND_INT) {
        // The altitude of 488 m is measured from sea level, which the global frame says. A frame
        // relative to home would make the same number a different height.
        QCOMPARE(sent.frame, uint8_t(MAV_FRAME_GLOBAL));
        // Full precision: degrees times 10^7, beyond what a float carries.
        QCOMPARE(sent.x, int32_t(471234568));
        // 47.123456789 becomes 471234567.89 and is rounded up to 471234568, where cutting off
        // would give 471234567. The longitude becomes 89876543.21 and rounds down.
        QCOMPARE(sent.y, int32_t(89876543));
    }
}

void PX4FirmwarePluginGuidedTest::gotoWithoutCommandIntNarrowsToFloat()
{
    QVERIFY(_connect(false));
    // Checks the precondition: with the capability present, the test would go through the
    // COMMAND_INT path and say nothing about the fallback.
    QVERIFY(!(_vehicle()->capabilityBits() & MAV_PROTOCOL_CAPABILITY_COMMAND_INT));
    _simulated()->clearReceivedMessages();

    _plugin().guidedModeGotoLocation(_vehicle(), gotoTarget);

    SentCommand sent;
    QVERIFY(_waitForCommand(MAV_CMD_DO_REPOSITION, sent));
    QCOMPARE(sent.msgid, uint32_t(MAVLINK_MSG_ID_COMMAND_LONG));
    // The expected coordinates take the same detour through float as those on the wire, otherwise
    // they would not match. Floats near 47 lie about 0.000004 degrees apart, roughly 0.4 m on the
    // ground.
    const Params expected
        = {-1, 1, 0, noValue, double(float(gotoTarget.latitude())), double(float(gotoTarget.longitude())), altitudeMsl};
    QVERIFY2(sameParams(sent.params, expected), qPrintable(paramsText(sent.params)));
}

void PX4FirmwarePluginGuidedTest::actionsWithoutPositionSendNothing_data()
{
    QTest::addColumn<GuidedAction>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("take-off") << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.guidedModeTakeoff(v, 10); })
                              << "Unable to takeoff, vehicle position not known.";
    QTest::newRow("go-to") << GuidedAction([](FirmwarePlugin& p, Vehicle* v) {
        p.guidedModeGotoLocation(v, gotoTarget);
    }) << "Unable to go to location, vehicle position not known.";
    QTest::newRow("altitude change") << GuidedAction([](FirmwarePlugin& p, Vehicle* v) {
        p.guidedModeChangeAltitude(v, 10, true);
    }) << "Unable to change altitude, home position unknown.";
}

void PX4FirmwarePluginGuidedTest::actionsWithoutPositionSendNothing()
{
    QFETCH(GuidedAction, action);
    QFETCH(QString, message);
    // Connects with the altitude set to NaN and no home position sent, so each action misses what
    // it needs.
    QVERIFY(_connect(true, false));
    _simulated()->clearReceivedMessages();

    action(_plugin(), _vehicle());

    // Read without waiting: the action has to refuse within the call itself, before anything could
    // be sent.
    QCOMPARE(TavTestApplication::shownMessage(), message);
    QVERIFY(_sendMarkerAndWait());
    QCOMPARE(_commandsReceived(), QList<uint16_t>{MAV_CMD_DO_SET_CAM_TRIGG_DIST});
}

void PX4FirmwarePluginGuidedTest::altitudeChangePausesFirst()
{
    QVERIFY(_connect());
    _simulated()->clearReceivedMessages();

    _plugin().guidedModeChangeAltitude(_vehicle(), 10, true);

    SentCommand pause;
    SentCommand change;
    // Pause and altitude change are both DO_REPOSITION, so they are told apart by position.
    // Waiting for the second one first means that the pause is already there when it is looked up.
    QVERIFY(_waitForCommand(MAV_CMD_DO_REPOSITION, change, 1));
    QVERIFY(_waitForCommand(MAV_CMD_DO_REPOSITION, pause, 0));
    QVERIFY2(
        sameParams(pause.params, {-1, 1, 0, noValue, noValue, noValue, noValue}), qPrintable(paramsText(pause.params)));
    // Home 100 m + 25 m above it + 10 m.
    QVERIFY2(
        sameParams(change.params, {-1, 1, 0, noValue, noValue, noValue, 135}), qPrintable(paramsText(change.params)));
}

void PX4FirmwarePluginGuidedTest::refusedPauseLeavesAltitudeAlone()
{
    QVERIFY(_connect());
    _simulated()->setCommandResult(MAV_CMD_DO_REPOSITION, MAV_RESULT_DENIED);
    _simulated()->clearReceivedMessages();
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after it.
    const TavTestApplication::ShownMessages shown;

    _plugin().guidedModeChangeAltitude(_vehicle(), 10, true);

    // The vehicle's refusal arrives after the command has gone out, so the message is awaited.
    // Other messages may be recorded next to it.
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(QStringLiteral("Unable to pause vehicle.")), guidedWaitMs);
    QVERIFY(_sendMarkerAndWait());
    QCOMPARE(_commandsReceived(), (QList<uint16_t>{MAV_CMD_DO_REPOSITION, MAV_CMD_DO_SET_CAM_TRIGG_DIST}));
}

void PX4FirmwarePluginGuidedTest::altitudeChangeEndsWithVehicleRemovedDuringPause()
{
    QVERIFY(_connect());
    // Without an answer the pause stays pending, which keeps the altitude change waiting at the
    // moment the vehicle is removed.
    _simulated()->setCommandUnanswered(MAV_CMD_DO_REPOSITION, true);
    _simulated()->clearReceivedMessages();
    // A QPointer becomes null when its object is destroyed, so it can be asked about the vehicle
    // after closing.
    QPointer<Vehicle> vehicle = _vehicle();

    _plugin().guidedModeChangeAltitude(vehicle, 10, true);
    SentCommand pause;
    QVERIFY(_waitForCommand(MAV_CMD_DO_REPOSITION, pause));
    QVERIFY(VehicleTestHelpers::closeEverything());

    // The pending change goes with the vehicle; the sanitizer build reports
    // a leak or a later use of it.
    QVERIFY(!vehicle);
}

void PX4FirmwarePluginGuidedTest::acceptedTakeoffArms()
{
    QVERIFY(_connect());
    _simulated()->clearReceivedMessages();

    _plugin().guidedModeTakeoff(_vehicle(), 10);

    SentCommand arm;
    QVERIFY(_waitForCommand(MAV_CMD_COMPONENT_ARM_DISARM, arm));
    // A first parameter of 1 means arm. The second is 0, so the arming is not forced past the
    // vehicle's own checks.
    QVERIFY2(sameParams(arm.params, {1, 0, 0, 0, 0, 0, 0}), qPrintable(paramsText(arm.params)));
    // The command's arrival does not yet mean that the station has heard of the armed state, so
    // that is awaited separately.
    QTRY_VERIFY_WITH_TIMEOUT(_vehicle()->armed(), guidedWaitMs);
    // Take-off first, arming after its acceptance.
    QCOMPARE(_commandsReceived().mid(0, 2), (QList<uint16_t>{MAV_CMD_NAV_TAKEOFF, MAV_CMD_COMPONENT_ARM_DISARM}));
}

void PX4FirmwarePluginGuidedTest::refusedTakeoffArmsOnlyAfterNextAcceptedOne()
{
    QVERIFY(_connect());
    _simulated()->setCommandResult(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_DENIED);
    _simulated()->clearReceivedMessages();
    const TavTestApplication::ShownMessages shown;

    _plugin().guidedModeTakeoff(_vehicle(), 10);
    // The refusal must have come back before the simulated answer is switched to accepted;
    // otherwise the first take-off could still get the new answer.
    QTRY_COMPARE_WITH_TIMEOUT(shown.texts(), QStringList{takeoffDenied}, guidedWaitMs);
    _simulated()->setCommandResult(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_ACCEPTED);
    _plugin().guidedModeTakeoff(_vehicle(), 10);

    SentCommand arm;
    QVERIFY(_waitForCommand(MAV_CMD_COMPONENT_ARM_DISARM, arm));
    // No arming between the two take-offs.
    QCOMPARE(_commandsReceived(), (QList<uint16_t>{MAV_CMD_NAV_TAKEOFF, MAV_CMD_COMPONENT_ARM_DISARM}));
}

void PX4FirmwarePluginGuidedTest::takeoffOfArmedVehicleSendsNoArming()
{
    QVERIFY(_connect());
    SimulatedVehicleState state = _simulated()->state();
    state.armed = true;
    _simulated()->setState(state);
    // The plugin goes by the station's view of the vehicle, so the simulated state has to reach it
    // before the take-off.
    QTRY_VERIFY_WITH_TIMEOUT(_vehicle()->armed(), guidedWaitMs);
    _simulated()->clearReceivedMessages();

    _plugin().guidedModeTakeoff(_vehicle(), 10);
    SentCommand takeoff;
    QVERIFY(_waitForCommand(MAV_CMD_NAV_TAKEOFF, takeoff));
    // An arming would follow the acceptance of the take-off. The marker proves its absence only if
    // that acceptance was handled before the marker goes out.
    QVERIFY(PendingCommands::waitUntilSettled(_vehicle(), _vehicle()->defaultComponentId(), MAV_CMD_NAV_TAKEOFF));

    QVERIFY(_sendMarkerAndWait());
    QCOMPARE(_commandsReceived(), (QList<uint16_t>{MAV_CMD_NAV_TAKEOFF, MAV_CMD_DO_SET_CAM_TRIGG_DIST}));
}

void PX4FirmwarePluginGuidedTest::takeoffArmsOnlyOnItsOwnAcceptance_data()
{
    // Otherwise the take-off was refused by the vehicle before another
    // sender's went out.
    QTest::addColumn<bool>("anotherWaits");
    QTest::addColumn<QString>("told");

    QTest::newRow("refused, then another sender's accepted") << false << takeoffDenied;
    QTest::newRow("refused as the twin of another sender's waiting one")
        << true
        // The sentence's own full stop and the frame's.
        << QStringLiteral("Unable to send command: Waiting on previous response to same command..");
}

// Another sender (a script, the joystick) takes off too: its acceptance is
// no acceptance of the plugin's take-off, which was refused.
void PX4FirmwarePluginGuidedTest::takeoffArmsOnlyOnItsOwnAcceptance()
{
    QFETCH(bool, anotherWaits);
    QFETCH(QString, told);
    QVERIFY(_connect());
    Vehicle* vehicle = _vehicle();
    const int component = vehicle->defaultComponentId();
    _simulated()->clearReceivedMessages();
    const TavTestApplication::ShownMessages shown;
    SentCommand takeoff;

    if (anotherWaits) {
        // The script holds back the answer until it is released. The other sender's take-off is
        // thus still waiting when the plugin's comes, and the station turns the plugin's down as a
        // duplicate. The acceptance released afterwards belongs to the other sender.
        _simulated()->setCommandScript(MAV_CMD_NAV_TAKEOFF, SimulatedCommandScript().hold().ack(MAV_RESULT_ACCEPTED));
        vehicle->sendMavCommand(component, MAV_CMD_NAV_TAKEOFF, false);
        QVERIFY(_waitForCommand(MAV_CMD_NAV_TAKEOFF, takeoff));
        _plugin().guidedModeTakeoff(vehicle, 10);
        _simulated()->releaseCommandScript();
    } else {
        _simulated()->setCommandResult(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_DENIED);
        _plugin().guidedModeTakeoff(vehicle, 10);
        QTRY_COMPARE_WITH_TIMEOUT(shown.texts(), QStringList{told}, guidedWaitMs);
        _simulated()->setCommandResult(MAV_CMD_NAV_TAKEOFF, MAV_RESULT_ACCEPTED);
        vehicle->sendMavCommand(component, MAV_CMD_NAV_TAKEOFF, false);
        // Skips one because the plugin's refused take-off is already in the list; the second is
        // the other sender's.
        QVERIFY(_waitForCommand(MAV_CMD_NAV_TAKEOFF, takeoff, 1));
    }
    QVERIFY(PendingCommands::waitUntilSettled(vehicle, component, MAV_CMD_NAV_TAKEOFF));

    QVERIFY(_sendMarkerAndWait());
    // One take-off entry fits both rows: in one the twin did not go out, in the other two
    // take-offs in a row are merged.
    QCOMPARE(_commandsReceived(), (QList<uint16_t>{MAV_CMD_NAV_TAKEOFF, MAV_CMD_DO_SET_CAM_TRIGG_DIST}));
    QCOMPARE(shown.texts(), QStringList{told});
    QVERIFY(!vehicle->armed());
}

void PX4FirmwarePluginGuidedTest::modeActionsChangeMode_data()
{
    QTest::addColumn<GuidedAction>("action");
    QTest::addColumn<QString>("mode");
    // The expected number comes from main and sub mode, for Hold (4 << 16) | (3 << 24) = 50593792.
    // The last column is the plugin's own view of guided: Hold and Land count, Return does not.
    QTest::addColumn<uint>("customMode");
    QTest::addColumn<bool>("guided");
    QTest::newRow("guided mode is Hold") << GuidedAction([](FirmwarePlugin& p, Vehicle* v) {
        p.setGuidedMode(v, true);
    }) << "Hold" << px4CustomMode(4, 3) << true;
    QTest::newRow("return ignores smart return")
        << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.guidedModeRTL(v, true); }) << "Return"
        << px4CustomMode(4, 5) << false;
    QTest::newRow("land") << GuidedAction([](FirmwarePlugin& p, Vehicle* v) { p.guidedModeLand(v); }) << "Land"
                          << px4CustomMode(4, 6) << true;
}

void PX4FirmwarePluginGuidedTest::modeActionsChangeMode()
{
    QFETCH(GuidedAction, action);
    QFETCH(QString, mode);
    QFETCH(uint, customMode);
    QFETCH(bool, guided);
    QVERIFY(_connect());
    _simulated()->clearReceivedMessages();

    // Blocks until the vehicle reports the mode.
    action(_plugin(), _vehicle());

    // Compares three views of the change: the mode name at the station, the number the simulated
    // vehicle holds and the plugin's judgement whether that is guided.
    QCOMPARE(_vehicle()->flightMode(), mode);
    QCOMPARE(_simulated()->state().customMode, customMode);
    QCOMPARE(_plugin().isGuidedMode(_vehicle()), guided);
}

void PX4FirmwarePluginGuidedTest::startMissionSetsModeThenArms()
{
    QVERIFY(_connect());
    _simulated()->clearReceivedMessages();

    _plugin().startMission(_vehicle());

    // Mode and arming are checked without waiting, so startMission() must not return before the
    // vehicle has reported both.
    QCOMPARE(_vehicle()->flightMode(), QStringLiteral("Mission"));
    QVERIFY(_vehicle()->armed());
    QCOMPARE(_commandsReceived(), (QList<uint16_t>{MAV_CMD_DO_SET_MODE, MAV_CMD_COMPONENT_ARM_DISARM}));
}

void PX4FirmwarePluginGuidedTest::startMissionInMissionAndArmedSendsNothing()
{
    QVERIFY(_connect());
    SimulatedVehicleState state = _simulated()->state();
    state.armed = true;
    state.customMode = px4CustomMode(4, 4);
    _simulated()->setState(state);
    // Both must be known at the station first, or startMission() would act on the old state and
    // send the commands that this test rules out.
    QTRY_VERIFY_WITH_TIMEOUT(_vehicle()->armed() && _vehicle()->flightMode() == QStringLiteral("Mission"), guidedWaitMs);
    _simulated()->clearReceivedMessages();

    _plugin().startMission(_vehicle());

    QVERIFY(_sendMarkerAndWait());
    QCOMPARE(_commandsReceived(), QList<uint16_t>{MAV_CMD_DO_SET_CAM_TRIGG_DIST});
}

void PX4FirmwarePluginGuidedTest::startMissionReportsRefusedArming()
{
    QVERIFY(_connect());
    _simulated()->setCommandResult(MAV_CMD_COMPONENT_ARM_DISARM, MAV_RESULT_DENIED);
    // Recorded, not read off the dialog: the start waits for the vehicle,
    // and a late notice of it may take the dialog meanwhile.
    const TavTestApplication::ShownMessages shown;

    _plugin().startMission(_vehicle());

    // The mode change still goes through, as arming alone is denied; the failure comes in the
    // second step.
    QCOMPARE(_vehicle()->flightMode(), QStringLiteral("Mission"));
    QVERIFY(shown.texts().contains(QStringLiteral("Unable to start mission: Vehicle rejected arming.")));
}

void PX4FirmwarePluginGuidedTest::startMissionReportsModeThatDoesNotTake()
{
    QVERIFY(_connect());
    // The simulated vehicle now stays in its old mode whatever it is told, so the wait for Mission
    // has to run out.
    _simulated()->setFollowsModeAndArming(false);
    _simulated()->clearReceivedMessages();
    const TavTestApplication::ShownMessages shown;

    _plugin().startMission(_vehicle());

    QVERIFY(shown.texts().contains(
        QStringLiteral("Unable to start mission: Vehicle not changing to Mission flight mode.")));
    // Three tries, and no arming without the mode.
    QCOMPARE(_commandsReceived(), QList<uint16_t>{MAV_CMD_DO_SET_MODE});
    // The list above merges the repeated mode requests into one entry, so the tries are counted
    // from the raw messages.
    QCOMPARE(_simulated()->receivedMessages(MAVLINK_MSG_ID_SET_MODE).size(), 3);
}

TAV_REGISTER_APP_TEST(PX4FirmwarePluginGuidedTest)
#include "PX4FirmwarePluginGuidedTest.moc"
