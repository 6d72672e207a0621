#include "APMAutoPilotPlugin.h"

#include "ArduPilotSetupVehicle.h"
#include "Fact.h"
#include "ParameterManager.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleComponent.h"
#include "VehicleParameterWrite.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString setupMessage = QStringLiteral("One or more vehicle components require setup prior to flight.");
// An upper bound that only ends a hung test.
constexpr int valueWaitMs = TavTestWaits::arrivalMs;

VehicleComponent* apmComponentNamed(Vehicle* vehicle, const QString& name)
{
    for (const QVariant& entry : vehicle->autopilotPlugin()->vehicleComponents()) {
        auto* component = qobject_cast<VehicleComponent*>(entry.value<QObject*>());
        if (component->name() == name) {
            return component;
        }
    }
    return nullptr;
}

// Every mapped stick channel (1 to 4 in SITL) at the uncalibrated defaults.
QList<SimulatedParameter> uncalibratedChannels()
{
    QList<SimulatedParameter> values;
    for (int channel = 1; channel <= 4; ++channel) {
        values.append({QStringLiteral("RC%1_MIN").arg(channel), MAV_PARAM_TYPE_INT16, 1100});
        values.append({QStringLiteral("RC%1_MAX").arg(channel), MAV_PARAM_TYPE_INT16, 1900});
        values.append({QStringLiteral("RC%1_TRIM").arg(channel), MAV_PARAM_TYPE_INT16, 1500});
    }
    return values;
}

// The state the vehicle connects with: accelerometers never calibrated.
QList<SimulatedParameter> uncalibratedAccelerometers()
{
    return {{"INS_ACCOFFS_X", MAV_PARAM_TYPE_REAL32, 0},
            {"INS_ACCOFFS_Y", MAV_PARAM_TYPE_REAL32, 0},
            {"INS_ACCOFFS_Z", MAV_PARAM_TYPE_REAL32, 0}};
}

} // namespace

// Whether an ArduPilot copter's frame, radio and sensors count as set up,
// judged on its SITL values, and how a parameter changed on the vehicle
// turns the answer live.
class APMComponentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void parameterSetCompletesSetupLive();
    void completenessFollowsParameters_data();
    void completenessFollowsParameters();
    void remappedChannelMovesTheCalibrationWatch();

private:
    Fact* _parameter(const QString& name) const;
    // Sets the parameter as the user does and waits until the vehicle has it.
    bool _setOnVehicle(const QString& name, double value);
    // Sets each, answering the values they had.
    bool _applyOnVehicle(const QList<SimulatedParameter>& values, QList<SimulatedParameter>* previous = nullptr);

    ArduPilotSetupVehicle _vehicle;
    // What a test function changed, put back by cleanup however it ended.
    QList<SimulatedParameter> _restore;
};

void APMComponentsTest::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
    QVERIFY(tavApp()->_initNormalBoot());
    // Recorded, not read off the dialog: the vehicle's notice of missing
    // parameters may take the dialog after it.
    const TavTestApplication::ShownMessages shown;
    // Accelerometers never calibrated: setup is due when the parameters come.
    QVERIFY(_vehicle.connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0},
                             uncalibratedAccelerometers()));
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(setupMessage), TavTestWaits::arrivalMs);
}

void APMComponentsTest::init()
{
    // Each function starts from the state the vehicle connected with.
    QVERIFY(_applyOnVehicle(uncalibratedAccelerometers()));
    QVERIFY(!_vehicle.vehicle()->autopilotPlugin()->setupComplete());
}

void APMComponentsTest::cleanup()
{
    const QList<SimulatedParameter> restore = _restore;
    _restore.clear();
    QVERIFY(_applyOnVehicle(restore));
}

void APMComponentsTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

Fact* APMComponentsTest::_parameter(const QString& name) const
{
    return _vehicle.vehicle()->parameterManager()->getParameter(ParameterManager::defaultComponentId, name);
}

bool APMComponentsTest::_setOnVehicle(const QString& name, double value)
{
    return VehicleParameterWrite::setAndConfirm(_parameter(name), value);
}

bool APMComponentsTest::_applyOnVehicle(const QList<SimulatedParameter>& values, QList<SimulatedParameter>* previous)
{
    for (const SimulatedParameter& value : values) {
        if (previous != nullptr) {
            previous->prepend({value.name, value.type, _parameter(value.name)->rawValue().toDouble()});
        }
        if (!_setOnVehicle(value.name, value.value)) {
            return false;
        }
    }
    return true;
}

