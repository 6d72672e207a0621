/*
 * Connects a vehicle to a simulated one and checks what mode changes, guided actions and direct
 * commands put on the link, and what the user is told. A firmware plugin registered under its own
 * autopilot type records the calls it is handed, so a test can tell an action passed to the plugin
 * from one the vehicle sends itself. Tests first prepare the plugin or the simulated vehicle, then
 * connect, act, and read the plugin's record, the shown message or the received messages. The
 * plugin is one static object shared by all tests and is reset before each. To prove that nothing
 * was sent, several tests send a harmless camera command afterwards and expect it to arrive alone.
 */
#include "Vehicle.h"

#include "CommandResults.h"
#include "ConnectedSimulatedVehicle.h"
#include "FactMetaData.h"
#include "FirmwarePlugin.h"
#include "FirmwarePluginFactory.h"
#include "FlyViewSettings.h"
#include "FollowMe.h"
#include "GenericAutoPilotPlugin.h"
#include "ParameterManager.h"
#include "SettingsManager.h"
#include "StandardModes.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QGeoCoordinate>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace VehicleTestHelpers;

namespace {

// The family of the plugin below; no real family claims it.
constexpr MAV_AUTOPILOT testAutopilot = MAV_AUTOPILOT_AEROB;
// The six lowest bits set. The refusal tests clear one capability from this value, so the rest of
// the vehicle's abilities stay in place.
constexpr uint32_t allCapabilities = 0x3f;
// The two mode numbers only need to differ from each other; the plugin translates names to them
// and back, and the tests expect them on the wire.
constexpr uint32_t holdCustomMode = 5;
constexpr uint32_t missionCustomMode = 7;

// Returns a field by value. MAVLink structs are packed, and QCOMPARE takes its arguments by
// reference, which must not be bound to a field that may be misaligned. Passing the copy gives it
// an ordinary temporary instead.
template<typename T>
T copied(T value)
{
    return value;
}

// The custom modes SET_MODE asked for, each once: a mode change that the
// heartbeat shows late is asked for again.
QList<uint32_t> modesAskedFor(SimulatedVehicle* simulated)
{
    QList<uint32_t> modes;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE)) {
        const uint32_t mode = mavlink_msg_set_mode_get_custom_mode(&message);
        // Keeps the order of first requests: 7, 7, 5 becomes 7, 5. A test that cares how often a
        // mode was asked for has to count the raw messages instead.
        if (!modes.contains(mode)) {
            modes.append(mode);
        }
    }
    return modes;
}

// Records when the parameter manager asks for its checks.
class RecordingAutoPilotPlugin : public GenericAutoPilotPlugin
{
public:
    using GenericAutoPilotPlugin::GenericAutoPilotPlugin;

    void parametersReadyPreChecks() override
    {
        ++preChecks;
        // Read before the base class runs, so the flag shows what the parameter manager reports at
        // the moment it asks for the checks.
        parametersReadableInChecks = _vehicle->parameterManager()->parametersReady();
        GenericAutoPilotPlugin::parametersReadyPreChecks();
    }

    // A count rather than a flag, so that a second run of the checks would show.
    int preChecks = 0;
    bool parametersReadableInChecks = false;
};

// A firmware plugin whose capabilities and mode message tests choose, and
// which records the guided actions handed to it.
class GuidedTestPlugin : public FirmwarePlugin
{
public:
    // Every vehicle served by this plugin gets the recording type. The parameter test depends on
    // that when it casts the vehicle's setup plugin down to it.
    AutoPilotPlugin* autopilotPlugin(Vehicle* vehicle) override
    {
        return new RecordingAutoPilotPlugin(vehicle, vehicle);
    }

    // The three settings that tests change: the capability bits behind isCapable(), whether mode
    // changes may go out as DO_SET_MODE, and the base mode that setFlightMode() hands back.
    uint32_t capabilities = allCapabilities;
    bool doSetMode = false;
    uint8_t modeBaseMode = MAV_MODE_FLAG_GUIDED_ENABLED;
    QStringList calls;

    // The plugin outlives each test, so every field a test can change must be put back here; one
    // left out would carry its value into the next test.
    void reset()
    {
        capabilities = allCapabilities;
        doSetMode = false;
        modeBaseMode = MAV_MODE_FLAG_GUIDED_ENABLED;
        calls.clear();
    }

