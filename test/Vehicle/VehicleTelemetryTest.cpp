/*
 * Feeds crafted MAVLink messages to a vehicle and checks the facts, properties and signals that
 * come out. The fixture opens a link with a new vehicle before each data row and closes it
 * afterwards, so no value carries over. Tests send a message through the fixture and read results
 * through _fact, which looks at whatever vehicle _vehicle points to; several tests point it at a
 * second vehicle first. Many send the same message twice to tell handlers that signal changes from
 * those that signal each arrival. Battery announcements, orbit status and the flight clock also
 * depend on earlier messages or on running time.
 */
#include "Vehicle.h"

#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "QmlObjectListModel.h"
#include "TavApplication.h"
#include "TavMapCircle.h"
#include "TavQGeoCoordinate.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TelemetryTestVehicle.h"
#include "TrajectoryPoints.h"
#include "VehicleTestHelpers.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace VehicleTestHelpers;

namespace {

// NaN compares unequal even to itself, so this has to be checked with sameValue and not with
// QCOMPARE.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Compares like QCOMPARE, but NaN equals NaN.
bool sameValue(double actual, double expected)
{
    if (std::isnan(expected)) {
        return std::isnan(actual);
    }
    // Infinity minus infinity is NaN, which is not below any limit, so equal infinities would fail
    // the subtraction below.
    if (std::isinf(expected)) {
        return actual == expected;
    }
    // The absolute limit absorbs the rounding of float message fields and also works around 0. A
    // NaN in actual makes the comparison false, so it fails as it should.
    return qAbs(actual - expected) < 1e-4;
}

} // namespace

// The vehicle's telemetry handlers, fed with crafted messages through the
// protocol handler on a real link.
class VehicleTelemetryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void telemetryIsAvailableFromTheFirstFlightMessage();
    void vfrHudWritesSpeedsAndTimeToHome_data();
    void vfrHudWritesSpeedsAndTimeToHome();
    void altitudeTuningStartsFromTheFirstVfrHud();
    void altitudeTuningModeStartsThePlotsAtZero();
    void navControllerOutputGivesSetpointsFromCurrentValues();
    void attitudeIsWrappedIntoDegrees_data();
    void attitudeIsWrappedIntoDegrees();
    void attitudeComesOnlyFromTheTrackedComponent();
    void attitudeQuaternionIsRotatedByItsOffset_data();
    void attitudeQuaternionIsRotatedByItsOffset();
    void attitudeQuaternionReplacesAttitude();
    void highLatencyReportsItsStateAndArmedBit_data();
    void highLatencyReportsItsStateAndArmedBit();
    void highLatency2ScalesItsFieldsAndArms_data();
    void highLatency2ScalesItsFieldsAndArms();
    void highLatency2FailuresBecomeSensorBits();
    void highLatencySignalsModeOnlyOnChangeAndPositionAlways();
    void extendedSysStateSetsFlyingAndLanding_data();
    void extendedSysStateSetsFlyingAndLanding();
    void vtolForwardFlightOnlyForVtolVehicles_data();
    void vtolForwardFlightOnlyForVtolVehicles();
    void batteryWarningsAreSpokenWhenTheyWorsen();
    void batteryLabelNamesTheBatteryAmongSeveral();
    void homePositionSignalsOnlyChanges();
    void radioStatusConvertsRssi_data();
    void radioStatusConvertsRssi();
    void radioStatusSignalsOnlyChanges();
    void rcChannelsMarkMissingChannels_data();
    void rcChannelsMarkMissingChannels();
    void pingRequestsAreAnswered();
    void cameraTriggerPointsFollowCapturesAndArming();
    void orbitStatusEndsWhenItStopsArriving();
    void armingResetsTheFlightAndDisarmingStopsTheClock();
    void motorCountFollowsTheVehicleType_data();
    void motorCountFollowsTheVehicleType();

private:
    double _fact(const char* name) const;
    void _setFact(const char* name, double value);
    Vehicle* _genericVehicle();

    TelemetryTestVehicle _fixture;
    // Not owned: the fixture's vehicle, or one added by a test. A test that changes it must do so
    // before it calls _fact or _setFact.
    Vehicle* _vehicle = nullptr;
};

void VehicleTelemetryTest::initTestCase()
{
    // remoteControlRSSIChanged passes a uint8_t, and a signal spy can keep the argument only if
    // the type is registered under the name used in the signal.
    qRegisterMetaType<uint8_t>("uint8_t");
}

void VehicleTelemetryTest::init()
{
    QVERIFY(_fixture.open());
    _vehicle = _fixture.vehicle();
}

void VehicleTelemetryTest::cleanup()
{
    _vehicle = nullptr;
    QVERIFY(_fixture.close());
}

double VehicleTelemetryTest::_fact(const char* name) const
{
    // Reads the raw value, before any conversion to display units, so the expected numbers do not
    // depend on unit settings.
    return _vehicle->getFact(QLatin1String(name))->rawValue().toDouble();
}

void VehicleTelemetryTest::_setFact(const char* name, double value)
{
    // Writes the fact directly, without a message. Tests use it to supply an input, such as the
    // distance to home, or an old value that a handler must replace or leave alone.
    _vehicle->getFact(QLatin1String(name))->setRawValue(value);
}

// A vehicle of the generic firmware, whose mode names show the raw custom mode.
Vehicle* VehicleTelemetryTest::_genericVehicle()
{
    // It has system id 2, so messages meant for it must be sent with 2 as the sender; the default
    // sender is the fixture's first vehicle.
    return _fixture.addVehicle(2, MAV_AUTOPILOT_GENERIC, MAV_TYPE_FIXED_WING);
}

void VehicleTelemetryTest::telemetryIsAvailableFromTheFirstFlightMessage()
{
    QSignalSpy availableSpy(_vehicle, &FactGroup::telemetryAvailableChanged);
    // A heartbeat and a status text carry no flight values.
    _fixture.sendHeartbeat(false);
    mavlink_statustext_t text{};
    std::strncpy(text.text, "hello", sizeof(text.text));
    _fixture.send(MAVLINK_MSG_ID_STATUSTEXT, text);
    QVERIFY(!_vehicle->telemetryAvailable());

    // All its fields are zero: the arrival of the message makes telemetry available, not a value
    // in it.
    mavlink_attitude_t attitude{};
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE, attitude);
    QVERIFY(_vehicle->telemetryAvailable());
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE, attitude);
    // Availability is signalled once, at the first attitude message, and not again at the second.
    QCOMPARE(availableSpy.count(), 1);
}

void VehicleTelemetryTest::vfrHudWritesSpeedsAndTimeToHome_data()
{
    QTest::addColumn<float>("airspeed");
    QTest::addColumn<float>("groundspeed");
    QTest::addColumn<float>("climb");
    QTest::addColumn<double>("distanceToHome");
    QTest::addColumn<double>("airSpeed");
    QTest::addColumn<double>("groundSpeed");
    QTest::addColumn<double>("climbRate");
    QTest::addColumn<double>("timeToHome");

    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // timeToHome -1 stands for "left as it was".
    QTest::newRow("plain values") << 12.5f << 4.0f << -1.5f << 100.0 << 12.5 << 4.0 << -1.5 << 25.0;
    // Time to home is the distance divided by the ground speed, 100 / 4 = 25 in the row above. A
    // NaN speed is stored as 0 but must not be used for the division, or the time would become
    // infinite.
    QTest::newRow("NaN speeds become 0, time to home kept") << nanf << nanf << nanf << 100.0 << 0.0 << 0.0 << 0.0
                                                            << -1.0;
    // 100 / 0 gives infinity, while 0 / 0 in the next row gives NaN, so "unreachable" and "already
    // there" stay apart.
    QTest::newRow("standing still: infinite time") << 0.0f << 0.0f << 0.0f << 100.0 << 0.0 << 0.0 << 0.0 << infinity;
    QTest::newRow("standing at home: no time") << 0.0f << 0.0f << 0.0f << 0.0 << 0.0 << 0.0 << 0.0 << noValue;
    // An unknown distance leaves the old time in place, although the speed of 3 is valid and
    // written.
    QTest::newRow("no distance to home: time kept") << 3.0f << 3.0f << 0.0f << noValue << 3.0 << 3.0 << 0.0 << -1.0;
}