void APMComponentsTest::completenessFollowsParameters_data()
{
    QTest::addColumn<QList<SimulatedParameter>>("changed");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<bool>("radio");
    QTest::addColumn<bool>("sensors");

    using List = QList<SimulatedParameter>;
    // On top of the SITL values, with one accelerometer offset set.
    QTest::newRow("SITL defaults") << List() << true << true << true;
    QTest::newRow("frame class unset") << List{{"FRAME_CLASS", MAV_PARAM_TYPE_INT8, 0}} << false << true << true;
    QTest::newRow("yaw unmapped") << List{{"RCMAP_YAW", MAV_PARAM_TYPE_INT8, 0}} << true << false << true;
    QTest::newRow("channels uncalibrated") << uncalibratedChannels() << true << false << true;
    QTest::newRow("one trim moved")
        << (uncalibratedChannels() + List{{"RC3_TRIM", MAV_PARAM_TYPE_INT16, 1501}}) << true << true << true;
    QTest::newRow("compass offset zero") << List{{"COMPASS_OFS_Y", MAV_PARAM_TYPE_REAL32, 0}} << true << true << false;
    QTest::newRow("unused compass offset zero")
        << List{{"COMPASS_OFS_Y", MAV_PARAM_TYPE_REAL32, 0}, {"COMPASS_USE", MAV_PARAM_TYPE_INT8, 0}} << true << true
        << true;
    QTest::newRow("absent compass offset zero")
        << List{{"COMPASS_OFS2_Z", MAV_PARAM_TYPE_REAL32, 0}, {"COMPASS_DEV_ID2", MAV_PARAM_TYPE_INT32, 0}} << true
        << true << true;
    QTest::newRow("accelerometer offsets zero") << List{{"INS_ACCOFFS_Z", MAV_PARAM_TYPE_REAL32, 0}} << true << true
                                                << false;
    QTest::newRow("one accelerometer offset set")
        << List{{"INS_ACCOFFS_X", MAV_PARAM_TYPE_REAL32, 0.01}, {"INS_ACCOFFS_Z", MAV_PARAM_TYPE_REAL32, 0}} << true
        << true << true;
}

void APMComponentsTest::completenessFollowsParameters()
{
    QFETCH(QList<SimulatedParameter>, changed);
    QFETCH(bool, frame);
    QFETCH(bool, radio);
    QFETCH(bool, sensors);
    Vehicle* vehicle = _vehicle.vehicle();
    const TavTestApplication::ShownMessages shown;
    QVERIFY(_applyOnVehicle({{"INS_ACCOFFS_Z", MAV_PARAM_TYPE_REAL32, 0.5}}, &_restore));
    QVERIFY(vehicle->autopilotPlugin()->setupComplete());
    QList<SimulatedParameter> previous;
    const bool applied = _applyOnVehicle(changed, &previous);
    _restore = previous + _restore;
    QVERIFY(applied);

    QCOMPARE(apmComponentNamed(vehicle, "Frame")->setupComplete(), frame);
    QCOMPARE(apmComponentNamed(vehicle, "Radio")->setupComplete(), radio);
    QCOMPARE(apmComponentNamed(vehicle, "Sensors")->setupComplete(), sensors);
    QCOMPARE(vehicle->autopilotPlugin()->setupComplete(), frame && radio && sensors);
    // Reports gather into one message; one of the test's own, shown after
    // the case's, shows that the case itself reported no parameter missing.
    const QString markerName = QStringLiteral("MARKER %1").arg(QLatin1String(QTest::currentDataTag()));
    const QString marker = QStringLiteral("Missing params: 1:") + markerName;
    tavApp()->reportMissingParameter(1, markerName);
    // Where in the gathered message it stands is checked below.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.texts().filter(marker).isEmpty(), valueWaitMs);
    for (const QString& text : shown.texts()) {
        QVERIFY2(!text.contains(QStringLiteral("Missing params")) || text.endsWith(marker), qPrintable(text));
    }
    QVERIFY(_applyOnVehicle(previous));
    QVERIFY(vehicle->autopilotPlugin()->setupComplete());
}

void APMComponentsTest::parameterSetCompletesSetupLive()
{
    AutoPilotPlugin* plugin = _vehicle.vehicle()->autopilotPlugin();
    QVERIFY(!plugin->setupComplete());
    QSignalSpy pluginSpy(plugin, &AutoPilotPlugin::setupCompleteChanged);

    QVERIFY(_applyOnVehicle({{"INS_ACCOFFS_Z", MAV_PARAM_TYPE_REAL32, 0.5}}, &_restore));

    QVERIFY(plugin->setupComplete());
    QCOMPARE(pluginSpy.count(), 1);
}

void APMComponentsTest::remappedChannelMovesTheCalibrationWatch()
{
    VehicleComponent* radioComponent = apmComponentNamed(_vehicle.vehicle(), "Radio");
    QSignalSpy radioSpy(radioComponent, &VehicleComponent::setupCompleteChanged);

    QVERIFY(_applyOnVehicle({{"RCMAP_ROLL", MAV_PARAM_TYPE_INT8, 5}}, &_restore));
    QCOMPARE(radioSpy.count(), 1);

    // Channel 1 is no longer watched; channel 5 is.
    QVERIFY(_applyOnVehicle({{"RC1_TRIM", MAV_PARAM_TYPE_INT16, 1400}}, &_restore));
    QCOMPARE(radioSpy.count(), 1);
    QVERIFY(_applyOnVehicle({{"RC5_TRIM", MAV_PARAM_TYPE_INT16, 1400}}, &_restore));
    QCOMPARE(radioSpy.count(), 2);
}

TAV_REGISTER_APP_TEST(APMComponentsTest)
#include "APMComponentsTest.moc"
