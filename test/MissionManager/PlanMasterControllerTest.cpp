/*
 * Exercises a plan master while no vehicle is connected, so that all it shows comes from its own
 * offline editing vehicle and the application settings. PlanItemTestPlan supplies the plans:
 * create() hands back one that is still in the fly view and not started, started() one already
 * running in the plan view. Cases that watch what starting does take the first kind, attach their
 * signal spies and then call setFlyView(false) before start(). The offline editing settings are
 * shared by the whole application, so creating a second plan or writing a setting also changes the
 * vehicle of a plan made earlier.
 */
#include "PlanMasterController.h"

#include "AppSettings.h"
#include "PlanCreator.h"
#include "PlanItemTestPlan.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QSignalSpy>
#include <QTest>

// The plan master without a vehicle: what plans and their items read of
// it, its combined states, the plan creators and the name filters.
class PlanMasterControllerTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs the two slots by name: it runs the one ending in _data first, then the case once
    // for each row, so they must be renamed together.
    void offlineVehicleFollowsTheSettings_data();
    void offlineVehicleFollowsTheSettings();
    void startsOfflineWithoutActiveVehicle();
    void missionDefaultsToRelativeAltitudes();
    void combinedStatesFollowTheMission();
    void routeSettingsWriteMakesThePlanDirty();
    void offlineRefusesVehicleOperations();
    void planCreatorsFollowTheVehicleClass();
    void nameFilters();
};

void PlanMasterControllerTest::offlineVehicleFollowsTheSettings_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("vehicleType");

    // The int casts are needed because QTest checks each streamed value against the exact type of
    // its column and does not convert an enum.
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
    // As a QObject child the vehicle is deleted with its plan, so the raw pointer is good only
    // while plan lives.
    QCOMPARE(vehicle->parent(), plan.get());
    QCOMPARE(vehicle->firmwareType(), firmwareType);
    QCOMPARE(vehicle->vehicleType(), vehicleType);

    // It keeps following them.
    auto other = PlanItemTestPlan::create(MAV_AUTOPILOT_GENERIC, MAV_TYPE_FIXED_WING);
    // Nothing was called on the first plan: creating the other one rewrote the shared settings.
    // Generic firmware is a change for every row, while the vehicle type stays the same in the
    // fixed wing row.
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
    // Both spies must exist before start(). Neither value changes here, yet each signal is
    // expected once, so listeners are told the initial state even when it equals what they could
    // read before.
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
    // The second, equal write is deliberate: the count of 1 below shows that setting the current
    // mode again emits nothing.
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    QCOMPARE(modeSpy.count(), 1);
    // Mixed is no mode for an item.
    QCOMPARE(mission->globalAltitudeModeDefault(), TavrionQmlGlobal::AltitudeModeRelative);
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeAbsolute);
    QCOMPARE(mission->globalAltitudeModeDefault(), TavrionQmlGlobal::AltitudeModeAbsolute);
}

void PlanMasterControllerTest::combinedStatesFollowTheMission()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // Started in the plan view without a vehicle: an empty, clean plan.
    QVERIFY(!plan->containsItems());
    QVERIFY(!plan->dirty());
    QVERIFY(!plan->syncInProgress());
    QCOMPARE(plan->readyForSaveState(), int(VisualMissionItem::ReadyForSave));

    QSignalSpy containsSpy(plan.get(), &PlanMasterController::containsItemsChanged);
    QSignalSpy dirtySpy(plan.get(), &PlanMasterController::dirtyChanged);
    // Index -1 appends the item to the end of the mission.
    plan->missionController()->insertSimpleMissionItem(QGeoCoordinate(47.0, 8.0), -1);
    QVERIFY(plan->containsItems());
    // One insertion may emit several times, so only the last value counts. The count test comes
    // first because last() must not be called on an empty spy.
    QVERIFY(containsSpy.count() > 0 && containsSpy.last().first().toBool());
    QVERIFY(plan->dirty());
    QVERIFY(dirtySpy.count() > 0 && dirtySpy.last().first().toBool());

    // Cleaning the plan has to reach the mission below it. It also gives removeAll() a clean
    // start, so a dirty state after it could come only from the removal.
    plan->setDirty(false);
    QVERIFY(!plan->dirty());
    QVERIFY(!plan->missionController()->dirty());
    plan->removeAll();
    QVERIFY(!plan->containsItems());
    QVERIFY(!plan->dirty());
}