void VehicleTelemetryTest::vfrHudWritesSpeedsAndTimeToHome()
{
    QFETCH(float, airspeed);
    QFETCH(float, groundspeed);
    QFETCH(float, climb);
    QFETCH(double, distanceToHome);
    QFETCH(double, airSpeed);
    QFETCH(double, groundSpeed);
    QFETCH(double, climbRate);
    QFETCH(double, timeToHome);

    // Both facts must be set before the message, because the handler reads the distance when
    // VFR_HUD arrives. A real time cannot be -1, so finding it afterwards proves the fact was not
    // written.
    _setFact("distanceToHome", distanceToHome);
    _setFact("timeToHome", -1.0);
    mavlink_vfr_hud_t vfrHud{};
    vfrHud.airspeed = airspeed;
    vfrHud.groundspeed = groundspeed;
    vfrHud.climb = climb;
    // The same in each row, to show that the throttle is written even when the speeds are NaN.
    vfrHud.throttle = 42;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);

    QVERIFY(sameValue(_fact("airSpeed"), airSpeed));
    QVERIFY(sameValue(_fact("groundSpeed"), groundSpeed));
    QVERIFY(sameValue(_fact("climbRate"), climbRate));
    QVERIFY2(sameValue(_fact("timeToHome"), timeToHome), qPrintable(QString::number(_fact("timeToHome"))));
    QCOMPARE(_fact("throttlePct"), 42.0);
}

void VehicleTelemetryTest::altitudeTuningStartsFromTheFirstVfrHud()
{
    mavlink_vfr_hud_t vfrHud{};
    vfrHud.alt = 120.0f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);
    // The first altitude, 120, becomes the zero point. Later values are differences from it: 125.5
    // gives 5.5 and 100 gives -20.
    QCOMPARE(_fact("altitudeTuning"), 0.0);
    vfrHud.alt = 125.5f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);
    QCOMPARE(_fact("altitudeTuning"), 5.5);
    vfrHud.alt = 100.0f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);
    QCOMPARE(_fact("altitudeTuning"), -20.0);
}

void VehicleTelemetryTest::altitudeTuningModeStartsThePlotsAtZero()
{
    mavlink_vfr_hud_t vfrHud{};
    vfrHud.alt = 120.0f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);
    vfrHud.alt = 125.5f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);
    _setFact("altitudeTuningSetpoint", 3.0);

    // Entering this mode moves the zero point to the latest altitude, 125.5, and sets both plotted
    // values to 0. The next message at 127 therefore gives 1.5 and not 7.
    _vehicle->setPIDTuningTelemetryMode(Vehicle::ModeAltitudeAndAirspeed);

    QCOMPARE(_fact("altitudeTuning"), 0.0);
    QCOMPARE(_fact("altitudeTuningSetpoint"), 0.0);
    vfrHud.alt = 127.0f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);
    QCOMPARE(_fact("altitudeTuning"), 1.5);

    // The other modes leave the plotted values alone.
    _vehicle->setPIDTuningTelemetryMode(Vehicle::ModeRateAndAttitude);
    QCOMPARE(_fact("altitudeTuning"), 1.5);
}

void VehicleTelemetryTest::navControllerOutputGivesSetpointsFromCurrentValues()
{
    // The setpoints are worked out from values that VFR_HUD supplied, so these messages must come
    // first. Two are needed for altitudeTuning to be something other than 0: 60 - 50 = 10.
    mavlink_vfr_hud_t vfrHud{};
    vfrHud.alt = 50.0f;
    vfrHud.airspeed = 15.0f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);
    vfrHud.alt = 60.0f;
    _fixture.send(MAVLINK_MSG_ID_VFR_HUD, vfrHud);

    mavlink_nav_controller_output_t navController{};
    navController.alt_error = -2.5f;
    navController.aspd_error = 1.5f;
    navController.xtrack_error = 3.25f;
    navController.wp_dist = 420;
    _fixture.send(MAVLINK_MSG_ID_NAV_CONTROLLER_OUTPUT, navController);

    // A setpoint is the current value minus the reported error: 10 - (-2.5) = 12.5 for the
    // altitude and 15 - 1.5 = 13.5 for the airspeed. The altitude setpoint is on the same shifted
    // scale as altitudeTuning, not above sea level.
    QCOMPARE(_fact("altitudeTuningSetpoint"), 12.5);
    QCOMPARE(_fact("airSpeedSetpoint"), 13.5);
    QCOMPARE(_fact("xTrackError"), 3.25);
    QCOMPARE(_fact("distanceToNextWP"), 420.0);
}

void VehicleTelemetryTest::attitudeIsWrappedIntoDegrees_data()
{
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("yaw");
    QTest::addColumn<double>("expectedRoll");
    QTest::addColumn<double>("expectedPitch");
    QTest::addColumn<double>("heading");

    QTest::newRow("level, north") << 0.0f << 0.0f << 0.0f << 0.0 << 0.0 << 0.0;
    // -0.5 rad is -28.65 degrees, which wraps to 331.35 and is cut to 331. Roll and pitch keep
    // their sign and their fraction.
    QTest::newRow("negative yaw wraps to 331") << 0.1f << -0.2f << -0.5f << 5.7296 << -11.4592 << 331.0;
    QTest::newRow("yaw beyond pi gives 183") << 0.0f << 0.0f << 3.2f << 0.0 << 0.0 << 183.0;
    // 4 rad is 229.18 degrees; minus 360 it becomes -130.82, as roll is kept within plus and minus
    // 180 while heading runs from 0 to 360.
    QTest::newRow("roll beyond pi wraps negative") << 4.0f << 0.0f << 0.0f << -130.8169 << 0.0 << 0.0;
    // 0.0174 rad is 0.997 degrees, which rounding would turn into 1.
    QTest::newRow("heading is truncated, not rounded") << 0.0f << 0.0f << 0.0174f << 0.0 << 0.0 << 0.0;
}

void VehicleTelemetryTest::attitudeIsWrappedIntoDegrees()
{
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QFETCH(float, yaw);
    QFETCH(double, expectedRoll);
    QFETCH(double, expectedPitch);
    QFETCH(double, heading);

    mavlink_attitude_t attitude{};
    attitude.roll = roll;
    attitude.pitch = pitch;
    attitude.yaw = yaw;
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE, attitude);

    QVERIFY2(sameValue(_fact("roll"), expectedRoll), qPrintable(QString::number(_fact("roll"))));
    QVERIFY2(sameValue(_fact("pitch"), expectedPitch), qPrintable(QString::number(_fact("pitch"))));
    // The heading is a whole number here, so an exact comparison works; roll and pitch need the
    // tolerance.
    QCOMPARE(_fact("heading"), heading);
}

