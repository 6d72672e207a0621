/*
 * Connects simulated ArduPilot vehicles and compares the setup components their plugin builds with
 * fixed lists, in order. One test runs a table of vehicle types and firmware versions, with a new
 * connection for each row. It checks the names first, then the pages behind Frame, Safety, Tuning
 * and Motors. The other keeps a single copter and changes its radio and frame parameters step by
 * step, asking after each step which component has to come first. Both find components by name
 * through the helpers at the top.
 */
#include "APMAutoPilotPlugin.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "VehicleParameterWrite.h"
#include "ArduPilotSetupVehicle.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleComponent.h"

#include <QTest>

namespace {

// Keeps the plugin's order. An entry that is not a VehicleComponent becomes a null pointer in the
// list instead of being dropped, so a caller can notice it.
QList<VehicleComponent*> componentsOf(Vehicle* vehicle)
{
    QList<VehicleComponent*> components;
    for (const QVariant& entry : vehicle->autopilotPlugin()->vehicleComponents()) {
        components.append(qobject_cast<VehicleComponent*>(entry.value<QObject*>()));
    }
    return components;
}

// Returns the first match, which matters for submarines from 3.5.2 on, whose list has two
// components called "Frame". It calls name() on the entries, so the list must hold no null. The
// result is null when no component has the name.
VehicleComponent* componentNamed(Vehicle* vehicle, const QString& name)
{
    for (VehicleComponent* component : componentsOf(vehicle)) {
        if (component->name() == name) {
            return component;
        }
    }
    return nullptr;
}

// The order is part of the expectation, since the lists are compared as a whole. The plane, rover,
// boat and older helicopter rows use this list too.
const QStringList copterList = {"Frame",  "Radio",  "Flight Modes", "Sensors", "Power",         "Motors",
                                "Safety", "Tuning", "Camera",       "Remote Support"};

} // namespace

// Which setup components an ArduPilot vehicle gets from its type, firmware
// version and SITL parameters, the pages they name, and which component
// must be set up before another.
class APMAutoPilotPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void componentsFollowTypeVersionAndParameters_data();
    void componentsFollowTypeVersionAndParameters();
    void prerequisitesNameTheComponentToSetUpFirst();

private:
    ArduPilotSetupVehicle _vehicle;
};

// Skipping here skips all tests of the class, as each of them connects a vehicle with parameters
// from that folder.
void APMAutoPilotPluginTest::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    QVERIFY(tavApp()->_initNormalBoot());
}

// Runs after each data row as well, so the next row connects anew and its components are built for
// its own type and version.
void APMAutoPilotPluginTest::cleanup()
{
    QVERIFY(_vehicle.close());
}