// Unlike the altitude mode, these settings emit on every write, equal or not. The plan ends dirty
// although it holds no items.
void PlanMasterControllerTest::routeSettingsWriteMakesThePlanDirty()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QVERIFY(plan->velkaSettings().isEmpty());
    const QVariantMap settings = {{"version", 2}, {"loopMode", "none"}};
    QSignalSpy routeSpy(plan.get(), &PlanMasterController::velkaSettingsChanged);
    plan->setVelkaSettings(settings);
    // Written again unchanged, it still counts as a write.
    plan->setVelkaSettings(settings);
    QCOMPARE(routeSpy.count(), 2);
    QCOMPARE(plan->velkaSettings(), settings);
    QVERIFY(plan->dirty());
}

void PlanMasterControllerTest::offlineRefusesVehicleOperations()
{
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // The item gives the refused calls something to spoil: a download taken as done could empty
    // the plan, and an upload taken as done could mark it clean. Both states are checked at the
    // end.
    plan->missionController()->insertSimpleMissionItem(QGeoCoordinate(47.0, 8.0), -1);
    QSignalSpy syncSpy(plan.get(), &PlanMasterController::syncInProgressChanged);
    // No link: the transfers do nothing at all; clearing the vehicle is refused.
    plan->loadFromVehicle();
    plan->sendToVehicle();
    // The expected warning must be announced before the call that logs it, and the case fails if
    // it never comes.
    QTest::ignoreMessage(QtWarningMsg, "PlanMasterController::removeAllFromVehicle called while offline");
    plan->removeAllFromVehicle();
    QCOMPARE(syncSpy.count(), 0);
    QVERIFY(plan->dirty());
    QVERIFY(plan->containsItems());
}

void PlanMasterControllerTest::planCreatorsFollowTheVehicleClass()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    QSignalSpy creatorsSpy(plan.get(), &PlanMasterController::planCreatorsChanged);
    plan->setFlyView(false);
    plan->start();
    QCOMPARE(creatorsSpy.count(), 1);
    QmlObjectListModel* creators = plan->planCreators();
    QStringList names;
    for (int index = 0; index < creators->count(); ++index) {
        names.append(creators->value<PlanCreator>(index)->name());
    }
    // The order is checked too, since creators are picked by index: 0 is the blank plan and 1 the
    // survey.
    QCOMPARE(names, QStringList({"Blank", "Survey", "Corridor Scan"}));
    QCOMPARE(creators->value<PlanCreator>(0)->imageResource(),
             QStringLiteral("/qmlimages/PlanCreator/BlankPlanCreator.png"));

    // A multi-rotor is offered the structure scan, once.
    AppSettings* settings = tavApp()->toolbox()->settingsManager()->appSettings();
    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_QUADROTOR);
    // Quadrotor and hexarotor are both multi-rotors, so the second write must not add another
    // entry: 3 creators plus 1 stay 4.
    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_HEXAROTOR);
    QCOMPARE(creators->count(), 4);
    QCOMPARE(creators->value<PlanCreator>(3)->name(), QStringLiteral("Structure Scan"));
    settings->offlineEditingVehicleClass()->setRawValue(MAV_TYPE_FIXED_WING);
    QCOMPARE(creators->count(), 3);
    // The list is altered in place, which keeps the creators pointer usable throughout. The
    // changed signal therefore stays at the one emission from the start, and views follow the
    // model itself.
    QCOMPARE(creatorsSpy.count(), 1);

    // The fly view offers none.
    auto flyPlan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    flyPlan->start();
    // The result is a null pointer rather than an empty list, so callers must check it before use.
    QCOMPARE(flyPlan->planCreators(), nullptr);
}

void PlanMasterControllerTest::nameFilters()
{
    auto plan = PlanItemTestPlan::create(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QCOMPARE(plan->loadNameFilters(),
             QStringList({"Supported types (*.plan *.mission *.waypoints *.txt)", "All Files (*)"}));
    QCOMPARE(plan->saveNameFilters(), QStringList({"Plan Files (*.plan)", "All Files (*)"}));
    // The extensions carry no leading dot, whereas the filters spell out the whole pattern, as in
    // *.plan.
    QCOMPARE(plan->fileExtension(), QStringLiteral("plan"));
    QCOMPARE(plan->kmlFileExtension(), QStringLiteral("kml"));
}

// The .moc include after this has to stay at the end: the Q_OBJECT class is declared in this
// source file, so its generated code must be compiled here, after the class.
TAV_REGISTER_APP_TEST(PlanMasterControllerTest)
#include "PlanMasterControllerTest.moc"
