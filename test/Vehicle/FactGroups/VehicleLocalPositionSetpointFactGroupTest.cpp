/*
 * Checks that a setpoint fact group shows the position and velocity of POSITION_TARGET_LOCAL_NED,
 * whatever its frame and type mask say. It mirrors the local position tests: here the target is
 * accepted and LOCAL_POSITION_NED is ignored. Each row runs on a fresh group.
 */
#include "VehicleLocalPositionSetpointFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// Velocity and acceleration ignored: the group shows the fields whatever
// the mask says.
constexpr uint16_t positionOnlyMask = 0x0FF8;

// Frame and mask are parameters because the rows vary them, while the target values stay fixed.
// The yaw of 1.57 is packed too, but no row expects a fact for it.
mavlink_message_t positionTargetLocalNed(uint8_t frame, uint16_t typeMask)
{
    mavlink_message_t message;
    mavlink_msg_position_target_local_ned_pack(vehicleSystemId, autopilotComponentId, &message, 0, frame, typeMask,
                                               10.5f, -2.0f, -30.0f, 0.5f, 1.0f, -1.5f, 0, 0, 0, 1.57f, 0);
    return message;
}

mavlink_message_t localPositionNedMessage()
{
    mavlink_message_t message;
    mavlink_msg_local_position_ned_pack(vehicleSystemId, autopilotComponentId, &message, 0, 1, 2, 3, 4, 5, 6);
    return message;
}

} // namespace

class VehicleLocalPositionSetpointFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void handlesMessage_data();
    void handlesMessage();
};

void VehicleLocalPositionSetpointFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("telemetryAvailable");

    // Shared by both accepted rows, which proves that changing frame and mask makes no difference
    // to the result.
    const QVariantMap target{{"x", 10.5}, {"y", -2.0}, {"z", -30.0}, {"vx", 0.5}, {"vy", 1.0}, {"vz", -1.5}};
    QTest::newRow("local frame") << positionTargetLocalNed(MAV_FRAME_LOCAL_NED, 0) << target << true;
    // The mask 0x0FF8 sets bits 3 to 11, which include the velocity bits, and yet vx, vy and vz
    // are expected with their values.
    QTest::newRow("frame and type mask not read")
        << positionTargetLocalNed(MAV_FRAME_BODY_OFFSET_NED, positionOnlyMask) << target << true;
    QTest::newRow("position is another group's")
        << localPositionNedMessage() << QVariantMap{{"x", noValue}, {"vz", noValue}} << false;
}

void VehicleLocalPositionSetpointFactGroupTest::handlesMessage()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, telemetryAvailable);

    VehicleLocalPositionSetpointFactGroup group;
    // Runs before the message is handled, so the facts must be registered by construction alone.
    verifyRegistration(group, {"x", "y", "z", "vx", "vy", "vz"});
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

TAV_REGISTER_TEST(VehicleLocalPositionSetpointFactGroupTest)

#include "VehicleLocalPositionSetpointFactGroupTest.moc"
