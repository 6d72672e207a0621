/*
 * Checks the rules a vehicle reports for its waypoints: whether heading and hold are kept, how
 * long a hold may be, and which speeds are flown or refused. The rules are taken either from a
 * simulated vehicle that connects and sends a chosen parameter list, or from a Vehicle made
 * offline. Most cases are rows of one table; two further tests cover a limit changed after
 * connecting and a fixed-wing without parameters. The rules are reached through their vehicle,
 * which a test must therefore keep alive while it uses them.
 */
#include "WaypointRules.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "FirmwarePluginManager.h"
#include "ParameterManager.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// The longest hold expected where the firmware sets no upper bound, as in the PX4 rows.
constexpr double unlimited = std::numeric_limits<double>::infinity();
// The largest value of an unsigned 16-bit number. The ArduPlane rows expect it too, although no
// hold is kept there: the maximum is reported independently of holdKept.
constexpr double ardupilotHoldMaximum = 65535;

} // namespace

// Lets addColumn and QFETCH carry a parameter list, which needs a type known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(QList<SimulatedParameter>)

// What a connected vehicle keeps and flies of a waypoint, from its firmware
// and the parameters it sent.
class WaypointRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rulesFollowFirmwareAndParameters_data();
    void rulesFollowFirmwareAndParameters();
    void changedAirspeedLimitIsFollowed();
    void fixedWingWithoutVehicleFliesNoSpeedForCertain();

private:
    WaypointRules* _connect(MAV_AUTOPILOT autopilot, MAV_TYPE type, const QList<SimulatedParameter>& parameters);

    // At most one of these two is set in a test. They are members so that the rules pointer taken
    // from them stays valid until cleanup, even when a check returns early.
    std::unique_ptr<ConnectedSimulatedVehicle> _connection;
    std::unique_ptr<Vehicle> _offline;
};

// Runs once, so a single boot serves every test and row, while cleanup runs after each row.
void WaypointRulesTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

