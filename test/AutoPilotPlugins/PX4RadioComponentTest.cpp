/*
 * Checks the two answers the "Radio" component gives about itself, whether it requires setup and
 * whether setup is complete, against the parameters a simulated PX4 vehicle serves. Each row
 * connects a new quadrotor with its own parameter list, and the connection is closed after the
 * row. Where the radio is unfinished, the plugin's overall answer is checked as well.
 */
#include "PX4RadioComponent.h"

#include "AutoPilotPlugin.h"
#include "PX4SetupVehicle.h"
#include "TavTestApplication.h"
#include "Vehicle.h"
#include "VehicleComponent.h"

#include <QTest>

namespace {

using Parameters = QList<SimulatedParameter>;

constexpr auto parameter = &PX4SetupVehicle::intParameter;

} // namespace

// When a PX4 vehicle's radio counts as set up: four sticks mapped, or joystick only.
class PX4RadioComponentTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void radioSetUpWhenSticksMappedOrJoystickOnly_data();
    void radioSetUpWhenSticksMappedOrJoystickOnly();

private:
    PX4SetupVehicle _px4;
};

void PX4RadioComponentTest::cleanup()
{
    QVERIFY(_px4.close());
}

void PX4RadioComponentTest::radioSetUpWhenSticksMappedOrJoystickOnly_data()
{
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<bool>("requiresSetup");
    QTest::addColumn<bool>("setupComplete");

    const Parameters mapped = {parameter("RC_MAP_ROLL", 1), parameter("RC_MAP_PITCH", 2), parameter("RC_MAP_YAW", 4),
                               parameter("RC_MAP_THROTTLE", 3)};
    Parameters yawUnmapped = mapped;
    // Index 2 is RC_MAP_YAW in the list above, so a change of order there would unmap another
    // stick. Channel 0 means not mapped.
    yawUnmapped[2].value = 0;
    QTest::newRow("four sticks mapped") << mapped + Parameters{parameter("COM_RC_IN_MODE", 0)} << true << true;
    QTest::newRow("yaw unmapped") << yawUnmapped + Parameters{parameter("COM_RC_IN_MODE", 0)} << true << false;
    QTest::newRow("joystick only, nothing mapped") << Parameters{parameter("COM_RC_IN_MODE", 1)} << false << true;
    QTest::newRow("no parameters read as zero") << Parameters{} << true << false;
}

void PX4RadioComponentTest::radioSetUpWhenSticksMappedOrJoystickOnly()
{
    QFETCH(Parameters, parameters);
    QFETCH(bool, requiresSetup);
    QFETCH(bool, setupComplete);

    QVERIFY(_px4.connect(MAV_TYPE_QUADROTOR, PX4SetupVehicle::stableVersion, parameters));
    VehicleComponent* radio = _px4.component("Radio");
    QVERIFY(radio);
    QCOMPARE(radio->requiresSetup(), requiresSetup);
    QCOMPARE(radio->setupComplete(), setupComplete);
    // An unfinished radio is enough to leave the whole vehicle unfinished. The reverse is not
    // checked, because the other components count towards the plugin's answer too.
    if (!setupComplete) {
        QVERIFY(!_px4.vehicle()->autopilotPlugin()->setupComplete());
    }
}

TAV_REGISTER_APP_TEST(PX4RadioComponentTest)
#include "PX4RadioComponentTest.moc"
