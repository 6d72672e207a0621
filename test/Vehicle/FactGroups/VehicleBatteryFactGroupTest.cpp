/*
 * Tests the battery groups, one for each battery id, which take their facts from battery status
 * and high latency messages. The helpers at the top build those messages, and VehicleGroups plays
 * the part of the vehicle that lists and publishes the groups. Each row of a table test feeds one
 * message to a new group, so no facts carry over from another row. Other tests feed several
 * messages to one group, or one message to two groups, to see what changes and what stays.
 */
#include "VehicleBatteryFactGroup.h"

#include "FactGroupChecks.h"
#include "QmlObjectListModel.h"
#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

#include <array>
#include <cmath>

using namespace FactGroupChecks;

namespace {

// Marks an absent cell among the first ten. The four extension cells use 0 for that instead, which
// is why they can default to zero.
constexpr uint16_t noCell = UINT16_MAX;

using Cells = std::array<uint16_t, 10>;
using ExtensionCells = std::array<uint16_t, 4>;

// The vehicle's side of the battery list: the groups it publishes. Its own
// facts play no part, so any valid metadata file does.
class VehicleGroups : public FactGroup
{
public:
    VehicleGroups()
        : FactGroup(0, QStringLiteral(":/json/Vehicle/TerrainFactGroup.json"))
    {
    }

    // Finds the group for the id, or makes one if the list has none. The callback lets the static
    // function register a new group with this object, under a name such as battery2.
    VehicleBatteryFactGroup* groupForBatteryId(uint8_t batteryId)
    {
        return VehicleBatteryFactGroup::groupForBatteryId(
            &batteries, batteryId, [this](FactGroup* group, const QString& name) { _addFactGroup(group, name); });
    }

    // Reads the ids from the facts in list order, unsorted, so that a test sees the order the
    // groups were inserted in.
    QList<uint> listedIds() const
    {
        QList<uint> ids;
        for (int i = 0; i < batteries.count(); ++i) {
            ids.append(batteries.value<VehicleBatteryFactGroup>(i)->id()->rawValue().toUInt());
        }
        return ids;
    }

    // Also the QObject parent of the groups made for it, so they are destroyed with the list and
    // pointers to them must not outlive it.
    QmlObjectListModel batteries;
};

// One battery status message in the raw units of MAVLink, with known values a test can override
// field by field. The cells default to 0 and not to the absent marker, so the tests set them
// before packing.
struct BatteryStatus {
    uint8_t id = 0;
    Cells cells{};
    ExtensionCells extensionCells{};
    // Hundredths of a degree: 2512 reads as 25.12, and INT16_MAX means not known.
    int16_t temperature = 2512;
    // Hundredths of an ampere: 1250 reads as 12.5, and -1 means not known.
    int16_t current = 1250;
    int32_t consumed = 800;
    int8_t remaining = 57;
    // Seconds: 3725 is 1 hour, 2 minutes and 5 seconds, and 0 means no estimate.
    int32_t timeRemaining = 3725;
    uint8_t function = MAV_BATTERY_FUNCTION_ALL;
    uint8_t type = MAV_BATTERY_TYPE_LIPO;
    uint8_t chargeState = MAV_BATTERY_CHARGE_STATE_LOW;

    mavlink_message_t pack() const
    {
        mavlink_message_t message;
        // The literal -1 is the consumed energy, which MAVLink reads as not provided; the closing
        // zeros are the mode and the fault bits. The arrays go in as bare pointers, so their sizes
        // of 10 and 4 have to match the message definition.
        mavlink_msg_battery_status_pack(vehicleSystemId, autopilotComponentId, &message, id, function, type,
                                        temperature, cells.data(), current, consumed, -1, remaining, timeRemaining,
                                        chargeState, extensionCells.data(), 0, 0);
        return message;
    }
};

// Two cells of 4200 and 4100 mV, 8.3 V together, with the other eight absent.
Cells twoCells()
{
    Cells cells;
    cells.fill(noCell);
    cells[0] = 4200;
    cells[1] = 4100;
    return cells;
}

mavlink_message_t batteryStatusMessage(uint8_t id)
{
    BatteryStatus status;
    status.id = id;
    status.cells = twoCells();
    return status.pack();
}

// The empty braces zero the fields that are not set. The percentage is unsigned here, so UINT8_MAX
// is its marker for not known.
mavlink_message_t highLatencyMessage(uint8_t batteryRemaining)
{
    mavlink_high_latency_t highLatency{};
    highLatency.battery_remaining = batteryRemaining;
    mavlink_message_t message;
    mavlink_msg_high_latency_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency);
    return message;
}

