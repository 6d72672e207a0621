/*
 * Checks that a local position fact group takes position and velocity from LOCAL_POSITION_NED and
 * leaves POSITION_TARGET_LOCAL_NED alone. The two messages carry fields of the same kind, so
 * mixing them up would show a target as the actual position. Each row runs on a fresh group and
 * also states whether telemetry counts as available afterwards.
 */
#include "VehicleLocalPositionFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// The six values differ from one another, so a swapped axis or a velocity shown as a position
// would fail. In NED coordinates z points down, so -40 is 40 m above the origin.
mavlink_message_t localPositionNed()
{
    mavlink_message_t message;
    mavlink_msg_local_position_ned_pack(vehicleSystemId, autopilotComponentId, &message, 1000, 12.5f, -3.25f, -40.0f,
                                        1.5f, -0.75f, 0.5f);
    return message;
}

// Position and velocity hold 1 to 6, none of them zero, so a group that read this message would
// visibly lose its noValue state.
mavlink_message_t positionTargetLocalNed()
{
    mavlink_message_t message;
    mavlink_msg_position_target_local_ned_pack(vehicleSystemId, autopilotComponentId, &message, 0, MAV_FRAME_LOCAL_NED,
                                               0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0);
    return message;
}

} // namespace

class VehicleLocalPositionFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutPosition();
    void handlesMessage_data();
    void handlesMessage();
};

void VehicleLocalPositionFactGroupTest::startsWithoutPosition()
{
    VehicleLocalPositionFactGroup group;
    verifyRegistration(group, {"x", "y", "z", "vx", "vy", "vz"});
    verifyFacts(group,
                {{"x", noValue}, {"y", noValue}, {"z", noValue}, {"vx", noValue}, {"vy", noValue}, {"vz", noValue}});
    // The unit is checked before a message arrives, so it cannot depend on received data.
    QCOMPARE(group.vx()->cookedUnits(), QStringLiteral("m/s"));
    QVERIFY(!group.telemetryAvailable());
}

void VehicleLocalPositionFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("telemetryAvailable");

    QTest::newRow("LOCAL_POSITION_NED") << localPositionNed() << QVariantMap{{"x", 12.5}, {"y", -3.25},  {"z", -40.0},
                                                                             {"vx", 1.5}, {"vy", -0.75}, {"vz", 0.5}}
                                        << true;
    // Besides leaving the facts empty, a message meant for another group must not make the
    // telemetry available.
    QTest::newRow("setpoint is another group's")
        << positionTargetLocalNed() << QVariantMap{{"x", noValue}, {"vz", noValue}} << false;
}

void VehicleLocalPositionFactGroupTest::handlesMessage()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, telemetryAvailable);

    VehicleLocalPositionFactGroup group;
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

TAV_REGISTER_TEST(VehicleLocalPositionFactGroupTest)

#include "VehicleLocalPositionFactGroupTest.moc"