void VehicleTelemetryTest::attitudeComesOnlyFromTheTrackedComponent()
{
    mavlink_attitude_t attitude{};
    attitude.yaw = 1.0f;
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE, attitude, TelemetryTestVehicle::systemId, MAV_COMP_ID_CAMERA);
    // Still the initial 0: the camera's yaw was not taken. The same message from the default
    // component then gives 1 rad = 57.3 degrees, cut to 57.
    QCOMPARE(_fact("heading"), 0.0);
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE, attitude);
    QCOMPARE(_fact("heading"), 57.0);
}

void VehicleTelemetryTest::attitudeQuaternionIsRotatedByItsOffset_data()
{
    QTest::addColumn<QVector<float>>("q");
    QTest::addColumn<QVector<float>>("offset");
    QTest::addColumn<QVector<float>>("rates");
    QTest::addColumn<double>("heading");
    QTest::addColumn<QVector<double>>("expectedRates");

    // The square root of one half is both the sine and the cosine of 45 degrees. With w first,
    // {halfRight, 0, 0, halfRight} is a turn of 90 degrees about the vertical axis.
    const float halfRight = std::sqrt(0.5f);
    // Degrees in one radian. The message gives rates in radians per second, the facts hold degrees
    // per second.
    const double degrees = 57.29578;
    const QVector<float> identity{1, 0, 0, 0};
    const QVector<float> yaw90{halfRight, 0, 0, halfRight};

    QTest::newRow("no offset") << yaw90 << QVector<float>{0, 0, 0, 0} << QVector<float>{1, 0, 0} << 90.0
                               << QVector<double>{degrees, 0, 0};
    QTest::newRow("identity offset changes nothing")
        << yaw90 << identity << QVector<float>{1, 0, 0} << 90.0 << QVector<double>{degrees, 0, 0};
    // MAVLink uses an all-zero offset for "none", so an offset that is too short is treated alike.
    // If {0, 0, 0, 0.49} were normalised and applied, it would be a half turn and the heading
    // would be 270 instead of 90.
    QTest::newRow("offset below half a unit is no offset")
        << yaw90 << QVector<float>{0, 0, 0, 0.49f} << QVector<float>{1, 0, 0} << 90.0
        << QVector<double>{degrees, 0, 0};
    // The offset turns the rate vector too: a roll rate of 1 becomes a pitch rate of 1, while the
    // yaw rate lies along the axis of the turn and stays 0.5.
    QTest::newRow("quarter turn offset turns attitude and rates")
        << identity << yaw90 << QVector<float>{1, 0, 0.5f} << 90.0 << QVector<double>{0, degrees, degrees / 2};
    // 90 + 90 = 180 for the heading. The rates are turned by the offset alone, so a pitch rate of
    // 1 becomes a roll rate of -1.
    QTest::newRow("offsets add up") << yaw90 << yaw90 << QVector<float>{0, 1, 0} << 180.0
                                    << QVector<double>{-degrees, 0, 0};
}

void VehicleTelemetryTest::attitudeQuaternionIsRotatedByItsOffset()
{
    QFETCH(QVector<float>, q);
    QFETCH(QVector<float>, offset);
    QFETCH(QVector<float>, rates);
    QFETCH(double, heading);
    QFETCH(QVector<double>, expectedRates);

    mavlink_attitude_quaternion_t attitude{};
    attitude.q1 = q[0];
    attitude.q2 = q[1];
    attitude.q3 = q[2];
    attitude.q4 = q[3];
    for (int i = 0; i < 4; ++i) {
        attitude.repr_offset_q[i] = offset[i];
    }
    attitude.rollspeed = rates[0];
    attitude.pitchspeed = rates[1];
    attitude.yawspeed = rates[2];
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE_QUATERNION, attitude);

    // 90 and 180 degrees may come out a hair below and truncate down.
    QVERIFY2(qAbs(_fact("heading") - heading) <= 1.0, qPrintable(QString::number(_fact("heading"))));
    // Each row turns about the vertical axis only, so roll and pitch must stay 0; a mix-up of the
    // quaternion's parts would show here.
    QVERIFY(qAbs(_fact("roll")) < 1e-3);
    QVERIFY(qAbs(_fact("pitch")) < 1e-3);
    QVERIFY2(sameValue(_fact("rollRate"), expectedRates[0]), qPrintable(QString::number(_fact("rollRate"))));
    QVERIFY2(sameValue(_fact("pitchRate"), expectedRates[1]), qPrintable(QString::number(_fact("pitchRate"))));
    QVERIFY2(sameValue(_fact("yawRate"), expectedRates[2]), qPrintable(QString::number(_fact("yawRate"))));
}

void VehicleTelemetryTest::attitudeQuaternionReplacesAttitude()
{
    mavlink_attitude_quaternion_t quaternion{};
    // w = 1 with the rest 0 is the identity, a level attitude heading north. Left at all zeros it
    // would be no rotation at all.
    quaternion.q1 = 1.0f;
    // Another component's quaternion neither counts nor switches ATTITUDE off.
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE_QUATERNION, quaternion, TelemetryTestVehicle::systemId,
                  MAV_COMP_ID_CAMERA);
    mavlink_attitude_t attitude{};
    attitude.yaw = 1.0f;
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE, attitude);
    QCOMPARE(_fact("heading"), 57.0);

    // From the tracked component the quaternion takes over. ATTITUDE is ignored from then on: the
    // last message would bring the heading back to 57 if it still counted.
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE_QUATERNION, quaternion);
    QCOMPARE(_fact("heading"), 0.0);
    _fixture.send(MAVLINK_MSG_ID_ATTITUDE, attitude);
    QCOMPARE(_fact("heading"), 0.0);
}

void VehicleTelemetryTest::highLatencyReportsItsStateAndArmedBit_data()
{
    QTest::addColumn<uint8_t>("baseMode");
    QTest::addColumn<bool>("armed");

    // The custom-mode bit is set in both rows, so the armed bit is the one difference between
    // them.
    QTest::newRow("armed bit set") << uint8_t(MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_CUSTOM_MODE_ENABLED) << true;
    QTest::newRow("armed bit clear") << uint8_t(MAV_MODE_FLAG_CUSTOM_MODE_ENABLED) << false;
}

// HIGH_LATENCY's speeds are whole metres per second, its heading is in
// centidegrees, and its custom mode is the full 32-bit mode.
void VehicleTelemetryTest::highLatencyReportsItsStateAndArmedBit()
{
    QFETCH(uint8_t, baseMode);
    QFETCH(bool, armed);

    // Pointing _vehicle at the new vehicle makes _fact read that one. The sends below pass system
    // id 2 to match.
    _vehicle = _genericVehicle();
    QVERIFY(_vehicle);
    QSignalSpy armedSpy(_vehicle, &Vehicle::armedChanged);
    QSignalSpy clearedSpy(_vehicle->trajectoryPoints(), &TrajectoryPoints::pointsCleared);

    mavlink_high_latency_t highLatency{};
    highLatency.base_mode = baseMode;
    // Needs more than 16 bits: a mode cut to 16 bits would show as 0x304 and not as 0x40304.
    highLatency.custom_mode = 0x00040304;
    // Degrees times ten million, as in MAVLink's other integer positions: 473977419 is 47.3977419
    // degrees.
    highLatency.latitude = 473977419;
    highLatency.longitude = -85455938;
    highLatency.altitude_amsl = -12;
    highLatency.airspeed = 23;
    // The largest value of the unsigned field; read as signed it would come out as -1.
    highLatency.groundspeed = 255;
    highLatency.climb_rate = -3;
    highLatency.heading = 35999;
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY, highLatency, 2);

    QCOMPARE(_vehicle->armed(), armed);
    // The vehicle starts disarmed, so the row with the bit clear causes no change and no signal.
    QCOMPARE(armedSpy.count(), armed ? 1 : 0);
    // No new flight: the trail is neither cleared nor started.
    QCOMPARE(clearedSpy.count(), 0);
    QCOMPARE(_vehicle->flightMode(), QStringLiteral("Custom:0x40304"));
    QCOMPARE(_vehicle->coordinate(), QGeoCoordinate(47.3977419, -8.5455938, -12.0));
    QCOMPARE(_fact("airSpeed"), 23.0);
    QCOMPARE(_fact("groundSpeed"), 255.0);
    QCOMPARE(_fact("climbRate"), -3.0);
    // 35999 / 100 keeps its fraction, unlike the heading from ATTITUDE, which is cut to whole
    // degrees.
    QCOMPARE(_fact("heading"), 359.99);
    // The message gives the altitude above sea level alone, so the relative altitude stays without
    // a value.
    QVERIFY(std::isnan(_fact("altitudeRelative")));
    QCOMPARE(_fact("altitudeAMSL"), -12.0);
}