    bool isCapable(const Vehicle* /*vehicle*/, uint32_t wanted) const override
    {
        // All wanted bits must be present, not just one. With 0x3f less bit 0x04 the value is
        // 0x3b, so asking for 0x04 gives 0 and fails, while asking for 0x03 still succeeds.
        return (capabilities & wanted) == wanted;
    }
    bool doSetModeCommandSupported() const override { return doSetMode; }
    // Translates a mode name to numbers. The lookup is case-sensitive, so "hold" is unknown, and
    // for an unknown name the outputs are left untouched and must not be used.
    bool setFlightMode(const QString& flightMode, uint8_t* baseMode, uint32_t* customMode) override
    {
        const QMap<QString, uint32_t> modes{{QStringLiteral("Hold"), holdCustomMode},
                                            {QStringLiteral("Mission"), missionCustomMode}};
        if (!modes.contains(flightMode)) {
            return false;
        }
        *baseMode = modeBaseMode;
        *customMode = modes.value(flightMode);
        return true;
    }
    // The way back from number to name, going by the custom mode alone. Every number other than 5
    // and 7 becomes "Other", so a name from the vehicle's own mode list can be told from one given
    // here.
    QString flightMode(uint8_t /*baseMode*/, uint32_t customMode) const override
    {
        if (customMode == holdCustomMode) {
            return QStringLiteral("Hold");
        }
        return customMode == missionCustomMode ? QStringLiteral("Mission") : QStringLiteral("Other");
    }
    void guidedModeRTL(Vehicle* /*vehicle*/, bool smartRTL) override
    {
        // A bool is formatted as a number: a smart return is recorded as "rtl 1", a plain one as
        // "rtl 0".
        calls << QStringLiteral("rtl %1").arg(smartRTL);
    }
    void guidedModeLand(Vehicle* /*vehicle*/) override { calls << QStringLiteral("land"); }
    void guidedModeTakeoff(Vehicle* /*vehicle*/, double altitude) override
    {
        // The default number format drops trailing zeros, so 25.0 is recorded as "takeoff 25". The
        // expected strings in the data rows rely on this.
        calls << QStringLiteral("takeoff %1").arg(altitude);
    }
    void guidedModeGotoLocation(Vehicle* /*vehicle*/, const QGeoCoordinate& /*coordinate*/) override
    {
        // The coordinate is left out of the record; the distance test only needs to know whether
        // the call got through.
        calls << QStringLiteral("goto");
    }
    void guidedModeChangeAltitude(Vehicle* /*vehicle*/, double change, bool pause) override
    {
        calls << QStringLiteral("altitude %1 %2").arg(change).arg(pause);
    }
    void guidedModeChangeGroundSpeedMetersSecond(Vehicle* /*vehicle*/, double speed) override
    {
        calls << QStringLiteral("groundspeed %1").arg(speed);
    }
    void guidedModeChangeEquivalentAirspeedMetersSecond(Vehicle* /*vehicle*/, double speed) override
    {
        calls << QStringLiteral("airspeed %1").arg(speed);
    }
    void pauseVehicle(Vehicle* /*vehicle*/) override { calls << QStringLiteral("pause"); }
    void startMission(Vehicle* /*vehicle*/) override { calls << QStringLiteral("start"); }

    // Gives the tests a public way to the inherited _setFlightModeAndValidate(), which they call
    // directly rather than through a guided action.
    bool setFlightModeAndValidate(Vehicle* vehicle, const QString& flightMode)
    {
        return _setFlightModeAndValidate(vehicle, flightMode);
    }
};

// Hands out the same plugin whatever the autopilot or vehicle type. The plugin is a member held by
// value, so the factory owns it and the returned pointer stays valid as long as the factory does.
class GuidedTestFactory : public FirmwarePluginFactory
{
public:
    FirmwarePlugin* firmwarePluginForAutopilot(int /*autopilotType*/, int /*vehicleType*/) override
    {
        return &plugin;
    }
    // Only this autopilot type is claimed, so a test that connects with another one does not get
    // the recording plugin.
    QList<int> supportedFirmwareClasses() const override { return {testAutopilot}; }

    GuidedTestPlugin plugin;
};

// Registered during static initialisation, as the real families are.
GuidedTestFactory guidedTestFactory;

GuidedTestPlugin& plugin()
{
    return guidedTestFactory.plugin;
}

// The commands sent to the vehicle, but for the vehicle's own requests that
// run alongside every test: its bring-up, its stream set-up, and the camera
// manager asking each component for camera information again in the other
// form while the first stays unanswered. On a busy machine a test outlasts
// that pause, so the second form can come at any point of it.
QList<mavlink_command_long_t> commandLongs(SimulatedVehicle* simulated)
{
    QList<mavlink_command_long_t> commands;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t decoded;
        mavlink_msg_command_long_decode(&message, &decoded);
        // These five commands are dropped wherever they appear, so no test can count them through
        // this helper. If the vehicle sends a message request and then a camera trigger, the
        // result holds just the trigger.
        const bool ownRequest = decoded.command == MAV_CMD_REQUEST_MESSAGE ||
                                decoded.command == MAV_CMD_REQUEST_PROTOCOL_VERSION ||
                                decoded.command == MAV_CMD_REQUEST_AUTOPILOT_CAPABILITIES ||
                                decoded.command == MAV_CMD_SET_MESSAGE_INTERVAL ||
                                decoded.command == MAV_CMD_REQUEST_CAMERA_INFORMATION;
        if (!ownRequest) {
            commands.append(decoded);
        }
    }
    return commands;
}

using VehicleAction = std::function<void(Vehicle*)>;

} // namespace

// Lets the std::function travel in a QVariant, which the test data columns need. The macro must
// stand at global scope, outside the unnamed namespace that holds the alias.
Q_DECLARE_METATYPE(VehicleAction)

class VehicleGuidedTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these three by name: initTestCase() once before everything, init() and
    // cleanup() around each test function and each of its data rows.
    void initTestCase();
    void init();
    void cleanup();
    void flightModeGoesOutAsCommandOrSetMode_data();
    void flightModeGoesOutAsCommandOrSetMode();
    void unknownFlightModeSendsNothing();
    void vehicleModesAreMatchedExactly();
    void commandIntCapabilitySendsCoordinatesAsIntegers();
    void validatedModeChangeWaitsForTheVehicle();
    void validatedModeChangeSurvivesTheVehicleGoing();
    void validatedModeChangeGoesByTheNumbers();
    void guidedActionsReachThePlugin_data();
    void guidedActionsReachThePlugin();
    void missingCapabilitiesAreRefused_data();
    void missingCapabilitiesAreRefused();
    void gotoStopsAtTheMaximumDistance();
    void directCommandsCarryTheirParameters_data();
    void directCommandsCarryTheirParameters();
    void vtolTransitionOnlyWhenTheStateDiffers();
    void roiIsShownAtOnce();
    void apmRoiWithoutAltitudeIsIgnored();
    void rejectedRebootKeepsTheVehicle();
    void acceptedRebootClosesTheVehicle();
    void motionReportGoesOutAsFollowTarget();
    void setupPluginChecksParametersBeforeTheyAreAnnounced();

private:
    bool _connect(MAV_AUTOPILOT autopilot = testAutopilot);
    // The count is the least to wait for, not a limit on what is returned.
    QList<mavlink_command_long_t> _awaitCommandLongs(int count);

    // Holds the simulated vehicle, the link and the vehicle of the running test.
    ConnectedSimulatedVehicle _connection;
};