// The percentage is signed in this message, so its marker is -1 and not 255.
mavlink_message_t highLatency2Message(int8_t battery)
{
    mavlink_high_latency2_t highLatency2{};
    highLatency2.battery = battery;
    mavlink_message_t message;
    mavlink_msg_high_latency2_encode(vehicleSystemId, autopilotComponentId, &message, &highLatency2);
    return message;
}

} // namespace

class VehicleBatteryFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void groupsStayInIdOrder();
    void newGroupHasNoValues();
    void batteryStatus_data();
    void batteryStatus();
    void timeRemainingText();
    void otherBatteriesAreIgnored();
    void highLatency_data();
    void highLatency();
    void enumeratedValuesHaveNames();
};

// Asks for ids 2, 0, 255 and 1 in that order, so both inserting before existing groups and
// inserting between them are covered.
void VehicleBatteryFactGroupTest::groupsStayInIdOrder()
{
    VehicleGroups vehicle;
    VehicleBatteryFactGroup* battery2 = vehicle.groupForBatteryId(2);
    QCOMPARE(vehicle.listedIds(), (QList<uint>{2}));
    QCOMPARE(battery2->parent(), &vehicle.batteries);

    VehicleBatteryFactGroup* battery0 = vehicle.groupForBatteryId(0);
    vehicle.groupForBatteryId(255);
    vehicle.groupForBatteryId(1);
    QCOMPARE(vehicle.listedIds(), (QList<uint>{0, 1, 2, 255}));
    QCOMPARE(vehicle.factGroupNames(), (QStringList{"battery0", "battery1", "battery2", "battery255"}));

    // Asking again has to return the same object: the earlier pointers stay valid after the
    // insertions, and the count stays at 4.
    QCOMPARE(vehicle.groupForBatteryId(2), battery2);
    QCOMPARE(vehicle.groupForBatteryId(0), battery0);
    QCOMPARE(vehicle.batteries.count(), 4);
    QCOMPARE(vehicle.getFactGroup("battery2"), battery2);
}

void VehicleBatteryFactGroupTest::newGroupHasNoValues()
{
    // An id other than 0 shows that the id fact is filled by the constructor, before any message
    // arrives.
    VehicleBatteryFactGroup group(3, nullptr);
    verifyRegistration(group,
                       {"id", "batteryFunction", "batteryType", "voltage", "current", "mahConsumed", "temperature",
                        "percentRemaining", "timeRemaining", "timeRemainingStr", "chargeState", "instantPower"});
    verifyFacts(group,
                {{"id", 3},
                 {"batteryFunction", 0},
                 {"batteryType", 0},
                 {"chargeState", 0},
                 {"voltage", noValue},
                 {"current", noValue},
                 {"mahConsumed", noValue},
                 {"temperature", noValue},
                 {"percentRemaining", noValue},
                 {"timeRemaining", noValue},
                 {"instantPower", noValue},
                 {"timeRemainingStr", QStringLiteral("--:--:--")}});
    QVERIFY(!group.telemetryAvailable());
}

