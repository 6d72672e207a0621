#include "PX4AutoPilotPlugin.h"

#include "PX4SetupVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleComponent.h"

#include <QTest>

namespace {

using Parameters = QList<SimulatedParameter>;

const PX4SetupVehicle::Version px4Version{1, 15, 0};

SimulatedParameter parameter(const char* name, double value)
{
    return {QLatin1String(name), MAV_PARAM_TYPE_INT32, value};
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

    const QStringList always = {"Sensors", "Radio", "Flight Modes", "Power", "Motors", "Safety", "PID Tuning"};
    QTest::newRow("plain quadrotor") << false << false << Parameters{} << always;
    // SYS_HITL set: the warning follows the setup message (nothing is calibrated).
    QTest::newRow("hardware in the loop: no sensors, warning")
        << true << false << Parameters{parameter("SYS_HITL", 1)} << QStringList{"Radio", "Flight Modes", "Power", "Motors", "Safety", "PID Tuning"};
    QTest::newRow("flight behaviour and camera")
        << false << false << Parameters{parameter("TRIG_MODE", 0), parameter("SYS_VEHICLE_RESP", 0)}
        << always + QStringList{"Flight Behavior", "Camera"};
    QTest::newRow("Syslink last")
        << false << false << Parameters{parameter("SLNK_RADIO_CHAN", 80), parameter("TRIG_MODE", 0)}
        << always + QStringList{"Camera", "Syslink"};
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
    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, px4Version, parameters, options));
    QVERIFY(qobject_cast<PX4AutoPilotPlugin*>(_px4.vehicle()->autopilotPlugin()));
    QCOMPARE(namesOf(_px4.vehicle()), names);
    const QString warning = tr(PX4AutoPilotPlugin::hitlWarning());
    if (hil) {
        QTRY_COMPARE(TavTestApplication::shownMessage(), warning);
    } else {
        QVERIFY(TavTestApplication::shownMessage() != warning);
    }
}

TAV_REGISTER_APP_TEST(PX4AutoPilotPluginTest)
#include "PX4AutoPilotPluginTest.moc"