// If this check fails, Qt Test skips all the test functions, since none could rely on the
// application being up.
void VehicleGuidedTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void VehicleGuidedTest::init()
{
    plugin().reset();
    // A known text to start from: if it is still shown at the end of a test, nothing replaced it,
    // so the user was told nothing.
    tavApp()->showAppMessage(QStringLiteral("marker"));
}

void VehicleGuidedTest::cleanup()
{
    // Assigning a fresh object drops the old connection and its simulated set-up before the rest
    // of the application is closed. Qt Test runs this after a failed test too, so the next one
    // does not inherit a live vehicle.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

// Returns false instead of failing the test itself, because a failed QVERIFY in a helper would
// only leave the helper. Callers wrap the call in QVERIFY.
bool VehicleGuidedTest::_connect(MAV_AUTOPILOT autopilot)
{
    if (!_connection.connect(autopilot)) {
        return false;
    }
    // Forgets the traffic of connecting, so that counts begin at zero. The vehicle may go on
    // sending requests of its own afterwards, which commandLongs() filters out.
    _connection.simulated()->clearReceivedMessages();
    return true;
}

QList<mavlink_command_long_t> VehicleGuidedTest::_awaitCommandLongs(int count)
{
    SimulatedVehicle* simulated = _connection.simulated();
    // The caller checks what arrived, so a time-out shows as a wrong count.
    static_cast<void>(QTest::qWaitFor([simulated, count] { return commandLongs(simulated).count() >= count; },
                                      TavTestWaits::arrivalMs));
    // Read again after the wait and returned whole, so commands beyond the awaited number also
    // make the caller's count fail.
    return commandLongs(simulated);
}

void VehicleGuidedTest::flightModeGoesOutAsCommandOrSetMode_data()
{
    QTest::addColumn<bool>("doSetMode");
    QTest::addColumn<int>("pluginBaseMode");
    QTest::addColumn<int>("expectedBaseMode");

    // The vehicle reports armed with a custom mode: base mode 129.
    QTest::newRow("DO_SET_MODE says custom mode whatever the plugin's base mode")
        << true << int(MAV_MODE_FLAG_GUIDED_ENABLED) << int(MAV_MODE_FLAG_CUSTOM_MODE_ENABLED);
    // Of the reported 129 only the armed bit, 128, is kept. With the plugin's 8 this gives 136,
    // not 137: the custom mode bit the vehicle reported is not carried over.
    QTest::newRow("SET_MODE keeps the armed bit and adds the plugin's")
        << false << int(MAV_MODE_FLAG_GUIDED_ENABLED)
        << int(MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_GUIDED_ENABLED);
    // Here the plugin supplies the custom mode bit itself, so 128 and 1 give 129 again.
    QTest::newRow("SET_MODE with custom mode")
        << false << int(MAV_MODE_FLAG_CUSTOM_MODE_ENABLED)
        << int(MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_CUSTOM_MODE_ENABLED);
}

void VehicleGuidedTest::flightModeGoesOutAsCommandOrSetMode()
{
    QFETCH(bool, doSetMode);
    QFETCH(int, pluginBaseMode);
    QFETCH(int, expectedBaseMode);
    plugin().doSetMode = doSetMode;
    plugin().modeBaseMode = static_cast<uint8_t>(pluginBaseMode);
    QVERIFY(_connect());
    SimulatedVehicle* simulated = _connection.simulated();
    Vehicle* vehicle = _connection.vehicle();
    // Changes a copy of the present state, so that everything but the armed flag stays as it was.
    SimulatedVehicleState state = simulated->state();
    state.armed = true;
    simulated->setState(state);
    // The armed bit expected in SET_MODE comes from what the vehicle last reported. Changing mode
    // before that report has arrived would send a base mode without 128.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->armed(), TavTestWaits::arrivalMs);

    // Set up before the change is requested, so that a quick answer is not missed.
    QSignalSpy modeSpy(vehicle, &Vehicle::flightModeChanged);
    // Goes through the Qt property, the way user interface code sets the mode, which also checks
    // that the property can be written by name.
    vehicle->setProperty("flightMode", QStringLiteral("Hold"));

    // The signal shows that the request made the round trip: the simulated vehicle took the mode
    // and reported it back.
    QVERIFY(modeSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(vehicle->flightMode(), QStringLiteral("Hold"));
    if (doSetMode) {
        const QList<mavlink_command_long_t> commands = _awaitCommandLongs(1);
        QCOMPARE(commands.count(), 1);
        QCOMPARE(int(commands.first().command), int(MAV_CMD_DO_SET_MODE));
        // Both numbers travel as floats: param1 is 1 in spite of the plugin's guided base mode of
        // 8, and param2 is 5.
        QCOMPARE(copied(commands.first().param1), float(expectedBaseMode));
        QCOMPARE(copied(commands.first().param2), float(holdCustomMode));
        // The two ways exclude each other. A mode sent both ways would pass the checks above but
        // fail here.
        QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).isEmpty());
        return;
    }
    const QList<mavlink_message_t> sent = simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE);
    QCOMPARE(sent.count(), 1);
    mavlink_set_mode_t setMode;
    mavlink_msg_set_mode_decode(&sent.first(), &setMode);
    // The sender is the ground station's component, while target_system names the vehicle
    // addressed.
    QCOMPARE(copied(sent.first().compid), uint8_t(MAV_COMP_ID_MISSIONPLANNER));
    QCOMPARE(copied(setMode.target_system), ConnectedSimulatedVehicle::systemId);
    QCOMPARE(int(setMode.base_mode), expectedBaseMode);
    QCOMPARE(copied(setMode.custom_mode), holdCustomMode);
    QVERIFY(commandLongs(simulated).isEmpty());
}

