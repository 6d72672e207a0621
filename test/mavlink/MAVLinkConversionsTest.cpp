/*
 * Checks the MAVLink conversions between Euler angles and quaternions. Known quaternions are first
 * converted one way, then angles are sent through both functions and compared with what went in. A
 * last test covers pitch of plus and minus 90°, where roll and yaw turn about the same axis. The
 * tables hold degrees while the library works in radians, so the two helpers convert at each call.
 */
#include "MAVLinkLib.h"

#include "TavTestRegistry.h"

#include <QTest>

#include <cmath>

namespace {

// Bounds the quaternion's length error and, in radians, the roll left over when pointing straight
// up or down.
constexpr float tolerance = 1.0e-5f;

float degrees(float radians)
{
    return radians * 180.0f / float(M_PI);
}

float radians(float degrees)
{
    return degrees * float(M_PI) / 180.0f;
}

} // namespace

class MAVLinkConversionsTest : public QObject
{
    Q_OBJECT

private slots:
    void quaternionToEulerKnownRotations_data();
    void quaternionToEulerKnownRotations();
    void eulerSurvivesTheQuaternion_data();
    void eulerSurvivesTheQuaternion();
    void straightUpOrDownReportsTheTurnAsYaw_data();
    void straightUpOrDownReportsTheTurnAsYaw();
};

void MAVLinkConversionsTest::quaternionToEulerKnownRotations_data()
{
    QTest::addColumn<float>("w");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<float>("z");
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("yaw");

    // A quaternion holds the cosine and sine of half the angle; for 90° both are those of 45°,
    // about 0.7071.
    const float half = float(M_SQRT1_2);
    QTest::newRow("identity") << 1.0f << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("yaw 90° (east)") << half << 0.0f << 0.0f << half << 0.0f << 0.0f << 90.0f;
    QTest::newRow("roll 90° right") << half << half << 0.0f << 0.0f << 90.0f << 0.0f << 0.0f;
    // Half of 30° is 15°, and pitch turns about y, so the sine goes there.
    QTest::newRow("pitch 30° up") << float(std::cos(radians(15))) << 0.0f << float(std::sin(radians(15))) << 0.0f
                                  << 0.0f << 30.0f << 0.0f;
    QTest::newRow("yaw 180°") << 0.0f << 0.0f << 0.0f << 1.0f << 0.0f << 0.0f << 180.0f;
}

void MAVLinkConversionsTest::quaternionToEulerKnownRotations()
{
    QFETCH(float, w);
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(float, z);
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QFETCH(float, yaw);

    const float quaternion[4] = {w, x, y, z};
    float r = 0;
    float p = 0;
    float h = 0;
    mavlink_quaternion_to_euler(quaternion, &r, &p, &h);
    QVERIFY(std::fabs(degrees(r) - roll) < 1.0e-3f);
    QVERIFY(std::fabs(degrees(p) - pitch) < 1.0e-3f);
    // Yaw of 180° and -180° is the same heading. The remainder turns a difference of -360° into 0,
    // where a plain subtraction would fail.
    QVERIFY(std::fabs(std::remainder(degrees(h) - yaw, 360.0f)) < 1.0e-3f);
}

void MAVLinkConversionsTest::eulerSurvivesTheQuaternion_data()
{
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("yaw");

    QTest::newRow("level north") << 0.0f << 0.0f << 0.0f;
    QTest::newRow("banked turn") << 25.0f << 5.0f << -135.0f;
    QTest::newRow("steep climb") << -10.0f << 80.0f << 45.0f;
    QTest::newRow("inverted") << 170.0f << -20.0f << 100.0f;
}

void MAVLinkConversionsTest::eulerSurvivesTheQuaternion()
{
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QFETCH(float, yaw);

    float quaternion[4];
    mavlink_euler_to_quaternion(radians(roll), radians(pitch), radians(yaw), quaternion);
    const float norm = std::sqrt(quaternion[0] * quaternion[0] + quaternion[1] * quaternion[1] +
                                 quaternion[2] * quaternion[2] + quaternion[3] * quaternion[3]);
    // Only a quaternion of length 1 stands for a pure rotation.
    QVERIFY(std::fabs(norm - 1.0f) < tolerance);
    float r = 0;
    float p = 0;
    float h = 0;
    mavlink_quaternion_to_euler(quaternion, &r, &p, &h);
    QVERIFY(std::fabs(degrees(r) - roll) < 1.0e-3f);
    QVERIFY(std::fabs(degrees(p) - pitch) < 1.0e-3f);
    // A plain difference is enough here because no yaw in the table lies at the ±180° seam.
    QVERIFY(std::fabs(degrees(h) - yaw) < 1.0e-3f);
}

void MAVLinkConversionsTest::straightUpOrDownReportsTheTurnAsYaw_data()
{
    QTest::addColumn<float>("pitch");
    QTest::addColumn<float>("yaw");

    QTest::newRow("nose up, heading 40°") << 90.0f << 40.0f;
    QTest::newRow("nose down, heading 40°") << -90.0f << 40.0f;
    QTest::newRow("nose down, heading -120°") << -90.0f << -120.0f;
}

void MAVLinkConversionsTest::straightUpOrDownReportsTheTurnAsYaw()
{
    QFETCH(float, pitch);
    QFETCH(float, yaw);

    float quaternion[4];
    mavlink_euler_to_quaternion(0.0f, radians(pitch), radians(yaw), quaternion);
    // Starts away from 0 so that the roll check below fails if the function leaves r unwritten.
    float r = 1;
    float p = 0;
    float h = 0;
    mavlink_quaternion_to_euler(quaternion, &r, &p, &h);
    // Rounding can push the sine of the pitch just past 1, and asin of that is NaN.
    QVERIFY(!std::isnan(p));
    // The limit is wider than in the other tests because asin is steep near 1: a sine one float
    // step short of 1 (about 6e-8) already moves the angle by about 0.02°.
    QVERIFY(std::fabs(degrees(p) - pitch) < 0.1f);
    QVERIFY(std::fabs(r) < tolerance);
    QVERIFY(std::fabs(degrees(h) - yaw) < 0.1f);
}

TAV_REGISTER_TEST(MAVLinkConversionsTest)
#include "MAVLinkConversionsTest.moc"
