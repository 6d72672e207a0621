/*
 * Checks that a setpoint fact group turns the quaternion and body rates of ATTITUDE_TARGET into
 * angles in degrees and rates in degrees per second. The rows give angles in degrees, a helper
 * converts them to a quaternion, and the group has to convert them back. Yaw is expected as a
 * compass heading, whereas roll and pitch keep their sign. An ATTITUDE message, which reports the
 * actual attitude, must change nothing.
 */
#include "VehicleSetpointFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <cmath>

using namespace FactGroupChecks;

namespace {

// Computes in double and narrows once at the end, so the float input of the quaternion conversion
// loses as little precision as possible.
float radians(double degrees)
{
    return static_cast<float>(degrees * M_PI / 180.0);
}

// Angles are given in degrees but rates in radians per second, as the message carries them. The
// rates default to 0 for rows that are about angles.
mavlink_message_t attitudeTarget(double rollDegrees, double pitchDegrees, double yawDegrees, float rollRate = 0,
                                 float pitchRate = 0, float yawRate = 0)
{
    float quaternion[4];
    mavlink_euler_to_quaternion(radians(rollDegrees), radians(pitchDegrees), radians(yawDegrees), quaternion);
    mavlink_message_t message;
    mavlink_msg_attitude_target_pack(vehicleSystemId, autopilotComponentId, &message, 0, 0, quaternion, rollRate,
                                     pitchRate, yawRate, 0.5f);
    return message;
}

// Takes a ready quaternion, so a row can avoid the rounding of the Euler conversion. A call with
// one argument selects this overload, since the other needs three angles.
mavlink_message_t attitudeTarget(const float quaternion[4])
{
    mavlink_message_t message;
    mavlink_msg_attitude_target_pack(vehicleSystemId, autopilotComponentId, &message, 0, 0, quaternion, 0, 0, 0, 0);
    return message;
}

// The angles are not zero, so they would show up if the group took this message for a setpoint.
mavlink_message_t attitude()
{
    mavlink_message_t message;
    mavlink_msg_attitude_pack(vehicleSystemId, autopilotComponentId, &message, 0, 0.1f, 0.2f, 0.3f, 0, 0, 0);
    return message;
}

// MAVLink puts w first, so this is the rotation by zero degrees.
constexpr float identity[4] = {1, 0, 0, 0};

} // namespace

class VehicleSetpointFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutSetpoint();
    void handlesMessage_data();
    void handlesMessage();
};

void VehicleSetpointFactGroupTest::startsWithoutSetpoint()
{
    VehicleSetpointFactGroup group;
    verifyRegistration(group, {"roll", "pitch", "yaw", "rollRate", "pitchRate", "yawRate"});
    verifyFacts(group,
                {{"roll", noValue},
                 {"pitch", noValue},
                 {"yaw", noValue},
                 {"rollRate", noValue},
                 {"pitchRate", noValue},
                 {"yawRate", noValue}});
    QVERIFY(!group.telemetryAvailable());
}

void VehicleSetpointFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("telemetryAvailable");

    QTest::newRow("identity quaternion") << attitudeTarget(identity)
                                         << QVariantMap{{"roll", 0.0}, {"pitch", 0.0}, {"yaw", 0.0}} << true;
    // A yaw of -90 must come out as -90 + 360 = 270.
    QTest::newRow("yaw west is 270") << attitudeTarget(0, 0, -90)
                                     << QVariantMap{{"roll", 0.0}, {"pitch", 0.0}, {"yaw", 270.0}} << true;
    QTest::newRow("roll, pitch and yaw") << attitudeTarget(30, -20, 100)
                                         << QVariantMap{{"roll", 30.0}, {"pitch", -20.0}, {"yaw", 100.0}} << true;
    // One radian is 57.29578 degrees, so -0.5 gives -28.64789 and 0.25 gives 14.323945. Three
    // different rates also expose swapped axes.
    QTest::newRow("body rates in degrees per second")
        << attitudeTarget(0, 0, 0, 1.0f, -0.5f, 0.25f)
        << QVariantMap{{"rollRate", 57.29578}, {"pitchRate", -28.64789}, {"yawRate", 14.323945}} << true;
    QTest::newRow("other message") << attitude() << QVariantMap{{"roll", noValue}, {"yaw", noValue}} << false;
}

void VehicleSetpointFactGroupTest::handlesMessage()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, telemetryAvailable);

    VehicleSetpointFactGroup group;
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

TAV_REGISTER_TEST(VehicleSetpointFactGroupTest)

#include "VehicleSetpointFactGroupTest.moc"
