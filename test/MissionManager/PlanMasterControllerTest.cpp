#include "PlanMasterController.h"

#include "PlanItemTestPlan.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "Vehicle.h"

#include <QSignalSpy>
#include <QTest>

// What plans and their items read of the plan master so far.
class PlanMasterControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void offlineVehicleFollowsTheSettings_data();
    void offlineVehicleFollowsTheSettings();
    void startsOfflineWithoutActiveVehicle();
    void missionDefaultsToRelativeAltitudes();
};

void PlanMasterControllerTest::offlineVehicleFollowsTheSettings_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("vehicleType");

    QTest::newRow("PX4 multi-rotor") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR);
    QTest::newRow("PX4 fixed wing") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_FIXED_WING);
    QTest::newRow("ArduPilot rover") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_GROUND_ROVER);
    QTest::newRow("ArduPilot submarine") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_SUBMARINE);
}

void PlanMasterControllerTest::offlineVehicleFollowsTheSettings()
{
    QFETCH(int, firmwareType);
    QFETCH(int, vehicleType);

    auto plan = PlanItemTestPlan::create(firmwareType, vehicleType);
    Vehicle* vehicle = plan->controllerVehicle();
    QVERIFY(vehicle->isOfflineEditingVehicle());
    QCOMPARE(vehicle->parent(), plan.get());
    QCOMPARE(vehicle->firmwareType(), firmwareType);
    QCOMPARE(vehicle->vehicleType(), vehicleType);

    // It keeps following them.
    auto other = PlanItemTestPlan::create(MAV_AUTOPILOT_GENERIC, MAV_TYPE_FIXED_WING);
    QCOMPARE(vehicle->firmwareType(), int(MAV_AUTOPILOT_GENERIC));
    QCOMPARE(vehicle->vehicleType(), int(MAV_TYPE_FIXED_WING));
}

void PlanMasterControllerTest::startsOfflineWithoutActiveVehicle()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QVERIFY(plan->flyView());
    QVERIFY(plan->offline());
    QCOMPARE(plan->managerVehicle(), plan->controllerVehicle());
    QCOMPARE(plan->missionController()->masterController(), plan.get());

    // No active vehicle: the plan stays with its own vehicle.
    QSignalSpy managerSpy(plan.get(), &PlanMasterController::managerVehicleChanged);
    QSignalSpy offlineSpy(plan.get(), &PlanMasterController::offlineChanged);
    plan->setFlyView(false);
    plan->start();
    QCOMPARE(managerSpy.count(), 1);
    QCOMPARE(managerSpy.first().first().value<Vehicle*>(), plan->controllerVehicle());
    QCOMPARE(offlineSpy.count(), 1);
    QVERIFY(offlineSpy.first().first().toBool());
    QVERIFY(plan->offline());
    QVERIFY(!plan->missionController()->syncInProgress());
}

void PlanMasterControllerTest::missionDefaultsToRelativeAltitudes()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    MissionController* mission = plan->missionController();
    QVERIFY(!mission->plannedHomePosition().isValid());
    QCOMPARE(mission->globalAltitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);

    QSignalSpy modeSpy(mission, &MissionController::globalAltitudeModeChanged);
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    QCOMPARE(modeSpy.count(), 1);
    // Mixed is no mode for an item.
    QCOMPARE(mission->globalAltitudeModeDefault(), TavrionQmlGlobal::AltitudeModeRelative);
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeAbsolute);
    QCOMPARE(mission->globalAltitudeModeDefault(), TavrionQmlGlobal::AltitudeModeAbsolute);
}

TAV_REGISTER_APP_TEST(PlanMasterControllerTest)
#include "PlanMasterControllerTest.moc"