// Runs after a failed row as well. The test's own vehicles go first; closeEverything then waits
// for the manager to be empty, so that no vehicle is carried into the next row.
void WaypointRulesTest::cleanup()
{
    _connection.reset();
    _offline.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

// Returns null when the link or the initial connect fails, so callers check the pointer before
// using it. The wait for the initial connect matters because the rules under test depend on
// parameters the vehicle sends.
WaypointRules* WaypointRulesTest::_connect(MAV_AUTOPILOT autopilot, MAV_TYPE type,
                                           const QList<SimulatedParameter>& parameters)
{
    _connection = std::make_unique<ConnectedSimulatedVehicle>();
    // Set before connect, so that the simulated vehicle has its answers ready when the first
    // requests arrive. The list is captured by copy, since a caller may pass a temporary one.
    _connection->setSimulatedSetUp([parameters](SimulatedVehicle& simulated) {
        BringUpTestSetUp::answerIdentity(simulated);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        simulated.setParameters(parameters);
    });
    if (!_connection->connect(autopilot, type) || !BringUpTestSetUp::waitForInitialConnect(_connection->vehicle())) {
        return nullptr;
    }
    return _connection->vehicle()->waypointRules();
}

void WaypointRulesTest::rulesFollowFirmwareAndParameters_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("type");
    // A vehicle whose rules no parameter decides is not connected: its
    // firmware and class alone answer, as they do for the offline plan.
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QList<SimulatedParameter>>("parameters");
    QTest::addColumn<bool>("headingKept");
    QTest::addColumn<bool>("holdKept");
    QTest::addColumn<double>("holdMaximum");
    QTest::addColumn<bool>("holdWholeSeconds");
    QTest::addColumn<bool>("missionHoldsHome");
    // The airspeed limits (NaN for none), then a speed too slow for a
    // fixed-wing's limits and one within them: whether each is flown as
    // asked, and whether each is refused.
    QTest::addColumn<double>("airspeedMinimum");
    QTest::addColumn<double>("airspeedMaximum");
    QTest::addColumn<QList<bool>>("flown");
    QTest::addColumn<QList<bool>>("refused");

    const int arduPilot = int(MAV_AUTOPILOT_ARDUPILOTMEGA);
    const int px4 = int(MAV_AUTOPILOT_PX4);
    // The two builders differ in the parameter type sent: the ArduPilot rows use 16-bit integers,
    // the PX4 rows 32-bit floats.
    const auto int16 = [](const char* name, double value) {
        return SimulatedParameter{QLatin1String(name), MAV_PARAM_TYPE_INT16, value};
    };
    const auto real = [](const char* name, double value) {
        return SimulatedParameter{QLatin1String(name), MAV_PARAM_TYPE_REAL32, value};
    };
    const QList<bool> bothFlown{true, true};
    const QList<bool> noneRefused{false, false};

    QTest::newRow("ArduCopter: no heading, a 16-bit hold, any speed")
        << arduPilot << int(MAV_TYPE_QUADROTOR) << false << QList<SimulatedParameter>{} << false << true
        << ardupilotHoldMaximum << true << true << double(NAN) << double(NAN) << bothFlown << noneRefused;
    QTest::newRow("ArduRover: no heading, a 16-bit hold")
        << arduPilot << int(MAV_TYPE_GROUND_ROVER) << false << QList<SimulatedParameter>{} << false << true
        << ardupilotHoldMaximum << true << true << double(NAN) << double(NAN) << bothFlown << noneRefused;
    // With limits of 10 and 30, the speed 5 is refused and not flown, and 18 is flown and not
    // refused.
    QTest::newRow("ArduPlane: no hold, its airspeed limits")
        << arduPilot << int(MAV_TYPE_FIXED_WING) << true
        << QList<SimulatedParameter>{int16("AIRSPEED_MIN", 10), int16("AIRSPEED_MAX", 30)} << false << false
        << ardupilotHoldMaximum << true << true << 10.0 << 30.0 << QList<bool>{false, true}
        << QList<bool>{true, false};
    QTest::newRow("ArduPlane before 4.5: the limits by their old names")
        << arduPilot << int(MAV_TYPE_FIXED_WING) << true
        << QList<SimulatedParameter>{int16("ARSPD_FBW_MIN", 9), int16("ARSPD_FBW_MAX", 22)} << false << false
        << ardupilotHoldMaximum << true << true << 9.0 << 22.0 << QList<bool>{false, true}
        << QList<bool>{true, false};
    // The maximum is missing here, so the minimum of 10 does not count by itself: both limits are
    // expected as NaN, and even 5 is not refused.
    QTest::newRow("ArduPlane without both limits: no speed flown for certain, none refused")
        << arduPilot << int(MAV_TYPE_FIXED_WING) << true
        << QList<SimulatedParameter>{int16("AIRSPEED_CRUISE", 22), int16("AIRSPEED_MIN", 10)} << false << false
        << ardupilotHoldMaximum << true << true << double(NAN) << double(NAN) << QList<bool>{false, false}
        << noneRefused;
    QTest::newRow("PX4 multirotor: heading, any hold, no home in the mission")
        << px4 << int(MAV_TYPE_QUADROTOR) << false << QList<SimulatedParameter>{} << true << true << unlimited
        << false << false << double(NAN) << double(NAN) << bothFlown << noneRefused;
    // As a 32-bit float 9.8 becomes about 9.80000019, which QCOMPARE tells apart from the double
    // 9.8. The row therefore passes only if the limit is the value as displayed, not the widened
    // float.
    QTest::newRow("PX4 fixed-wing: REAL32 limits as the vehicle shows them")
        << px4 << int(MAV_TYPE_FIXED_WING) << true
        << QList<SimulatedParameter>{real("FW_AIRSPD_MIN", 9.8), real("FW_AIRSPD_MAX", 20)} << true << true
        << unlimited << false << false << 9.8 << 20.0 << QList<bool>{false, true} << QList<bool>{true, false};
    // A minimum of 25 over a maximum of 20 leaves no valid speed, so both are dropped: 18 is not
    // flown for certain, yet 5 is not refused either.
    QTest::newRow("PX4 fixed-wing: a lowest above the highest is no limit")
        << px4 << int(MAV_TYPE_FIXED_WING) << true
        << QList<SimulatedParameter>{real("FW_AIRSPD_MIN", 25), real("FW_AIRSPD_MAX", 20)} << true << true
        << unlimited << false << false << double(NAN) << double(NAN) << QList<bool>{false, false}
        << noneRefused;
}

