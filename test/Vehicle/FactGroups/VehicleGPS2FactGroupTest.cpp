/*
 * Checks the facts of the second GPS receiver, which are filled from GPS2_RAW only. Rows hold
 * lists of messages that are fed in order to a new group, whose facts are then compared with the
 * expected map. Messages that describe the first receiver carry a plausible position here, so
 * taking them by mistake would be visible.
 */
#include "VehicleGPS2FactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// In eph, epv and cog this marks a value the receiver does not know.
constexpr uint16_t unknown16 = UINT16_MAX;

// Takes raw message units: degrees times 1e7 for the position, and hundredths for the dilutions
// and the course.
mavlink_message_t gps2Raw(int32_t lat, int32_t lon, uint8_t satellites, uint16_t eph, uint16_t epv, uint16_t cog,
                          uint8_t fixType)
{
    mavlink_message_t message;
    mavlink_msg_gps2_raw_pack(vehicleSystemId, autopilotComponentId, &message, 0, fixType, lat, lon, 488000, eph, epv,
                              520, cog, satellites, 2, 100, 0, 0, 0, 0, 0, 0);
    return message;
}

mavlink_message_t gpsRawInt()
{
    mavlink_message_t message;
    mavlink_msg_gps_raw_int_pack(vehicleSystemId, autopilotComponentId, &message, 0, 3, 100000000, 200000000, 0, 90, 90,
                                 0, 100, 10, 0, 0, 0, 0, 0, 0);
    return message;
}

mavlink_message_t highLatency2()
{
    mavlink_high_latency2_t highLatency2{};
    highLatency2.latitude = 100000000;
    highLatency2.longitude = 200000000;
    mavlink_message_t message;
    mavlink_msg_high_latency2_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency2);
    return message;
}

} // namespace

class VehicleGPS2FactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void handlesMessage_data();
    void handlesMessage();
};

void VehicleGPS2FactGroupTest::handlesMessage_data()
{
    QTest::addColumn<Messages>("messages");
    QTest::addColumn<QVariantMap>("expected");

    // Scaling by 1e7 turns -123456789 into -12.3456789 degrees, and by 100 turns 250 into 2.5 and
    // 18000 into 180.0 degrees. The negative latitude shows that the sign survives.
    QTest::newRow("GPS2_RAW fix") << Messages{gps2Raw(-123456789, 987654321, 7, 250, 310, 18000, 5)}
                                  << QVariantMap{{"lat", -12.3456789}, {"lon", 98.7654321}, {"count", 7},
                                                 {"hdop", 2.5},        {"vdop", 3.1},       {"courseOverGround", 180.0},
                                                 {"lock", 5}};
    // An unknown satellite count reads as 0, while the unknown dilutions and course have no value.
    QTest::newRow("GPS2_RAW no-value markers")
        << Messages{gps2Raw(0, 0, UINT8_MAX, unknown16, unknown16, unknown16, 0)}
        << QVariantMap{{"count", 0}, {"hdop", noValue}, {"vdop", noValue}, {"courseOverGround", noValue}};
    QTest::newRow("GPS_RAW_INT and HIGH_LATENCY2 belong to the first receiver")
        << Messages{gpsRawInt(), highLatency2()} << QVariantMap{{"lat", noValue}, {"lon", noValue}, {"hdop", noValue}};
}

// The second receiver never reports its telemetry as available.
void VehicleGPS2FactGroupTest::handlesMessage()
{
    QFETCH(Messages, messages);
    QFETCH(QVariantMap, expected);

    VehicleGPS2FactGroup group;
    verifyRegistration(group, {"lat", "lon", "mgrs", "hdop", "vdop", "courseOverGround", "lock", "count"});
    feed(group, messages);
    verifyFacts(group, expected);
    QVERIFY(!group.telemetryAvailable());
}

TAV_REGISTER_TEST(VehicleGPS2FactGroupTest)

#include "VehicleGPS2FactGroupTest.moc"
