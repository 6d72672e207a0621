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

VehicleComponent* componentNamed(Vehicle* vehicle, const QString& name)
{
    for (const QVariant& entry : vehicle->autopilotPlugin()->vehicleComponents()) {
        auto* component = qobject_cast<VehicleComponent*>(entry.value<QObject*>());
        if (component != nullptr && component->name() == name) {
            return component;
        }
    }
    return nullptr;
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
// parameters, the pages they name by vehicle type, when its radio counts as
// set up, and the warning a vehicle in hardware-in-the-loop simulation gives.
class PX4AutoPilotPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void componentsFollowHeartbeatAndParameters_data();
    void componentsFollowHeartbeatAndParameters();
    void pagesFollowVehicleType_data();
    void pagesFollowVehicleType();
    void radioSetUpWhenSticksMappedOrJoystickOnly_data();
    void radioSetUpWhenSticksMappedOrJoystickOnly();
    void hitlWarningFollowsSetupMessage();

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
    QTest::newRow("hardware in the loop: no sensors")
        << true << false << Parameters{} << QStringList{"Radio", "Flight Modes", "Power", "Motors", "Safety", "PID Tuning"};
    QTest::newRow("flight behaviour and camera")
        << false << false << Parameters{parameter("TRIG_MODE", 0), parameter("SYS_VEHICLE_RESP", 0)}
        << always + QStringList{"Flight Behavior", "Camera"};
    QTest::newRow("Wi-Fi bridge after camera, Syslink last")
        << false << true << Parameters{parameter("SLNK_RADIO_CHAN", 80), parameter("TRIG_MODE", 0)}
        << always + QStringList{"Camera", "WiFi Bridge", "Syslink"};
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
}

void PX4AutoPilotPluginTest::pagesFollowVehicleType_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QUrl>("flightBehaviorPage");
    QTest::addColumn<QUrl>("tuningPage");

    QTest::newRow("hexarotor") << int(MAV_TYPE_HEXAROTOR) << QUrl("qrc:/qml/PX4FlightBehaviorCopter.qml")
                               << QUrl("qrc:/qml/PX4TuningComponentCopter.qml");
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << QUrl()
                                << QUrl("qrc:/qml/PX4TuningComponentPlane.qml");
    QTest::newRow("VTOL tiltrotor") << int(MAV_TYPE_VTOL_TILTROTOR) << QUrl()
                                    << QUrl("qrc:/qml/PX4TuningComponentVTOL.qml");
    QTest::newRow("rover") << int(MAV_TYPE_GROUND_ROVER) << QUrl() << QUrl();
}

void PX4AutoPilotPluginTest::pagesFollowVehicleType()
{
    QFETCH(int, vehicleType);
    QFETCH(QUrl, flightBehaviorPage);
    QFETCH(QUrl, tuningPage);

    QVERIFY(_px4.connect(static_cast<MAV_TYPE>(vehicleType), px4Version, {parameter("SYS_VEHICLE_RESP", 0)}));
    VehicleComponent* flightBehavior = componentNamed(_px4.vehicle(), "Flight Behavior");
    VehicleComponent* tuning = componentNamed(_px4.vehicle(), "PID Tuning");
    QVERIFY(flightBehavior);
    QVERIFY(tuning);
    QCOMPARE(flightBehavior->setupSource(), flightBehaviorPage);
    QCOMPARE(tuning->setupSource(), tuningPage);
}

void PX4AutoPilotPluginTest::radioSetUpWhenSticksMappedOrJoystickOnly_data()
{
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<bool>("requiresSetup");
    QTest::addColumn<bool>("setupComplete");

    const Parameters mapped = {parameter("RC_MAP_ROLL", 1), parameter("RC_MAP_PITCH", 2), parameter("RC_MAP_YAW", 4),
                               parameter("RC_MAP_THROTTLE", 3)};
    Parameters yawUnmapped = mapped;
    yawUnmapped[2].value = 0;
    QTest::newRow("four sticks mapped") << mapped + Parameters{parameter("COM_RC_IN_MODE", 0)} << true << true;
    QTest::newRow("yaw unmapped") << yawUnmapped + Parameters{parameter("COM_RC_IN_MODE", 0)} << true << false;
    QTest::newRow("joystick only, nothing mapped") << Parameters{parameter("COM_RC_IN_MODE", 1)} << false << true;
    QTest::newRow("no parameters read as zero") << Parameters{} << true << false;
}

void PX4AutoPilotPluginTest::radioSetUpWhenSticksMappedOrJoystickOnly()
{
    QFETCH(Parameters, parameters);
    QFETCH(bool, requiresSetup);
    QFETCH(bool, setupComplete);

    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, px4Version, parameters));
    VehicleComponent* radio = componentNamed(_px4.vehicle(), "Radio");
    QVERIFY(radio);
    QCOMPARE(radio->requiresSetup(), requiresSetup);
    QCOMPARE(radio->setupComplete(), setupComplete);
    if (!setupComplete) {
        QVERIFY(!_px4.vehicle()->autopilotPlugin()->setupComplete());
    }
}

void PX4AutoPilotPluginTest::hitlWarningFollowsSetupMessage()
{
    // Nothing calibrated, so the setup message comes first.
    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, px4Version, {parameter("SYS_HITL", 1)}));
    QTRY_COMPARE(TavTestApplication::shownMessage(), tr(PX4AutoPilotPlugin::hitlWarning()));
}

TAV_REGISTER_APP_TEST(PX4AutoPilotPluginTest)
#include "PX4AutoPilotPluginTest.moc"
