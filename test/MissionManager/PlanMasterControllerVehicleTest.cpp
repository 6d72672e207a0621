#include "PlanMasterController.h"

#include "AppSettings.h"
#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "LinkConfiguration.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QGeoCoordinate home(47.0, 8.0, 10);
const char* const marker = "marker";

QGeoCoordinate north(double metres)
{
    return home.atDistanceAndAzimuth(metres, 0);
}

AppSettings* appSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

} // namespace

// The plan master with a vehicle: following the active vehicle, what it does
// with the plan when a vehicle comes or goes, clearing, and the transfers it
// refuses.
class PlanMasterControllerVehicleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void offlineEditingFollowsTheConnectedVehicle_data();
    void offlineEditingFollowsTheConnectedVehicle();
    void dirtyPlanPromptsOnNewVehicle();
    void cleanPlanClearedWhenVehicleGoes();
    void removeAllConnectedKeepsFileAndDirtyState();
    void fileLoadedConnectedIsDirty();
    void highLatencyLinkRefusesTransfers_data();
    void highLatencyLinkRefusesTransfers();

private:
    bool _connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4);
    void _addWaypoints(PlanMasterController& plan);
    QString _savedPlanFile();

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PlanMasterController> _plan;
    ConnectedSimulatedVehicle _connection;
};

void PlanMasterControllerVehicleTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

void PlanMasterControllerVehicleTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    tavApp()->showAppMessage(QString::fromLatin1(marker));
}

void PlanMasterControllerVehicleTest::cleanup()
{
    _plan.reset();
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
    _dir.reset();
}

bool PlanMasterControllerVehicleTest::_connect(MAV_AUTOPILOT autopilot)
{
    return BringUpTestSetUp::connectAfterInitialConnect(_connection, autopilot);
}

void PlanMasterControllerVehicleTest::_addWaypoints(PlanMasterController& plan)
{
    MissionController* mission = plan.missionController();
    mission->visualItems()->value<MissionSettingsItem>(0)->setInitialHomePosition(home);
    mission->insertSimpleMissionItem(north(100), -1);
    mission->insertSimpleMissionItem(north(200), -1);
}

// A plan file with two waypoints, saved by another plan.
QString PlanMasterControllerVehicleTest::_savedPlanFile()
{
    auto other = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _addWaypoints(*other);
    const QString path = _dir->filePath("saved.plan");
    other->saveToFile(path);
    return path;
}

void PlanMasterControllerVehicleTest::offlineEditingFollowsTheConnectedVehicle_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4);
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA);
}

void PlanMasterControllerVehicleTest::offlineEditingFollowsTheConnectedVehicle()
{
    QFETCH(int, autopilot);
    appSettings()->offlineEditingFirmwareClass()->setRawValue(MAV_AUTOPILOT_GENERIC);
    appSettings()->offlineEditingVehicleClass()->setRawValue(TavMAVLink::VehicleClassFixedWing);
    QSignalSpy offlineSpy(_plan.get(), &PlanMasterController::offlineChanged);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot)));

    QVERIFY(!_plan->offline());
    QCOMPARE(offlineSpy.last().first().toBool(), false);
    QCOMPARE(_plan->managerVehicle(), _connection.vehicle());
    QCOMPARE(appSettings()->offlineEditingFirmwareClass()->rawValue().toInt(), autopilot);
    QCOMPARE(appSettings()->offlineEditingVehicleClass()->rawValue().toInt(),
             int(TavMAVLink::VehicleClassMultiRotor));
    QCOMPARE(_plan->controllerVehicle()->firmwareType(), autopilot);
    // A multi-rotor is offered the structure scan.
    QCOMPARE(_plan->planCreators()->count(), 4);
}

void PlanMasterControllerVehicleTest::dirtyPlanPromptsOnNewVehicle()
{
    _addWaypoints(*_plan);
    QVERIFY(_plan->dirty());
    QSignalSpy promptSpy(_plan.get(), &PlanMasterController::promptForPlanUsageOnVehicleChange);
    QVERIFY(_connect());

    QCOMPARE(promptSpy.count(), 1);
    // The user decides: the plan stays as it is.
    QCOMPARE(_plan->missionController()->visualItems()->count(), 3);
    QVERIFY(_plan->dirty());
}

void PlanMasterControllerVehicleTest::cleanPlanClearedWhenVehicleGoes()
{
    QVERIFY(_connect());
    _plan->loadFromFile(_savedPlanFile());
    QVERIFY(_plan->containsItems());
    _plan->setDirty(false);

    QSignalSpy fileSpy(_plan.get(), &PlanMasterController::currentPlanFileChanged);
    QVERIFY(VehicleTestHelpers::closeEverything());
    QTRY_VERIFY(_plan->offline());
    QVERIFY(!_plan->containsItems());
    QCOMPARE(_plan->managerVehicle(), _plan->controllerVehicle());
    QCOMPARE(_plan->currentPlanFile(), QString());
    QCOMPARE(fileSpy.count(), 1);
}

void PlanMasterControllerVehicleTest::removeAllConnectedKeepsFileAndDirtyState()
{
    QVERIFY(_connect());
    const QString path = _savedPlanFile();
    _plan->loadFromFile(path);
    QVERIFY(_plan->dirty());

    _plan->removeAll();
    QVERIFY(!_plan->containsItems());
    QCOMPARE(_plan->currentPlanFile(), path);
    QVERIFY(_plan->dirty());

    // Offline the plan starts afresh.
    QVERIFY(VehicleTestHelpers::closeEverything());
    QTRY_VERIFY(_plan->offline());
    _plan->loadFromFile(path);
    QVERIFY(!_plan->dirty());
    _plan->removeAll();
    QCOMPARE(_plan->currentPlanFile(), QString());
    QVERIFY(!_plan->dirty());
}

void PlanMasterControllerVehicleTest::fileLoadedConnectedIsDirty()
{
    QVERIFY(_connect());
    const QString path = _savedPlanFile();
    QSignalSpy dirtySpy(_plan.get(), &PlanMasterController::dirtyChanged);
    _plan->loadFromFile(path);
    QVERIFY(_plan->dirty());
    QVERIFY(dirtySpy.count() > 0);

    // Saved while connected it stays dirty: the vehicle does not have it yet.
    _plan->saveToFile(path);
    QVERIFY(_plan->dirty());
}

void PlanMasterControllerVehicleTest::highLatencyLinkRefusesTransfers_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload") << true;
}

void PlanMasterControllerVehicleTest::highLatencyLinkRefusesTransfers()
{
    QFETCH(bool, upload);
    QVERIFY(_connect());
    _addWaypoints(*_plan);
    _connection.link()->linkConfiguration()->setHighLatency(true);
    QSignalSpy syncSpy(_plan.get(), &PlanMasterController::syncInProgressChanged);

    if (upload) {
        _plan->sendToVehicle();
        QTRY_COMPARE(TavTestApplication::shownMessage(),
                     QStringLiteral("Upload not supported on high latency links."));
    } else {
        _plan->loadFromVehicle();
        QTRY_COMPARE(TavTestApplication::shownMessage(),
                     QStringLiteral("Download not supported on high latency links."));
    }
    QCOMPARE(syncSpy.count(), 0);
    QVERIFY(!_plan->syncInProgress());
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_REQUEST_LIST).isEmpty());
}

TAV_REGISTER_APP_TEST(PlanMasterControllerVehicleTest)
#include "PlanMasterControllerVehicleTest.moc"