void VehicleGuidedTest::unknownFlightModeSendsNothing()
{
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();

    // Differs from the plugin's "Hold" only in case, so the lookup finds nothing and there are no
    // numbers to send.
    vehicle->setFlightMode(QStringLiteral("hold"));
    // A command sent afterwards arrives after anything the mode change sent.
    vehicle->triggerSimpleCamera();

    _awaitCommandLongs(1);
    // One means only the camera trigger arrived; a DO_SET_MODE from the refused change would have
    // made it two.
    QCOMPARE(commandLongs(_connection.simulated()).count(), 1);
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_MODE).isEmpty());
}

void VehicleGuidedTest::vehicleModesAreMatchedExactly()
{
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        // Neither 1 nor 20 is a number the plugin knows, so these names can only come from the
        // vehicle's own list.
        simulated.setAvailableModes({{1, 0, 0, QStringLiteral("Manual")}, {20, 0, 0, QStringLiteral("Hover")}});
    });
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // The list arrives some time after connecting, and the names below are to be judged by it.
    // Acting sooner could still find the plugin's "Hold".
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->flightModes() == QStringList({"Manual", "Hover"}), TavTestWaits::arrivalMs);

    // The plugin's own names no longer count, and case matters.
    vehicle->setFlightMode(QStringLiteral("Hold"));
    vehicle->setFlightMode(QStringLiteral("hover"));
    vehicle->setFlightMode(QStringLiteral("Hover"));

    // Of three calls only the exact "Hover" may send anything. Either of the others getting
    // through would raise the count above one.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).count(), 1, TavTestWaits::arrivalMs);
    mavlink_set_mode_t setMode;
    mavlink_msg_set_mode_decode(&simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).first(), &setMode);
    // The vehicle is not armed here, so the base mode is the custom mode bit alone.
    QCOMPARE(int(setMode.base_mode), int(MAV_MODE_FLAG_CUSTOM_MODE_ENABLED));
    QCOMPARE(copied(setMode.custom_mode), 20u);
    // The plugin would call mode 20 "Other", so this name shows that the vehicle's list is also
    // used for display.
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->flightMode(), QStringLiteral("Hover"), TavTestWaits::arrivalMs);
}

void VehicleGuidedTest::commandIntCapabilitySendsCoordinatesAsIntegers()
{
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        mavlink_autopilot_version_t version{};
        version.capabilities = MAV_PROTOCOL_CAPABILITY_COMMAND_INT | MAV_PROTOCOL_CAPABILITY_MAVLINK2;
        simulated.setAutopilotVersion(version);
    });
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // The choice between integer and float commands follows the capability bits the vehicle has
    // reported. Until they arrive, the commands below could still go out as COMMAND_LONG.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->capabilityBits() & MAV_PROTOCOL_CAPABILITY_COMMAND_INT, TavTestWaits::arrivalMs);

    vehicle->guidedModeOrbit(QGeoCoordinate(47.3977419, 8.5455939), 80, 620);
    vehicle->guidedModeROI(QGeoCoordinate(-33.8688197, 151.2092955, 30));
    vehicle->stopGuidedModeROI();

    // All three are awaited together; the checks below then rely on their arriving in the order
    // they were sent.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_INT).count(), 3,
                              TavTestWaits::arrivalMs);
    QList<mavlink_command_int_t> sent;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_INT)) {
        mavlink_command_int_t decoded;
        mavlink_msg_command_int_decode(&message, &decoded);
        sent.append(decoded);
    }
    QCOMPARE(int(sent[0].command), int(MAV_CMD_DO_ORBIT));
    QCOMPARE(int(sent[0].frame), int(MAV_FRAME_GLOBAL));
    QCOMPARE(copied(sent[0].param1), 80.0f);
    // Degrees times ten million: 47.3977419 becomes 473977419. A float near 47 moves in steps of
    // about 0.0000038 degrees, some 0.4 metres, so the last digits would be lost in a
    // COMMAND_LONG.
    QCOMPARE(copied(sent[0].x), 473977419);
    QCOMPARE(copied(sent[0].y), 85455939);
    QCOMPARE(copied(sent[0].z), 620.0f);
    QCOMPARE(int(sent[1].command), int(MAV_CMD_DO_SET_ROI_LOCATION));
    QCOMPARE(int(sent[1].frame), int(MAV_FRAME_GLOBAL));
    // Southern latitudes keep their sign. The longitude next to it, 1512092955, still fits a
    // signed 32-bit integer, as does 180 degrees at 1800000000.
    QCOMPARE(copied(sent[1].x), -338688197);
    QCOMPARE(copied(sent[1].y), 1512092955);
    QCOMPARE(copied(sent[1].z), 30.0f);
    QCOMPARE(int(sent[2].command), int(MAV_CMD_DO_SET_ROI_NONE));
    // Ending the region of interest needs no coordinates, so the unused parameter is NaN rather
    // than zero, which could be taken for a value.
    QVERIFY(std::isnan(sent[2].param1));
    QVERIFY(commandLongs(simulated).isEmpty());
}

void VehicleGuidedTest::validatedModeChangeWaitsForTheVehicle()
{
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();

    // Does not return until the vehicle reports the mode or the attempts run out. That is why the
    // next line can compare the mode without waiting.
    QVERIFY(plugin().setFlightModeAndValidate(vehicle, QStringLiteral("Mission")));
    QCOMPARE(vehicle->flightMode(), QStringLiteral("Mission"));
    QCOMPARE(modesAskedFor(simulated), QList<uint32_t>{missionCustomMode});

    // Cleared so that the second call starts from nothing. The vehicle is already in Mission, so
    // the call must succeed without sending.
    simulated->clearReceivedMessages();
    QVERIFY(plugin().setFlightModeAndValidate(vehicle, QStringLiteral("Mission")));
    QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).isEmpty());

    // A vehicle that never changes mode is asked three times, then given up.
    simulated->setFollowsModeAndArming(false);
    QVERIFY(!plugin().setFlightModeAndValidate(vehicle, QStringLiteral("Hold")));
    // Counts the raw messages, since modesAskedFor() would fold the three requests into one. It
    // waits because the last request may still be on its way when the call gives up.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_SET_MODE).count(), 3, TavTestWaits::arrivalMs);
}