void WaypointRulesTest::rulesFollowFirmwareAndParameters()
{
    QFETCH(int, autopilot);
    QFETCH(int, type);
    QFETCH(bool, connected);
    QFETCH(QList<SimulatedParameter>, parameters);
    QFETCH(bool, headingKept);
    QFETCH(bool, holdKept);
    QFETCH(double, holdMaximum);
    QFETCH(bool, holdWholeSeconds);
    QFETCH(bool, missionHoldsHome);
    QFETCH(double, airspeedMinimum);
    QFETCH(double, airspeedMaximum);
    QFETCH(QList<bool>, flown);
    QFETCH(QList<bool>, refused);

    const WaypointRules* rules = nullptr;
    if (connected) {
        rules = _connect(MAV_AUTOPILOT(autopilot), MAV_TYPE(type), parameters);
    } else {
        _offline = std::make_unique<Vehicle>(MAV_AUTOPILOT(autopilot), MAV_TYPE(type),
                                             tavApp()->toolbox()->firmwarePluginManager(), nullptr);
        rules = _offline->waypointRules();
    }
    // Stops the row here if the connection failed, before the pointer is used.
    QVERIFY(rules);
    QCOMPARE(rules->headingKept(), headingKept);
    QCOMPARE(rules->holdKept(), holdKept);
    QCOMPARE(rules->holdMaximum(), holdMaximum);
    QCOMPARE(rules->holdWholeSeconds(), holdWholeSeconds);
    QCOMPARE(rules->missionHoldsHome(), missionHoldsHome);
    QCOMPARE(rules->fixedWing(), type == MAV_TYPE_FIXED_WING);
    // NaN is not equal to itself, so whether a limit exists is compared first and its value only
    // if it does. In each row both limits are set or both are NaN, so the minimum speaks for the
    // pair.
    QCOMPARE(std::isnan(rules->airspeedMinimum()), std::isnan(airspeedMinimum));
    if (!std::isnan(airspeedMinimum)) {
        QCOMPARE(rules->airspeedMinimum(), airspeedMinimum);
        QCOMPARE(rules->airspeedMaximum(), airspeedMaximum);
    }
    // Chosen to suit each row with limits: 5 is below the minimums 9, 9.8 and 10, and 18 lies
    // between every such minimum and its maximum of 20, 22 or 30.
    const double slow = 5;
    const double within = 18;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE((QList<bool>{rules->speedFlown(slow), rules->speedFlown(within)}), flown);
    QCOMPARE((QList<bool>{rules->speedRefused(slow), rules->speedRefused(within)}), refused);
}

// Uses 8 as a probe: it is under the first minimum of 10 and so refused, then inside the limits 7
// to 30 once the minimum has been lowered.
void WaypointRulesTest::changedAirspeedLimitIsFollowed()
{
    WaypointRules* rules = _connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING,
                                    {{QStringLiteral("AIRSPEED_MIN"), MAV_PARAM_TYPE_INT16, 10},
                                     {QStringLiteral("AIRSPEED_MAX"), MAV_PARAM_TYPE_INT16, 30}});
    QVERIFY(rules);
    QVERIFY(rules->speedRefused(8));
    // Created after the connection is up, so that the changes made while parameters were loading
    // are not counted.
    QSignalSpy minimumSpy(rules, &WaypointRules::airspeedMinimumChanged);
    _connection->vehicle()
        ->parameterManager()
        ->getParameter(ParameterManager::defaultComponentId, QStringLiteral("AIRSPEED_MIN"))
        ->setRawValue(7);
    // Compared without running the event loop, so the rules must take up the new value and signal
    // it, once, within setRawValue.
    QCOMPARE(minimumSpy.count(), 1);
    QCOMPARE(rules->airspeedMinimum(), 7.0);
    QVERIFY(!rules->speedRefused(8));
    QVERIFY(rules->speedFlown(8));
}

// The offline plan of a fixed-wing has no vehicle to tell its limits: no
// speed is known to be flown, and none is refused.
void WaypointRulesTest::fixedWingWithoutVehicleFliesNoSpeedForCertain()
{
    Vehicle offline(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING, tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    const WaypointRules* rules = offline.waypointRules();
    QVERIFY(rules->fixedWing());
    QVERIFY(!rules->speedFlown(15));
    QVERIFY(!rules->speedRefused(5));
}

TAV_REGISTER_APP_TEST(WaypointRulesTest)
#include "WaypointRulesTest.moc"