void VehicleTelemetryTest::highLatency2ScalesItsFieldsAndArms_data()
{
    QTest::addColumn<uint8_t>("airspeed");
    QTest::addColumn<uint8_t>("groundspeed");
    QTest::addColumn<int8_t>("climbRate");
    QTest::addColumn<uint8_t>("heading");
    QTest::addColumn<int16_t>("altitude");
    QTest::addColumn<double>("airSpeed");
    QTest::addColumn<double>("groundSpeed");
    QTest::addColumn<double>("climb");
    QTest::addColumn<double>("expectedHeading");

    // Speeds come in steps of 0.2 m/s, the climb rate in 0.1 m/s and the heading in 2 degrees: 60
    // / 5 = 12, 52 / 5 = 10.4, 15 / 10 = 1.5 and 45 * 2 = 90.
    QTest::newRow("ordinary") << uint8_t(60) << uint8_t(52) << int8_t(15) << uint8_t(45) << int16_t(350) << 12.0
                              << 10.4 << 1.5 << 90.0;
    QTest::newRow("largest field values") << uint8_t(255) << uint8_t(255) << int8_t(127) << uint8_t(179)
                                          << int16_t(32767) << 51.0 << 51.0 << 12.7 << 358.0;
    // The climb rate and the altitude are signed, so their lowest values must stay negative: -128
    // / 10 = -12.8.
    QTest::newRow("sinking below sea level") << uint8_t(0) << uint8_t(1) << int8_t(-128) << uint8_t(0)
                                             << int16_t(-32768) << 0.0 << 0.2 << -12.8 << 0.0;
}

void VehicleTelemetryTest::highLatency2ScalesItsFieldsAndArms()
{
    QFETCH(uint8_t, airspeed);
    QFETCH(uint8_t, groundspeed);
    QFETCH(int8_t, climbRate);
    QFETCH(uint8_t, heading);
    QFETCH(int16_t, altitude);
    QFETCH(double, airSpeed);
    QFETCH(double, groundSpeed);
    QFETCH(double, climb);
    QFETCH(double, expectedHeading);

    _vehicle = _genericVehicle();
    QVERIFY(_vehicle);
    QSignalSpy clearedSpy(_vehicle->trajectoryPoints(), &TrajectoryPoints::pointsCleared);

    mavlink_high_latency2_t highLatency2{};
    // The mode field has 16 bits in this message. 0xBEEF has its top bit set, so a signed
    // conversion on the way would change the mode name.
    highLatency2.custom_mode = 0xBEEF;
    // A tiny negative latitude, -0.0000337 degrees, shows that neither the sign nor the last
    // digits are lost in the scaling.
    highLatency2.latitude = -337;
    highLatency2.longitude = 1512000000;
    highLatency2.altitude = altitude;
    highLatency2.airspeed = airspeed;
    highLatency2.groundspeed = groundspeed;
    highLatency2.climb_rate = climbRate;
    highLatency2.heading = heading;
    // Position errors, not dilutions of precision: no vehicle fact takes them.
    highLatency2.eph = 255;
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2, 2);

    // HIGH_LATENCY2 has no field for the armed state, and nothing was set to say so: receiving the
    // message is enough to count as armed.
    QVERIFY(_vehicle->armed());
    // This kind of arming does not start a new flight, so the trail is kept.
    QCOMPARE(clearedSpy.count(), 0);
    QCOMPARE(_vehicle->flightMode(), QStringLiteral("Custom:0xbeef"));
    QCOMPARE(_vehicle->coordinate(), QGeoCoordinate(-0.0000337, 151.2, altitude));
    QVERIFY(sameValue(_fact("airSpeed"), airSpeed));
    QVERIFY(sameValue(_fact("groundSpeed"), groundSpeed));
    QVERIFY(sameValue(_fact("climbRate"), climb));
    QCOMPARE(_fact("heading"), expectedHeading);
    QVERIFY(std::isnan(_fact("altitudeRelative")));
    QCOMPARE(_fact("altitudeAMSL"), double(altitude));
}

void VehicleTelemetryTest::highLatency2FailuresBecomeSensorBits()
{
    mavlink_sys_status_t sysStatus{};
    sysStatus.onboard_control_sensors_present = 0x3F;
    sysStatus.onboard_control_sensors_enabled = 0x3F;
    sysStatus.onboard_control_sensors_health = 0x1F;
    _fixture.send(MAVLINK_MSG_ID_SYS_STATUS, sysStatus);
    // Unhealthy is what is enabled but not healthy: 0x3F without 0x1F leaves 0x20.
    QCOMPARE(_vehicle->sensorsUnhealthyBits(), quint32(0x20));
    QSignalSpy enabledSpy(_vehicle, &Vehicle::sensorsEnabledBitsChanged);

    mavlink_high_latency2_t highLatency2{};
    // PX4's manual mode in the high-latency form.
    highLatency2.custom_mode = 1;
    highLatency2.failure_flags = HL_FAILURE_FLAG_GPS | HL_FAILURE_FLAG_3D_MAG;
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2);
    // The failure flags use other bit positions than SYS_STATUS and are translated: GPS becomes
    // 0x20 and the magnetometer 0x04, together 0x24.
    QCOMPARE(_vehicle->sensorsEnabledBits(), quint32(0x24));
    QCOMPARE(_vehicle->sensorsPresentBits(), quint32(0x24));
    QCOMPARE(_vehicle->sensorsUnhealthyBits(), quint32(0));
    QCOMPARE(_vehicle->sensorsHealthBits(), quint32(0x1F));
    QCOMPARE(enabledSpy.count(), 0);

    // The same failures again change nothing, not even the unhealthy bits.
    sysStatus.onboard_control_sensors_present = 0x24;
    sysStatus.onboard_control_sensors_enabled = 0x24;
    sysStatus.onboard_control_sensors_health = 0x00;
    _fixture.send(MAVLINK_MSG_ID_SYS_STATUS, sysStatus);
    // 0x24 enabled with no healthy bit gives 0x24. This puts the unhealthy bits at a value other
    // than 0, so that a change by the repeated message below would be seen.
    QCOMPARE(_vehicle->sensorsUnhealthyBits(), quint32(0x24));
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2);
    QCOMPARE(_vehicle->sensorsUnhealthyBits(), quint32(0x24));

    highLatency2.failure_flags = HL_FAILURE_FLAG_DIFFERENTIAL_PRESSURE | HL_FAILURE_FLAG_ABSOLUTE_PRESSURE |
                                 HL_FAILURE_FLAG_3D_ACCEL | HL_FAILURE_FLAG_3D_GYRO | HL_FAILURE_FLAG_BATTERY;
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2);
    // Gyro 0x01, accelerometer 0x02, absolute pressure 0x08 and differential pressure 0x10 add up
    // to 0x1B. The battery failure adds no bit.
    QCOMPARE(_vehicle->sensorsEnabledBits(), quint32(0x1B));
}

