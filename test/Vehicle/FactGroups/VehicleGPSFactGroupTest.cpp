/*
 * Checks the facts of the first GPS receiver, which three message types can fill: GPS_RAW_INT,
 * HIGH_LATENCY and HIGH_LATENCY2. They carry different fields, so the rows also feed one type
 * after another to show which facts a later message replaces, clears or leaves alone. GPS2_RAW
 * must be ignored. Unlike the second receiver's group, this one reports its telemetry as available
 * once a message of its own types has arrived.
 */
#include "VehicleGPSFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// Marks an unknown eph, epv or cog; satellite counts are one byte wide and use their own marker
// below.
constexpr uint16_t gpsUnknown16 = UINT16_MAX;
constexpr uint8_t unknownSatellites = UINT8_MAX;

mavlink_message_t gpsRawInt(int32_t lat, int32_t lon, uint8_t satellites, uint16_t eph, uint16_t epv, uint16_t cog,
                            uint8_t fixType)
{
    mavlink_message_t message;
    mavlink_msg_gps_raw_int_pack(vehicleSystemId, autopilotComponentId, &message, 0, fixType, lat, lon, 488000, eph,
                                 epv, 520, cog, satellites, 0, 0, 0, 0, 0, 0);
    return message;
}

// The struct is zeroed first, so fields not set here are sent as 0. This message has a satellite
// count and a fix type but no dilutions.
mavlink_message_t highLatency(int32_t lat, int32_t lon, uint8_t satellites, uint8_t fixType)
{
    mavlink_high_latency_t highLatency{};
    highLatency.latitude = lat;
    highLatency.longitude = lon;
    highLatency.gps_nsat = satellites;
    highLatency.gps_fix_type = fixType;
    mavlink_message_t message;
    mavlink_msg_high_latency_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency);
    return message;
}

mavlink_message_t highLatency2(int32_t lat, int32_t lon, uint8_t eph, uint8_t epv)
{
    mavlink_high_latency2_t highLatency2{};
    highLatency2.latitude = lat;
    highLatency2.longitude = lon;
    // These are not the dilutions that share their names in GPS_RAW_INT. The row that uses them
    // sends 30 and 40 after dilutions of 1.5 and 2.5, which have to stay.
    highLatency2.eph = eph;
    highLatency2.epv = epv;
    mavlink_message_t message;
    mavlink_msg_high_latency2_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency2);
    return message;
}

// Holds a 3D fix at 10 degrees north and 20 degrees east, so a group that wrongly accepted it
// would show a position.
mavlink_message_t gps2Raw()
{
    mavlink_message_t message;
    mavlink_msg_gps2_raw_pack(vehicleSystemId, autopilotComponentId, &message, 0, 3, 100000000, 200000000, 0, 90, 90, 0,
                              100, 10, 0, 0, 0, 0, 0, 0, 0, 0);
    return message;
}

} // namespace

class VehicleGPSFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutFix();
    void handlesMessage_data();
    void handlesMessage();
    void lockNamesItsFixType();
};

void VehicleGPSFactGroupTest::startsWithoutFix()
{
    VehicleGPSFactGroup group;
    verifyRegistration(group, {"lat", "lon", "mgrs", "hdop", "vdop", "courseOverGround", "lock", "count"});
    // mgrs is text and starts empty instead of without a number.
    verifyFacts(group,
                {{"lat", noValue},
                 {"lon", noValue},
                 {"mgrs", QString()},
                 {"hdop", noValue},
                 {"vdop", noValue},
                 {"courseOverGround", noValue}});
    QVERIFY(!group.telemetryAvailable());
}

void VehicleGPSFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<Messages>("messages");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("telemetryAvailable");

    // 473977420 / 1e7 gives 47.397742 degrees, 121 / 100 gives 1.21, and 35999 / 100 gives 359.99,
    // just below a full circle.
    QTest::newRow("GPS_RAW_INT 3D fix") << Messages{gpsRawInt(473977420, -85455940, 12, 121, 180, 35999, 3)}
                                        << QVariantMap{{"lat", 47.397742}, {"lon", -8.545594},
                                                       {"count", 12},      {"hdop", 1.21},
                                                       {"vdop", 1.8},      {"courseOverGround", 359.99},
                                                       {"lock", 3}}
                                        << true;
    // The receiver has no fix here, yet telemetry counts as available: the arrival of the message
    // decides, not its content.
    QTest::newRow("GPS_RAW_INT no-value markers")
        << Messages{gpsRawInt(0, 0, unknownSatellites, gpsUnknown16, gpsUnknown16, gpsUnknown16, 1)}
        << QVariantMap{{"count", 0}, {"hdop", noValue}, {"vdop", noValue}, {"courseOverGround", noValue}, {"lock", 1}}
        << true;
    // Unknown must clear the old reading: the second message turns hdop from 1.5 to no value
    // instead of leaving the stale number in place.
    QTest::newRow("GPS_RAW_INT markers replace earlier values")
        << Messages{gpsRawInt(1, 1, 9, 150, 200, 9000, 3), gpsRawInt(1, 1, 9, gpsUnknown16, gpsUnknown16, gpsUnknown16, 3)}
        << QVariantMap{{"hdop", noValue}, {"vdop", noValue}, {"courseOverGround", noValue}} << true;
    QTest::newRow("HIGH_LATENCY position, satellites and fix")
        << Messages{highLatency(-338688000, 1512093000, 9, 3)}
        << QVariantMap{{"lat", -33.8688}, {"lon", 151.2093}, {"count", 9}, {"lock", 3}, {"hdop", noValue}} << true;
    // The count drops from 14 to 0 because the message marks it unknown, but the dilutions of 0.8
    // and 0.9 stay, since HIGH_LATENCY says nothing about them.
    QTest::newRow("HIGH_LATENCY unknown satellites")
        << Messages{gpsRawInt(1, 1, 14, 80, 90, 0, 4), highLatency(1, 1, unknownSatellites, 4)}
        << QVariantMap{{"count", 0}, {"hdop", 0.8}, {"vdop", 0.9}} << true;
    // Its eph and epv are position errors in decimetres, no dilutions.
    QTest::newRow("HIGH_LATENCY2 keeps the dilutions")
        << Messages{gpsRawInt(1, 1, 11, 150, 250, 0, 3), highLatency2(515074000, -1278000, 30, 40)}
        << QVariantMap{{"lat", 51.5074}, {"lon", -0.1278}, {"count", 0}, {"hdop", 1.5}, {"vdop", 2.5}, {"lock", 3}}
        << true;
    QTest::newRow("GPS2_RAW belongs to the second receiver")
        << Messages{gps2Raw()} << QVariantMap{{"lat", noValue}, {"lon", noValue}, {"hdop", noValue}} << false;
}

void VehicleGPSFactGroupTest::handlesMessage()
{
    QFETCH(Messages, messages);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, telemetryAvailable);

    // A new group for each row, so values seen after several messages come from that row alone.
    VehicleGPSFactGroup group;
    feed(group, messages);
    verifyFacts(group, expected);
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

void VehicleGPSFactGroupTest::lockNamesItsFixType()
{
    VehicleGPSFactGroup group;
    // Fix type 6 must map to the matching text in the fact's enum list, which the interface can
    // show in place of the number.
    feed(group, {gpsRawInt(1, 1, 20, 50, 50, 0, 6)});
    QCOMPARE(group.lock()->enumStringValue(), QStringLiteral("3D RTK GPS Lock (fixed)"));
}

TAV_REGISTER_TEST(VehicleGPSFactGroupTest)

#include "VehicleGPSFactGroupTest.moc"