void VehicleGuidedTest::validatedModeChangeSurvivesTheVehicleGoing()
{
    QVERIFY(_connect());
    // Becomes null when the vehicle is destroyed, which the test can check without touching freed
    // memory.
    QPointer<Vehicle> vehicle = _connection.vehicle();
    // Without an answer the mode change keeps waiting, which leaves time for the timer to close
    // the vehicle in the middle of it.
    _connection.simulated()->setFollowsModeAndArming(false);
    // Closing the link while the wait pumps events removes the vehicle.
    QTimer::singleShot(0, _connection.link(), [this] { _connection.vehicle()->closeVehicle(); });

    // The vehicle goes away during this call, so it has to notice that and return false rather
    // than read the mode from a destroyed object.
    QVERIFY(!plugin().setFlightModeAndValidate(vehicle, QStringLiteral("Hold")));
    QTRY_VERIFY_WITH_TIMEOUT(vehicle.isNull(), TavTestWaits::arrivalMs);
}

void VehicleGuidedTest::validatedModeChangeGoesByTheNumbers()
{
    // The vehicle spells the plugin's Hold otherwise and has no Mission.
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        // Mode 5 is offered as "HOLD" where the plugin says "Hold", and the plugin's 7 is missing
        // altogether.
        simulated.setAvailableModes(
            {{1, 0, 0, QStringLiteral("Manual")}, {holdCustomMode, 0, 0, QStringLiteral("HOLD")}});
    });
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();
    SimulatedVehicle* simulated = _connection.simulated();
    // Whether a mode is offered can only be decided once the vehicle's list is in.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->standardModes()->hasModes(), TavTestWaits::arrivalMs);

    // The plugin turns "Hold" into 5, and success means that the vehicle reports 5. Comparing
    // names would wait in vain, since the vehicle's name for it is "HOLD".
    QVERIFY(plugin().setFlightModeAndValidate(vehicle, QStringLiteral("Hold")));
    QCOMPARE(vehicle->flightMode(), QStringLiteral("HOLD"));
    QCOMPARE(modesAskedFor(simulated), QList<uint32_t>{holdCustomMode});

    // Already there: nothing to ask for, nothing to wait for.
    QVERIFY(plugin().setFlightModeAndValidate(vehicle, QStringLiteral("Hold")));
    // Not offered: refused without asking.
    QVERIFY(!plugin().setFlightModeAndValidate(vehicle, QStringLiteral("Mission")));
    // Sent last, so once it has arrived, a request for Mission would have arrived too.
    vehicle->triggerSimpleCamera();
    _awaitCommandLongs(1);
    // Had Mission been asked for, the list would be 5, 7.
    QCOMPARE(modesAskedFor(simulated), QList<uint32_t>{holdCustomMode});
}

void VehicleGuidedTest::guidedActionsReachThePlugin_data()
{
    QTest::addColumn<VehicleAction>("action");
    QTest::addColumn<QString>("call");

    // Each row pairs an action with the exact text the plugin records, so the row also checks that
    // the arguments arrive unchanged.
    QTest::newRow("return") << VehicleAction([](Vehicle* v) { v->guidedModeRTL(true); }) << "rtl 1";
    QTest::newRow("land") << VehicleAction([](Vehicle* v) { v->guidedModeLand(); }) << "land";
    QTest::newRow("take off") << VehicleAction([](Vehicle* v) { v->guidedModeTakeoff(25); }) << "takeoff 25";
    QTest::newRow("altitude")
        << VehicleAction([](Vehicle* v) { v->guidedModeChangeAltitude(-5, true); }) << "altitude -5 1";
    QTest::newRow("ground speed")
        << VehicleAction([](Vehicle* v) { v->guidedModeChangeGroundSpeedMetersSecond(7); }) << "groundspeed 7";
    QTest::newRow("airspeed")
        << VehicleAction([](Vehicle* v) { v->guidedModeChangeEquivalentAirspeedMetersSecond(18); })
        << "airspeed 18";
    QTest::newRow("pause") << VehicleAction([](Vehicle* v) { v->pauseVehicle(); }) << "pause";
    QTest::newRow("start mission") << VehicleAction([](Vehicle* v) { v->startMission(); }) << "start";
}

