/*
 * Checks which messages fill the three temperature facts and in which unit. SCALED_PRESSURE,
 * SCALED_PRESSURE2 and SCALED_PRESSURE3 feed one fact each, in hundredths of a degree, while the
 * high latency messages carry whole degrees of air temperature and feed the first fact. A row is a
 * list of messages fed in order to a fresh group, which allows checking that a later source
 * replaces an earlier one.
 */
#include "VehicleTemperatureFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

using Packer = uint16_t (*)(uint8_t, uint8_t, mavlink_message_t*, uint32_t, float, float, int16_t, int16_t);

// The three SCALED_PRESSURE messages have pack functions with the same signature, so the caller
// passes the one it wants and the rest is shared. The trailing 0 is the separate temperature of
// the differential pressure sensor.
mavlink_message_t scaledPressure(Packer pack, int16_t centiDegrees)
{
    mavlink_message_t message;
    pack(vehicleSystemId, autopilotComponentId, &message, 0, 1013.25f, 0, centiDegrees, 0);
    return message;
}

mavlink_message_t temperatureHighLatency(int8_t temperatureAir)
{
    // The braces zero the fields that are not set below, so no random data is encoded.
    mavlink_high_latency_t highLatency{};
    highLatency.temperature_air = temperatureAir;
    highLatency.temperature = 99; // the autopilot's own temperature, not shown
    mavlink_message_t message;
    mavlink_msg_high_latency_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency);
    return message;
}

// The temperature is a signed byte in whole degrees, so no scaling applies: 35 means 35.0.
mavlink_message_t highLatency2(int8_t temperatureAir)
{
    mavlink_high_latency2_t highLatency2{};
    highLatency2.temperature_air = temperatureAir;
    mavlink_message_t message;
    mavlink_msg_high_latency2_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency2);
    return message;
}

// Carries no temperature and serves as the message that must leave the group untouched.
mavlink_message_t wind()
{
    mavlink_message_t message;
    mavlink_msg_wind_pack(vehicleSystemId, autopilotComponentId, &message, 10, 2, 0);
    return message;
}

} // namespace

class VehicleTemperatureFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutTemperatures();
    void handlesMessage_data();
    void handlesMessage();
};

void VehicleTemperatureFactGroupTest::startsWithoutTemperatures()
{
    VehicleTemperatureFactGroup group;
    verifyRegistration(group, {"temperature1", "temperature2", "temperature3"});
    verifyFacts(group, {{"temperature1", noValue}, {"temperature2", noValue}, {"temperature3", noValue}});
    QVERIFY(!group.telemetryAvailable());
}

void VehicleTemperatureFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<Messages>("messages");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("telemetryAvailable");

    // 2345 hundredths become 23.45. Naming the other two facts as noValue proves that the reading
    // does not spill into them.
    QTest::newRow("SCALED_PRESSURE centi-degrees")
        << Messages{scaledPressure(&mavlink_msg_scaled_pressure_pack, 2345)}
        << QVariantMap{{"temperature1", 23.45}, {"temperature2", noValue}, {"temperature3", noValue}} << true;
    // -550 becomes -5.5, so the sign must survive the division by 100.
    QTest::newRow("SCALED_PRESSURE2 below zero")
        << Messages{scaledPressure(&mavlink_msg_scaled_pressure2_pack, -550)}
        << QVariantMap{{"temperature1", noValue}, {"temperature2", -5.5}, {"temperature3", noValue}} << true;
    QTest::newRow("SCALED_PRESSURE3") << Messages{scaledPressure(&mavlink_msg_scaled_pressure3_pack, 4001)}
                                      << QVariantMap{{"temperature1", noValue},
                                                     {"temperature2", noValue},
                                                     {"temperature3", 40.01}}
                                      << true;
    // The helper also sets the autopilot's temperature to 99, so reading the wrong field would
    // give 99 instead of -12.
    QTest::newRow("HIGH_LATENCY air temperature")
        << Messages{temperatureHighLatency(-12)} << QVariantMap{{"temperature1", -12.0}, {"temperature2", noValue}} << true;
    // The first message sets 20.0 and the second overwrites it with 35.0, because both sources
    // share temperature1 and the latest one wins.
    QTest::newRow("HIGH_LATENCY2 air temperature after SCALED_PRESSURE")
        << Messages{scaledPressure(&mavlink_msg_scaled_pressure_pack, 2000), highLatency2(35)}
        << QVariantMap{{"temperature1", 35.0}} << true;
    QTest::newRow("other message") << Messages{wind()}
                                   << QVariantMap{{"temperature1", noValue},
                                                  {"temperature2", noValue},
                                                  {"temperature3", noValue}}
                                   << false;
}

void VehicleTemperatureFactGroupTest::handlesMessage()
{
    QFETCH(Messages, messages);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, telemetryAvailable);

    VehicleTemperatureFactGroup group;
    // The order of the list is the order of arrival, on which the row with two messages depends.
    feed(group, messages);
    verifyFacts(group, expected);
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

TAV_REGISTER_TEST(VehicleTemperatureFactGroupTest)

#include "VehicleTemperatureFactGroupTest.moc"