void VehicleTelemetryTest::highLatencySignalsModeOnlyOnChangeAndPositionAlways()
{
    _vehicle = _genericVehicle();
    QVERIFY(_vehicle);
    QSignalSpy modeSpy(_vehicle, &Vehicle::flightModeChanged);
    QSignalSpy coordinateSpy(_vehicle, &Vehicle::coordinateChanged);

    mavlink_high_latency2_t highLatency2{};
    highLatency2.custom_mode = 7;
    highLatency2.latitude = 10;
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2, 2);
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2, 2);
    // Two equal messages: the mode is compared with the last one and signalled once, while the
    // position is signalled for each message.
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(modeSpy.first().first().toString(), QStringLiteral("Custom:0x7"));
    QCOMPARE(coordinateSpy.count(), 2);

    highLatency2.custom_mode = 8;
    _fixture.send(MAVLINK_MSG_ID_HIGH_LATENCY2, highLatency2, 2);
    QCOMPARE(modeSpy.count(), 2);
}

void VehicleTelemetryTest::extendedSysStateSetsFlyingAndLanding_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<uint8_t>("landedState");
    QTest::addColumn<bool>("flying");
    QTest::addColumn<bool>("landing");

    // Every row starts flying and landing, armed.
    QTest::newRow("on ground") << true << uint8_t(MAV_LANDED_STATE_ON_GROUND) << false << false;
    QTest::newRow("in air") << true << uint8_t(MAV_LANDED_STATE_IN_AIR) << true << false;
    QTest::newRow("taking off") << true << uint8_t(MAV_LANDED_STATE_TAKEOFF) << true << false;
    QTest::newRow("landing") << true << uint8_t(MAV_LANDED_STATE_LANDING) << true << true;
    QTest::newRow("undefined changes nothing") << true << uint8_t(MAV_LANDED_STATE_UNDEFINED) << true << true;
    QTest::newRow("unknown value changes nothing") << true << uint8_t(200) << true << true;
    // Flying is cleared whether armed or not, but landing is updated only while armed and so keeps
    // its old value.
    QTest::newRow("disarmed on ground keeps landing") << false << uint8_t(MAV_LANDED_STATE_ON_GROUND) << false
                                                      << true;
}

void VehicleTelemetryTest::extendedSysStateSetsFlyingAndLanding()
{
    QFETCH(bool, armed);
    QFETCH(uint8_t, landedState);
    QFETCH(bool, flying);
    QFETCH(bool, landing);

    // The starting state is reached through messages: armed first, then LANDING, which sets both
    // flags. The heartbeat with the row's armed state must come after that, since a disarmed
    // vehicle does not update landing.
    _fixture.sendHeartbeat(true);
    mavlink_extended_sys_state_t state{};
    state.landed_state = MAV_LANDED_STATE_LANDING;
    _fixture.send(MAVLINK_MSG_ID_EXTENDED_SYS_STATE, state);
    QVERIFY(_vehicle->flying());
    QVERIFY(_vehicle->landing());
    _fixture.sendHeartbeat(armed);

    QSignalSpy flyingSpy(_vehicle, &Vehicle::flyingChanged);
    QSignalSpy landingSpy(_vehicle, &Vehicle::landingChanged);
    state.landed_state = landedState;
    // Sent twice, because a repeated state must not signal again.
    _fixture.send(MAVLINK_MSG_ID_EXTENDED_SYS_STATE, state);
    _fixture.send(MAVLINK_MSG_ID_EXTENDED_SYS_STATE, state);

    QCOMPARE(_vehicle->flying(), flying);
    QCOMPARE(_vehicle->landing(), landing);
    // Both flags start as true, so there is exactly one signal when the row ends with false and
    // none when it stays true.
    QCOMPARE(flyingSpy.count(), flying ? 0 : 1);
    QCOMPARE(landingSpy.count(), landing ? 0 : 1);
}

void VehicleTelemetryTest::vtolForwardFlightOnlyForVtolVehicles_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<bool>("forwardFlight");

    QTest::newRow("VTOL quadrotor") << int(MAV_TYPE_VTOL_TAILSITTER_QUADROTOR) << true;
    QTest::newRow("VTOL tiltrotor") << int(MAV_TYPE_VTOL_TILTROTOR) << true;
    QTest::newRow("quadrotor") << int(MAV_TYPE_QUADROTOR) << false;
}

void VehicleTelemetryTest::vtolForwardFlightOnlyForVtolVehicles()
{
    QFETCH(int, vehicleType);
    QFETCH(bool, forwardFlight);

    // Added with system id 3, which the sends below use as the sender.
    _vehicle = _fixture.addVehicle(3, MAV_AUTOPILOT_GENERIC, MAV_TYPE(vehicleType));
    QVERIFY(_vehicle);
    QSignalSpy forwardSpy(_vehicle, &Vehicle::vtolInFwdFlightChanged);

    mavlink_extended_sys_state_t state{};
    state.landed_state = MAV_LANDED_STATE_IN_AIR;
    state.vtol_state = MAV_VTOL_STATE_FW;
    _fixture.send(MAVLINK_MSG_ID_EXTENDED_SYS_STATE, state, 3);
    _fixture.send(MAVLINK_MSG_ID_EXTENDED_SYS_STATE, state, 3);
    // A vehicle that is not a VTOL ignores the reported state, so the quadrotor stays false
    // although the message says fixed wing.
    QCOMPARE(_vehicle->vtolInFwdFlight(), forwardFlight);
    QCOMPARE(forwardSpy.count(), forwardFlight ? 1 : 0);

    // The transition back to multicopter already ends forward flight. For the VTOL rows that is
    // the second change; the quadrotor had nothing to change.
    state.vtol_state = MAV_VTOL_STATE_TRANSITION_TO_MC;
    _fixture.send(MAVLINK_MSG_ID_EXTENDED_SYS_STATE, state, 3);
    QVERIFY(!_vehicle->vtolInFwdFlight());
    QCOMPARE(forwardSpy.count(), forwardFlight ? 2 : 0);
}

