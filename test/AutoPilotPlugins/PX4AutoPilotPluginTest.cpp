#include "PX4AutoPilotPlugin.h"

#include "ConnectedSimulatedVehicle.h"
#include "PX4SetupVehicle.h"
#include "ParameterManager.h"
#include "SimulatedParameterHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleComponent.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Parameters = QList<SimulatedParameter>;
// Component name to the name of the component it needs first; a name not
// listed needs none.
using Prerequisites = QMap<QString, QString>;

// Upper bounds that only end a hung test.
constexpr int px4PluginWaitMs = TavTestWaits::arrivalMs;
constexpr int heldTimeoutMs = 600000;
constexpr int maxExpiredWaits = 20;

constexpr auto parameter = &PX4SetupVehicle::intParameter;

Parameters radioMapped(int yawChannel)
{
    return {parameter("RC_MAP_ROLL", 1), parameter("RC_MAP_PITCH", 2), parameter("RC_MAP_THROTTLE", 3),
            parameter("RC_MAP_YAW", yawChannel)};
}

QStringList namesOf(Vehicle* vehicle)
{
    QStringList names;
    for (const QVariant& entry : vehicle->autopilotPlugin()->vehicleComponents()) {
        auto* component = qobject_cast<VehicleComponent*>(entry.value<QObject*>());
        names.append(component != nullptr ? component->name() : QStringLiteral("<not a component>"));
    }
    return names;
}

} // namespace


// Which setup components a PX4 vehicle gets from its heartbeat and
// parameters, and the warning a vehicle set up for hardware-in-the-loop
// simulation gives.
class PX4AutoPilotPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void componentsFollowHeartbeatAndParameters_data();
    void componentsFollowHeartbeatAndParameters();
    void prerequisitesFollowSetup_data();
    void prerequisitesFollowSetup();
    void earlyListIsBuiltAgainOnceParametersAreReady();

private:
    PX4SetupVehicle _px4;
};

void PX4AutoPilotPluginTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

void PX4AutoPilotPluginTest::cleanup()
{
    QVERIFY(_px4.close());
}

void PX4AutoPilotPluginTest::componentsFollowHeartbeatAndParameters_data()
{
    QTest::addColumn<bool>("hil");
    QTest::addColumn<bool>("withBridge");
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<QStringList>("names");

    const QStringList always = {"Airframe", "Sensors", "Radio", "Flight Modes", "Power", "Motors", "Safety", "PID Tuning"};
    QTest::newRow("plain quadrotor") << false << false << Parameters{} << always;
    // SYS_HITL set: the warning follows the setup message (nothing is calibrated).
    QTest::newRow("hardware in the loop: no sensors, warning")
        << true << false << Parameters{parameter("SYS_HITL", 1)}
        << QStringList{"Airframe", "Radio", "Flight Modes", "Power", "Motors", "Safety", "PID Tuning"};
    QTest::newRow("flight behaviour and camera")
        << false << false << Parameters{parameter("TRIG_MODE", 0), parameter("SYS_VEHICLE_RESP", 0)}
        << always + QStringList{"Flight Behavior", "Camera"};
    QTest::newRow("Syslink last")
        << false << false << Parameters{parameter("SLNK_RADIO_CHAN", 80), parameter("TRIG_MODE", 0)}
        << always + QStringList{"Camera", "Syslink"};
    // The autopilot's list outlasts the bridge's, so that the bridge's
    // parameters are in when the list is built, as on a real vehicle.
    Parameters withBridge = {parameter("SLNK_RADIO_CHAN", 80), parameter("TRIG_MODE", 0)};
    for (int i = 0; i < 300; ++i) {
        withBridge.append({QStringLiteral("FILL_%1").arg(i), MAV_PARAM_TYPE_INT32, 0});
    }
    QTest::newRow("Wi-Fi bridge after the camera, Syslink last")
        << false << true << withBridge << always + QStringList{"Camera", "WiFi Bridge", "Syslink"};
}

void PX4AutoPilotPluginTest::componentsFollowHeartbeatAndParameters()
{
    QFETCH(bool, hil);
    QFETCH(bool, withBridge);
    QFETCH(Parameters, parameters);
    QFETCH(QStringList, names);

    PX4SetupVehicle::Options options;
    options.hil = hil;
    options.withBridge = withBridge;
    // Recorded, not read off the dialog: a later notice of the vehicle may
    // take the dialog after the warning.
    const TavTestApplication::ShownMessages shown;
    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, PX4SetupVehicle::stableVersion, parameters, options));
    QVERIFY(qobject_cast<PX4AutoPilotPlugin*>(_px4.vehicle()->autopilotPlugin()));
    QCOMPARE(namesOf(_px4.vehicle()), names);
    const QString warning = tr(PX4AutoPilotPlugin::hitlWarning());
    if (hil) {
        QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(warning), TavTestWaits::arrivalMs);
    } else {
        QVERIFY(!shown.texts().contains(warning));
    }
}

