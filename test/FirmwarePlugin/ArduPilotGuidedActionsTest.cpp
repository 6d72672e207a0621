/*
 * Runs the guided actions of a ground station user against a simulated ArduPilot vehicle and
 * checks four results: the distinct guided commands, the modes asked for, whether a position
 * target went out, and the text of the message dialog. The data function crosses one table of
 * expectations with three sources of flight modes, so the same result must hold whichever source
 * is in use. A case connects a vehicle that is already in guided mode, applies the action and
 * reads what the simulated side received. The subclasses only choose the vehicle type, which picks
 * their rows from the table.
 */
#include "ArduPilotGuidedVehicle.h"

#include "FirmwarePlugin.h"
#include "SimulatedArduPilotModes.h"
#include "StandardModes.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QGeoCoordinate>
#include <QTest>

using Action = ArduPilotGuidedVehicle::Action;

// Every guided action of the ArduPilot plugins on one class of vehicle,
// wherever its flight modes came from: which modes, arming and commands go
// out, and what the user is told. Each class of vehicle is a test of its
// own, so that they run side by side.
class ArduPilotGuidedActionsTest : public QObject
{
    Q_OBJECT

public:
    // The type acts as a filter on the table in the data function. It has to equal the vehicleType
    // of one of the kinds there, or the test is left without rows.
    explicit ArduPilotGuidedActionsTest(MAV_TYPE vehicleType)
        : _vehicleType(vehicleType)
    {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void guidedActionsWorkWhereverTheModesCameFrom_data();
    void guidedActionsWorkWhereverTheModesCameFrom();

private:
    const MAV_TYPE _vehicleType;
    ArduPilotGuidedVehicle _vehicle;
};

void ArduPilotGuidedActionsTest::initTestCase()
{
    // dialogText() reads from the first root object of the QML engine, so the application must be
    // booted before a case runs.
    QVERIFY(ArduPilotGuidedVehicle::bootApplication());
}

void ArduPilotGuidedActionsTest::init()
{
    // Gives the dialog a known text before each row. Without it a message left by the row before
    // could pass for one of this row, and silence could not be told from a repeated message.
    ArduPilotGuidedVehicle::showMarker();
}

void ArduPilotGuidedActionsTest::cleanup()
{
    // QtTest calls this after each data row, also after a failed one, so the next row connects
    // with no vehicle left over.
    QVERIFY(_vehicle.close());
}

void ArduPilotGuidedActionsTest::guidedActionsWorkWhereverTheModesCameFrom_data()
{
    // The columns must stay in the order in which the rows are streamed below, and their types
    // must match the QFETCH types exactly, as QtTest checks both at run time. The enums travel as
    // int and are cast back in the test.
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QList<SimulatedMode>>("vehicleModes");
    QTest::addColumn<int>("source");
    QTest::addColumn<uint>("guidedMode");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QList<uint32_t>>("modes");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<bool>("positionTarget");
    QTest::addColumn<QString>("message");

    // The actions take the vehicle as an argument because no vehicle exists yet while the rows are
    // built.
    const Action takeoff = [](Vehicle* v) { v->guidedModeTakeoff(10); };
    const Action land = [](Vehicle* v) { v->guidedModeLand(); };
    const Action pause = [](Vehicle* v) { v->pauseVehicle(); };
    const Action startMission = [](Vehicle* v) { v->startMission(); };
    // The target lies 20 m due east (azimuth 90) of the present position, so coordinate() has to
    // be valid by then. connectWithModes() waits for that.
    const Action gotoLocation = [](Vehicle* v) {
        v->guidedModeGotoLocation(v->coordinate().atDistanceAndAzimuth(20, 90));
    };
    // Where it is supported, this goes out as SET_POSITION_TARGET_LOCAL_NED and not as a command.
    // Its rows therefore pair an empty command list with positionTarget set to true.
    const Action changeAltitude = [](Vehicle* v) { v->guidedModeChangeAltitude(10, false); };
    const Action returnToLaunch = [](Vehicle* v) { v->guidedModeRTL(false); };

    const QList<int> none;
    const QList<int> setMode = {MAV_CMD_DO_SET_MODE};
    const QList<int> armTakeoff = {MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_NAV_TAKEOFF};
    const QList<int> armStart = {MAV_CMD_COMPONENT_ARM_DISARM, MAV_CMD_MISSION_START};
    const QList<int> reposition = {MAV_CMD_DO_REPOSITION};
    // Finding the text of showMarker() still in the dialog means that the action told the user
    // nothing.
    const QString quiet = QStringLiteral("marker");
    const QString noGuidedTakeoff = QStringLiteral("Vehicle does not support guided takeoff");
    const QString guidedNotSupported = QStringLiteral("Guided mode not supported by Vehicle.");

    // guidedMode is the custom mode the vehicle reports before the action starts. A row with an
    // empty modes list expects no mode change from there.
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
        // Refers to one of the local kinds above, so a Row must not outlive this function. The
        // test data gets copies of the values.
        const Kind& kind;
        const char* actionName;
        Action action;
        // Both lists are compared exactly, in the order of first appearance and with repeats
        // dropped.
        QList<uint32_t> modes;
        QList<int> commands;
        bool positionTarget;
        QString message;
    };
    // Two rows show how to read the table. For "start mission" the plane is asked for AUTO and
    // then armed, with no MISSION_START, so its commands are DO_SET_MODE and COMPONENT_ARM_DISARM.
    // The copter changes no mode: it is armed and then gets MISSION_START.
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
        ArduPilotGuidedVehicle::ModeSource source;
    } sources[] = {
        {"modes from the vehicle", ArduPilotGuidedVehicle::ModesFromVehicle},
        {"modes from the plugin", ArduPilotGuidedVehicle::ModesFromPlugin},
        {"modes answered late", ArduPilotGuidedVehicle::ModesAnsweredLate},
    };
    for (const auto& source : sources) {
        for (const Row& row : rows) {
            // Seven actions per kind times three sources leave 21 cases for each class of vehicle.
            if (row.kind.vehicleType != _vehicleType) {
                continue;
            }
            // The kind, source and action together make the tag unique, as in "copter, modes from
            // the vehicle: land".
            QTest::addRow("%s, %s: %s", row.kind.name, source.name, row.actionName)
                << int(row.kind.vehicleType) << row.kind.vehicleModes << int(source.source)
                << uint(row.kind.guidedMode) << row.action << row.modes << row.commands << row.positionTarget
                << row.message;
        }
    }
}