void VehicleTelemetryTest::batteryWarningsAreSpokenWhenTheyWorsen()
{
    SpokenTexts spoken;
    mavlink_battery_status_t battery{};
    battery.id = 0;
    // Captures the message by reference and changes only its charge state, so each report is for
    // the same battery, id 0.
    const auto sendState = [&](MAV_BATTERY_CHARGE_STATE state) {
        battery.charge_state = state;
        _fixture.send(MAVLINK_MSG_ID_BATTERY_STATUS, battery);
    };
    const QString warning = QStringLiteral("warning");

    // The first report is the baseline, the same state again is no news.
    sendState(MAV_BATTERY_CHARGE_STATE_LOW);
    sendState(MAV_BATTERY_CHARGE_STATE_LOW);
    QCOMPARE(spoken.texts(), QStringList());

    // One vehicle, one battery: neither prefix nor label.
    sendState(MAV_BATTERY_CHARGE_STATE_CRITICAL);
    // Two announcements are made, the word and then the text. The leading space and the double
    // space are where the empty vehicle prefix and battery label would stand, so they belong to
    // the expected string.
    QCOMPARE(spoken.texts(), QStringList({warning, QStringLiteral(" battery  level is critical ")}));

    // Better is not spoken, and is no new baseline unless it is OK.
    spoken.clear();
    sendState(MAV_BATTERY_CHARGE_STATE_LOW);
    // CRITICAL was the worst state announced. LOW did not replace it as the baseline, so returning
    // to CRITICAL is no worsening. CHARGING and UNDEFINED are not spoken either, although CHARGING
    // has the highest number of these states.
    sendState(MAV_BATTERY_CHARGE_STATE_CRITICAL);
    sendState(MAV_BATTERY_CHARGE_STATE_CHARGING);
    sendState(MAV_BATTERY_CHARGE_STATE_UNDEFINED);
    QCOMPARE(spoken.texts(), QStringList());

    // Worse than CRITICAL, so it is spoken; the states in between have not moved the baseline.
    sendState(MAV_BATTERY_CHARGE_STATE_UNHEALTHY);
    QCOMPARE(spoken.texts(), QStringList({warning, QStringLiteral(" battery  unhealthy ")}));

    spoken.clear();
    // OK does reset the baseline, which is why LOW is spoken now although worse states came
    // before.
    sendState(MAV_BATTERY_CHARGE_STATE_OK);
    sendState(MAV_BATTERY_CHARGE_STATE_LOW);
    QCOMPARE(spoken.texts(), QStringList({warning, QStringLiteral(" battery  level low ")}));

    // Arming starts the announcements afresh; the next report is a new baseline.
    spoken.clear();
    _fixture.sendHeartbeat(true);
    // Drops whatever arming itself may have had spoken, so that only battery texts are compared
    // below.
    spoken.clear();
    sendState(MAV_BATTERY_CHARGE_STATE_EMERGENCY);
    QCOMPARE(spoken.texts(), QStringList());
    // EMERGENCY was silent as the first report after arming, but it became the baseline, and
    // FAILED is worse than that.
    sendState(MAV_BATTERY_CHARGE_STATE_FAILED);
    QCOMPARE(spoken.texts(), QStringList({warning, QStringLiteral(" battery  failed ")}));
}

void VehicleTelemetryTest::batteryLabelNamesTheBatteryAmongSeveral()
{
    mavlink_battery_status_t battery{};
    // OK gives both batteries a harmless baseline; without it the later EMERGENCY would be a first
    // report and stay silent.
    battery.charge_state = MAV_BATTERY_CHARGE_STATE_OK;
    battery.id = 0;
    _fixture.send(MAVLINK_MSG_ID_BATTERY_STATUS, battery);
    battery.id = 1;
    _fixture.send(MAVLINK_MSG_ID_BATTERY_STATUS, battery);
    QCOMPARE(_vehicle->batteries()->count(), 2);

    // Two vehicles: the vehicle is named too.
    QVERIFY(_fixture.addVehicle(4, MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR));
    SpokenTexts spoken;
    // The message still has id 1 from above, so the label must name battery 1 and not the first
    // one.
    battery.charge_state = MAV_BATTERY_CHARGE_STATE_EMERGENCY;
    _fixture.send(MAVLINK_MSG_ID_BATTERY_STATUS, battery);
    QCOMPARE(spoken.texts(), QStringList({QStringLiteral("warning"), QStringLiteral("vehicle 1  battery 1 level emergency ")}));
}

void VehicleTelemetryTest::homePositionSignalsOnlyChanges()
{
    QSignalSpy homeSpy(_vehicle, &Vehicle::homePositionChanged);
    mavlink_home_position_t home{};
    home.latitude = 473977419;
    home.longitude = 85455938;
    // Millimetres: 488123 becomes 488.123 m.
    home.altitude = 488123;
    _fixture.send(MAVLINK_MSG_ID_HOME_POSITION, home);
    _fixture.send(MAVLINK_MSG_ID_HOME_POSITION, home);

    const QGeoCoordinate expected(47.3977419, 8.5455938, 488.123);
    QCOMPARE(homeSpy.count(), 1);
    QCOMPARE(homeSpy.first().first().value<QGeoCoordinate>(), expected);
    QCOMPARE(_vehicle->homePosition(), expected);
    // Reads the value by property name, the way QML does, so the declared property is checked
    // along with the getter.
    QCOMPARE(_vehicle->property("homePosition").value<QGeoCoordinate>(), expected);

    // Latitude and longitude stay the same: a change of altitude alone is a new home position.
    home.altitude = 500000;
    _fixture.send(MAVLINK_MSG_ID_HOME_POSITION, home);
    QCOMPARE(homeSpy.count(), 2);
}

void VehicleTelemetryTest::radioStatusConvertsRssi_data()
{
    QTest::addColumn<uint8_t>("systemId");
    QTest::addColumn<uint8_t>("componentId");
    QTest::addColumn<uint8_t>("rssi");
    QTest::addColumn<uint8_t>("noise");
    QTest::addColumn<int>("expectedRssi");
    QTest::addColumn<int>("expectedNoise");

    // SiK radios send with the characters 3 and D as system and component id. Both must match for
    // the SiK conversion, as the row with system 3 and component 1 shows.
    const uint8_t sikSystem = '3';
    const uint8_t sikComponent = 'D';
    // The SiK rows follow raw / 1.9 - 127, held between -120 and 0. Here 0 gives -127 and is
    // raised to -120; 255 gives about 7.2 and is lowered to 0.
    QTest::newRow("SiK 0 is clamped to -120") << sikSystem << sikComponent << uint8_t(0) << uint8_t(40) << -120 << 40;
    QTest::newRow("SiK 255 is clamped to 0") << sikSystem << sikComponent << uint8_t(255) << uint8_t(0) << 0 << 0;
    // 200 / 1.9 - 127 is -21.7, rounded to -22. The noise is not converted this way even for SiK:
    // it is read as a signed byte, 200 - 256 = -56.
    QTest::newRow("SiK 200") << sikSystem << sikComponent << uint8_t(200) << uint8_t(200) << -22 << -56;
    QTest::newRow("SiK 19 rounds to -117") << sikSystem << sikComponent << uint8_t(19) << uint8_t(0) << -117 << 0;
    QTest::newRow("other radio: signed dBm") << uint8_t(1) << uint8_t(MAV_COMP_ID_TELEMETRY_RADIO) << uint8_t(200)
                                             << uint8_t(156) << -56 << -100;
    QTest::newRow("SiK system, other component") << sikSystem << uint8_t(1) << uint8_t(200) << uint8_t(0) << -56 << 0;
    // The two ends of a signed byte: 127 stays 127 and 128 becomes -128.
    QTest::newRow("other radio 127") << uint8_t(1) << uint8_t(1) << uint8_t(127) << uint8_t(128) << 127 << -128;
}

void VehicleTelemetryTest::radioStatusConvertsRssi()
{
    QFETCH(uint8_t, systemId);
    QFETCH(uint8_t, componentId);
    QFETCH(uint8_t, rssi);
    QFETCH(uint8_t, noise);
    QFETCH(int, expectedRssi);
    QFETCH(int, expectedNoise);

    mavlink_radio_status_t radio{};
    // Local and remote values are given the same input, since both must go through the same
    // conversion.
    radio.rssi = rssi;
    radio.remrssi = rssi;
    radio.noise = noise;
    radio.remnoise = noise;
    radio.rxerrors = 65535;
    radio.fixed = 12;
    radio.txbuf = 99;
    // The sender is the radio and mostly not the vehicle's system id. The vehicle must still take
    // the values, as the message describes its link.
    _fixture.send(MAVLINK_MSG_ID_RADIO_STATUS, radio, systemId, componentId);

    QCOMPARE(_vehicle->telemetryLRSSI(), expectedRssi);
    QCOMPARE(_vehicle->telemetryRRSSI(), expectedRssi);
    QCOMPARE(_vehicle->telemetryLNoise(), expectedNoise);
    QCOMPARE(_vehicle->telemetryRNoise(), expectedNoise);
    QCOMPARE(_vehicle->telemetryRXErrors(), 65535u);
    QCOMPARE(_vehicle->telemetryFixed(), 12u);
    QCOMPARE(_vehicle->telemetryTXBuffer(), 99u);
}