void PX4AutoPilotPluginTest::prerequisitesFollowSetup_data()
{
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<bool>("setupComplete");
    QTest::addColumn<Prerequisites>("prerequisites");

    const QString airframe = QStringLiteral("Airframe");
    QTest::newRow("airframe not chosen")
        << Parameters{parameter("SYS_AUTOSTART", 0)} + radioMapped(4) << false
        << Prerequisites{{"Sensors", airframe}, {"Radio", airframe},     {"Flight Modes", airframe},
                         {"Power", airframe},   {"Safety", airframe},    {"PID Tuning", airframe}};
    QTest::newRow("yaw not mapped") << Parameters{parameter("SYS_AUTOSTART", 4001)} + radioMapped(0) << false
                                    << Prerequisites{{"Flight Modes", "Radio"}};
    QTest::newRow("joystick only: the radio blocks nothing")
        << Parameters{parameter("SYS_AUTOSTART", 0), parameter("COM_RC_IN_MODE", 1)} << false
        << Prerequisites{{"Sensors", airframe}, {"Power", airframe}, {"Safety", airframe}, {"PID Tuning", airframe}};
}

void PX4AutoPilotPluginTest::prerequisitesFollowSetup()
{
    QFETCH(Parameters, parameters);
    QFETCH(bool, setupComplete);
    QFETCH(Prerequisites, prerequisites);

    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, PX4SetupVehicle::stableVersion, parameters));
    AutoPilotPlugin* plugin = _px4.vehicle()->autopilotPlugin();
    QCOMPARE(plugin->setupComplete(), setupComplete);
    for (const QVariant& entry : plugin->vehicleComponents()) {
        auto* component = qobject_cast<VehicleComponent*>(entry.value<QObject*>());
        QVERIFY(component);
        QCOMPARE(plugin->prerequisiteSetup(component), prerequisites.value(component->name()));
    }
}

// A list asked for before the parameters are ready holds only the Syslink
// component; the first call once they are builds the whole list around it
// and announces the change.
void PX4AutoPilotPluginTest::earlyListIsBuiltAgainOnceParametersAreReady()
{
    ConnectedSimulatedVehicle connection;
    connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        simulated.setParameters({parameter("SLNK_RADIO_CHAN", 80), parameter("HELD_BACK", 1)});
        simulated.parameterHandler()->setWithheld(QStringLiteral("HELD_BACK"));
    });
    QVERIFY(connection.connect(MAV_AUTOPILOT_PX4));
    ParameterManager* manager = connection.vehicle()->parameterManager();
    // The download waits for the withheld value until the test ends each wait.
    ParameterManager::Timing held;
    held.initialListTimeoutMsecs = heldTimeoutMs;
    held.waitingParamTimeoutMsecs = heldTimeoutMs;
    manager->setTiming(held);
    manager->refreshAllParameters(MAV_COMP_ID_ALL);
    QTRY_VERIFY_WITH_TIMEOUT(manager->parameterExists(-1, QStringLiteral("SLNK_RADIO_CHAN")), px4PluginWaitMs);
    QVERIFY(!manager->parametersReady());
    AutoPilotPlugin* plugin = connection.vehicle()->autopilotPlugin();
    QCOMPARE(namesOf(connection.vehicle()), QStringList{"Syslink"});
    QObject* syslink = plugin->vehicleComponents().first().value<QObject*>();
    QSignalSpy listChanged(plugin, &AutoPilotPlugin::vehicleComponentsChanged);

    // No answer is on its way: each wait may end at once.
    for (int expired = 0; expired < maxExpiredWaits && !manager->parametersReady(); ++expired) {
        QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady() || manager->waitingParamTimeoutPending(), px4PluginWaitMs);
        if (!manager->parametersReady()) {
            manager->expireWaitingParamTimeout();
        }
    }
    QVERIFY(manager->parametersReady());
    QCOMPARE(namesOf(connection.vehicle()),
             (QStringList{"Airframe", "Sensors", "Radio", "Flight Modes", "Power", "Motors", "Safety", "PID Tuning",
                          "Syslink"}));
    QCOMPARE(plugin->vehicleComponents().last().value<QObject*>(), syslink);
    // A binding that took the early list is told to read it again.
    QTRY_COMPARE_WITH_TIMEOUT(listChanged.size(), 1, px4PluginWaitMs);
}

TAV_REGISTER_APP_TEST(PX4AutoPilotPluginTest)
#include "PX4AutoPilotPluginTest.moc"