void APMAutoPilotPluginTest::componentsFollowTypeVersionAndParameters_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ArduPilotSetupVehicle::Version>("version");
    QTest::addColumn<bool>("withBridge");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("frameRequiresSetup");
    QTest::addColumn<QString>("safetyPage");
    QTest::addColumn<QString>("safetySummary");
    QTest::addColumn<QString>("tuningPage");
    QTest::addColumn<QString>("motorsPage");

    const QString copterSafety = QStringLiteral("qrc:/qml/APMSafetyComponent.qml");
    const QString copterSafetySummary = QStringLiteral("qrc:/qml/APMSafetyComponentSummary.qml");
    const QString copterTuning = QStringLiteral("qrc:/qml/APMTuningComponentCopter.qml");
    const QString motors = QStringLiteral("qrc:/qml/APMMotorComponent.qml");
    const QString notSupported = QStringLiteral("qrc:/qml/APMNotSupported.qml");
    const QString subSafety = QStringLiteral("qrc:/qml/APMSafetyComponentSub.qml");
    const QString subSafetySummary = QStringLiteral("qrc:/qml/APMSafetyComponentSummarySub.qml");
    const QString subTuning = QStringLiteral("qrc:/qml/APMTuningComponentSub.qml");
    const QString subMotors = QStringLiteral("qrc:/qml/APMSubMotorComponent.qml");

    // Both variants insert before a named entry: "WiFi Bridge" takes index 9 and moves "Remote
    // Support" to 10, "Heli" takes index 7 and moves "Tuning" to 8.
    QStringList withBridge = copterList;
    withBridge.insert(withBridge.indexOf("Remote Support"), "WiFi Bridge");
    QStringList heli = copterList;
    heli.insert(heli.indexOf("Tuning"), "Heli");

    QTest::newRow("copter") << int(MAV_TYPE_QUADROTOR) << "Copter" << ArduPilotSetupVehicle::Version{4, 5, 0} << false
                            << copterList << true << copterSafety << copterSafetySummary << copterTuning << motors;
    QTest::newRow("copter with Wi-Fi bridge")
        << int(MAV_TYPE_QUADROTOR) << "Copter" << ArduPilotSetupVehicle::Version{4, 5, 0} << true << withBridge << true
        << copterSafety << copterSafetySummary << copterTuning << motors;
    // This row and the next enclose the version border for helicopters: 4.0.0 has the "Heli"
    // component, 3.6.9 has the plain list. Neither requires frame setup.
    QTest::newRow("helicopter 4.0.0") << int(MAV_TYPE_HELICOPTER) << "Copter" << ArduPilotSetupVehicle::Version{4, 0, 0}
                                      << false << heli << false << copterSafety << copterSafetySummary << copterTuning
                                      << motors;
    QTest::newRow("helicopter 3.6.9") << int(MAV_TYPE_HELICOPTER) << "Copter" << ArduPilotSetupVehicle::Version{3, 6, 9}
                                      << false << copterList << false << copterSafety << copterSafetySummary
                                      << copterTuning << motors;
    // An empty tuning page does not mean the component is missing: "Tuning" is still in the list
    // but names no page. Rover and boat are alike in this.
    QTest::newRow("plane") << int(MAV_TYPE_FIXED_WING) << "Plane" << ArduPilotSetupVehicle::Version{4, 5, 0} << false
                           << copterList << false << copterSafety << copterSafetySummary << QString() << motors;
    QTest::newRow("rover") << int(MAV_TYPE_GROUND_ROVER) << "Rover" << ArduPilotSetupVehicle::Version{4, 5, 0} << false
                           << copterList << true << copterSafety << copterSafetySummary << QString() << motors;
    QTest::newRow("boat") << int(MAV_TYPE_SURFACE_BOAT) << "Rover" << ArduPilotSetupVehicle::Version{4, 5, 0} << false
                          << copterList << true << notSupported << notSupported << QString() << motors;
    // The three submarine rows follow the list across versions. 3.4.9 still has "Flight Modes",
    // 3.5.2 drops it and gains a second "Frame" near the end, and 3.5.3 adds "Motors". None of
    // them has "Radio". The empty motors page in the first two rows stands for a missing
    // component.
    QTest::newRow("submarine 3.4.9")
        << int(MAV_TYPE_SUBMARINE) << "Sub" << ArduPilotSetupVehicle::Version{3, 4, 9} << false
        << QStringList{"Frame", "Flight Modes", "Sensors", "Power", "Safety", "Tuning", "Camera", "Lights",
                       "Remote Support"}
        << false << subSafety << subSafetySummary << subTuning << QString();
    QTest::newRow("submarine 3.5.2")
        << int(MAV_TYPE_SUBMARINE) << "Sub" << ArduPilotSetupVehicle::Version{3, 5, 2} << false
        << QStringList{"Frame", "Sensors", "Power", "Safety", "Tuning", "Camera", "Lights", "Frame", "Remote Support"}
        << false << subSafety << subSafetySummary << subTuning << QString();
    QTest::newRow("submarine 3.5.3")
        << int(MAV_TYPE_SUBMARINE) << "Sub" << ArduPilotSetupVehicle::Version{3, 5, 3} << false
        << QStringList{"Frame", "Sensors", "Power", "Motors", "Safety", "Tuning", "Camera", "Lights", "Frame",
                       "Remote Support"}
        << false << subSafety << subSafetySummary << subTuning << subMotors;
}

