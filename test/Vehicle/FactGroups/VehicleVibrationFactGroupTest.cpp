/*
 * Checks that a vibration fact group copies the three axis levels and the three clipping counters
 * of VIBRATION, and ignores a WIND message. Each row is one message on a fresh group, with the
 * expected facts and whether telemetry is then available.
 */
#include "VehicleVibrationFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// The message counts its clipping fields from 0 and the facts count from 1, so clip0 ends up in
// clipCount1 and clip2 in clipCount3.
mavlink_message_t vibration(float x, float y, float z, uint32_t clip0, uint32_t clip1, uint32_t clip2)
{
    mavlink_message_t message;
    mavlink_msg_vibration_pack(vehicleSystemId, autopilotComponentId, &message, 0, x, y, z, clip0, clip1, clip2);
    return message;
}

} // namespace

class VehicleVibrationFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutVibration();
    void handlesMessage_data();
    void handlesMessage();
};

void VehicleVibrationFactGroupTest::startsWithoutVibration()
{
    VehicleVibrationFactGroup group;
    verifyRegistration(group, {"xAxis", "yAxis", "zAxis", "clipCount1", "clipCount2", "clipCount3"});
    // The starting state is checked for the axis levels. The clip counts appear in the
    // registration check above, without a statement about their first value.
    verifyFacts(group, {{"xAxis", noValue}, {"yAxis", noValue}, {"zAxis", noValue}});
    QVERIFY(!group.telemetryAvailable());
}

void VehicleVibrationFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("telemetryAvailable");

    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a counter held as a signed
    // int would fail here. The zero in clip0 must show as a real 0.
    QTest::newRow("levels and clipping") << vibration(12.5f, 30.25f, 60.0f, 0, 17, 4000000000u)
                                         << QVariantMap{{"xAxis", 12.5},     {"yAxis", 30.25},
                                                        {"zAxis", 60.0},     {"clipCount1", 0u},
                                                        {"clipCount2", 17u}, {"clipCount3", 4000000000u}}
                                         << true;
    mavlink_message_t other;
    // Its three floats are not zero, so they would be visible in the axis facts if the message
    // were taken for a vibration report.
    mavlink_msg_wind_pack(vehicleSystemId, autopilotComponentId, &other, 1, 2, 3);
    QTest::newRow("other message") << other << QVariantMap{{"xAxis", noValue}} << false;
}

void VehicleVibrationFactGroupTest::handlesMessage()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, telemetryAvailable);

    VehicleVibrationFactGroup group;
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

TAV_REGISTER_TEST(VehicleVibrationFactGroupTest)

#include "VehicleVibrationFactGroupTest.moc"