// The rows share one status object, and each edits what the row before it left. Moving or removing
// a row can therefore change the messages of the rows after it.
void VehicleBatteryFactGroupTest::batteryStatus_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");

    BatteryStatus status;
    status.cells = twoCells();
    // 8.3 V times 12.5 A gives 103.75 W.
    QTest::newRow("two cells") << status.pack()
                               << QVariantMap{{"voltage", 8.3},
                                              {"current", 12.5},
                                              {"instantPower", 103.75},
                                              {"mahConsumed", 800.0},
                                              {"percentRemaining", 57.0},
                                              {"temperature", 25.12},
                                              {"timeRemaining", 3725.0},
                                              {"timeRemainingStr", QStringLiteral("01H:02M:05S")},
                                              {"batteryFunction", MAV_BATTERY_FUNCTION_ALL},
                                              {"batteryType", MAV_BATTERY_TYPE_LIPO},
                                              {"chargeState", MAV_BATTERY_CHARGE_STATE_LOW}};

    // Ten cells of 4000 mV plus 4000 and 3900 from the extension make 47.9 V, and times 12.5 A
    // that is 598.75 W.
    status.cells.fill(4000);
    status.extensionCells = {4000, 3900, 0, 0};
    QTest::newRow("fourteen cells") << status.pack() << QVariantMap{{"voltage", 47.9}, {"instantPower", 598.75}};

    status.cells = twoCells();
    // Cleared so that the extension cells of the row above cannot add to the voltage.
    status.extensionCells = {};
    status.cells[1] = noCell;
    // A reading after the gap does not count: the voltage is 4.2 and not 8.3.
    status.cells[2] = 4100;
    QTest::newRow("walk ends at the first missing cell") << status.pack() << QVariantMap{{"voltage", 4.2}};

    status.cells.fill(noCell);
    // A pack that reports only its total puts it in the first cell, and the same sum gives 16.8 V.
    status.cells[0] = 16800;
    QTest::newRow("whole pack in cell 0") << status.pack() << QVariantMap{{"voltage", 16.8}};

    // With the first cell absent there is nothing to add up, so the voltage is NaN and not 0. The
    // other fields each carry their own marker.
    status.cells.fill(noCell);
    status.temperature = INT16_MAX;
    status.current = -1;
    status.consumed = -1;
    status.remaining = -1;
    status.timeRemaining = 0;
    QTest::newRow("no-value markers") << status.pack() << QVariantMap{{"voltage", noValue},
                                                                      {"current", noValue},
                                                                      {"instantPower", noValue},
                                                                      {"mahConsumed", noValue},
                                                                      {"percentRemaining", noValue},
                                                                      {"temperature", noValue},
                                                                      {"timeRemaining", noValue},
                                                                      {"timeRemainingStr", QStringLiteral("--:--:--")}};

    status.cells = twoCells();
    // The cells are known again but the current is not, so the voltage shows while the power stays
    // NaN.
    status.current = -1;
    QTest::newRow("power needs the current")
        << status.pack() << QVariantMap{{"voltage", 8.3}, {"current", noValue}, {"instantPower", noValue}};
}

void VehicleBatteryFactGroupTest::batteryStatus()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);

    VehicleBatteryFactGroup group(0, nullptr);
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    // This holds for the row of markers too: a message for this battery makes telemetry available
    // even when it carries no known value.
    QVERIFY(group.telemetryAvailable());
}

// Feeds one group repeatedly, since the text has to follow the number from known to unknown and
// back.
void VehicleBatteryFactGroupTest::timeRemainingText()
{
    VehicleBatteryFactGroup group(0, nullptr);
    BatteryStatus status;
    status.cells = twoCells();
    group.handleMessage(nullptr, status.pack());
    QCOMPARE(group.timeRemainingStr()->rawValue().toString(), QStringLiteral("01H:02M:05S"));

    // The old text must not stay behind when the estimate goes away.
    status.timeRemaining = 0;
    group.handleMessage(nullptr, status.pack());
    QVERIFY(std::isnan(group.timeRemaining()->rawValue().toDouble()));
    QCOMPARE(group.timeRemainingStr()->rawValue().toString(), QStringLiteral("--:--:--"));

    // Hours do not roll over into days and may take three digits: 360059 seconds is 100 hours, 0
    // minutes and 59 seconds.
    status.timeRemaining = 100 * 3600 + 59;
    group.handleMessage(nullptr, status.pack());
    QCOMPARE(group.timeRemainingStr()->rawValue().toString(), QStringLiteral("100H:00M:59S"));
}

