/*
 * Checks that ESC_STATUS messages fill one set of four speed, current and voltage facts together
 * with an index. A later message overwrites the set even when it describes other ESCs, so the
 * index is what tells them apart. A different ESC message must change nothing.
 */
#include "VehicleEscStatusFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace FactGroupChecks;

namespace {

// Speeds rise by 10 from rpmBase, so each of the four slots can be recognised. Voltage precedes
// current in the message, and their values do not overlap.
mavlink_message_t escStatus(uint8_t index, int32_t rpmBase)
{
    const int32_t rpm[4] = {rpmBase, rpmBase + 10, rpmBase + 20, rpmBase + 30};
    const float voltage[4] = {16.1f, 16.2f, 16.3f, 16.4f};
    const float current[4] = {5.5f, 6.5f, 7.5f, 8.5f};
    mavlink_message_t message;
    mavlink_msg_esc_status_pack(vehicleSystemId, autopilotComponentId, &message, index, 0, rpm, voltage, current);
    return message;
}

} // namespace

class VehicleEscStatusFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void registersFacts();
    void latestMessageWins();
    void otherMessagesAreIgnored();
};

void VehicleEscStatusFactGroupTest::registersFacts()
{
    VehicleEscStatusFactGroup group;
    verifyRegistration(group,
                       {"index", "rpm1", "rpm2", "rpm3", "rpm4", "current1", "current2", "current3", "current4",
                        "voltage1", "voltage2", "voltage3", "voltage4"});
    // Before any message the index is already 0, the same value as for the first four ESCs.
    verifyFacts(group, {{"index", 0}});
    QCOMPARE(group.current1()->cookedUnits(), QStringLiteral("A"));
    QCOMPARE(group.voltage4()->cookedUnits(), QStringLiteral("v"));
    QCOMPARE(group.rpm2()->decimalPlaces(), 2);
}

void VehicleEscStatusFactGroupTest::latestMessageWins()
{
    VehicleEscStatusFactGroup group;
    group.handleMessage(nullptr, escStatus(0, 1000));
    verifyFacts(group,
                {{"index", 0},
                 {"rpm1", 1000.0},
                 {"rpm2", 1010.0},
                 {"rpm3", 1020.0},
                 {"rpm4", 1030.0},
                 {"current1", 5.5},
                 {"current4", 8.5},
                 {"voltage1", 16.1},
                 {"voltage4", 16.4}});

    // The next four ESCs of a vehicle with eight.
    group.handleMessage(nullptr, escStatus(4, -2000));
    // The facts are numbered by place in the message, not by ESC: with index 4, rpm1 holds the
    // first entry, -2000, and rpm4 holds -2000 + 30 = -1970.
    verifyFacts(group, {{"index", 4}, {"rpm1", -2000.0}, {"rpm4", -1970.0}});
}

void VehicleEscStatusFactGroupTest::otherMessagesAreIgnored()
{
    VehicleEscStatusFactGroup group;
    group.handleMessage(nullptr, escStatus(0, 1000));
    // Created after the first message, so that message's own change is not counted.
    QSignalSpy rawSpy(group.rpm1(), &Fact::rawValueChanged);

    mavlink_message_t other;
    const uint8_t temperatures[4] = {40, 41, 42, 43};
    const uint16_t values[4] = {1, 2, 3, 4};
    // This message has speeds too. If it were handled, rpm1 would become 1 and the spy would count
    // a change.
    mavlink_msg_esc_telemetry_1_to_4_pack(vehicleSystemId, autopilotComponentId, &other, temperatures, values, values,
                                          values, values, values);
    group.handleMessage(nullptr, other);
    QCOMPARE(rawSpy.count(), 0);
    verifyFacts(group, {{"rpm1", 1000.0}});
}

TAV_REGISTER_TEST(VehicleEscStatusFactGroupTest)

#include "VehicleEscStatusFactGroupTest.moc"