void VehicleGuidedTest::guidedActionsReachThePlugin()
{
    QFETCH(VehicleAction, action);
    QFETCH(QString, call);
    QVERIFY(_connect());

    action(_connection.vehicle());

    // The vehicle calls the plugin directly, so the record is complete as soon as the action
    // returns. Comparing the whole list also rules out a second call.
    QCOMPARE(plugin().calls, QStringList{call});
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void VehicleGuidedTest::missingCapabilitiesAreRefused_data()
{
    QTest::addColumn<VehicleAction>("action");
    QTest::addColumn<uint>("missing");
    QTest::addColumn<QString>("message");

    const QString guided = QStringLiteral("Guided mode not supported by Vehicle.");
    // The actions capture this by value, because they run long after this function has returned.
    const QGeoCoordinate somewhere(47.4, 8.5, 500);
    QTest::newRow("return") << VehicleAction([](Vehicle* v) { v->guidedModeRTL(false); })
                            << uint(FirmwarePlugin::CapabilityGuidedMode) << guided;
    QTest::newRow("take off") << VehicleAction([](Vehicle* v) { v->guidedModeTakeoff(10); })
                              << uint(FirmwarePlugin::CapabilityGuidedMode) << guided;
    QTest::newRow("go to") << VehicleAction([somewhere](Vehicle* v) { v->guidedModeGotoLocation(somewhere); })
                           << uint(FirmwarePlugin::CapabilityGuidedMode) << guided;
    QTest::newRow("orbit") << VehicleAction([somewhere](Vehicle* v) { v->guidedModeOrbit(somewhere, 50, 500); })
                           << uint(FirmwarePlugin::CapabilityOrbitMode)
                           << QStringLiteral("Orbit mode not supported by Vehicle.");
    QTest::newRow("roi") << VehicleAction([somewhere](Vehicle* v) { v->guidedModeROI(somewhere); })
                         << uint(FirmwarePlugin::CapabilityRoiMode)
                         << QStringLiteral("ROI mode not supported by Vehicle.");
    QTest::newRow("stop roi") << VehicleAction([](Vehicle* v) { v->stopGuidedModeROI(); })
                              << uint(FirmwarePlugin::CapabilityRoiMode)
                              << QStringLiteral("ROI mode not supported by Vehicle.");
    QTest::newRow("pause") << VehicleAction([](Vehicle* v) { v->pauseVehicle(); })
                           << uint(FirmwarePlugin::CapabilityPauseVehicle)
                           << QStringLiteral("Pause not supported by vehicle.");
}

void VehicleGuidedTest::missingCapabilitiesAreRefused()
{
    QFETCH(VehicleAction, action);
    QFETCH(uint, missing);
    QFETCH(QString, message);
    // Takes away just the ability under test. With all others present, a refusal can only come
    // from the missing one.
    plugin().capabilities = allCapabilities & ~missing;
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();

    action(vehicle);
    // Anything the refused action sent would arrive before this command.
    vehicle->triggerSimpleCamera();

    QCOMPARE(TavTestApplication::shownMessage(), message);
    // Covers the actions that are handed to the plugin; orbit and region of interest are sent by
    // the vehicle itself and are covered by the message checks below.
    QVERIFY(plugin().calls.isEmpty());
    const QList<mavlink_command_long_t> commands = _awaitCommandLongs(1);
    QCOMPARE(commands.count(), 1);
    // The camera trigger is the only command to arrive, so the refused action sent none.
    QCOMPARE(int(commands.first().command), int(MAV_CMD_DO_DIGICAM_CONTROL));
    // Location commands can also travel in the integer form, which commandLongs() does not see.
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_INT).isEmpty());
}

void VehicleGuidedTest::gotoStopsAtTheMaximumDistance()
{
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();
    // The distance is measured from the vehicle's position, so the simulated vehicle has to report
    // one first.
    QVERIFY(_connection.simulated()->setTelemetryRate(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 20));
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->coordinate().isValid(), TavTestWaits::arrivalMs);
    const QGeoCoordinate target = vehicle->coordinate().atDistanceAndAzimuth(1234.4, 90);
    // Measured back instead of taken as 1234.4, because placing the target and measuring to it may
    // round differently. The limit below has to equal the very value that the check computes.
    const double distance = vehicle->coordinate().distanceTo(target);
    Fact* maxDistance = tavApp()->toolbox()->settingsManager()->flyViewSettings()->maxGoToLocationDistance();

    // A limit equal to the distance still lets the call through: the maximum itself is allowed.
    maxDistance->setRawValue(distance);
    vehicle->guidedModeGotoLocation(target);
    QCOMPARE(plugin().calls, QStringList{QStringLiteral("goto")});
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));

    // One metre less puts the same target out of reach, so the call count stays at one and the
    // user is told why.
    maxDistance->setRawValue(distance - 1);
    vehicle->guidedModeGotoLocation(target);
    QCOMPARE(plugin().calls.count(), 1);
    // The message gives the limit in the user's unit, rounded. In metres a limit of about 1233.4
    // is shown as 1233.
    const int shownMax =
        qRound(FactMetaData::metersToAppSettingsHorizontalDistanceUnits(distance - 1).toDouble());
    QCOMPARE(TavTestApplication::shownMessage(),
             QStringLiteral("New location is too far. Must be less than %1 %2.")
                 .arg(shownMax)
                 .arg(FactMetaData::appSettingsHorizontalDistanceUnitsString()));
    // The setting belongs to the application and outlives the test, so later tests would otherwise
    // meet this limit.
    maxDistance->setRawValue(maxDistance->rawDefaultValue());
}