void ArduPilotGuidedActionsTest::guidedActionsWorkWhereverTheModesCameFrom()
{
    QFETCH(int, vehicleType);
    QFETCH(QList<SimulatedMode>, vehicleModes);
    QFETCH(int, source);
    QFETCH(uint, guidedMode);
    QFETCH(Action, action);
    QFETCH(QList<uint32_t>, modes);
    QFETCH(QList<int>, commands);
    QFETCH(bool, positionTarget);
    QFETCH(QString, message);
    // The log of received messages is cleared at the end of this call, so the bring-up's own
    // requests do not count in the checks below.
    QVERIFY(_vehicle.connectWithModes(MAV_TYPE(vehicleType), ArduPilotGuidedVehicle::ModeSource(source), vehicleModes,
                                      guidedMode));
    Vehicle* vehicle = _vehicle.vehicle();
    // Modes that come too late must be ignored just like modes that never come: only
    // ModesFromVehicle may leave the vehicle with standard modes.
    QCOMPARE(vehicle->standardModes()->hasModes(), source == ArduPilotGuidedVehicle::ModesFromVehicle);
    QVERIFY(vehicle->firmwarePlugin()->isGuidedMode(vehicle));

    action(vehicle);

    // This check has to come first. commandsSoFar() waits until a marker sent after the action has
    // arrived, and only then is the log complete for the reads below, which do not wait. On a
    // time-out it gives {-1}, which no row expects.
    QCOMPARE(_vehicle.commandsSoFar(), commands);
    QCOMPARE(ArduPilotGuidedVehicle::modesAskedFor(_vehicle.simulated()), modes);
    // Asking for a mode is not enough: the simulated vehicle must also have ended up in it.
    if (!modes.isEmpty()) {
        QCOMPARE(_vehicle.simulated()->state().customMode, modes.last());
    }
    // Works both ways: a row with false fails when a position target goes out after all.
    QCOMPARE(!_vehicle.simulated()->receivedMessages(MAVLINK_MSG_ID_SET_POSITION_TARGET_LOCAL_NED).isEmpty(),
             positionTarget);
    QCOMPARE(ArduPilotGuidedVehicle::dialogText(), message);
}

// The test slots are inherited; QtTest finds them through the meta-object. Q_OBJECT is repeated in
// the subclasses so that each one reports under its own name.
class APMCopterGuidedActionsTest : public ArduPilotGuidedActionsTest
{
    Q_OBJECT

public:
    APMCopterGuidedActionsTest()
        : ArduPilotGuidedActionsTest(MAV_TYPE_QUADROTOR)
    {}
};

class APMPlaneGuidedActionsTest : public ArduPilotGuidedActionsTest
{
    Q_OBJECT

public:
    APMPlaneGuidedActionsTest()
        : ArduPilotGuidedActionsTest(MAV_TYPE_FIXED_WING)
    {}
};

class APMRoverGuidedActionsTest : public ArduPilotGuidedActionsTest
{
    Q_OBJECT

public:
    APMRoverGuidedActionsTest()
        : ArduPilotGuidedActionsTest(MAV_TYPE_GROUND_ROVER)
    {}
};

class APMSubGuidedActionsTest : public ArduPilotGuidedActionsTest
{
    Q_OBJECT

public:
    APMSubGuidedActionsTest()
        : ArduPilotGuidedActionsTest(MAV_TYPE_SUBMARINE)
    {}
};

// Only the subclasses are registered, as the base class cannot be built without a vehicle type.
// The moc file is included at the end because the Q_OBJECT classes are defined in this source
// file.
TAV_REGISTER_APP_TEST(APMCopterGuidedActionsTest)
TAV_REGISTER_APP_TEST(APMPlaneGuidedActionsTest)
TAV_REGISTER_APP_TEST(APMRoverGuidedActionsTest)
TAV_REGISTER_APP_TEST(APMSubGuidedActionsTest)
#include "ArduPilotGuidedActionsTest.moc"