void VehicleTelemetryTest::radioStatusSignalsOnlyChanges()
{
    QSignalSpy localSpy(_vehicle, &Vehicle::telemetryLRSSIChanged);
    QSignalSpy remoteSpy(_vehicle, &Vehicle::telemetryRRSSIChanged);
    QSignalSpy errorsSpy(_vehicle, &Vehicle::telemetryRXErrorsChanged);
    QSignalSpy fixedSpy(_vehicle, &Vehicle::telemetryFixedChanged);
    QSignalSpy bufferSpy(_vehicle, &Vehicle::telemetryTXBufferChanged);
    QSignalSpy localNoiseSpy(_vehicle, &Vehicle::telemetryLNoiseChanged);
    QSignalSpy remoteNoiseSpy(_vehicle, &Vehicle::telemetryRNoiseChanged);

    mavlink_radio_status_t radio{};
    radio.rssi = 200;
    radio.remrssi = 190;
    radio.rxerrors = 3;
    radio.fixed = 2;
    radio.txbuf = 80;
    radio.noise = 250;
    radio.remnoise = 240;
    // Sent with the default sender, which is not a SiK radio, so the values are signed bytes: 200
    // gives -56 and 240 gives -16.
    _fixture.send(MAVLINK_MSG_ID_RADIO_STATUS, radio);
    _fixture.send(MAVLINK_MSG_ID_RADIO_STATUS, radio);
    for (QSignalSpy* spy :
         {&localSpy, &remoteSpy, &errorsSpy, &fixedSpy, &bufferSpy, &localNoiseSpy, &remoteNoiseSpy}) {
        QCOMPARE(spy->count(), 1);
    }
    QCOMPARE(localSpy.first().first().toInt(), -56);
    QCOMPARE(remoteNoiseSpy.first().first().toInt(), -16);

    // Changing one field must signal that field alone, so each value is compared with its own last
    // one.
    radio.txbuf = 81;
    _fixture.send(MAVLINK_MSG_ID_RADIO_STATUS, radio);
    QCOMPARE(bufferSpy.count(), 2);
    QCOMPARE(localSpy.count(), 1);
}

void VehicleTelemetryTest::rcChannelsMarkMissingChannels_data()
{
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("missingChannel");
    QTest::addColumn<QVector<int>>("expected");

    // The list has 18 entries however many channels are reported; -1 stands for a channel without
    // a value.
    QVector<int> eight(18, -1);
    for (int i = 0; i < 8; ++i) {
        eight[i] = 1000 + i;
    }
    QVector<int> all(18);
    for (int i = 0; i < 18; ++i) {
        all[i] = 1000 + i;
    }
    QVector<int> thirdMissing = all;
    thirdMissing[2] = -1;

    QTest::newRow("8 channels") << 8 << -1 << eight;
    QTest::newRow("18 channels") << 18 << -1 << all;
    // missingChannel is an index, so 2 is the third channel. UINT16_MAX marks it as unused even
    // though the count of 18 includes it.
    QTest::newRow("UINT16_MAX in channel 3") << 18 << 2 << thirdMissing;
    QTest::newRow("no channels") << 0 << -1 << QVector<int>(18, -1);
    // A count above 18 must not read past the last field: the 18 existing channels are used and no
    // more.
    QTest::newRow("count beyond 18") << 255 << -1 << all;
}

void VehicleTelemetryTest::rcChannelsMarkMissingChannels()
{
    QFETCH(int, channelCount);
    QFETCH(int, missingChannel);
    QFETCH(QVector<int>, expected);

    mavlink_rc_channels_t channels{};
    // The message has a separate field for each channel. The pointers let a loop fill them, and
    // the values 1000 to 1017 differ so that swapped channels would be noticed.
    uint16_t* raw[18] = {&channels.chan1_raw,  &channels.chan2_raw,  &channels.chan3_raw,  &channels.chan4_raw,
                         &channels.chan5_raw,  &channels.chan6_raw,  &channels.chan7_raw,  &channels.chan8_raw,
                         &channels.chan9_raw,  &channels.chan10_raw, &channels.chan11_raw, &channels.chan12_raw,
                         &channels.chan13_raw, &channels.chan14_raw, &channels.chan15_raw, &channels.chan16_raw,
                         &channels.chan17_raw, &channels.chan18_raw};
    for (int i = 0; i < 18; ++i) {
        *raw[i] = i == missingChannel ? UINT16_MAX : uint16_t(1000 + i);
    }
    channels.chancount = uint8_t(channelCount);
    channels.rssi = 77;

    QSignalSpy rssiSpy(_vehicle, &Vehicle::remoteControlRSSIChanged);
    QSignalSpy channelsSpy(_vehicle, &Vehicle::rcChannelsChanged);
    _fixture.send(MAVLINK_MSG_ID_RC_CHANNELS, channels);
    _fixture.send(MAVLINK_MSG_ID_RC_CHANNELS, channels);

    // Both signals every time, changed or not.
    QCOMPARE(rssiSpy.count(), 2);
    QCOMPARE(rssiSpy.first().first().value<uint8_t>(), uint8_t(77));
    QCOMPARE(channelsSpy.count(), 2);
    // The count is passed on as received, so it can be 255 while the list beside it has 18
    // entries.
    QCOMPARE(channelsSpy.first().at(0).toInt(), channelCount);
    QCOMPARE(channelsSpy.first().at(1).value<QVector<int>>(), expected);
}

void VehicleTelemetryTest::pingRequestsAreAnswered()
{
    mavlink_ping_t ping{};
    // The answer must repeat the sender's time and sequence number, which is how the sender
    // matches it and measures the round trip.
    ping.time_usec = 1234567890123;
    ping.seq = 41;
    ping.target_system = 1;
    ping.target_component = 0;
    // A ping with a target is an answer to someone, not a request.
    _fixture.send(MAVLINK_MSG_ID_PING, ping);
    ping.seq = 42;
    ping.target_system = 0;
    // Sent from another component than the autopilot, to show that the answer goes to whoever
    // asked.
    _fixture.send(MAVLINK_MSG_ID_PING, ping, TelemetryTestVehicle::systemId, MAV_COMP_ID_ONBOARD_COMPUTER);

    mavlink_message_t reply;
    // Takes the next ping the peer receives. If the targeted ping had been answered as well, that
    // answer would come first and carry 41.
    QVERIFY(nextMessage(_fixture.peer(), MAVLINK_MSG_ID_PING, reply));
    mavlink_ping_t answer;
    mavlink_msg_ping_decode(&reply, &answer);
    QCOMPARE(answer.seq, 42u);
    QCOMPARE(answer.time_usec, uint64_t(1234567890123));
    QCOMPARE(answer.target_system, uint8_t(TelemetryTestVehicle::systemId));
    QCOMPARE(answer.target_component, uint8_t(MAV_COMP_ID_ONBOARD_COMPUTER));
    // The answer is sent in the ground station's own name, not with the ids of the vehicle.
    QCOMPARE(reply.sysid, uint8_t(tavApp()->toolbox()->mavlinkProtocol()->gcsSystemId()));
    QCOMPARE(reply.compid, uint8_t(MAVLinkProtocol::gcsComponentId));
}

