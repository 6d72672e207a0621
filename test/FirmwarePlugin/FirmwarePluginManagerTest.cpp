/*
 * Checks how FirmwarePluginManager chooses a plugin and gathers the supported firmware and vehicle
 * classes from the registered factories. Two static TestFactory objects stand for firmware
 * families with one class in common, and they keep their plugins for the whole run. Each test
 * makes its own manager and identifies the plugin it returns by comparing its address with those
 * the factories hand out directly. The expected results depend on the order in which the two
 * factories are defined.
 */
#include "FirmwarePluginManager.h"

#include "FirmwarePlugin.h"
#include "FirmwarePluginFactory.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <memory>

namespace {

// Firmware classes no real family uses, so real factories linked into the
// same program cannot answer for them.
constexpr int firstClass = 201;
// Claimed by both factories, to show which one wins.
constexpr int sharedClass = 202;
// The three numbers are consecutive with this one the highest;
// firmwareClassesFollowRegistrationOrderOnce picks out the test classes by the range 201 to 203.
constexpr int secondClass = 203;
// The first family has no plugin for this vehicle type.
constexpr int declinedVehicleType = MAV_TYPE_KITE;

// A family that hands out one plugin object, made on first request.
class TestFactory : public FirmwarePluginFactory
{
public:
    // An empty vehicleClasses asks for the base class's list, and a declinedType of -1 matches
    // none of the vehicle types requested here.
    TestFactory(QList<int> firmwareClasses, QList<VehicleClass_t> vehicleClasses, int declinedType)
        : _firmwareClasses(std::move(firmwareClasses))
        , _vehicleClasses(std::move(vehicleClasses))
        , _declinedType(declinedType)
    {
    }

    // The autopilot type is ignored, so one factory returns the same object for all its firmware
    // classes. The declined type is tested first and gets null even when the plugin already
    // exists.
    FirmwarePlugin* firmwarePluginForAutopilot(int /*autopilotType*/, int vehicleType) override
    {
        if (vehicleType == _declinedType) {
            return nullptr;
        }
        if (!_plugin) {
            _plugin = std::make_unique<FirmwarePlugin>();
        }
        // The factory keeps ownership; callers must not delete the plugin, and the pointer is good
        // for as long as the factory lives.
        return _plugin.get();
    }
    QList<int> supportedFirmwareClasses() const override { return _firmwareClasses; }
    QList<VehicleClass_t> supportedVehicleClasses() const override
    {
        return _vehicleClasses.isEmpty() ? FirmwarePluginFactory::supportedVehicleClasses() : _vehicleClasses;
    }

private:
    const QList<int> _firmwareClasses;
    const QList<VehicleClass_t> _vehicleClasses;
    const int _declinedType;
    std::unique_ptr<FirmwarePlugin> _plugin;
};

// Registered during static initialisation, as the real families are; the
// first keeps the base vehicle classes.
TestFactory firstFactory({firstClass, sharedClass}, {}, declinedVehicleType);
// Must stay below firstFactory: objects in one source file are constructed in the order of their
// definition, and the tests expect the first to be registered earlier.
TestFactory secondFactory({sharedClass, secondClass}, {TavMAVLink::VehicleClassMultiRotor}, -1);

// Generic stands for a plugin that comes from neither test factory.
enum class Expected { FirstFamily, SecondFamily, Generic };

} // namespace

// Has to stand at global scope, after the enum and before the first use of Expected in a test data
// column.
Q_DECLARE_METATYPE(Expected)

class FirmwarePluginManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void pluginChoice_data();
    void pluginChoice();
    void pluginsAreSharedAcrossCalls();
    void vehicleClasses_data();
    void vehicleClasses();
    void firmwareClassesFollowRegistrationOrderOnce();
};

void FirmwarePluginManagerTest::pluginChoice_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<Expected>("expected");
    QTest::newRow("first family") << firstClass << int(MAV_TYPE_QUADROTOR) << Expected::FirstFamily;
    QTest::newRow("class of both goes to the earlier") << sharedClass << int(MAV_TYPE_QUADROTOR)
                                                        << Expected::FirstFamily;
    QTest::newRow("second family") << secondClass << int(MAV_TYPE_FIXED_WING) << Expected::SecondFamily;
    // The first factory claims 201 but returns null for a kite, and the manager is expected to
    // fall back to the generic plugin instead of passing the null on.
    QTest::newRow("family without plugin for the type") << firstClass << declinedVehicleType << Expected::Generic;
    QTest::newRow("generic autopilot") << int(MAV_AUTOPILOT_GENERIC) << int(MAV_TYPE_QUADROTOR) << Expected::Generic;
    QTest::newRow("unclaimed autopilot") << int(MAV_AUTOPILOT_INVALID) << int(MAV_TYPE_QUADROTOR)
                                         << Expected::Generic;
}

