/*
 * Feeds packed GENERATOR_STATUS messages to a generator fact group and checks the facts, the flag
 * list and the change signals that come out. The messages are built from a struct of plausible
 * defaults, so a test changes just the fields it is about and packs again. Table rows cover single
 * messages on a fresh group, while the later tests send several messages to one group, because
 * there the outcome depends on what the group held before. In those sequences the signal counts
 * add up, so the order of the messages matters.
 */
#include "VehicleGeneratorFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace FactGroupChecks;

namespace {

// Status bits 0 to 22 are listed, one entry per bit, so the list has 23 entries once a status has
// arrived. Before that it is empty.
constexpr int flagCount = 23;

// Used twice in startsWithoutValues: for the registration check and to build the expectation that
// each of these facts starts at noValue.
const QStringList factNames{"status",         "genSpeed",   "batteryCurrent",     "loadCurrent",
                            "powerGenerated", "busVoltage", "batCurrentSetpoint", "rectifierTemp",
                            "genTemp",        "runtime",    "timeMaintenance"};

// The defaults describe a running generator with a known value in each field, none of them a
// no-value marker. Negative currents and times are included so that a lost sign would show.
struct GeneratorStatus {
    uint64_t status = MAV_GENERATOR_STATUS_FLAG_GENERATING;
    uint16_t speed = 6000;
    float batteryCurrent = -2.5f;
    float loadCurrent = 14.0f;
    float powerGenerated = 680.5f;
    float busVoltage = 48.2f;
    int16_t rectifierTemperature = 61;
    float batCurrentSetpoint = 3.0f;
    int16_t generatorTemperature = 85;
    uint32_t runtime = 7200;
    int32_t timeUntilMaintenance = -600;

    // The arguments must stay in the order of the MAVLink message, where the rectifier temperature
    // comes before the current setpoint. Integers and floats convert silently, so two swapped
    // arguments would still compile.
    mavlink_message_t pack() const
    {
        mavlink_message_t message;
        mavlink_msg_generator_status_pack(vehicleSystemId, autopilotComponentId, &message, status, speed,
                                          batteryCurrent, loadCurrent, powerGenerated, busVoltage, rectifierTemperature,
                                          batCurrentSetpoint, generatorTemperature, runtime, timeUntilMaintenance);
        return message;
    }
};

// The other fields keep the defaults of the struct, so the status is the one thing that differs
// between two such messages.
mavlink_message_t generatorStatus(uint64_t status)
{
    GeneratorStatus generator;
    generator.status = status;
    return generator.pack();
}

// Works out the expected list without asking the group: entry n is bit n, lowest bit first. For 5,
// binary 101, the list starts 1, 0, 1 and continues with zeros.
QList<int> generatorFlagsOf(uint32_t bits)
{
    QList<int> flags;
    for (int bit = 0; bit < flagCount; ++bit) {
        flags.append((bits >> bit) & 1u ? 1 : 0);
    }
    return flags;
}

} // namespace

// Qt Test runs the private slots in order and pairs handlesMessage with the _data slot of the same
// name. Q_OBJECT in a source file also needs the .moc include at the end.
class VehicleGeneratorFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutValues();
    void handlesMessage_data();
    void handlesMessage();
    void flagsFollowTheStatus();
    void knownValueReplacesNoValue();
};

void VehicleGeneratorFactGroupTest::startsWithoutValues()
{
    VehicleGeneratorFactGroup group;
    verifyRegistration(group, factNames);
    QVariantMap expected;
    for (const QString& name : factNames) {
        expected.insert(name, noValue);
    }
    verifyFacts(group, expected);
    QVERIFY(group.flagsListGenerator().isEmpty());
}

void VehicleGeneratorFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");

    GeneratorStatus generator;
    QTest::newRow("running") << generator.pack()
                             << QVariantMap{{"status", MAV_GENERATOR_STATUS_FLAG_GENERATING},
                                            {"genSpeed", 6000},
                                            {"batteryCurrent", -2.5},
                                            {"loadCurrent", 14.0},
                                            {"powerGenerated", 680.5},
                                            {"busVoltage", 48.2},
                                            {"rectifierTemp", 61},
                                            {"batCurrentSetpoint", 3.0},
                                            {"genTemp", 85},
                                            {"runtime", 7200},
                                            {"timeMaintenance", -600}};

    // The status field is 64 bits wide, yet its marker is the 16-bit maximum. The other integer
    // fields use the maximum of their own type, and the battery current uses NaN. The load current
    // stays at 14.0 to show that a marker affects its own fact and not its neighbours.
    generator.status = UINT16_MAX;
    generator.speed = UINT16_MAX;
    generator.rectifierTemperature = INT16_MAX;
    generator.generatorTemperature = INT16_MAX;
    generator.runtime = UINT32_MAX;
    generator.timeUntilMaintenance = INT32_MAX;
    generator.batteryCurrent = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("no-value markers") << generator.pack()
                                      << QVariantMap{{"status", noValue},         {"genSpeed", noValue},
                                                     {"rectifierTemp", noValue},  {"genTemp", noValue},
                                                     {"runtime", noValue},        {"timeMaintenance", noValue},
                                                     {"batteryCurrent", noValue}, {"loadCurrent", 14.0}};

    // Only 0xFFFF stands for an unknown status.
    QTest::newRow("status with all bits set")
        << generatorStatus(UINT32_MAX) << QVariantMap{{"status", double(UINT32_MAX)}};
}

// Whatever arrives, the group never reports its telemetry as available.
void VehicleGeneratorFactGroupTest::handlesMessage()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);

    VehicleGeneratorFactGroup group;
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    QVERIFY(!group.telemetryAvailable());
}

void VehicleGeneratorFactGroupTest::flagsFollowTheStatus()
{
    VehicleGeneratorFactGroup group;
    QSignalSpy flagsSpy(&group, &VehicleGeneratorFactGroup::flagsListGeneratorChanged);

    // A first status of 0 still shows 23 clear flags.
    group.handleMessage(nullptr, generatorStatus(0));
    // Going from an empty list to 23 zeros counts as a change, although no flag is set.
    QCOMPARE(flagsSpy.count(), 1);
    QCOMPARE(group.flagsListGenerator(), generatorFlagsOf(0));

    group.handleMessage(nullptr, generatorStatus(5));
    QCOMPARE(flagsSpy.count(), 2);
    QCOMPARE(group.flagsListGenerator().mid(0, 4), (QList<int>{1, 0, 1, 0}));
    QCOMPARE(group.flagsListGenerator(), generatorFlagsOf(5));

    group.handleMessage(nullptr, generatorStatus(5));
    // The same status again leaves the list as it was, so the count stays at 2.
    QCOMPARE(flagsSpy.count(), 2);

    // Bit 22 is the last one listed.
    group.handleMessage(nullptr, generatorStatus((1u << 22) | (1u << 23)));
    // Bit 23 is sent as well but must be dropped: the list stays at 23 entries and its last one is
    // bit 22.
    QCOMPARE(flagsSpy.count(), 3);
    QCOMPARE(group.flagsListGenerator().count(), flagCount);
    QCOMPARE(group.flagsListGenerator().last(), 1);

    // An unknown status sets no flag.
    group.handleMessage(nullptr, generatorStatus(UINT16_MAX));
    // The marker 0xFFFF has its low 16 bits set, but they must not be read as flags. Bit 22 was
    // set before, so clearing the list is a change and signals.
    QCOMPARE(flagsSpy.count(), 4);
    QCOMPARE(group.flagsListGenerator(), generatorFlagsOf(0));
}

// Integer facts hold "no value" too, and leave it for the next known value.
void VehicleGeneratorFactGroupTest::knownValueReplacesNoValue()
{
    VehicleGeneratorFactGroup group;
    GeneratorStatus generator;
    group.handleMessage(nullptr, generator.pack());
    generator.runtime = UINT32_MAX;
    group.handleMessage(nullptr, generator.pack());
    verifyFacts(group, {{"runtime", noValue}});

    // The spy is attached after runtime has lost its value, so the earlier changes are not
    // counted.
    QSignalSpy rawSpy(group.runtime(), &Fact::rawValueChanged);
    group.handleMessage(nullptr, generator.pack());
    // A second marker in a row is no change, so it must not signal.
    QCOMPARE(rawSpy.count(), 0);

    generator.runtime = 7260;
    group.handleMessage(nullptr, generator.pack());
    QCOMPARE(rawSpy.count(), 1);
    verifyFacts(group, {{"runtime", 7260}});
}

TAV_REGISTER_TEST(VehicleGeneratorFactGroupTest)

#include "VehicleGeneratorFactGroupTest.moc"