void VehicleTelemetryTest::cameraTriggerPointsFollowCapturesAndArming()
{
    QmlObjectListModel* points = _vehicle->cameraTriggerPoints();
    QCOMPARE(_vehicle->property("cameraTriggerPoints").value<QmlObjectListModel*>(), points);

    mavlink_camera_feedback_t feedback{};
    feedback.lat = 473977419;
    feedback.lng = 85455938;
    // CAMERA_FEEDBACK gives the altitude in metres, whereas CAMERA_IMAGE_CAPTURED below gives it
    // in millimetres.
    feedback.alt_msl = 510.5f;
    _fixture.send(MAVLINK_MSG_ID_CAMERA_FEEDBACK, feedback);
    QCOMPARE(points->count(), 1);
    auto* first = points->value<TavQGeoCoordinate>(0);
    QVERIFY(first);
    QCOMPARE(first->coordinate(), QGeoCoordinate(47.3977419, 8.5455938, 510.5));
    // As the parent, the vehicle deletes any points that are left when it is destroyed.
    QCOMPARE(first->parent(), _vehicle);

    mavlink_camera_image_captured_t captured{};
    captured.lat = -337000000;
    captured.lon = 1512000000;
    captured.alt = 123456;
    // Result 0 means the capture failed, so no point is added although the message has a position.
    captured.capture_result = 0;
    _fixture.send(MAVLINK_MSG_ID_CAMERA_IMAGE_CAPTURED, captured);
    QCOMPARE(points->count(), 1);
    captured.capture_result = 1;
    _fixture.send(MAVLINK_MSG_ID_CAMERA_IMAGE_CAPTURED, captured);
    QCOMPARE(points->count(), 2);
    // Millimetres become metres like every other coordinate's altitude.
    QCOMPARE(points->value<TavQGeoCoordinate>(1)->coordinate(), QGeoCoordinate(-33.7, 151.2, 123.456));

    // QPointer turns null when the object is deleted. The plain pointer first must not be used
    // after the arming below.
    QPointer<QObject> firstPoint = first;
    _fixture.sendHeartbeat(true);
    QCOMPARE(points->count(), 0);
    // Arming empties the list at once but the point itself is deleted later, from the event loop,
    // so this has to wait.
    QTRY_VERIFY_WITH_TIMEOUT(!firstPoint, TavTestWaits::arrivalMs);
}

void VehicleTelemetryTest::orbitStatusEndsWhenItStopsArriving()
{
    QSignalSpy orbitSpy(_vehicle, &Vehicle::orbitActiveChanged);
    TavMapCircle* circle = _vehicle->orbitMapCircle();
    QSignalSpy showSpy(circle, &TavMapCircle::showRotationChanged);
    QSignalSpy clockwiseSpy(circle, &TavMapCircle::clockwiseRotationChanged);
    mavlink_orbit_execution_status_t orbit{};
    orbit.radius = -30.0f;
    orbit.x = 473977419;
    orbit.y = 85455938;
    _fixture.send(MAVLINK_MSG_ID_ORBIT_EXECUTION_STATUS, orbit);
    // The repeat must not signal again: activity, direction and shown rotation each change once
    // for two messages.
    _fixture.send(MAVLINK_MSG_ID_ORBIT_EXECUTION_STATUS, orbit);
    QVERIFY(_vehicle->orbitActive());
    QCOMPARE(orbitSpy.count(), 1);
    QCOMPARE(orbitSpy.first().first().toBool(), true);
    // A negative radius orbits counter-clockwise; the circle shows its size.
    QCOMPARE(circle->radius()->rawValue().toDouble(), 30.0);
    QCOMPARE(clockwiseSpy.count(), 1);
    QVERIFY(!circle->clockwiseRotation());
    QCOMPARE(showSpy.count(), 1);
    QVERIFY(circle->showRotation());
    // For this message x and y are latitude and longitude in degrees times ten million.
    QCOMPARE(circle->center(), QGeoCoordinate(47.3977419, 8.5455938));

    // No more messages are sent, so the vehicle's own timeout must end the orbit while the event
    // loop runs.
    QVERIFY(orbitSpy.wait(TavTestWaits::arrivalMs));
    QVERIFY(!_vehicle->orbitActive());
    QCOMPARE(orbitSpy.count(), 2);
    QCOMPARE(orbitSpy.last().first().toBool(), false);

    // The timeout is no final state: the next message makes the orbit active again.
    _fixture.send(MAVLINK_MSG_ID_ORBIT_EXECUTION_STATUS, orbit);
    QVERIFY(_vehicle->orbitActive());
}

void VehicleTelemetryTest::armingResetsTheFlightAndDisarmingStopsTheClock()
{
    // Values left from an earlier flight, so that the reset on arming can be seen.
    _setFact("flightDistance", 250.0);
    _setFact("flightTime", 99.0);
    QSignalSpy armedSpy(_vehicle, &Vehicle::armedChanged);

    _fixture.sendHeartbeat(true);
    // A second armed heartbeat is no new arming and must neither signal nor start another flight.
    _fixture.sendHeartbeat(true);
    QCOMPARE(armedSpy.count(), 1);
    QCOMPARE(_fact("flightDistance"), 0.0);
    QCOMPARE(_fact("flightTime"), 0.0);

    // The clock runs once a second while armed.
    QTRY_VERIFY_WITH_TIMEOUT(_fact("flightTime") >= 1.0, TavTestWaits::arrivalMs);

    _fixture.sendHeartbeat(false);
    QCOMPARE(armedSpy.count(), 2);
    // Disarming keeps the time of the finished flight readable; the next arming sets it back to 0.
    QVERIFY(_fact("flightTime") >= 1.0);
    _fixture.sendHeartbeat(true);
    QCOMPARE(_fact("flightTime"), 0.0);
}

void VehicleTelemetryTest::motorCountFollowsTheVehicleType_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<int>("motors");

    QTest::newRow("quadrotor") << int(MAV_TYPE_QUADROTOR) << 4;
    QTest::newRow("VTOL tailsitter quadrotor") << int(MAV_TYPE_VTOL_TAILSITTER_QUADROTOR) << 4;
    // A helicopter counts as one motor, for its single main rotor type, and is not left as
    // unknown.
    QTest::newRow("helicopter") << int(MAV_TYPE_HELICOPTER) << 1;
    QTest::newRow("hexarotor") << int(MAV_TYPE_HEXAROTOR) << 6;
    QTest::newRow("octorotor") << int(MAV_TYPE_OCTOROTOR) << 8;
    QTest::newRow("tricopter") << int(MAV_TYPE_TRICOPTER) << 3;
    QTest::newRow("VTOL tailsitter duorotor") << int(MAV_TYPE_VTOL_TAILSITTER_DUOROTOR) << 2;
    // -1 means that the number is not known from the type. For the submarine it would need
    // parameters, and this vehicle has none.
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << -1;
    QTest::newRow("submarine without parameters") << int(MAV_TYPE_SUBMARINE) << -1;
}

void VehicleTelemetryTest::motorCountFollowsTheVehicleType()
{
    QFETCH(int, vehicleType);
    QFETCH(int, motors);

    // System id 5 can be used in each row, because the fixture is closed and opened again between
    // rows. The vehicle stays in a local variable, as no fact is read from it.
    Vehicle* vehicle = _fixture.addVehicle(5, MAV_AUTOPILOT_GENERIC, MAV_TYPE(vehicleType));
    QVERIFY(vehicle);
    QCOMPARE(vehicle->motorCount(), motors);
    QCOMPARE(vehicle->property("motorCount").toInt(), motors);
}

#include "VehicleTelemetryTest.moc"

TAV_REGISTER_APP_TEST(VehicleTelemetryTest)
