/*
 * Checks how DISTANCE_SENSOR messages reach the facts of the distance sensor group. The
 * orientation in a message selects one direction fact, while its minimum and maximum go to two
 * facts shared by all directions. The tests pack real messages in centimetres, hand them to the
 * group and compare the result with expected maps in metres. Directions that got no reading must
 * stay without a value.
 */
#include "VehicleDistanceSensorFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// The group is expected to register exactly these directions plus the two range facts. A direction
// added here also needs a row in orientationPicksTheFact_data to be tested.
const QStringList directionFacts{"rotationNone",    "rotationYaw45",   "rotationYaw90",  "rotationYaw135",
                                 "rotationYaw180",  "rotationYaw225",  "rotationYaw270", "rotationYaw315",
                                 "rotationPitch90", "rotationPitch270"};

// Distances are in centimetres, as the message carries them. Note the order: the reading comes
// before the limits here, but after them in the pack call.
mavlink_message_t distanceSensor(uint8_t orientation, uint16_t currentCm, uint16_t minCm = 20, uint16_t maxCm = 4000)
{
    const float quaternion[4] = {1, 0, 0, 0};
    mavlink_message_t message;
    mavlink_msg_distance_sensor_pack(vehicleSystemId, autopilotComponentId, &message, 0, minCm, maxCm, currentCm,
                                     MAV_DISTANCE_SENSOR_LASER, 0, orientation, 0, 0, 0, quaternion, 0);
    return message;
}

// Every direction unknown but the one given.
QVariantMap onlyDirection(const QString& name, double metres)
{
    QVariantMap expected;
    for (const QString& direction : directionFacts) {
        // Unlisted directions get an explicit noValue, so a reading written to a wrong or second
        // direction makes the comparison fail.
        expected.insert(direction, direction == name ? metres : noValue);
    }
    return expected;
}

} // namespace

class VehicleDistanceSensorFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutDistances();
    void orientationPicksTheFact_data();
    void orientationPicksTheFact();
    void unshownOrientationSetsOnlyTheRange();
    void otherMessagesAreIgnored();
};

void VehicleDistanceSensorFactGroupTest::startsWithoutDistances()
{
    VehicleDistanceSensorFactGroup group;
    verifyRegistration(group, directionFacts + QStringList{"minDistance", "maxDistance"});
    // Both outcomes of the comparison in onlyDirection give noValue here, so the map starts with
    // all ten directions unset.
    QVariantMap expected = onlyDirection(QString(), noValue);
    expected.insert("minDistance", noValue);
    expected.insert("maxDistance", noValue);
    verifyFacts(group, expected);
    QVERIFY(!group.telemetryAvailable());
}

void VehicleDistanceSensorFactGroupTest::orientationPicksTheFact_data()
{
    // Qt Test runs orientationPicksTheFact once for each row added here. The column names must
    // match those in its QFETCH calls.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("fact");

    QTest::newRow("forward") << int(MAV_SENSOR_ROTATION_NONE) << "rotationNone";
    QTest::newRow("yaw 45") << int(MAV_SENSOR_ROTATION_YAW_45) << "rotationYaw45";
    QTest::newRow("yaw 90") << int(MAV_SENSOR_ROTATION_YAW_90) << "rotationYaw90";
    QTest::newRow("yaw 135") << int(MAV_SENSOR_ROTATION_YAW_135) << "rotationYaw135";
    QTest::newRow("yaw 180") << int(MAV_SENSOR_ROTATION_YAW_180) << "rotationYaw180";
    QTest::newRow("yaw 225") << int(MAV_SENSOR_ROTATION_YAW_225) << "rotationYaw225";
    QTest::newRow("yaw 270") << int(MAV_SENSOR_ROTATION_YAW_270) << "rotationYaw270";
    QTest::newRow("yaw 315") << int(MAV_SENSOR_ROTATION_YAW_315) << "rotationYaw315";
    QTest::newRow("up") << int(MAV_SENSOR_ROTATION_PITCH_90) << "rotationPitch90";
    QTest::newRow("down") << int(MAV_SENSOR_ROTATION_PITCH_270) << "rotationPitch270";
}

void VehicleDistanceSensorFactGroupTest::orientationPicksTheFact()
{
    QFETCH(int, orientation);
    QFETCH(QString, fact);

    VehicleDistanceSensorFactGroup group;
    // The three distances differ so that mixing them up shows: 150 cm becomes 1.5 m, 30 cm becomes
    // 0.3 m and 1200 cm becomes 12.0 m.
    group.handleMessage(nullptr, distanceSensor(static_cast<uint8_t>(orientation), 150, 30, 1200));
    QVariantMap expected = onlyDirection(fact, 1.5);
    expected.insert("minDistance", 0.3);
    expected.insert("maxDistance", 12.0);
    verifyFacts(group, expected);
    QVERIFY(group.telemetryAvailable());
}

void VehicleDistanceSensorFactGroupTest::unshownOrientationSetsOnlyTheRange()
{
    VehicleDistanceSensorFactGroup group;
    group.handleMessage(nullptr, distanceSensor(MAV_SENSOR_ROTATION_PITCH_270, 150));
    // This orientation has no fact. Its 999 cm must appear nowhere and the earlier 1.5 m must
    // stay, yet its limits replace the first message's 20 and 4000 cm, giving 0.1 and 5.0 m.
    group.handleMessage(nullptr, distanceSensor(MAV_SENSOR_ROTATION_ROLL_180, 999, 10, 500));
    QVariantMap expected = onlyDirection("rotationPitch270", 1.5);
    expected.insert("minDistance", 0.1);
    expected.insert("maxDistance", 5.0);
    verifyFacts(group, expected);
}

void VehicleDistanceSensorFactGroupTest::otherMessagesAreIgnored()
{
    VehicleDistanceSensorFactGroup group;
    mavlink_message_t message;
    // RANGEFINDER also carries a distance, here 3 m, but the group must not take it as a reading.
    mavlink_msg_rangefinder_pack(vehicleSystemId, autopilotComponentId, &message, 3.0f, 1.0f);
    group.handleMessage(nullptr, message);
    verifyFacts(group, {{"rotationNone", noValue}, {"minDistance", noValue}});
    QVERIFY(!group.telemetryAvailable());
}

TAV_REGISTER_TEST(VehicleDistanceSensorFactGroupTest)

#include "VehicleDistanceSensorFactGroupTest.moc"