void VehicleGuidedTest::directCommandsCarryTheirParameters_data()
{
    QTest::addColumn<VehicleAction>("action");
    QTest::addColumn<int>("command");
    QTest::addColumn<QList<float>>("params");

    // Marks a parameter as not given, where zero would be a real value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("emergency stop") << VehicleAction([](Vehicle* v) { v->emergencyStop(); })
                                    << int(MAV_CMD_COMPONENT_ARM_DISARM)
                                    << QList<float>{0, 21196, 0, 0, 0, 0, 0};
    QTest::newRow("force arm") << VehicleAction([](Vehicle* v) { v->forceArm(); })
                               << int(MAV_CMD_COMPONENT_ARM_DISARM) << QList<float>{1, 2989, 0, 0, 0, 0, 0};
    // For the landing gear, -1 addresses every gear at once, and the second parameter tells down,
    // 0, from up, 1.
    QTest::newRow("gear down") << VehicleAction([](Vehicle* v) { v->landingGearDeploy(); })
                               << int(MAV_CMD_AIRFRAME_CONFIGURATION) << QList<float>{-1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("gear up") << VehicleAction([](Vehicle* v) { v->landingGearRetract(); })
                             << int(MAV_CMD_AIRFRAME_CONFIGURATION) << QList<float>{-1, 1, 0, 0, 0, 0, 0};
    QTest::newRow("gripper grab") << VehicleAction([](Vehicle* v) { v->applyGripperAction(GRIPPER_ACTION_GRAB); })
                                  << int(MAV_CMD_DO_GRIPPER) << QList<float>{0, 1, 0, 0, 0, 0, 0};
    QTest::newRow("go around") << VehicleAction([](Vehicle* v) { v->abortLanding(35); })
                               << int(MAV_CMD_DO_GO_AROUND) << QList<float>{35, 0, 0, 0, 0, 0, 0};
    // The arguments 3, 40 and 5 go to the first, third and fourth parameters; the 0 and 2 around
    // them are filled in by the vehicle.
    QTest::newRow("motor test") << VehicleAction([](Vehicle* v) { v->motorTest(3, 40, 5, false); })
                                << int(MAV_CMD_DO_MOTOR_TEST) << QList<float>{3, 0, 40, 5, 0, 2, 0};
    QTest::newRow("camera") << VehicleAction([](Vehicle* v) { v->triggerSimpleCamera(); })
                            << int(MAV_CMD_DO_DIGICAM_CONTROL) << QList<float>{0, 0, 0, 0, 1, 0, 0};
    QTest::newRow("bootloader") << VehicleAction([](Vehicle* v) { v->flashBootloader(); })
                                << int(MAV_CMD_FLASH_BOOTLOADER) << QList<float>{0, 0, 0, 0, 290876, 0, 0};
    // The transition names the state to reach, 4 for fixed wing. The opposite request is tested
    // apart, as it sends nothing from the initial state.
    QTest::newRow("vtol to fixed wing") << VehicleAction([](Vehicle* v) { v->setVtolInFwdFlight(true); })
                                        << int(MAV_CMD_DO_VTOL_TRANSITION) << QList<float>{4, 0, 0, 0, 0, 0, 0};
    QTest::newRow("log stop") << VehicleAction([](Vehicle* v) { v->stopMavlinkLog(); })
                              << int(MAV_CMD_LOGGING_STOP) << QList<float>{0, 0, 0, 0, 0, 0, 0};
    // Without the COMMAND_INT capability the coordinates travel as floats.
    QTest::newRow("orbit") << VehicleAction([](Vehicle* v) { v->guidedModeOrbit({47.25, 8.5}, 80, 620); })
                           << int(MAV_CMD_DO_ORBIT) << QList<float>{80, nan, 0, nan, 47.25f, 8.5f, 620};
    // 47.25 and 8.5 are exact in binary, so turning them from double to float loses nothing and
    // the plain comparison in the test holds.
    QTest::newRow("roi") << VehicleAction([](Vehicle* v) { v->guidedModeROI({47.25, 8.5, 30}); })
                         << int(MAV_CMD_DO_SET_ROI_LOCATION) << QList<float>{nan, nan, nan, nan, 47.25f, 8.5f, 30};
    QTest::newRow("stop roi") << VehicleAction([](Vehicle* v) { v->stopGuidedModeROI(); })
                              << int(MAV_CMD_DO_SET_ROI_NONE) << QList<float>{nan, nan, nan, nan, nan, nan, nan};
}

void VehicleGuidedTest::directCommandsCarryTheirParameters()
{
    QFETCH(VehicleAction, action);
    QFETCH(int, command);
    QFETCH(QList<float>, params);
    QVERIFY(_connect());

    action(_connection.vehicle());

    const QList<mavlink_command_long_t> commands = _awaitCommandLongs(1);
    // A single action must cause a single command; a repeat would show as two.
    QCOMPARE(commands.count(), 1);
    const mavlink_command_long_t sent = commands.first();
    QCOMPARE(int(sent.command), command);
    QCOMPARE(copied(sent.target_component), uint8_t(MAV_COMP_ID_AUTOPILOT1));
    const QList<float> sentParams{sent.param1, sent.param2, sent.param3, sent.param4,
                                  sent.param5, sent.param6, sent.param7};
    for (int i = 0; i < params.count(); ++i) {
        // NaN is unequal even to itself, so two NaNs have to be accepted explicitly. Without this
        // the orbit row would fail at param2, though both sides hold NaN.
        const bool bothNaN = std::isnan(params[i]) && std::isnan(sentParams[i]);
        // Names the parameter that differs, counted from 1 as MAVLink does, since all seven are
        // checked on the same line.
        QVERIFY2(bothNaN || params[i] == sentParams[i], qPrintable(QStringLiteral("param%1").arg(i + 1)));
    }
}

void VehicleGuidedTest::vtolTransitionOnlyWhenTheStateDiffers()
{
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();

    // The vehicle starts out not in forward flight, so asking for that state changes nothing and
    // no transition may be sent.
    vehicle->setVtolInFwdFlight(false);
    vehicle->triggerSimpleCamera();

    const QList<mavlink_command_long_t> commands = _awaitCommandLongs(1);
    QCOMPARE(commands.count(), 1);
    QCOMPARE(int(commands.first().command), int(MAV_CMD_DO_DIGICAM_CONTROL));
}

void VehicleGuidedTest::roiIsShownAtOnce()
{
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();
    // Leaves the command without an answer, so a signal seen below can only come from sending it,
    // not from its being accepted.
    _connection.simulated()->setCommandUnanswered(MAV_CMD_DO_SET_ROI_LOCATION, true);
    QSignalSpy roiSpy(vehicle, &Vehicle::roiCoordChanged);
    const QGeoCoordinate centre(47.25, 8.5, 30);

    vehicle->guidedModeROI(centre);

    // Compared without waiting: the signal has to be emitted within the call.
    QCOMPARE(roiSpy.count(), 1);
    QCOMPARE(roiSpy.first().first().value<QGeoCoordinate>(), centre);
    // The new centre is announced straight away, but the mode counts as enabled only once the
    // vehicle agrees, which it does not do here.
    QVERIFY(!vehicle->isROIEnabled());
}

void VehicleGuidedTest::apmRoiWithoutAltitudeIsIgnored()
{
    // Connects as ArduPilot, which guidedTestFactory does not claim, so the recording plugin takes
    // no part in this test.
    QVERIFY(_connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy roiSpy(vehicle, &Vehicle::roiCoordChanged);

    // The altitudes lie far out on either side of zero, so a check of only one sign would let one
    // of the two calls through.
    vehicle->guidedModeROI(QGeoCoordinate(47.25, 8.5, 83000));
    vehicle->guidedModeROI(QGeoCoordinate(47.25, 8.5, -83000));
    vehicle->triggerSimpleCamera();

    const QList<mavlink_command_long_t> commands = _awaitCommandLongs(1);
    QCOMPARE(commands.count(), 1);
    QCOMPARE(int(commands.first().command), int(MAV_CMD_DO_DIGICAM_CONTROL));
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_COMMAND_INT).isEmpty());
    // Not only is nothing sent, the map is not told of a new centre either, and the user sees no
    // message.
    QCOMPARE(roiSpy.count(), 0);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void VehicleGuidedTest::rejectedRebootKeepsTheVehicle()
{
    QVERIFY(_connect());
    QPointer<Vehicle> vehicle = _connection.vehicle();
    // Set before the reboot is requested, so that the very first answer is a refusal.
    _connection.simulated()->setCommandResult(MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN, MAV_RESULT_DENIED);
    CommandResults resultSpy(vehicle.data(), {MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN});
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after it.
    const TavTestApplication::ShownMessages shown;

    vehicle->rebootVehicle();

    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(QStringLiteral("Vehicle reboot failed.")), TavTestWaits::arrivalMs);
    // After a refusal the vehicle goes on running, so its object must remain.
    QVERIFY(!vehicle.isNull());
    // The result handler hears the outcome; the signal stays for callers without one.
    QCOMPARE(resultSpy.count(), 0);
}