void APMAutoPilotPluginTest::componentsFollowTypeVersionAndParameters()
{
    QFETCH(int, vehicleType);
    QFETCH(QString, kind);
    QFETCH(ArduPilotSetupVehicle::Version, version);
    QFETCH(bool, withBridge);
    QFETCH(QStringList, names);
    QFETCH(bool, frameRequiresSetup);
    QFETCH(QString, safetyPage);
    QFETCH(QString, safetySummary);
    QFETCH(QString, tuningPage);
    QFETCH(QString, motorsPage);

    QVERIFY(_vehicle.connect(static_cast<MAV_TYPE>(vehicleType), kind, version, {}, withBridge));
    Vehicle* vehicle = _vehicle.vehicle();
    // Makes sure the simulated vehicle really got the ArduPilot plugin before its lists are
    // judged.
    QVERIFY(qobject_cast<APMAutoPilotPlugin*>(vehicle->autopilotPlugin()));

    QStringList built;
    for (VehicleComponent* component : componentsOf(vehicle)) {
        QVERIFY(component);
        built.append(component->name());
    }
    // A mismatch ends the test here. The lines below rely on that when they use "Frame", "Safety"
    // and "Tuning" without a null check.
    QCOMPARE(built, names);

    VehicleComponent* frame = componentNamed(vehicle, "Frame");
    QCOMPARE(frame->requiresSetup(), frameRequiresSetup);
    // A frame component without required setup must not name a page either, so one column covers
    // both checks.
    QCOMPARE(frame->setupSource().isEmpty(), !frameRequiresSetup);
    VehicleComponent* safety = componentNamed(vehicle, "Safety");
    QCOMPARE(safety->setupSource().toString(), safetyPage);
    QCOMPARE(safety->summaryQmlSource().toString(), safetySummary);
    QCOMPARE(componentNamed(vehicle, "Tuning")->setupSource().toString(), tuningPage);
    VehicleComponent* motorsComponent = componentNamed(vehicle, "Motors");
    // "Motors" may be absent, in which case an empty string is compared with the row's empty page.
    QCOMPARE(motorsComponent ? motorsComponent->setupSource().toString() : QString(), motorsPage);
    // Only the submarine rows list "Lights", which can be set up without anything before it.
    if (VehicleComponent* lights = componentNamed(vehicle, "Lights")) {
        QCOMPARE(vehicle->autopilotPlugin()->prerequisiteSetup(lights), QString());
    }
    // Built once: a second look hands out the same list.
    QCOMPARE(componentsOf(vehicle), componentsOf(vehicle));
}

void APMAutoPilotPluginTest::prerequisitesNameTheComponentToSetUpFirst()
{
    // The parameters in changed are written before the component is asked about. An empty
    // prerequisite means that nothing has to come first, and name identifies the case when a check
    // fails.
    struct Case {
        const char* name;
        QList<SimulatedParameter> changed;
        const char* component;
        const char* prerequisite;
    };
    const SimulatedParameter radioUnset = {"RCMAP_YAW", MAV_PARAM_TYPE_INT8, 0};
    const SimulatedParameter radioSet = {"RCMAP_YAW", MAV_PARAM_TYPE_INT8, 4};
    const SimulatedParameter frameUnset = {"FRAME_CLASS", MAV_PARAM_TYPE_INT8, 0};
    const SimulatedParameter frameSet = {"FRAME_CLASS", MAV_PARAM_TYPE_INT8, 1};
    // Each case starts from the one before it, on one vehicle.
    const QList<Case> cases = {
        {"all set up", {}, "Flight Modes", ""},
        {"flight modes after the radio", {radioUnset}, "Flight Modes", "Radio"},
        {"flight modes after the frame first", {frameUnset}, "Flight Modes", "Frame"},
        {"power after the frame", {radioSet}, "Power", "Frame"},
        {"sensors after the frame", {}, "Sensors", "Frame"},
        {"motors need nothing", {}, "Motors", ""},
        {"power once the frame is set", {frameSet}, "Power", ""},
    };
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0}));
    Vehicle* vehicle = _vehicle.vehicle();
    // After the third case both parameters are 0 and "Flight Modes" asks for "Frame", so the frame
    // goes before the radio. The fourth sets RCMAP_YAW back to 4, which leaves only the frame open
    // for "Power" and "Sensors", while "Motors" is free even then. The last sets FRAME_CLASS to 1
    // and "Power" is free too. Reordering the cases would change these answers.
    for (const Case& check : cases) {
        for (const SimulatedParameter& value : check.changed) {
            Fact* fact = vehicle->parameterManager()->getParameter(ParameterManager::defaultComponentId, value.name);
            // The write has to be confirmed before the question is put, because the answer depends
            // on the parameter's present value.
            QVERIFY2(VehicleParameterWrite::setAndConfirm(fact, value.value), check.name);
        }
        VehicleComponent* asked = componentNamed(vehicle, QString::fromLatin1(check.component));
        QVERIFY2(asked, check.name);
        QVERIFY2(vehicle->autopilotPlugin()->prerequisiteSetup(asked) == QString::fromLatin1(check.prerequisite),
                 check.name);
    }
}

TAV_REGISTER_APP_TEST(APMAutoPilotPluginTest)
#include "APMAutoPilotPluginTest.moc"