void FirmwarePluginManagerTest::pluginChoice()
{
    QFETCH(int, autopilot);
    QFETCH(int, vehicleType);
    QFETCH(Expected, expected);

    FirmwarePluginManager manager(nullptr, nullptr);
    FirmwarePlugin* plugin = manager.firmwarePluginForAutopilot(autopilot, vehicleType);

    QVERIFY(plugin);
    // The factories create their plugin once and keep it, so asking them after the manager still
    // yields the very object the manager received.
    FirmwarePlugin* firstPlugin = firstFactory.firmwarePluginForAutopilot(firstClass, MAV_TYPE_QUADROTOR);
    FirmwarePlugin* secondPlugin = secondFactory.firmwarePluginForAutopilot(secondClass, MAV_TYPE_QUADROTOR);
    // Each comparison checks both directions. For the class 202 row the first is true on both
    // sides and the second false on both; for a Generic row all four values are false.
    QCOMPARE(plugin == firstPlugin, expected == Expected::FirstFamily);
    QCOMPARE(plugin == secondPlugin, expected == Expected::SecondFamily);
}

void FirmwarePluginManagerTest::pluginsAreSharedAcrossCalls()
{
    FirmwarePluginManager manager(nullptr, nullptr);

    // The vehicle type differs between the calls, yet one plugin serves both because the factory
    // holds a single object.
    QCOMPARE(manager.firmwarePluginForAutopilot(firstClass, MAV_TYPE_QUADROTOR),
             manager.firmwarePluginForAutopilot(firstClass, MAV_TYPE_FIXED_WING));
    FirmwarePlugin* generic = manager.firmwarePluginForAutopilot(MAV_AUTOPILOT_GENERIC, MAV_TYPE_QUADROTOR);
    QCOMPARE(manager.firmwarePluginForAutopilot(MAV_AUTOPILOT_INVALID, MAV_TYPE_QUADROTOR), generic);
    // A family that declines the type leads to the same generic object as an autopilot that no
    // family claims, not to a second one.
    QCOMPARE(manager.firmwarePluginForAutopilot(firstClass, declinedVehicleType), generic);
}

void FirmwarePluginManagerTest::vehicleClasses_data()
{
    QTest::addColumn<int>("firmwareClass");
    QTest::addColumn<QList<VehicleClass_t>>("expected");
    // The order is compared too. The base list ends with 0, the generic vehicle class, which the
    // list for generic firmware two rows below does not contain.
    QTest::newRow("base list, generic included") << firstClass << QList<VehicleClass_t>{1, 10, 12, 2, 20, 0};
    QTest::newRow("family's own list") << secondClass << QList<VehicleClass_t>{2};
    QTest::newRow("generic firmware") << int(MAV_AUTOPILOT_GENERIC) << QList<VehicleClass_t>{1, 10, 12, 2, 20};
    QTest::newRow("unknown firmware") << int(MAV_AUTOPILOT_SLUGS) << QList<VehicleClass_t>();
}

void FirmwarePluginManagerTest::vehicleClasses()
{
    QFETCH(int, firmwareClass);
    QFETCH(QList<VehicleClass_t>, expected);

    // An empty expected list doubles as the sign that a warning is due, so only the unknown
    // firmware row announces one. The announcement has to come before the call that logs.
    if (expected.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Request for unknown firmware plugin factory %1")
                                            .arg(firmwareClass)));
    }
    FirmwarePluginManager manager(nullptr, nullptr);
    QCOMPARE(manager.supportedVehicleClasses(firmwareClass), expected);
}

void FirmwarePluginManagerTest::firmwareClassesFollowRegistrationOrderOnce()
{
    FirmwarePluginManager manager(nullptr, nullptr);

    const QList<int> classes = manager.supportedFirmwareClasses();

    QList<int> ours;
    for (int firmwareClass : classes) {
        // Other factories may be linked into the same program, so their classes are filtered out
        // before the exact comparison.
        if (firmwareClass >= firstClass && firmwareClass <= secondClass) {
            ours.append(firmwareClass);
        }
    }
    // 202 appears twice because both factories list it and the manager keeps repeats.
    QCOMPARE(ours, (QList<int>{firstClass, sharedClass, sharedClass, secondClass}));
    QCOMPARE(classes.last(), int(MAV_AUTOPILOT_GENERIC));
    // Asking again has to give the same list; a manager that appended to a stored list on each
    // call would return a longer one.
    QCOMPARE(manager.supportedFirmwareClasses(), classes);
}

TAV_REGISTER_TEST(FirmwarePluginManagerTest)
#include "FirmwarePluginManagerTest.moc"