void VehicleGuidedTest::acceptedRebootClosesTheVehicle()
{
    QVERIFY(_connect());
    QPointer<Vehicle> vehicle = _connection.vehicle();

    vehicle->rebootVehicle();

    // Once the reboot is accepted, the link to the old session is of no use, so the vehicle is
    // closed and its object destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle.isNull(), TavTestWaits::arrivalMs);
    // Success is silent; only a failed reboot is reported to the user.
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void VehicleGuidedTest::motionReportGoesOutAsFollowTarget()
{
    QVERIFY(_connect());
    // Every field gets a value of its own, so that two swapped fields would show up in the
    // comparison.
    FollowMe::GCSMotionReport report;
    report.latInt = 473977419;
    report.lonInt = -85455939;
    report.altMetersAMSL = 488.5;
    report.heading = 90;
    report.velocityX = 1.5;
    report.velocityY = -2.25;
    report.velocityZ = 0.5;
    report.positionStdDev[0] = 0.8;
    report.positionStdDev[1] = 0.9;
    report.positionStdDev[2] = 1.2;
    // Two separate bits joined into one byte, which has to arrive unchanged.
    const uint8_t capabilities = FollowMe::EstimationPosition | FollowMe::EstimationVelocity;

    // Called on the plugin directly, with no need for a moving ground station or for follow mode
    // to be on.
    plugin().sendGCSMotionReport(_connection.vehicle(), report, capabilities);

    SimulatedVehicle* simulated = _connection.simulated();
    QTRY_COMPARE_WITH_TIMEOUT(simulated->receivedMessages(MAVLINK_MSG_ID_FOLLOW_TARGET).count(), 1,
                              TavTestWaits::arrivalMs);
    const mavlink_message_t message = simulated->receivedMessages(MAVLINK_MSG_ID_FOLLOW_TARGET).first();
    mavlink_follow_target_t target;
    mavlink_msg_follow_target_decode(&message, &target);
    QCOMPARE(copied(message.compid), uint8_t(MAV_COMP_ID_MISSIONPLANNER));
    QCOMPARE(copied(target.lat), 473977419);
    QCOMPARE(copied(target.lon), -85455939);
    QCOMPARE(copied(target.alt), 488.5f);
    QCOMPARE(copied(target.vel[0]), 1.5f);
    QCOMPARE(copied(target.vel[1]), -2.25f);
    // The report gives 0.5 for the vertical speed, but only the two horizontal speeds are passed
    // on, so zero is expected.
    QCOMPARE(copied(target.vel[2]), 0.0f);
    QCOMPARE(copied(target.position_cov[0]), 0.8f);
    // The first and third deviations, 0.8 and 1.2, keep their places. The second, 0.9, is not
    // passed on and its slot stays zero.
    QCOMPARE(copied(target.position_cov[1]), 0.0f);
    QCOMPARE(copied(target.position_cov[2]), 1.2f);
    QCOMPARE(copied(target.est_capabilities), capabilities);
    QCOMPARE(copied(target.custom_state), uint64_t(0));
    // The time depends on the clock, so the test can only ask that it was filled in.
    QVERIFY(copied(target.timestamp) > 0);
}

void VehicleGuidedTest::setupPluginChecksParametersBeforeTheyAreAnnounced()
{
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        // A single parameter is enough to bring the parameter manager to its ready state.
        simulated.setParameters({{QStringLiteral("SYS_AUTOSTART"), MAV_PARAM_TYPE_INT32, 4001}});
    });
    QVERIFY(_connect());
    Vehicle* vehicle = _connection.vehicle();
    // The cast is not checked at run time. It holds because the default autopilot type leads to
    // GuidedTestPlugin, whose autopilotPlugin() creates this type.
    auto* setupPlugin = static_cast<RecordingAutoPilotPlugin*>(vehicle->autopilotPlugin());

    QTRY_VERIFY_WITH_TIMEOUT(vehicle->parameterManager()->parametersReady(), TavTestWaits::arrivalMs);

    // Being ready must mean that the checks have already run, and that they ran once.
    QCOMPARE(setupPlugin->preChecks, 1);
    // The value was taken inside the checks, so it shows that they could already read the
    // parameters.
    QVERIFY(setupPlugin->parametersReadableInChecks);
    QVERIFY(setupPlugin->setupComplete());
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file;
// without it the class's meta-object code would be missing at link time.
TAV_REGISTER_APP_TEST(VehicleGuidedTest)
#include "VehicleGuidedTest.moc"
