/*
 * Checks that a hygrometer fact group scales HYGROMETER_SENSOR readings into degrees and percent,
 * and ignores other messages. Each table row goes to a fresh group, so no reading carries over
 * from one row to the next. A last test ties the Qt property names to the facts behind them.
 */
#include "VehicleHygrometerFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

mavlink_message_t hygrometer(uint8_t id, int16_t centiDegrees, uint16_t centiPercent)
{
    mavlink_message_t message;
    mavlink_msg_hygrometer_sensor_pack(vehicleSystemId, autopilotComponentId, &message, id, centiDegrees, centiPercent);
    return message;
}

} // namespace

class VehicleHygrometerFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutReading();
    void handlesMessage_data();
    void handlesMessage();
    void propertiesNameTheFacts();
};

void VehicleHygrometerFactGroupTest::startsWithoutReading()
{
    VehicleHygrometerFactGroup group;
    verifyRegistration(group, {"temperature", "humidity", "hygrometerid"});
    // The id starts at 0 rather than at noValue, so an id of 0 alone does not tell whether a
    // sensor has reported.
    verifyFacts(group, {{"temperature", noValue}, {"humidity", noValue}, {"hygrometerid", 0}});
}

void VehicleHygrometerFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("warm and humid") << hygrometer(3, 2345, 6550)
                                    << QVariantMap{{"temperature", 23.45}, {"humidity", 65.5}, {"hygrometerid", 3}};
    // The negative value checks that the sign survives the scaling: -1205 becomes -12.05.
    QTest::newRow("frost, saturated") << hygrometer(0, -1205, 10000)
                                      << QVariantMap{{"temperature", -12.05}, {"humidity", 100.0}, {"hygrometerid", 0}};
    mavlink_message_t other;
    // This message carries a temperature too, 2000 for 20 degrees, which must not end up in the
    // hygrometer's fact.
    mavlink_msg_scaled_pressure_pack(vehicleSystemId, autopilotComponentId, &other, 0, 1013, 0, 2000, 0);
    QTest::newRow("other message") << other << QVariantMap{{"temperature", noValue}, {"humidity", noValue}};
}

// Whatever arrives, the group never reports its telemetry as available.
void VehicleHygrometerFactGroupTest::handlesMessage()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);

    VehicleHygrometerFactGroup group;
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    QVERIFY(!group.telemetryAvailable());
}

void VehicleHygrometerFactGroupTest::propertiesNameTheFacts()
{
    VehicleHygrometerFactGroup group;
    // The property names differ from the fact names. Comparing pointers proves that both lead to
    // the same Fact object, not merely to equal values.
    QCOMPARE(group.property("hygroTemp").value<Fact*>(), group.getFact("temperature"));
    QCOMPARE(group.property("hygroHumi").value<Fact*>(), group.getFact("humidity"));
    QCOMPARE(group.property("hygroID").value<Fact*>(), group.getFact("hygrometerid"));
}

TAV_REGISTER_TEST(VehicleHygrometerFactGroupTest)

#include "VehicleHygrometerFactGroupTest.moc"
