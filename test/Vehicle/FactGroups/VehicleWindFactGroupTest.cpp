/*
 * Checks how a wind fact group merges WIND, WIND_COV and HIGH_LATENCY2 into a direction, a speed
 * and a vertical speed, and when it announces changes. The messages disagree on units and on the
 * sense of direction, so the rows fix one convention: degrees from 0 up to 360, naming where the
 * wind comes from. The later tests deal with timing: a raw change signals at once, while
 * valueChanged waits for a tick, whether called by the test or driven by the group's own timer.
 */
#include "VehicleWindFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QSignalSpy>
#include <QTest>

using namespace FactGroupChecks;

namespace {

mavlink_message_t wind(float direction, float speed, float speedZ)
{
    mavlink_message_t message;
    mavlink_msg_wind_pack(vehicleSystemId, autopilotComponentId, &message, direction, speed, speedZ);
    return message;
}

// windX points north and windY east, the way the air moves. The vertical component is fixed at
// 0.5, yet the rows that check it expect a vertical speed of 0.
mavlink_message_t windCov(float windX, float windY)
{
    mavlink_message_t message;
    mavlink_msg_wind_cov_pack(vehicleSystemId, autopilotComponentId, &message, 0, windX, windY, 0.5f, 0, 0, 0, 0, 0);
    return message;
}

// Sets the airspeed and leaves the other fields at zero, so any wind shown could come from nothing
// else.
mavlink_message_t windHighLatency(uint8_t airspeed)
{
    mavlink_high_latency_t highLatency{};
    highLatency.airspeed = airspeed;
    mavlink_message_t message;
    mavlink_msg_high_latency_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency);
    return message;
}

// HIGH_LATENCY2 packs the speed in fifths of a metre per second and the heading in steps of two
// degrees, to fit each into a byte.
mavlink_message_t highLatency2(uint8_t windspeed, uint8_t windHeading)
{
    mavlink_high_latency2_t highLatency2{};
    highLatency2.windspeed = windspeed;
    highLatency2.wind_heading = windHeading;
    mavlink_message_t message;
    mavlink_msg_high_latency2_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency2);
    return message;
}

mavlink_message_t scaledPressure()
{
    mavlink_message_t message;
    mavlink_msg_scaled_pressure_pack(vehicleSystemId, autopilotComponentId, &message, 0, 1013.0f, 0, 2000, 0);
    return message;
}

} // namespace

class VehicleWindFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutWind();
    void handlesMessage_data();
    void handlesMessage();
    void valueChangedOncePerTick();
    void updateTimerDeliversValueChanged();
    void telemetryAvailableSignalsOnce();
};

void VehicleWindFactGroupTest::startsWithoutWind()
{
    VehicleWindFactGroup group;
    verifyRegistration(group, {"direction", "speed", "verticalSpeed"});
    verifyFacts(group, {{"direction", noValue}, {"speed", noValue}, {"verticalSpeed", noValue}});
    QVERIFY(!group.telemetryAvailable());
    QCOMPARE(group.speed()->cookedUnits(), QStringLiteral("m/s"));
}

void VehicleWindFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<Messages>("messages");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("telemetryAvailable");

    QTest::newRow("WIND from the east") << Messages{wind(90, 4.5f, -0.5f)}
                                        << QVariantMap{{"direction", 90.0}, {"speed", 4.5}, {"verticalSpeed", -0.5}}
                                        << true;
    // The direction is brought into the compass range: -90 + 360 = 270.
    QTest::newRow("WIND negative direction")
        << Messages{wind(-90, 3, 0)} << QVariantMap{{"direction", 270.0}, {"speed", 3.0}} << true;
    // WIND_COV carries the air's velocity; the direction is where it comes from.
    QTest::newRow("WIND_COV blowing west comes from the east")
        << Messages{windCov(0, -3)} << QVariantMap{{"direction", 90.0}, {"speed", 3.0}, {"verticalSpeed", 0.0}} << true;
    QTest::newRow("WIND_COV blowing east comes from the west")
        << Messages{windCov(0, 3)} << QVariantMap{{"direction", 270.0}, {"speed", 3.0}} << true;
    QTest::newRow("WIND_COV blowing south comes from the north")
        << Messages{windCov(-2, 0)} << QVariantMap{{"direction", 0.0}, {"speed", 2.0}} << true;
    // The air moves towards atan2(4, 3) = 53.130102 degrees, so it comes from 180 degrees further,
    // 233.130102. The speed is the length of the vector (3, 4), which is 5.
    QTest::newRow("WIND_COV blowing north-east")
        << Messages{windCov(3, 4)} << QVariantMap{{"direction", 233.130102}, {"speed", 5.0}, {"verticalSpeed", 0.0}}
        << true;
    // WIND leaves a vertical speed of 2 behind, which WIND_COV must replace with 0. Air moving
    // south comes from the north, which is shown as 0 and not as 360.
    QTest::newRow("WIND_COV resets the vertical speed")
        << Messages{wind(10, 1, 2), windCov(-1, 0)} << QVariantMap{{"direction", 0.0}, {"verticalSpeed", 0.0}} << true;
    // 23 / 5 = 4.6 m/s and 100 * 2 = 200 degrees. The message has no vertical wind, so that fact
    // stays without a value.
    QTest::newRow("HIGH_LATENCY2 in its units")
        << Messages{highLatency2(23, 100)}
        << QVariantMap{{"direction", 200.0}, {"speed", 4.6}, {"verticalSpeed", noValue}} << true;
    // 5 / 5 = 1 m/s and 45 * 2 = 90 degrees replace the values from WIND, while its -1.5 must
    // survive.
    QTest::newRow("HIGH_LATENCY2 keeps the vertical speed")
        << Messages{wind(10, 1, -1.5f), highLatency2(5, 45)}
        << QVariantMap{{"direction", 90.0}, {"speed", 1.0}, {"verticalSpeed", -1.5}} << true;
    // Its airspeed is the vehicle's own speed, not the wind's.
    QTest::newRow("HIGH_LATENCY has no wind")
        << Messages{windHighLatency(25)}
        << QVariantMap{{"direction", noValue}, {"speed", noValue}, {"verticalSpeed", noValue}} << false;
    QTest::newRow("other message") << Messages{scaledPressure()}
                                   << QVariantMap{{"direction", noValue},
                                                  {"speed", noValue},
                                                  {"verticalSpeed", noValue}}
                                   << false;
}

void VehicleWindFactGroupTest::handlesMessage()
{
    QFETCH(Messages, messages);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, telemetryAvailable);

    VehicleWindFactGroup group;
    feed(group, messages);
    verifyFacts(group, expected);
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

void VehicleWindFactGroupTest::valueChangedOncePerTick()
{
    VehicleWindFactGroup group;
    // Without this tick, pending changes from construction could be counted by the spies below.
    tick(group); // delivers the changes of construction
    QSignalSpy rawSpy(group.speed(), &Fact::rawValueChanged);
    QSignalSpy valueSpy(group.speed(), &Fact::valueChanged);

    // Three different speeds, so each message is a raw change, but none reaches valueChanged
    // before the next tick.
    feed(group, {wind(0, 1, 0), wind(0, 2, 0), wind(0, 3, 0)});
    QCOMPARE(rawSpy.count(), 3);
    QCOMPARE(valueSpy.count(), 0);

    tick(group);
    // The three changes collapse into one signal that carries the last value; 1 and 2 are never
    // announced.
    QCOMPARE(valueSpy.count(), 1);
    QCOMPARE(valueSpy.at(0).at(0).toDouble(), 3.0);

    tick(group);
    // With nothing new since the last tick, this one must stay silent.
    QCOMPARE(valueSpy.count(), 1);

    // The same value again is no change at all.
    feed(group, {wind(0, 3, 0)});
    tick(group);
    QCOMPARE(rawSpy.count(), 3);
    QCOMPARE(valueSpy.count(), 1);
}

void VehicleWindFactGroupTest::updateTimerDeliversValueChanged()
{
    VehicleWindFactGroup group;
    QSignalSpy valueSpy(group.direction(), &Fact::valueChanged);
    feed(group, {wind(120, 1, 0)});
    QCOMPARE(valueSpy.count(), 0);
    // No tick() here: the wait runs the event loop, so the signal has to come from the group's own
    // timer. The check for 0 before it proves that the signal is delayed.
    QVERIFY(valueSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(valueSpy.count(), 1);
    QCOMPARE(valueSpy.at(0).at(0).toDouble(), 120.0);
}

void VehicleWindFactGroupTest::telemetryAvailableSignalsOnce()
{
    VehicleWindFactGroup group;
    QSignalSpy availableSpy(&group, &FactGroup::telemetryAvailableChanged);
    // Each of these messages carries wind and could make the telemetry available, but just the
    // first one changes the state.
    feed(group, {wind(0, 1, 0), windCov(1, 1), highLatency2(1, 1)});
    QCOMPARE(availableSpy.count(), 1);
    QCOMPARE(availableSpy.at(0).at(0).toBool(), true);
    QVERIFY(group.telemetryAvailable());
}

TAV_REGISTER_TEST(VehicleWindFactGroupTest)

#include "VehicleWindFactGroupTest.moc"