// Every battery group sees every message; only the group of the message's
// battery changes.
void VehicleBatteryFactGroupTest::otherBatteriesAreIgnored()
{
    VehicleGroups vehicle;
    VehicleBatteryFactGroup* battery0 = vehicle.groupForBatteryId(0);
    VehicleBatteryFactGroup* battery1 = vehicle.groupForBatteryId(1);
    QSignalSpy battery0Spy(battery0->voltage(), &Fact::rawValueChanged);

    for (VehicleBatteryFactGroup* group : {battery0, battery1}) {
        group->handleMessage(nullptr, batteryStatusMessage(1));
    }
    verifyFacts(*battery1, {{"voltage", 8.3}});
    verifyFacts(*battery0, {{"voltage", noValue}, {"percentRemaining", noValue}});
    // The count also catches a value that was written and then taken back, which the final NaN
    // alone would not show.
    QCOMPARE(battery0Spy.count(), 0);
    QVERIFY(battery1->telemetryAvailable());
    QVERIFY(!battery0->telemetryAvailable());
}

// Neither high latency message names a battery, so both are taken to be about battery 0. The last
// two rows check that battery 1 ignores them and stays unavailable.
void VehicleBatteryFactGroupTest::highLatency_data()
{
    QTest::addColumn<uint>("batteryId");
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<double>("percentRemaining");
    QTest::addColumn<bool>("telemetryAvailable");

    QTest::newRow("HIGH_LATENCY") << 0u << highLatencyMessage(80) << 80.0 << true;
    // The percentage is not known, yet the message still counts as telemetry.
    QTest::newRow("HIGH_LATENCY unknown") << 0u << highLatencyMessage(UINT8_MAX) << noValue << true;
    QTest::newRow("HIGH_LATENCY2") << 0u << highLatency2Message(66) << 66.0 << true;
    QTest::newRow("HIGH_LATENCY2 unknown") << 0u << highLatency2Message(-1) << noValue << true;
    QTest::newRow("HIGH_LATENCY is about battery 0") << 1u << highLatencyMessage(80) << noValue << false;
    QTest::newRow("HIGH_LATENCY2 is about battery 0") << 1u << highLatency2Message(66) << noValue << false;
}

void VehicleBatteryFactGroupTest::highLatency()
{
    QFETCH(uint, batteryId);
    QFETCH(mavlink_message_t, message);
    QFETCH(double, percentRemaining);
    QFETCH(bool, telemetryAvailable);

    VehicleBatteryFactGroup group(static_cast<uint8_t>(batteryId), nullptr);
    group.handleMessage(nullptr, message);
    // Neither message carries a battery voltage, so that fact keeps its initial NaN.
    verifyFacts(group, {{"percentRemaining", percentRemaining}, {"voltage", noValue}});
    QCOMPARE(group.telemetryAvailable(), telemetryAvailable);
}

// The three values differ from the 0 a new group starts with, so the names have to come from the
// message's values.
void VehicleBatteryFactGroupTest::enumeratedValuesHaveNames()
{
    VehicleBatteryFactGroup group(0, nullptr);
    BatteryStatus status;
    status.cells = twoCells();
    status.function = MAV_BATTERY_FUNCTION_PAYLOAD;
    status.type = MAV_BATTERY_TYPE_LION;
    status.chargeState = MAV_BATTERY_CHARGE_STATE_CHARGING;
    group.handleMessage(nullptr, status.pack());
    QCOMPARE(group.function()->enumStringValue(), QStringLiteral("Payload"));
    QCOMPARE(group.type()->enumStringValue(), QStringLiteral("LION"));
    QCOMPARE(group.chargeState()->enumStringValue(), QStringLiteral("Charging"));
}

TAV_REGISTER_TEST(VehicleBatteryFactGroupTest)

#include "VehicleBatteryFactGroupTest.moc"
