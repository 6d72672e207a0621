#include "PlanMasterController.h"

#include "AppSettings.h"
#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "CorridorScanComplexItem.h"
#include "GeoFenceController.h"
#include "GeoFenceManager.h"
#include "MissionCommandTree.h"
#include "MissionManager.h"
#include "PlanStepTimeouts.h"
#include "RallyTestPoints.h"
#include "RallyPoint.h"
#include "RallyPointController.h"
#include "RallyPointManager.h"
#include "SimulatedMissionHandler.h"
#include "SimulatedVehicle.h"
#include "LinkConfiguration.h"
#include "MissionSettingsItem.h"
#include "PlanCreator.h"
#include "PlanItemTestPlan.h"
#include "SettingsManager.h"
#include "SharedPlanVehicle.h"
#include "SimpleMissionItem.h"
#include "SurveyComplexItem.h"
#include "TavApplication.h"
#include "TavFenceCircle.h"
#include "TavFencePolygon.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>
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

constexpr int chainWaitMsecs = 60000;
constexpr double lossProbability = 0.05;
constexpr quint64 fenceAndRally = MAV_PROTOCOL_CAPABILITY_MISSION_FENCE | MAV_PROTOCOL_CAPABILITY_MISSION_RALLY;
constexpr quint64 mavlink2 = MAV_PROTOCOL_CAPABILITY_MAVLINK2;
constexpr uint16_t mavlink1Version = 100;

// Equal as far as the protocol carries it: positions as 1e-7 degree
// integers, other values as floats.
bool sameNumber(double actual, double expected)
{
    if (std::isnan(actual) || std::isnan(expected)) {
        return std::isnan(actual) && std::isnan(expected);
    }
    return std::abs(actual - expected) <= 2e-7 || static_cast<float>(actual) == static_cast<float>(expected);
}

bool sameJson(const QJsonValue& actual, const QJsonValue& expected, const QString& path = QString())
{
    if (actual.isDouble() && expected.isDouble() && sameNumber(actual.toDouble(), expected.toDouble())) {
        return true;
    }
    if (actual.type() != expected.type()) {
        qWarning() << path << actual << expected;
        return false;
    }
    if (actual.isArray()) {
        const QJsonArray a = actual.toArray();
        const QJsonArray e = expected.toArray();
        bool same = a.count() == e.count();
        for (int index = 0; same && index < a.count(); ++index) {
            same = sameJson(a[index], e[index], QStringLiteral("%1[%2]").arg(path).arg(index));
        }
        if (!same) {
            qWarning() << path << actual << expected;
        }
        return same;
    }
    if (actual.isObject()) {
        const QJsonObject a = actual.toObject();
        const QJsonObject e = expected.toObject();
        bool same = a.keys() == e.keys();
        for (auto it = a.begin(); same && it != a.end(); ++it) {
            same = sameJson(it.value(), e[it.key()], path + QLatin1Char('.') + it.key());
        }
        if (!same) {
            qWarning() << path << actual << expected;
        }
        return same;
    }
    if (actual != expected) {
        qWarning() << path << actual << expected;
        return false;
    }
    return true;
}

// The mission's items without the planned home, which the vehicle replaces
// with its own.
QJsonArray missionItemsOf(PlanMasterController& plan)
{
    return plan.saveToJson().object()["mission"].toObject()["items"].toArray();
}

// The plan file's mission items as the firmware keeps them: ArduPilot reads
// a plain waypoint's yaw back as 0.
QJsonArray keptBy(MAV_AUTOPILOT firmware, QJsonArray items)
{
    if (firmware != MAV_AUTOPILOT_ARDUPILOTMEGA) {
        return items;
    }
    for (QJsonValueRef item : items) {
        QJsonObject object = item.toObject();
        if (object[QStringLiteral("command")].toInt() != MAV_CMD_NAV_WAYPOINT) {
            continue;
        }
        QJsonArray params = object[QStringLiteral("params")].toArray();
        params[3] = 0;
        object[QStringLiteral("params")] = params;
        item = object;
    }
    return items;
}

} // namespace

// The plan master with a vehicle. Its cases fall into test classes by
// concern, which CTest runs side by side; where a class's cases leave their
// vehicle idle they share it, as its bring-up is most of a case's time under
// the sanitizers.
class PlanMasterControllerVehicleFixture : public QObject
{
    Q_OBJECT

public:
    explicit PlanMasterControllerVehicleFixture(SharedPlanVehicle::Reuse reuse) : _reuse(reuse) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

protected:
    // A vehicle of the class's kind of reuse: the one up when it is the
    // same and idle, its plan lists empty on both sides, or a new one. A
    // class that shares its vehicle starts the case's plan on it here.
    bool _connect(MAV_AUTOPILOT autopilot = MAV_AUTOPILOT_PX4, quint64 capabilities = mavlink2,
                  uint16_t protocolMaxVersion = BringUpTestSetUp::mavlink2Version);
    void _addWaypoints(PlanMasterController& plan);
    // Waypoints, an inclusion polygon and circle with a return point, and two rally points.
    void _buildWholePlan(PlanMasterController& plan);
    // The plan types the vehicle was asked to list or to take, in order.
    QList<int> _transferTypes(uint32_t msgid) const;
    // False when the chain did not end in time. Whether a transfer failed
    // lands in _sendFailed, the plan's dirty state as the chain ended in
    // _dirtyWhenSent (later the vehicle's home may move the planned home).
    // Over a lossy link the waits that losses leave are ended as their
    // time-outs would.
    bool _send(PlanMasterController& plan, bool lossy = false);
    bool _read(PlanMasterController& plan, bool lossy = false);
    bool _recoverLosses(PlanMasterController& plan) const;
    PlanManager* _manager(int missionType) const;
    // The plan can be cleared, opened and sent again.
    void _verifyPlanUnlocked();
    bool _rallySupported() const;
    bool _fenceSupported() const;
    bool _supports(quint64 capability) const;
    QString _savedPlanFile();
    // The plan as a file whose second fence vertex and first rally point
    // have no position.
    QString _unsendablePlanFile(PlanMasterController& plan);
    // The vehicle's plan, read into a fresh plan.
    QJsonObject _vehiclePlan();
    // The vehicle's plan is the plan of this JSON.
    bool _vehicleHolds(const QJsonObject& planJson);

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PlanMasterController> _plan;
    SharedPlanVehicle _vehicle;
    ConnectedSimulatedVehicle& _connection = _vehicle.connection();
    bool _sendFailed = false;
    bool _dirtyWhenSent = true;

private:
    const SharedPlanVehicle::Reuse _reuse;
};

// Following the active vehicle, and what the plan does when a vehicle comes,
// goes, reaches it over a high latency link or falls back to MAVLink 1. Each
// case starts offline and brings its own vehicle up.
class PlanMasterControllerVehicleTest : public PlanMasterControllerVehicleFixture
{
    Q_OBJECT

public:
    PlanMasterControllerVehicleTest() : PlanMasterControllerVehicleFixture(SharedPlanVehicle::Reuse::Never) {}

private:
    // A vehicle with these capabilities whose initial-connect sequence
    // waits in its request for the protocol version: the vehicle accepts
    // the request but has no version to send, and the message wait is so
    // long that only the test ends it. Meanwhile its MAVLink 2 traffic has
    // set its version to 200. The plan follows it and has gone to the
    // vehicle whole; then its moved waypoint is the edit to send next.
    // Returns the wait's timer, running; null when the vehicle did not get
    // there or did not take the plan.
    QTimer* _sendPlanWithProtocolVersionPending(quint64 capabilities);

private slots:
    void offlineEditingFollowsTheConnectedVehicle_data();
    void offlineEditingFollowsTheConnectedVehicle();
    void dirtyPlanPromptsOnNewVehicle();
    void cleanPlanClearedWhenVehicleGoes();
    void removeAllConnectedKeepsFileAndDirtyState();
    void fileLoadedConnectedIsDirty();
    void highLatencyLinkRefusesTransfers_data();
    void highLatencyLinkRefusesTransfers();
    void vehicleLostEndsTheTransfer_data();
    void vehicleLostEndsTheTransfer();
    void mavlink1FallbackEndsTheUpload_data();
    void mavlink1FallbackEndsTheUpload();
    void mavlink1FallbackEndsTheRead_data();
    void mavlink1FallbackEndsTheRead();
    void mavlink1FallbackEndsTheRunningList_data();
    void mavlink1FallbackEndsTheRunningList();
    void mavlink1FallbackDuringTheFenceReadKeepsIt();
};

// The read and send chains: which lists go, what the vehicle ends up
// holding, the plans and files the upload refuses, and the plan's dirty
// state after them.
class PlanMasterControllerTransferTest : public PlanMasterControllerVehicleFixture
{
    Q_OBJECT

public:
    PlanMasterControllerTransferTest() : PlanMasterControllerVehicleFixture(SharedPlanVehicle::Reuse::IfIdle) {}

private slots:
    void chainsFollowTheVehicleCapabilities_data();
    void chainsFollowTheVehicleCapabilities();
    void failedMissionSendMovesTheChainOn();
    void failedUploadTellsWhatTheVehicleHolds_data();
    void failedUploadTellsWhatTheVehicleHolds();
    void refusedPlanSendsNothing_data();
    void refusedPlanSendsNothing();
    void uploadSendsThePlanItChecked();
    void uploadNotEndedWholeLeavesThePlanDirty_data();
    void uploadNotEndedWholeLeavesThePlanDirty();
    void planNotReadyIsNotSent_data();
    void planNotReadyIsNotSent();
    void vehicleSendsAPlanFile();
    void vehicleSendsNothingOfAFileThatDoesNotOpen();
    void planSavedSentReadBackAndCleared_data();
    void planSavedSentReadBackAndCleared();
    void patternPlanTravelsAsFlatItems();
};

// The plan while a transfer holds it or another transfer holds a list it
// needs: what it refuses meanwhile, and how the chain ends.
class PlanMasterControllerBusyTest : public PlanMasterControllerVehicleFixture
{
    Q_OBJECT

public:
    PlanMasterControllerBusyTest() : PlanMasterControllerVehicleFixture(SharedPlanVehicle::Reuse::IfIdle) {}

private slots:
    void planHeldWholeDuringATransfer_data();
    void planHeldWholeDuringATransfer();
    void busyListEndsTheTransfer_data();
    void busyListEndsTheTransfer();
};

// Reads from the vehicle that do not come whole: what the plan keeps, what
// it takes and what the user is told.
class PlanMasterControllerReadTest : public PlanMasterControllerVehicleFixture
{
    Q_OBJECT

public:
    PlanMasterControllerReadTest() : PlanMasterControllerVehicleFixture(SharedPlanVehicle::Reuse::IfIdle) {}

private slots:
    void failedListKeepsThePlans_data();
    void failedListKeepsThePlans();
    void readMarksThePlanSavedOnlyWhole_data();
    void readMarksThePlanSavedOnlyWhole();
    void editDuringReadKeepsThePlanUnsaved_data();
    void editDuringReadKeepsThePlanUnsaved();
};

// The answer "use the vehicle's plan" to the question a dirty plan asks of
// a new vehicle, whose connect read came whole in some lists only. Each
// case brings its own vehicle up.
class PlanMasterControllerPromptTest : public PlanMasterControllerVehicleFixture
{
    Q_OBJECT

public:
    PlanMasterControllerPromptTest() : PlanMasterControllerVehicleFixture(SharedPlanVehicle::Reuse::Never) {}

private slots:
    void acceptedPromptShowsEveryWholeList_data();
    void acceptedPromptShowsEveryWholeList();
    void promptAcceptedDuringConnectReadShowsWhatCame_data();
    void promptAcceptedDuringConnectReadShowsWhatCame();
};

void PlanMasterControllerVehicleFixture::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
}

void PlanMasterControllerVehicleFixture::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // A shared vehicle still holds the plan of the case before until the
    // case connects: the plan starts on it once its lists are emptied.
    if (_reuse == SharedPlanVehicle::Reuse::Never) {
        _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    }
    tavApp()->showAppMessage(QString::fromLatin1(marker));
}

void PlanMasterControllerVehicleFixture::cleanup()
{
    _plan.reset();
    // A failed case may have left the vehicle in any state.
    if (_reuse == SharedPlanVehicle::Reuse::Never || QTest::currentTestFailed()) {
        QVERIFY(_vehicle.close());
    }
    _dir.reset();
}

void PlanMasterControllerVehicleFixture::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

bool PlanMasterControllerVehicleFixture::_connect(MAV_AUTOPILOT autopilot, quint64 capabilities,
                                                  uint16_t protocolMaxVersion)
{
    if (!_vehicle.connect(autopilot, _reuse, capabilities, protocolMaxVersion)) {
        return false;
    }
    if (!_plan) {
        _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    }
    return true;
}

void PlanMasterControllerVehicleFixture::_buildWholePlan(PlanMasterController& plan)
{
    _addWaypoints(plan);
    GeoFenceController* fence = plan.geoFenceController();
    fence->addInclusionPolygon(north(500).atDistanceAndAzimuth(500, 270),
                               north(-500).atDistanceAndAzimuth(500, 90));
    fence->addInclusionCircle(north(300).atDistanceAndAzimuth(300, 270),
                              north(-300).atDistanceAndAzimuth(300, 90));
    fence->setBreachReturnPoint(north(50));
    plan.rallyPointController()->addPoint(north(150));
    plan.rallyPointController()->addPoint(north(-150));
}

QList<int> PlanMasterControllerVehicleFixture::_transferTypes(uint32_t msgid) const
{
    QList<int> types;
    for (const mavlink_message_t& message : _connection.simulated()->receivedMessages(msgid)) {
        // Retries of a lost message repeat its type.
        const int type = msgid == MAVLINK_MSG_ID_MISSION_COUNT
                             ? mavlink_msg_mission_count_get_mission_type(&message)
                             : mavlink_msg_mission_request_list_get_mission_type(&message);
        if (types.isEmpty() || types.last() != type) {
            types.append(type);
        }
    }
    return types;
}

PlanManager* PlanMasterControllerVehicleFixture::_manager(int missionType) const
{
    Vehicle* vehicle = _connection.vehicle();
    const QList<PlanManager*> managers = {vehicle->missionManager(), vehicle->geoFenceManager(),
                                          vehicle->rallyPointManager()};
    return managers.value(missionType);
}

void PlanMasterControllerVehicleFixture::_verifyPlanUnlocked()
{
    QVERIFY(!_plan->syncInProgress());
    QVERIFY(_plan->removeAll());
    const QString path = _savedPlanFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray fileItems = QJsonDocument::fromJson(file.readAll())["mission"]["items"].toArray();
    QSignalSpy openedSpy(_plan.get(), &PlanMasterController::fileOpened);
    QVERIFY(_plan->openFile(path));
    QVERIFY(openedSpy.count() > 0 || openedSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(openedSpy.last().first().toBool(), true);
    QCOMPARE(missionItemsOf(*_plan), fileItems);
}

bool PlanMasterControllerVehicleFixture::_rallySupported() const
{
    return _supports(MAV_PROTOCOL_CAPABILITY_MISSION_RALLY);
}

bool PlanMasterControllerVehicleFixture::_fenceSupported() const
{
    return _supports(MAV_PROTOCOL_CAPABILITY_MISSION_FENCE);
}

bool PlanMasterControllerVehicleFixture::_supports(quint64 capability) const
{
    return _connection.vehicle()->maxProtoVersion() >= BringUpTestSetUp::mavlink2Version &&
           (_connection.vehicle()->capabilityBits() & capability) != 0;
}

bool PlanMasterControllerVehicleFixture::_send(PlanMasterController& plan, bool lossy)
{
    Vehicle* vehicle = _connection.vehicle();
    const QList<PlanManager*> managers = {vehicle->missionManager(), vehicle->geoFenceManager(),
                                          vehicle->rallyPointManager()};
    PlanManager* lastManager = managers[0];
    if (_rallySupported()) {
        lastManager = managers[2];
    } else if (_fenceSupported()) {
        lastManager = managers[1];
    }
    _sendFailed = false;
    _dirtyWhenSent = true;
    QList<QMetaObject::Connection> recorders;
    for (PlanManager* manager : managers) {
        recorders.append(connect(manager, &PlanManager::sendComplete, this,
                                 [this](bool error) { _sendFailed = _sendFailed || error; }));
    }
    // Connected after the plan: runs once the plan has ended its chain.
    recorders.append(
        connect(lastManager, &PlanManager::sendComplete, this, [this, &plan] { _dirtyWhenSent = plan.dirty(); }));
    QSignalSpy lastStep(lastManager, &PlanManager::sendComplete);
    plan.sendToVehicle();
    const bool ended = (!lossy || _recoverLosses(plan)) &&
                       (lastStep.count() > 0 || lastStep.wait(chainWaitMsecs)) &&
                       QTest::qWaitFor([&plan] { return !plan.syncInProgress(); }, chainWaitMsecs);
    for (const QMetaObject::Connection& recorder : recorders) {
        disconnect(recorder);
    }
    return ended;
}

bool PlanMasterControllerVehicleFixture::_read(PlanMasterController& plan, bool lossy)
{
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy rallySpy(vehicle->rallyPointManager(), &RallyPointManager::loadComplete);
    QSignalSpy missionSpy(vehicle->missionManager(), &PlanManager::newMissionItemsAvailable);
    QSignalSpy& lastStep = _rallySupported() ? rallySpy : missionSpy;
    plan.loadFromVehicle();
    return (!lossy || _recoverLosses(plan)) && (lastStep.count() > 0 || lastStep.wait(chainWaitMsecs)) &&
           QTest::qWaitFor([&plan] { return !plan.syncInProgress(); }, chainWaitMsecs);
}

bool PlanMasterControllerVehicleFixture::_recoverLosses(PlanMasterController& plan) const
{
    Vehicle* vehicle = _connection.vehicle();
    return PlanStepTimeouts::recoverChainLosses(
        [&plan] { return plan.syncInProgress(); },
        {vehicle->missionManager(), vehicle->geoFenceManager(), vehicle->rallyPointManager()},
        *_connection.simulated());
}

void PlanMasterControllerVehicleFixture::_addWaypoints(PlanMasterController& plan)
{
    MissionController* mission = plan.missionController();
    mission->visualItems()->value<MissionSettingsItem>(0)->setInitialHomePosition(home);
    mission->insertSimpleMissionItem(north(100), -1);
    mission->insertSimpleMissionItem(north(200), -1);
}

// A plan file with two waypoints, saved by another plan.
QString PlanMasterControllerVehicleFixture::_savedPlanFile()
{
    auto other = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _addWaypoints(*other);
    const QString path = _dir->filePath("saved.plan");
    other->saveToFile(path);
    return path;
}

QString PlanMasterControllerVehicleFixture::_unsendablePlanFile(PlanMasterController& plan)
{
    QJsonObject json = plan.saveToJson().object();
    QJsonObject geoFence = json["geoFence"].toObject();
    QJsonArray polygons = geoFence["polygons"].toArray();
    QJsonObject polygon = polygons[0].toObject();
    QJsonArray vertices = polygon["polygon"].toArray();
    vertices[1] = QJsonArray{QJsonValue::Null, QJsonValue::Null};
    polygon["polygon"] = vertices;
    polygons[0] = polygon;
    geoFence["polygons"] = polygons;
    json["geoFence"] = geoFence;
    QJsonObject rallyPoints = json["rallyPoints"].toObject();
    QJsonArray points = rallyPoints["points"].toArray();
    points[0] = QJsonArray{QJsonValue::Null, QJsonValue::Null, 30};
    rallyPoints["points"] = points;
    json["rallyPoints"] = rallyPoints;
    const QString path = _dir->filePath("unsendable.plan");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(json).toJson()) <= 0) {
        return QString();
    }
    return path;
}

QJsonObject PlanMasterControllerVehicleFixture::_vehiclePlan()
{
    auto readBack = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    return _read(*readBack) ? readBack->saveToJson().object() : QJsonObject();
}

bool PlanMasterControllerVehicleFixture::_vehicleHolds(const QJsonObject& planJson)
{
    const QJsonObject vehiclePlan = _vehiclePlan();
    return sameJson(vehiclePlan["mission"].toObject()["items"], planJson["mission"].toObject()["items"]) &&
           sameJson(vehiclePlan["geoFence"], planJson["geoFence"]) &&
           sameJson(vehiclePlan["rallyPoints"], planJson["rallyPoints"]);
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
    QTRY_VERIFY_WITH_TIMEOUT(_plan->offline(), TavTestWaits::arrivalMs);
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
    QTRY_VERIFY_WITH_TIMEOUT(_plan->offline(), TavTestWaits::arrivalMs);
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
    QTest::addColumn<bool>("fromFile");
    // The list before whose leg the link turns high latency.
    QTest::addColumn<int>("turnsAt");
    QTest::addColumn<QString>("message");

    const QString uploadRefused = QStringLiteral("Upload not supported on high latency links.");
    QTest::newRow("download") << false << false << int(MAV_MISSION_TYPE_MISSION)
                              << QStringLiteral("Download not supported on high latency links.");
    QTest::newRow("upload") << true << false << int(MAV_MISSION_TYPE_MISSION) << uploadRefused;
    QTest::newRow("upload of a plan file the vehicle sends")
        << true << true << int(MAV_MISSION_TYPE_MISSION) << uploadRefused;

    // The main link is lost and the vehicle is reached over its high
    // latency link while the chain runs: the next leg does not start, and
    // the message names the link, not another transfer.
    const QString sendStopped = QStringLiteral("The upload stopped before the %1 went out: the vehicle's link is now a "
                                               "high latency link, over which plans are not transferred. ");
    const QString readStopped = QStringLiteral("The download stopped before the %1 came in: the vehicle's link is now "
                                               "a high latency link, over which plans are not transferred. ");
    const QString sendAtFence =
        sendStopped.arg("geofence") + "New on the vehicle: mission. Unchanged on the vehicle: geofence, rally points.";
    QTest::newRow("upload, the link turns as the mission ends")
        << true << false << int(MAV_MISSION_TYPE_FENCE) << sendAtFence;
    QTest::newRow("upload, the link turns as the geofence ends")
        << true << false << int(MAV_MISSION_TYPE_RALLY)
        << sendStopped.arg("rally points") +
               "New on the vehicle: mission, geofence. Unchanged on the vehicle: rally points.";
    QTest::newRow("upload of a plan file the vehicle sends, the link turns as the mission ends")
        << true << true << int(MAV_MISSION_TYPE_FENCE) << sendAtFence;
    QTest::newRow("download, the link turns as the mission ends")
        << false << false << int(MAV_MISSION_TYPE_FENCE)
        << readStopped.arg("geofence") +
               "Read from the vehicle: mission. Not read, kept as they were: geofence, rally points.";
    QTest::newRow("download, the link turns as the geofence ends")
        << false << false << int(MAV_MISSION_TYPE_RALLY)
        << readStopped.arg("rally points") +
               "Read from the vehicle: mission, geofence. Not read, kept as they were: rally points.";
}

void PlanMasterControllerVehicleTest::highLatencyLinkRefusesTransfers()
{
    QFETCH(bool, upload);
    QFETCH(bool, fromFile);
    QFETCH(int, turnsAt);
    QFETCH(QString, message);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    LinkConfiguration* link = _connection.link()->linkConfiguration().get();
    // A manager reports itself idle before it reports the end of its
    // transfer: the link turns just before the next leg would start. The
    // turn ends with the case, also with one that fails before it came.
    QObject turnContext;
    if (turnsAt == MAV_MISSION_TYPE_MISSION) {
        link->setHighLatency(true);
    } else {
        connect(_manager(turnsAt - 1), &PlanManager::inProgressChanged, &turnContext, [link](bool inProgress) {
            if (!inProgress && !link->isHighLatency()) {
                link->setHighLatency(true);
            }
        });
    }
    QSignalSpy syncSpy(_plan.get(), &PlanMasterController::syncInProgressChanged);
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after it.
    const TavTestApplication::ShownMessages shown;

    if (fromFile) {
        const QString path = _dir->filePath("sent.plan");
        _plan->saveToFile(path);
        Vehicle* vehicle = _connection.vehicle();
        vehicle->sendPlan(path);
        // The plan that sent the file goes once its chain ended.
        QPointer<PlanMasterController> sender = vehicle->findChild<PlanMasterController*>();
        QTRY_VERIFY_WITH_TIMEOUT(sender.isNull(), TavTestWaits::arrivalMs);
    } else if (upload) {
        _plan->sendToVehicle();
    } else {
        _plan->loadFromVehicle();
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown.texts().contains(message), TavTestWaits::arrivalMs);
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), TavTestWaits::arrivalMs);
    if (turnsAt == MAV_MISSION_TYPE_MISSION) {
        QCOMPARE(syncSpy.count(), 0);
    }
    // No list goes out or is asked for over the high latency link.
    QList<int> before;
    for (int type = MAV_MISSION_TYPE_MISSION; type < turnsAt; ++type) {
        before.append(type);
    }
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT), upload ? before : QList<int>());
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_REQUEST_LIST), upload ? QList<int>() : before);
}

void PlanMasterControllerTransferTest::chainsFollowTheVehicleCapabilities_data()
{
    QTest::addColumn<quint64>("capabilities");
    QTest::addColumn<int>("protocolMaxVersion");
    QTest::addColumn<QList<int>>("types");

    const QList<int> all = {MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY};
    QTest::newRow("fence and rally") << (mavlink2 | fenceAndRally) << 200 << all;
    QTest::newRow("fence only") << (mavlink2 | MAV_PROTOCOL_CAPABILITY_MISSION_FENCE) << 200
                                << QList<int>{MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE};
    QTest::newRow("neither") << mavlink2 << 200 << QList<int>{MAV_MISSION_TYPE_MISSION};
    QTest::newRow("MAVLink 1 only") << fenceAndRally << int(mavlink1Version)
                                    << QList<int>{MAV_MISSION_TYPE_MISSION};
}

void PlanMasterControllerTransferTest::chainsFollowTheVehicleCapabilities()
{
    QFETCH(quint64, capabilities);
    QFETCH(int, protocolMaxVersion);
    QFETCH(QList<int>, types);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, capabilities, protocolMaxVersion));
    _buildWholePlan(*_plan);

    QVERIFY(_send(*_plan));
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT), types);
    // Every transfer of the chain succeeded: the vehicle has the plan.
    QVERIFY(!_sendFailed);
    QVERIFY(!_dirtyWhenSent);

    QVERIFY(_read(*_plan));
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_REQUEST_LIST), types);
    QVERIFY(!_plan->dirty());
    QCOMPARE(_plan->missionController()->visualItems()->count(), 3);
    // What the vehicle does not support is cleared from the plan by the read.
    QCOMPARE(_plan->geoFenceController()->containsItems(), types.contains(MAV_MISSION_TYPE_FENCE));
    QCOMPARE(_plan->rallyPointController()->containsItems(), types.contains(MAV_MISSION_TYPE_RALLY));
}

void PlanMasterControllerTransferTest::failedMissionSendMovesTheChainOn()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    _plan->missionController()->insertSimpleMissionItem(north(300), -1);
    _plan->missionController()->insertSimpleMissionItem(north(400), -1);
    // Only the mission reaches a fourth item.
    _connection.simulated()->missionHandler()->setRefusal(MAV_MISSION_ERROR, 3);

    QVERIFY(_send(*_plan));
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT),
             QList<int>({MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY}));
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    QVERIFY(simulated->items(MAV_MISSION_TYPE_MISSION).isEmpty());
    QCOMPARE(simulated->items(MAV_MISSION_TYPE_RALLY).count(), 2);
    // The vehicle lacks the mission: the plan is not clean.
    QVERIFY(_dirtyWhenSent);
}

namespace {

// Items as the vehicle holds them, to see that nothing of them changed.
QByteArray bytesOf(const QList<mavlink_mission_item_int_t>& items)
{
    QByteArray bytes;
    for (const mavlink_mission_item_int_t& item : items) {
        bytes.append(reinterpret_cast<const char*>(&item), sizeof(item));
    }
    return bytes;
}

// What the user hears that a write the vehicle had begun to take left on it.
const QString partOfMission =
    QStringLiteral("The vehicle may now hold only part of the new mission. Upload the mission again before flying.");
const QString earlierMissionKept =
    QStringLiteral("The vehicle keeps its earlier mission. Upload the mission again before flying.");
const QString earlierOrNewMission = QStringLiteral(
    "The vehicle holds either its earlier mission or the whole new one. Upload the mission again before flying.");
const QString someRallyPoints = QStringLiteral(
    "The vehicle may now hold only some of the new rally points. Upload them again before flying.");
// ArduPilot cuts a list to the new count as it takes the count.
const QString partOfEarlierMission = QStringLiteral(
    "The vehicle may now hold only part of its earlier mission. Upload the mission again before flying.");
const QString someEarlierRallyPoints = QStringLiteral(
    "The vehicle may now hold only some of its earlier rally points. Upload them again before flying.");
// ArduPilot's mission after a write cut part way, in mission item numbers:
// the new items up to the last it took, then its earlier ones up to the
// shorter length.
QString partOfNewMission(int lastTaken)
{
    return QStringLiteral("The vehicle may now hold only part of the new mission: its items up to item %1. Upload the "
                          "mission again before flying.")
        .arg(lastTaken);
}
QString newThenEarlierMission(int lastTaken, const QString& earlierItems)
{
    return QStringLiteral("The vehicle may now hold the new mission's first items, up to item %1, followed by its "
                          "earlier mission's %2: a mission nobody planned. Upload the mission again before flying.")
        .arg(lastTaken)
        .arg(earlierItems);
}
QString partOfNewThenEarlierMission(int lastTaken, const QString& earlierItems)
{
    return QStringLiteral("The vehicle may now hold only part of the new mission: its items up to item %1, followed "
                          "by its earlier mission's %2. Upload the mission again before flying.")
        .arg(lastTaken)
        .arg(earlierItems);
}

// How a list's upload ends: the vehicle's misbehaviour, which lasts while
// the list's write runs so that the lists before and after it go whole, and
// what ends the step waits it leaves unanswered (nothing when every step is
// answered).
struct CutUploadEnd {
    std::function<void(SimulatedMissionHandler&)> setUp;
    std::function<bool(PlanManager*, const SimulatedVehicle&)> expireWaits = nullptr;
    // The vehicle's messages of which the link loses every one meanwhile.
    QSet<uint32_t> lostSends = {};
};

} // namespace

Q_DECLARE_METATYPE(CutUploadEnd)

void PlanMasterControllerTransferTest::failedUploadTellsWhatTheVehicleHolds_data()
{
    QTest::addColumn<int>("autopilot");
    // The plan type whose write fails.
    QTest::addColumn<int>("leg");
    // Whether the new plan's lists are shorter than the earlier ones, which
    // shows a vehicle that cuts its list to the count; else longer, which
    // shows the earlier items a cut write leaves after the new ones.
    QTest::addColumn<bool>("shorter");
    QTest::addColumn<CutUploadEnd>("end");
    QTest::addColumn<QString>("told");
    // How many items of the new list the vehicle holds after it, in place
    // of the first ones of its earlier list; -1 when it keeps its earlier
    // list, everyItem when it took the new one whole.
    QTest::addColumn<int>("itemsHeld");
    constexpr int everyItem = std::numeric_limits<int>::max();

    const auto stopAfter = [](int type, int items) {
        return CutUploadEnd{[items](SimulatedMissionHandler& simulated) { simulated.setRequestsStopAfter(items); },
                            [type, items](PlanManager* manager, const SimulatedVehicle& vehicle) {
                                return PlanStepTimeouts::expireOnceArrived(manager, vehicle,
                                                                           static_cast<MAV_MISSION_TYPE>(type), items);
                            }};
    };
    // Every item arrives and the vehicle takes the list; only its answer is
    // lost.
    const auto answerLost = [](int type) {
        return CutUploadEnd{[](SimulatedMissionHandler& simulated) {
                                simulated.setFault(SimulatedMissionHandler::Fault::AckLost);
                            },
                            [type](PlanManager* manager, const SimulatedVehicle& vehicle) {
                                return PlanStepTimeouts::expireOnceAllArrived(manager, vehicle,
                                                                              static_cast<MAV_MISSION_TYPE>(type));
                            }};
    };
    const auto refuseItem = [](int seq) {
        return CutUploadEnd{
            [seq](SimulatedMissionHandler& simulated) { simulated.setRefusal(MAV_MISSION_ERROR, seq); }};
    };
    // Nothing asked for: the vehicle keeps its list.
    const CutUploadEnd refuseCount{
        [](SimulatedMissionHandler& simulated) { simulated.setRefusal(MAV_MISSION_NO_SPACE); }};
    // The vehicle takes the count each time, but its item requests are all
    // lost: the ground station repeats the count until it gives up.
    const auto requestsLost = [](int type) {
        return CutUploadEnd{[](SimulatedMissionHandler&) {},
                            [type](PlanManager* manager, const SimulatedVehicle& vehicle) {
                                // The lists before it went whole, with a count each.
                                return PlanStepTimeouts::expireWaits(manager, vehicle, MAVLINK_MSG_ID_MISSION_COUNT,
                                                                     type + 1, PlanManager::maxRetryCount + 2);
                            },
                            {MAVLINK_MSG_ID_MISSION_REQUEST_INT}};
    };
    // The same, but the vehicle gives up waiting for items before the ground
    // station gives up its count, and answers the count it took with a
    // cancellation.
    const auto requestsLostUntilCancelled = [](int type) {
        return CutUploadEnd{[](SimulatedMissionHandler&) {},
                            [type](PlanManager* manager, const SimulatedVehicle& vehicle) {
                                SimulatedMissionHandler* simulated = vehicle.missionHandler();
                                const bool waiting = QTest::qWaitFor(
                                    [&] {
                                        return PlanStepTimeouts::writeCount(vehicle, MAV_MISSION_TYPE(type)) >= 0 &&
                                               simulated->uploadWaiting() && manager->stepTimeoutPending();
                                    },
                                    chainWaitMsecs);
                                while (simulated->uploadWaiting()) {
                                    simulated->expireUploadWait();
                                }
                                return waiting;
                            },
                            {MAVLINK_MSG_ID_MISSION_REQUEST_INT}};
    };
    const QString cancelled = QStringLiteral("The vehicle cancelled the transfer.");
    const QString countFailed = QStringLiteral("Mission write mission count failed, maximum retries exceeded.");
    const QString lost = QStringLiteral("Vehicle did not request all items from ground station: MISSION_REQUEST");
    const QString itemRefused = QStringLiteral("Unspecified error. Item #%1 Command: %2");
    const QString noSpace = QStringLiteral("Mission item exceeds storage space.");
    const QString noFinalAck = QStringLiteral("Mission write failed, vehicle failed to send final ack.");
    const MissionCommandTree* commands = tavApp()->toolbox()->missionCommandTree();
    const QString waypointName = commands->friendlyName(MAV_CMD_NAV_WAYPOINT);
    const QString rallyPointName = commands->friendlyName(MAV_CMD_NAV_RALLY_POINT);
    const auto missionFailed = [](const QString& error, const QString& held = QString()) {
        const QString failed = QStringLiteral("Mission transfer failed. Error: %1").arg(error);
        return held.isEmpty() ? failed : failed + QLatin1Char(' ') + held;
    };
    const auto rallyFailed = [](const QString& error, const QString& held = QString()) {
        const QString failed = QStringLiteral("Rally Point transfer failed. Error: %1").arg(error);
        return held.isEmpty() ? failed : failed + QLatin1Char(' ') + held;
    };
    const int ardupilot = MAV_AUTOPILOT_ARDUPILOTMEGA;
    const int px4 = MAV_AUTOPILOT_PX4;
    const int mission = MAV_MISSION_TYPE_MISSION;
    const int fence = MAV_MISSION_TYPE_FENCE;
    const int rally = MAV_MISSION_TYPE_RALLY;
    const bool longer = false;
    const bool shorter = true;

    // ArduPilot stores each mission item as it arrives.
    constexpr int itemsBeforeTheCut = 12;
    QTest::newRow("ArduPilot mission, link lost part way")
        << ardupilot << mission << longer << stopAfter(mission, itemsBeforeTheCut)
        << missionFailed(lost, partOfNewMission(itemsBeforeTheCut - 1)) << itemsBeforeTheCut;
    // Home and two waypoints held, the new mission's first two items taken:
    // the earlier second waypoint follows them.
    QTest::newRow("ArduPilot mission, link lost within the earlier mission's length")
        << ardupilot << mission << longer << stopAfter(mission, 2)
        << missionFailed(lost, newThenEarlierMission(1, QStringLiteral("item 2"))) << 2;
    // A vehicle asks again for an item whose answer it has not seen yet, and
    // refuses the copy it gets after the first as out of sequence.
    CutUploadEnd repeatedThenLost = stopAfter(mission, itemsBeforeTheCut);
    repeatedThenLost.setUp = [](SimulatedMissionHandler& simulated) {
        simulated.setFault(SimulatedMissionHandler::Fault::RequestsRepeated);
        simulated.setRequestsStopAfter(itemsBeforeTheCut);
    };
    QTest::newRow("ArduPilot mission, each item asked for twice, link lost part way")
        << ardupilot << mission << longer << repeatedThenLost
        << missionFailed(lost, partOfNewMission(itemsBeforeTheCut - 1)) << itemsBeforeTheCut;
    QTest::newRow("ArduPilot mission, item refused part way")
        << ardupilot << mission << longer << refuseItem(itemsBeforeTheCut)
        << missionFailed(itemRefused.arg(itemsBeforeTheCut).arg(waypointName), partOfNewMission(itemsBeforeTheCut - 1))
        << itemsBeforeTheCut;
    QTest::newRow("ArduPilot mission, answer lost after the last item")
        << ardupilot << mission << longer << answerLost(mission) << missionFailed(noFinalAck, partOfMission)
        << everyItem;
    QTest::newRow("ArduPilot mission, refused at its count")
        << ardupilot << mission << longer << refuseCount << missionFailed(noSpace) << -1;
    // The ground station cannot tell a count that never came from one that
    // was taken and whose requests were lost.
    QTest::newRow("ArduPilot mission, count never answered")
        << ardupilot << mission << longer
        << CutUploadEnd{[](SimulatedMissionHandler& simulated) {
                            simulated.setSilentMessages(PlanManager::maxRetryCount + 2);
                        },
                        [](PlanManager* manager, const SimulatedVehicle& vehicle) {
                            return PlanStepTimeouts::expireWaits(manager, vehicle, MAVLINK_MSG_ID_MISSION_COUNT, 1,
                                                                 PlanManager::maxRetryCount + 2);
                        }}
        << missionFailed(countFailed, partOfEarlierMission) << -1;
    // ArduPilot cuts its mission to the new count as it takes the count,
    // before it asks for an item.
    QTest::newRow("ArduPilot mission made shorter, every item request lost")
        << ardupilot << mission << shorter << requestsLost(mission) << missionFailed(countFailed, partOfEarlierMission)
        << 0;
    QTest::newRow("ArduPilot mission made shorter, every item request lost, then cancelled")
        << ardupilot << mission << shorter << requestsLostUntilCancelled(mission)
        << missionFailed(cancelled, partOfEarlierMission) << 0;
    QTest::newRow("ArduPilot mission made shorter, link lost part way")
        << ardupilot << mission << shorter << stopAfter(mission, 2)
        << missionFailed(lost, partOfNewThenEarlierMission(1, QStringLiteral("item 2"))) << 2;
    QTest::newRow("ArduPilot mission made shorter, refused at its count")
        << ardupilot << mission << shorter << refuseCount << missionFailed(noSpace) << -1;
    // PX4 switches to a new mission only once it came whole.
    QTest::newRow("PX4 mission, link lost part way")
        << px4 << mission << longer << stopAfter(mission, itemsBeforeTheCut)
        << missionFailed(lost, earlierMissionKept) << -1;
    QTest::newRow("PX4 mission, item refused part way")
        << px4 << mission << longer << refuseItem(itemsBeforeTheCut)
        << missionFailed(itemRefused.arg(itemsBeforeTheCut).arg(waypointName), earlierMissionKept) << -1;
    // It takes the whole list before it answers.
    QTest::newRow("PX4 mission, answer lost after the last item")
        << px4 << mission << longer << answerLost(mission) << missionFailed(noFinalAck, earlierOrNewMission)
        << everyItem;
    QTest::newRow("PX4 mission, refused at its count")
        << px4 << mission << longer << refuseCount << missionFailed(noSpace) << -1;
    QTest::newRow("PX4 mission made shorter, every item request lost")
        << px4 << mission << shorter << requestsLost(mission) << missionFailed(countFailed) << -1;

    // ArduPilot stores each rally point as it arrives, PX4 switches to new
    // ones only once they came whole.
    constexpr int pointsBeforeTheCut = 2;
    QTest::newRow("ArduPilot rally points, link lost part way")
        << ardupilot << rally << longer << stopAfter(rally, pointsBeforeTheCut)
        << rallyFailed(lost, someRallyPoints) << pointsBeforeTheCut;
    QTest::newRow("ArduPilot rally points, point refused part way")
        << ardupilot << rally << longer << refuseItem(pointsBeforeTheCut)
        << rallyFailed(itemRefused.arg(pointsBeforeTheCut).arg(rallyPointName), someRallyPoints)
        << pointsBeforeTheCut;
    QTest::newRow("ArduPilot rally points, answer lost after the last point")
        << ardupilot << rally << longer << answerLost(rally) << rallyFailed(noFinalAck, someRallyPoints) << everyItem;
    QTest::newRow("ArduPilot rally points, refused at their count")
        << ardupilot << rally << longer << refuseCount << rallyFailed(noSpace) << -1;
    QTest::newRow("ArduPilot rally points made fewer, every point request lost")
        << ardupilot << rally << shorter << requestsLost(rally) << rallyFailed(countFailed, someEarlierRallyPoints)
        << 0;
    QTest::newRow("ArduPilot rally points made fewer, every point request lost, then cancelled")
        << ardupilot << rally << shorter << requestsLostUntilCancelled(rally)
        << rallyFailed(cancelled, someEarlierRallyPoints) << 0;
    QTest::newRow("ArduPilot rally points made fewer, refused at their count")
        << ardupilot << rally << shorter << refuseCount << rallyFailed(noSpace) << -1;
    QTest::newRow("PX4 rally points, link lost part way")
        << px4 << rally << longer << stopAfter(rally, pointsBeforeTheCut) << rallyFailed(lost) << -1;
    QTest::newRow("PX4 rally points made fewer, every point request lost")
        << px4 << rally << shorter << requestsLost(rally) << rallyFailed(countFailed) << -1;

    // Either takes a geofence into use only once it came whole.
    const QString fenceFailed = QStringLiteral("GeoFence transfer failed. Error: %1");
    QTest::newRow("ArduPilot geofence, link lost part way")
        << ardupilot << fence << longer << stopAfter(fence, 2) << fenceFailed.arg(lost) << -1;
    QTest::newRow("ArduPilot geofence made smaller, every vertex request lost")
        << ardupilot << fence << shorter << requestsLost(fence) << fenceFailed.arg(countFailed) << -1;
}

// A write the vehicle had begun to take and that failed is told with what
// the vehicle's firmware keeps of the list, which the map no longer shows;
// the lists after it still go.
void PlanMasterControllerTransferTest::failedUploadTellsWhatTheVehicleHolds()
{
    QFETCH(int, autopilot);
    QFETCH(int, leg);
    QFETCH(bool, shorter);
    QFETCH(CutUploadEnd, end);
    QFETCH(QString, told);
    QFETCH(int, itemsHeld);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot), mavlink2 | fenceAndRally));
    SimulatedVehicle* vehicle = _connection.simulated();
    SimulatedMissionHandler* simulated = vehicle->missionHandler();
    const auto type = static_cast<MAV_MISSION_TYPE>(leg);
    MissionController* mission = _plan->missionController();
    GeoFenceController* fence = _plan->geoFenceController();
    RallyPointController* rally = _plan->rallyPointController();

    // The earlier plan, with more rally points than the new one's cut
    // leaves, so that a mix of new and old points would show; to be made
    // shorter, with a long mission and more rally points still.
    _buildWholePlan(*_plan);
    rally->addPoint(north(250));
    rally->addPoint(north(-250));
    if (shorter) {
        rally->addPoint(north(350));
        for (int metres = 300; metres <= 1500; metres += 100) {
            mission->insertSimpleMissionItem(north(metres), -1);
        }
    }
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    const QList<mavlink_mission_item_int_t> earlier = simulated->items(type);
    QVERIFY(!earlier.isEmpty());

    // The new plan moves every list, and makes each shorter or longer than
    // the earlier.
    mission->visualItems()->value<SimpleMissionItem>(1)->setCoordinate(north(50));
    auto* polygon = fence->polygons()->value<TavFencePolygon>(0);
    polygon->adjustVertex(0, polygon->vertexCoordinate(0).atDistanceAndAzimuth(10, 0));
    for (int index = 0; index < rally->points()->count(); ++index) {
        auto* point = rally->points()->value<RallyPoint>(index);
        point->setCoordinate(point->coordinate().atDistanceAndAzimuth(20, 90));
    }
    if (shorter) {
        // Two waypoints, the polygon and one rally point are left.
        while (mission->visualItems()->count() > 3) {
            mission->removeVisualItem(mission->visualItems()->count() - 1);
        }
        fence->deleteCircle(0);
        while (rally->points()->count() > 1) {
            rally->removePoint(rally->points()->get(1));
        }
    } else {
        for (int metres = 300; metres <= 3000; metres += 100) {
            mission->insertSimpleMissionItem(north(metres), -1);
        }
        fence->addInclusionCircle(north(100).atDistanceAndAzimuth(100, 270),
                                  north(-100).atDistanceAndAzimuth(100, 90));
        rally->addPoint(north(400));
    }
    vehicle->clearReceivedMessages();
    bool armed = false;
    QObject armContext;
    connect(_manager(leg), &PlanManager::inProgressChanged, &armContext,
            [&armed, &end, vehicle, simulated](bool busy) {
                if (!busy) {
                    simulated->clearFaults();
                    vehicle->setSendLoss(SimulatedPacketLoss::none());
                } else if (!armed) {
                    armed = true;
                    end.setUp(*simulated);
                    if (!end.lostSends.isEmpty()) {
                        vehicle->setSendLoss(SimulatedPacketLoss::everyNth(1), end.lostSends);
                    }
                }
            });
    const TavTestApplication::ShownMessages shown;

    QSignalSpy rallySent(_manager(MAV_MISSION_TYPE_RALLY), &PlanManager::sendComplete);
    _plan->sendToVehicle();
    if (end.expireWaits) {
        QVERIFY(end.expireWaits(_manager(leg), *vehicle));
    }
    QVERIFY(rallySent.count() > 0 || rallySent.wait(chainWaitMsecs));
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), chainWaitMsecs);
    QVERIFY(armed);
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT),
             QList<int>({MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY}));

    // Told as the list's step ended, before the chain went on.
    QVERIFY2(shown.texts().contains(told), qPrintable(shown.texts().join(QLatin1Char('\n'))));
    // Nothing else is said of what the vehicle holds, and a list the vehicle
    // never asked items of is not said to be in part.
    for (const QString& held : {partOfMission, earlierMissionKept, earlierOrNewMission, someRallyPoints,
                                partOfEarlierMission, someEarlierRallyPoints}) {
        QCOMPARE(shown.texts().filter(held).count(), told.contains(held) ? 1 : 0);
    }

    const int newCount = PlanStepTimeouts::writeCount(*vehicle, type);
    QCOMPARE(newCount < earlier.count(), shorter);
    QList<mavlink_mission_item_int_t> expected = earlier;
    if (itemsHeld >= 0) {
        // The earlier list cut to the new count, its first items replaced
        // by the new ones that came, kept as the vehicle keeps them.
        QList<mavlink_mission_item_int_t> arrived;
        for (const mavlink_mission_item_int_t& item : PlanStepTimeouts::arrivedItems(*vehicle, type).mid(0, itemsHeld)) {
            arrived.append(simulated->asStored(item));
        }
        expected = (arrived + earlier.mid(itemsHeld)).mid(0, newCount);
    }
    QCOMPARE(bytesOf(simulated->items(type)), bytesOf(expected));
}

namespace {

// What makes one value of a whole plan unsendable.
enum class PlanFault {
    WaypointPosition,
    FenceVertexPosition,
    RallyPointPosition,
    CircleRadius,
};

} // namespace

Q_DECLARE_METATYPE(PlanFault)

void PlanMasterControllerTransferTest::refusedPlanSendsNothing_data()
{
    QTest::addColumn<PlanFault>("fault");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("message");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString noPosition = QStringLiteral("no latitude and longitude are given. Nothing was sent.");
    QTest::newRow("waypoint without a position")
        << PlanFault::WaypointPosition << nan << "Item 1 of the mission: " + noPosition;
    QTest::newRow("fence vertex without a position")
        << PlanFault::FenceVertexPosition << nan << "Fence vertex 3 of polygon 1: " + noPosition;
    QTest::newRow("rally point without a position")
        << PlanFault::RallyPointPosition << nan << "Rally point 2: " + noPosition;
    const QString badRadius = QStringLiteral("Fence circle 1: radius %1 is not a valid radius. Nothing was sent.");
    QTest::newRow("radius beyond a float") << PlanFault::CircleRadius << 1e39 << badRadius.arg("1e+39");
    QTest::newRow("negative radius") << PlanFault::CircleRadius << -50.0 << badRadius.arg("-50");
    QTest::newRow("zero radius") << PlanFault::CircleRadius << 0.0 << badRadius.arg("0");
    QTest::newRow("radius not a number") << PlanFault::CircleRadius << nan << badRadius.arg("nan");
}

// Mission, fence and rally points are checked together: a fault in any of
// them leaves the vehicle with the whole plan it had.
void PlanMasterControllerTransferTest::refusedPlanSendsNothing()
{
    QFETCH(PlanFault, fault);
    QFETCH(double, value);
    QFETCH(QString, message);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    const QList<MAV_MISSION_TYPE> types = {MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY};
    QList<QByteArray> held;
    for (MAV_MISSION_TYPE type : types) {
        const QList<mavlink_mission_item_int_t> items = simulated->items(type);
        QVERIFY(!items.isEmpty());
        held.append(bytesOf(items));
    }

    // The new plan moves every position, so that anything sent would show.
    _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->setCoordinate(north(250));
    auto* polygon = _plan->geoFenceController()->polygons()->value<TavFencePolygon>(0);
    polygon->adjustVertex(0, polygon->vertexCoordinate(0).atDistanceAndAzimuth(10, 0));
    _plan->rallyPointController()->addPoint(north(400));
    switch (fault) {
    case PlanFault::WaypointPosition: {
        MissionItem& waypoint =
            _plan->missionController()->visualItems()->value<SimpleMissionItem>(1)->missionItem();
        waypoint.setParam5(value);
        waypoint.setParam6(value);
        break;
    }
    case PlanFault::FenceVertexPosition:
        polygon->adjustVertex(2, QGeoCoordinate(value, value));
        break;
    case PlanFault::RallyPointPosition:
        _plan->rallyPointController()->points()->value<RallyPoint>(1)->setCoordinate(QGeoCoordinate(value, value, 30));
        break;
    case PlanFault::CircleRadius:
        _plan->geoFenceController()->circles()->value<TavFenceCircle>(0)->radius()->setRawValue(value);
        break;
    }
    _connection.simulated()->clearReceivedMessages();

    _plan->sendToVehicle();

    QCOMPARE(TavTestApplication::shownMessage(), message);
    QVERIFY(!_plan->syncInProgress());
    QVERIFY(_plan->dirty());
    QVERIFY(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_CLEAR_ALL).isEmpty());
    for (int i = 0; i < types.count(); ++i) {
        QCOMPARE(bytesOf(simulated->items(types[i])), held[i]);
    }
}

namespace {

enum class PlanChangeDuringTransfer { Open, Load, Clear, Replace, ClearVehicle };

} // namespace

Q_DECLARE_METATYPE(PlanChangeDuringTransfer)

void PlanMasterControllerBusyTest::planHeldWholeDuringATransfer_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("leg");
    QTest::addColumn<PlanChangeDuringTransfer>("change");

    const std::pair<const char*, PlanChangeDuringTransfer> changes[] = {
        {"open", PlanChangeDuringTransfer::Open},
        {"load", PlanChangeDuringTransfer::Load},
        {"clear", PlanChangeDuringTransfer::Clear},
        {"replace by a survey plan", PlanChangeDuringTransfer::Replace},
        // The lists the chain has not reached yet would be cleared meanwhile.
        {"clear the vehicle's plan", PlanChangeDuringTransfer::ClearVehicle},
    };
    const std::pair<const char*, int> legs[] = {
        {"", MAV_MISSION_TYPE_MISSION},
        {", at the geofence", MAV_MISSION_TYPE_FENCE},
        {", at the rally points", MAV_MISSION_TYPE_RALLY},
    };
    for (const bool upload : {true, false}) {
        for (const auto& [legName, leg] : legs) {
            for (const auto& [name, change] : changes) {
                QTest::addRow("%s during %s%s", name, upload ? "an upload" : "a download", legName)
                    << upload << leg << change;
            }
        }
    }
}

// Whatever the plan is asked during a transfer, the vehicle ends with one
// plan whole, and nothing of a file opened meanwhile reaches it.
void PlanMasterControllerBusyTest::planHeldWholeDuringATransfer()
{
    QFETCH(bool, upload);
    QFETCH(int, leg);
    QFETCH(PlanChangeDuringTransfer, change);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    const QJsonObject held = _vehiclePlan();
    const QString unsendable = _unsendablePlanFile(*_plan);
    QVERIFY(!unsendable.isEmpty());
    // The upload's plan moves every list, so that a mix would show.
    if (upload) {
        _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->setCoordinate(north(250));
        auto* polygon = _plan->geoFenceController()->polygons()->value<TavFencePolygon>(0);
        polygon->adjustVertex(0, polygon->vertexCoordinate(0).atDistanceAndAzimuth(10, 0));
        _plan->rallyPointController()->addPoint(north(400));
    }
    const QJsonObject planBefore = _plan->saveToJson().object();
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy uploaded(vehicle->rallyPointManager(), &PlanManager::sendComplete);
    QSignalSpy downloaded(vehicle->rallyPointManager(), &RallyPointManager::loadComplete);
    // A later leg goes unanswered until the change has been tried.
    PlanManager* legManager = _manager(leg);
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    QMetaObject::Connection holdLeg;
    if (leg != MAV_MISSION_TYPE_MISSION) {
        holdLeg = connect(legManager, &PlanManager::inProgressChanged, this, [simulated](bool inProgress) {
            if (inProgress) {
                simulated->setSilentMessages(std::numeric_limits<int>::max());
            }
        });
    }
    _connection.simulated()->clearReceivedMessages();
    if (upload) {
        _plan->sendToVehicle();
    } else {
        _plan->loadFromVehicle();
    }
    QTRY_VERIFY_WITH_TIMEOUT(legManager->inProgress(), TavTestWaits::arrivalMs);
    disconnect(holdLeg);
    QVERIFY(_plan->syncInProgress());
    // A download has replaced the lists before the leg by now.
    const QJsonObject planAtChange = _plan->saveToJson().object();

    bool accepted = true;
    switch (change) {
    case PlanChangeDuringTransfer::Open:
        accepted = _plan->openFile(unsendable);
        break;
    case PlanChangeDuringTransfer::Load:
        accepted = _plan->loadFromFile(unsendable);
        break;
    case PlanChangeDuringTransfer::Clear:
        accepted = _plan->removeAll();
        break;
    case PlanChangeDuringTransfer::Replace:
        qobject_cast<PlanCreator*>(_plan->planCreators()->get(1))->createPlan(north(300));
        accepted = _plan->saveToJson().object() != planAtChange;
        break;
    case PlanChangeDuringTransfer::ClearVehicle:
        accepted = _plan->removeAllFromVehicle();
        break;
    }

    QVERIFY(!accepted);
    QCOMPARE(TavTestApplication::shownMessage(),
             QStringLiteral("The plan is being transferred with the vehicle: it cannot be opened, loaded or cleared "
                            "until the transfer ends."));
    QCOMPARE(_plan->saveToJson().object(), planAtChange);
    if (leg != MAV_MISSION_TYPE_MISSION) {
        simulated->setSilentMessages(0);
        // The leg's first message is the chain's copy number leg + 1.
        QVERIFY(PlanStepTimeouts::expireWaits(
            legManager, *_connection.simulated(),
            upload ? MAVLINK_MSG_ID_MISSION_COUNT : MAVLINK_MSG_ID_MISSION_REQUEST_LIST, leg + 1));
    }
    QSignalSpy& ended = upload ? uploaded : downloaded;
    QVERIFY(ended.count() > 0 || ended.wait(chainWaitMsecs));
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), TavTestWaits::arrivalMs);
    QVERIFY(_vehicleHolds(upload ? planBefore : held));
}

void PlanMasterControllerBusyTest::busyListEndsTheTransfer_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("busyType");
    QTest::addColumn<QString>("message");

    const QString sendStopped = QStringLiteral("The upload stopped before the %1 went out: another transfer with the "
                                               "vehicle used the same list. ");
    const QString readStopped = QStringLiteral("The download stopped before the %1 came in: another transfer with "
                                               "the vehicle used the same list. ");
    QTest::newRow("upload, the mission busy before it starts")
        << true << int(MAV_MISSION_TYPE_MISSION)
        << QStringLiteral("Nothing was sent: the plan is still being transferred or opened.");
    QTest::newRow("upload, the geofence busy as the mission ends")
        << true << int(MAV_MISSION_TYPE_FENCE)
        << sendStopped.arg("geofence") +
               "New on the vehicle: mission. Unchanged on the vehicle: geofence, rally points.";
    QTest::newRow("upload, the rally points busy as the geofence ends")
        << true << int(MAV_MISSION_TYPE_RALLY)
        << sendStopped.arg("rally points") +
               "New on the vehicle: mission, geofence. Unchanged on the vehicle: rally points.";
    QTest::newRow("download, the mission busy before it starts")
        << false << int(MAV_MISSION_TYPE_MISSION)
        << QStringLiteral("Nothing was read: the plan is still being transferred or opened.");
    QTest::newRow("download, the geofence busy as the mission ends")
        << false << int(MAV_MISSION_TYPE_FENCE)
        << readStopped.arg("geofence") +
               "Read from the vehicle: mission. Not read, kept as they were: geofence, rally points.";
    QTest::newRow("download, the rally points busy as the geofence ends")
        << false << int(MAV_MISSION_TYPE_RALLY)
        << readStopped.arg("rally points") +
               "Read from the vehicle: mission, geofence. Not read, kept as they were: rally points.";
}

// Another transfer holds the list a leg needs (here a read of it, as the
// vehicle's own plan read or another plan starts): the chain ends there,
// tells what each list now is, and leaves the plan free to open, clear and
// send again; an upload refused meanwhile leaves the ended chain alone.
void PlanMasterControllerBusyTest::busyListEndsTheTransfer()
{
    QFETCH(bool, upload);
    QFETCH(int, busyType);
    QFETCH(QString, message);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    const QJsonObject vehiclePlan = _vehiclePlan();
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    const QList<MAV_MISSION_TYPE> types = {MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY};
    QList<QByteArray> held;
    for (MAV_MISSION_TYPE type : types) {
        held.append(bytesOf(simulated->items(type)));
    }
    // Every list moves, so that which of them went shows.
    _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->setCoordinate(north(250));
    auto* polygon = _plan->geoFenceController()->polygons()->value<TavFencePolygon>(0);
    polygon->adjustVertex(0, polygon->vertexCoordinate(0).atDistanceAndAzimuth(10, 0));
    _plan->rallyPointController()->addPoint(north(400));
    const QJsonObject planBefore = _plan->saveToJson().object();

    // A manager reports itself idle before it reports the end of its
    // transfer: the next list is taken just before its leg would start.
    PlanManager* busy = _manager(busyType);
    QMetaObject::Connection takeList;
    if (busyType == MAV_MISSION_TYPE_MISSION) {
        busy->loadFromVehicle();
    } else {
        takeList = connect(_manager(busyType - 1), &PlanManager::inProgressChanged, this,
                           [&takeList, busy](bool inProgress) {
                               if (!inProgress) {
                                   disconnect(takeList);
                                   busy->loadFromVehicle();
                               }
                           });
    }
    QSignalSpy busyRead(busy, &PlanManager::newMissionItemsAvailable);
    const TavTestApplication::ShownMessages shown;
    if (upload) {
        _plan->sendToVehicle();
    } else {
        _plan->loadFromVehicle();
    }
    QTRY_VERIFY_WITH_TIMEOUT(busyRead.count() > 0, TavTestWaits::arrivalMs);
    disconnect(takeList);
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), TavTestWaits::arrivalMs);
    QVERIFY2(shown.texts().contains(message), qPrintable(shown.texts().join(QLatin1Char('\n'))));

    const QJsonObject plan = _plan->saveToJson().object();
    const QStringList blocks = {QStringLiteral("mission"), QStringLiteral("geoFence"), QStringLiteral("rallyPoints")};
    for (int type = 0; type < types.count(); ++type) {
        const bool went = type < busyType;
        if (upload) {
            QCOMPARE(bytesOf(simulated->items(types[type])) != held[type], went);
        } else if (went) {
            const QJsonValue read = type == MAV_MISSION_TYPE_MISSION ? missionItemsOf(*_plan)
                                                                     : plan[blocks[type]];
            const QJsonValue vehicles = type == MAV_MISSION_TYPE_MISSION
                                            ? vehiclePlan["mission"].toObject()["items"]
                                            : vehiclePlan[blocks[type]];
            QVERIFY(sameJson(read, vehicles));
        } else {
            QCOMPARE(plan[blocks[type]], planBefore[blocks[type]]);
        }
    }
    // A plan part the vehicle's and part its own is not the vehicle's.
    QVERIFY(_plan->dirty());

    // Uploads refused, while another transfer holds a list and for a plan
    // not ready, leave the ended chain ended: a fence upload that another
    // starts afterwards moves nothing of it.
    _manager(MAV_MISSION_TYPE_FENCE)->loadFromVehicle();
    QVERIFY(_plan->syncInProgress());
    _plan->sendToVehicle();
    QVERIFY(shown.texts().contains(QStringLiteral("Nothing was sent: the plan is still being transferred or opened.")));
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), TavTestWaits::arrivalMs);
    _plan->missionController()->visualItems()->value<SimpleMissionItem>(1)->altitude()->setRawValue(
        std::numeric_limits<double>::quiet_NaN());
    _plan->sendToVehicle();
    QVERIFY(shown.texts().contains(
        QStringLiteral("The plan is not ready: an item is incomplete or still waits for terrain heights. "
                       "Nothing was sent.")));
    GeoFenceManager* fenceManager = _connection.vehicle()->geoFenceManager();
    QSignalSpy fenceSent(fenceManager, &GeoFenceManager::sendComplete);
    fenceManager->sendToVehicle(GeoFenceManager::Fence());
    QVERIFY(fenceSent.wait(chainWaitMsecs));
    _verifyPlanUnlocked();
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    QVERIFY(!_plan->dirty());
}

namespace {

enum class Transfer { Upload, Download, ClearVehicle };

} // namespace

Q_DECLARE_METATYPE(Transfer)

void PlanMasterControllerVehicleTest::vehicleLostEndsTheTransfer_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<int>("leg");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("message");

    const QString sendCut =
        QStringLiteral("The upload was cut: the plan lost its vehicle while the %1 went out. ");
    const QString readCut =
        QStringLiteral("The download was cut: the plan lost its vehicle while the %1 came in. ");
    const QString atFence = sendCut.arg("geofence") +
                            "New on the vehicle: mission. Possibly old or incomplete on the vehicle: geofence. "
                            "Unchanged on the vehicle: rally points.";
    QTest::newRow("upload, at the mission")
        << Transfer::Upload << int(MAV_MISSION_TYPE_MISSION) << false
        << sendCut.arg("mission") +
               "Possibly old or incomplete on the vehicle: mission. Unchanged on the vehicle: geofence, rally points.";
    QTest::newRow("upload, at the geofence") << Transfer::Upload << int(MAV_MISSION_TYPE_FENCE) << false << atFence;
    QTest::newRow("upload, at the rally points")
        << Transfer::Upload << int(MAV_MISSION_TYPE_RALLY) << false
        << sendCut.arg("rally points") +
               "New on the vehicle: mission, geofence. Possibly old or incomplete on the vehicle: rally points.";
    QTest::newRow("upload of a plan file the vehicle sends, at the geofence")
        << Transfer::Upload << int(MAV_MISSION_TYPE_FENCE) << true << atFence;
    QTest::newRow("download, at the mission")
        << Transfer::Download << int(MAV_MISSION_TYPE_MISSION) << false
        << readCut.arg("mission") + "Not read, kept as they were: mission, geofence, rally points.";
    QTest::newRow("download, at the geofence")
        << Transfer::Download << int(MAV_MISSION_TYPE_FENCE) << false
        << readCut.arg("geofence") + "Read from the vehicle: mission. Not read, kept as they were: geofence, rally "
                                     "points.";
    QTest::newRow("download, at the rally points")
        << Transfer::Download << int(MAV_MISSION_TYPE_RALLY) << false
        << readCut.arg("rally points") +
               "Read from the vehicle: mission, geofence. Not read, kept as they were: rally points.";
    // The lists are cleared side by side: the vehicle leaves them all unanswered.
    QTest::newRow("clearing the vehicle's plan")
        << Transfer::ClearVehicle << int(MAV_MISSION_TYPE_MISSION) << false
        << "Clearing the vehicle was cut: the plan lost its vehicle. Possibly not cleared on the vehicle: mission, "
           "geofence, rally points.";
}

// The vehicle goes while a leg waits for its answer: the user is told the
// transfer was cut and what each list may now be, and the plan is free.
void PlanMasterControllerVehicleTest::vehicleLostEndsTheTransfer()
{
    QFETCH(Transfer, transfer);
    QFETCH(int, leg);
    QFETCH(bool, fromFile);
    QFETCH(QString, message);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    Vehicle* vehicle = _connection.vehicle();
    PlanManager* legManager = _manager(leg);
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    const QMetaObject::Connection holdLeg =
        connect(legManager, &PlanManager::inProgressChanged, this, [simulated](bool inProgress) {
            if (inProgress) {
                simulated->setSilentMessages(std::numeric_limits<int>::max());
            }
        });
    const TavTestApplication::ShownMessages shown;
    QPointer<PlanMasterController> sender;
    if (fromFile) {
        const QString path = _dir->filePath("sent.plan");
        _plan->saveToFile(path);
        vehicle->sendPlan(path);
        sender = vehicle->findChild<PlanMasterController*>();
        QVERIFY(sender);
    } else if (transfer == Transfer::Upload) {
        _plan->sendToVehicle();
    } else if (transfer == Transfer::Download) {
        _plan->loadFromVehicle();
    } else {
        QVERIFY(_plan->removeAllFromVehicle());
    }
    QTRY_VERIFY_WITH_TIMEOUT(legManager->inProgress(), TavTestWaits::arrivalMs);
    disconnect(holdLeg);

    QVERIFY(VehicleTestHelpers::closeEverything());
    QTRY_VERIFY_WITH_TIMEOUT(_plan->offline(), TavTestWaits::arrivalMs);
    QVERIFY2(shown.texts().contains(message), qPrintable(shown.texts().join(QLatin1Char('\n'))));
    QTRY_VERIFY_WITH_TIMEOUT(sender.isNull(), TavTestWaits::arrivalMs);
    // Refused offline, with nothing left of the cut chain to trip over.
    _plan->sendToVehicle();
    QVERIFY(!_plan->syncInProgress());

    // The next vehicle's lists are read as it connects, on a slow link
    // while the plan already follows it: what the cut transfer asked of the
    // lost vehicle does not let them replace the user's plan unasked.
    const QJsonObject planAfterLoss = _plan->saveToJson().object();
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    for (const int type : {MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY}) {
        QSignalSpy read(_manager(type), &PlanManager::newMissionItemsAvailable);
        QVERIFY(_manager(type)->loadFromVehicle());
        QVERIFY(read.wait(TavTestWaits::arrivalMs));
    }
    QCOMPARE(_plan->saveToJson().object(), planAfterLoss);
    _verifyPlanUnlocked();
}

QTimer* PlanMasterControllerVehicleTest::_sendPlanWithProtocolVersionPending(quint64 capabilities)
{
    constexpr int heldMessageWaitMsecs = std::numeric_limits<int>::max();
    _connection.setSimulatedSetUp([capabilities](SimulatedVehicle& simulated) {
        BringUpTestSetUp::prepare(simulated);
        // No protocol version is set: its request is accepted, never answered.
        mavlink_autopilot_version_t version{};
        version.capabilities = capabilities;
        simulated.setAutopilotVersion(version);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
    });
    // An acknowledgement that came late would otherwise end the request too.
    _connection.holdAckTimeouts();
    if (!_connection.connect()) {
        return nullptr;
    }
    Vehicle* vehicle = _connection.vehicle();
    // Set before the vehicle's first answer is handled: the protocol version
    // request, which follows that answer, takes its wait when it starts.
    Vehicle::CommandTiming timing = vehicle->commandTiming();
    timing.messageWaitMsecs = heldMessageWaitMsecs;
    vehicle->setCommandTiming(timing);
    for (const int type : {MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY}) {
        _manager(type)->setTiming(PlanStepTimeouts::held());
    }
    auto* wait = vehicle->findChild<QTimer*>(QStringLiteral("messageWaitTimer"));
    // The capabilities come with the identity, the request before this one.
    const bool pending = wait && QTest::qWaitFor(
                                     [&] {
                                         return vehicle->capabilitiesKnown() && wait->isActive() &&
                                                _plan->managerVehicle() == vehicle;
                                     },
                                     TavTestWaits::arrivalMs);
    if (!pending || wait->interval() != heldMessageWaitMsecs) {
        return nullptr;
    }
    _buildWholePlan(*_plan);
    if (!_send(*_plan) || _sendFailed) {
        return nullptr;
    }
    _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->setCoordinate(north(250));
    return wait;
}

void PlanMasterControllerVehicleTest::mavlink1FallbackEndsTheUpload_data()
{
    QTest::addColumn<quint64>("capabilities");
    QTest::addColumn<QString>("message");

    const QString stopped = QStringLiteral("The upload stopped before the %1 went out: the vehicle's link fell back "
                                           "to MAVLink 1, which carries no geofence or rally points. ");
    QTest::newRow("geofence and rally points")
        << (mavlink2 | fenceAndRally)
        << stopped.arg("geofence") + "New on the vehicle: mission. Unchanged on the vehicle: geofence, rally points.";
    QTest::newRow("rally points only")
        << (mavlink2 | MAV_PROTOCOL_CAPABILITY_MISSION_RALLY)
        << stopped.arg("rally points") + "New on the vehicle: mission. Unchanged on the vehicle: rally points.";
}

// The vehicle's protocol version request fails while the mission goes: the
// vehicle is taken for one of MAVLink 1, which every link then speaks. A
// count of fence or rally points would reach it without its list type, as
// a mission count, so the upload ends after the mission. The plan cleared
// its fence and rally points: over MAVLink 1 their count of 0 would clear
// the mission just sent.
void PlanMasterControllerVehicleTest::mavlink1FallbackEndsTheUpload()
{
    QFETCH(quint64, capabilities);
    QFETCH(QString, message);
    QTimer* protocolVersionWait = _sendPlanWithProtocolVersionPending(capabilities);
    QVERIFY(protocolVersionWait);
    Vehicle* vehicle = _connection.vehicle();
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    const QByteArray heldFence = bytesOf(simulated->items(MAV_MISSION_TYPE_FENCE));
    const QByteArray heldRallyPoints = bytesOf(simulated->items(MAV_MISSION_TYPE_RALLY));
    QVERIFY(!heldRallyPoints.isEmpty());
    _plan->geoFenceController()->removeAll();
    _plan->rallyPointController()->removeAll();
    _connection.simulated()->clearReceivedMessages();
    // The mission's count goes unanswered until the version has fallen.
    simulated->setSilentMessages(std::numeric_limits<int>::max());
    QSignalSpy versionSpy(vehicle, &Vehicle::requestProtocolVersion);
    const TavTestApplication::ShownMessages shown;

    _plan->sendToVehicle();
    QVERIFY(_plan->syncInProgress());
    // The wait for the version ends as its time-out would.
    QVERIFY(QMetaObject::invokeMethod(protocolVersionWait, "timeout"));
    QVERIFY(versionSpy.count() > 0 || versionSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(vehicle->maxProtoVersion(), unsigned(mavlink1Version));
    simulated->setSilentMessages(0);
    PlanManager* missionManager = _manager(MAV_MISSION_TYPE_MISSION);
    QSignalSpy missionSent(missionManager, &PlanManager::sendComplete);
    QVERIFY(PlanStepTimeouts::expireWaits(missionManager, *_connection.simulated(), MAVLINK_MSG_ID_MISSION_COUNT, 1));
    QVERIFY(missionSent.count() > 0 || missionSent.wait(chainWaitMsecs));
    QCOMPARE(missionSent.first().first().toBool(), false);
    // Nothing goes after the mission.
    QVERIFY(!_plan->syncInProgress());

    QVERIFY2(shown.texts().contains(message), qPrintable(shown.texts().join(QLatin1Char('\n'))));
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT), QList<int>{MAV_MISSION_TYPE_MISSION});
    const QList<mavlink_mission_item_int_t> mission = simulated->items(MAV_MISSION_TYPE_MISSION);
    QCOMPARE(mission.count(), 2);
    QVERIFY(sameNumber(mission[1].x / 1e7, north(250).latitude()));
    QCOMPARE(bytesOf(simulated->items(MAV_MISSION_TYPE_FENCE)), heldFence);
    QCOMPARE(bytesOf(simulated->items(MAV_MISSION_TYPE_RALLY)), heldRallyPoints);
    QVERIFY(_plan->dirty());
}

void PlanMasterControllerVehicleTest::mavlink1FallbackEndsTheRead_data()
{
    QTest::addColumn<quint64>("capabilities");
    // A vehicle that takes no fence has none to keep.
    QTest::addColumn<bool>("fenceKept");
    QTest::addColumn<QString>("message");

    const QString stopped = QStringLiteral("The download stopped before the %1 came in: the vehicle's link fell back "
                                           "to MAVLink 1, which carries no geofence or rally points. ");
    QTest::newRow("geofence and rally points")
        << (mavlink2 | fenceAndRally) << true
        << stopped.arg("geofence") + "Read from the vehicle: mission. Not read, kept as they were: geofence, rally "
                                     "points.";
    QTest::newRow("rally points only")
        << (mavlink2 | MAV_PROTOCOL_CAPABILITY_MISSION_RALLY) << false
        << stopped.arg("rally points") + "Read from the vehicle: mission. Not read, kept as they were: rally points.";
}

// The same fall-back while a read brings the mission: the vehicle may hold
// fence and rally points the read can no longer ask for, so the plan keeps
// its own rather than being cleared as for a vehicle that never took them.
void PlanMasterControllerVehicleTest::mavlink1FallbackEndsTheRead()
{
    QFETCH(quint64, capabilities);
    QFETCH(bool, fenceKept);
    QFETCH(QString, message);
    QTimer* protocolVersionWait = _sendPlanWithProtocolVersionPending(capabilities);
    QVERIFY(protocolVersionWait);
    Vehicle* vehicle = _connection.vehicle();
    const int fencePolygons = _plan->geoFenceController()->polygons()->count();
    QVERIFY(fencePolygons > 0);
    const int rallyPoints = _plan->rallyPointController()->points()->count();
    QVERIFY(rallyPoints > 0);
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    _connection.simulated()->clearReceivedMessages();
    // The mission's list request goes unanswered until the version has fallen.
    simulated->setSilentMessages(std::numeric_limits<int>::max());
    QSignalSpy versionSpy(vehicle, &Vehicle::requestProtocolVersion);
    const TavTestApplication::ShownMessages shown;

    _plan->loadFromVehicle();
    QVERIFY(_plan->syncInProgress());
    QVERIFY(QMetaObject::invokeMethod(protocolVersionWait, "timeout"));
    QVERIFY(versionSpy.count() > 0 || versionSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(vehicle->maxProtoVersion(), unsigned(mavlink1Version));
    simulated->setSilentMessages(0);
    QVERIFY(PlanStepTimeouts::expireWaits(_manager(MAV_MISSION_TYPE_MISSION), *_connection.simulated(),
                                          MAVLINK_MSG_ID_MISSION_REQUEST_LIST, 1));
    QTRY_VERIFY2_WITH_TIMEOUT(shown.texts().contains(message), qPrintable(shown.texts().join(QLatin1Char('\n'))),
                              chainWaitMsecs);

    // The connection sequence, let go by the version's end, may read the
    // mission once more of its own; it asks for no other list now.
    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), chainWaitMsecs);
    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_REQUEST_LIST), QList<int>{MAV_MISSION_TYPE_MISSION});
    // The mission is the vehicle's again, its moved waypoint back.
    const QGeoCoordinate waypoint =
        _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->coordinate();
    QVERIFY(sameNumber(waypoint.latitude(), simulated->items(MAV_MISSION_TYPE_MISSION)[1].x / 1e7));
    QCOMPARE(_plan->geoFenceController()->polygons()->count(), fenceKept ? fencePolygons : 0);
    QCOMPARE(_plan->rallyPointController()->points()->count(), rallyPoints);
    QVERIFY(_plan->dirty());
    _verifyPlanUnlocked();
}

void PlanMasterControllerVehicleTest::mavlink1FallbackEndsTheRunningList_data()
{
    QTest::addColumn<int>("runningType");
    // The lists whose counts go, in order.
    QTest::addColumn<QList<int>>("counted");
    QTest::addColumn<QStringList>("messages");

    const QString stopped = QStringLiteral("The vehicle's link fell back to MAVLink 1, which carries no geofence or "
                                           "rally points: the transfer stopped.");
    QTest::newRow("geofence, rally points after it")
        << int(MAV_MISSION_TYPE_FENCE) << QList<int>{MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE}
        << QStringList{QStringLiteral("GeoFence transfer failed. Error: ") + stopped,
                       QStringLiteral("The upload stopped before the rally points went out: the vehicle's link fell "
                                      "back to MAVLink 1, which carries no geofence or rally points. New on the "
                                      "vehicle: mission. Possibly old or incomplete on the vehicle: geofence. "
                                      "Unchanged on the vehicle: rally points.")};
    QTest::newRow("rally points after the geofence")
        << int(MAV_MISSION_TYPE_RALLY)
        << QList<int>{MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY}
        << QStringList{QStringLiteral("Rally Point transfer failed. Error: ") + stopped};
}

// The protocol version request fails while the fence or rally count of an
// upload waits for its answer. Sent again in MAVLink 1, that count would
// reach the vehicle without its list type, as the count of a new mission,
// and leave it waiting for mission items (a vehicle that cuts its mission to
// the count as it takes it would lose waypoints). The list's transfer ends
// instead, with nothing more sent.
void PlanMasterControllerVehicleTest::mavlink1FallbackEndsTheRunningList()
{
    QFETCH(int, runningType);
    QFETCH(QList<int>, counted);
    QFETCH(QStringList, messages);
    QTimer* protocolVersionWait = _sendPlanWithProtocolVersionPending(mavlink2 | fenceAndRally);
    QVERIFY(protocolVersionWait);
    Vehicle* vehicle = _connection.vehicle();
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    QMap<int, QByteArray> held;
    for (const int type : {MAV_MISSION_TYPE_FENCE, MAV_MISSION_TYPE_RALLY}) {
        held[type] = bytesOf(simulated->items(MAV_MISSION_TYPE(type)));
    }
    _connection.simulated()->clearReceivedMessages();
    PlanManager* running = _manager(runningType);
    // The list's count goes unanswered: the vehicle stays silent from the
    // moment its transfer starts.
    QObject silencer;
    connect(running, &PlanManager::inProgressChanged, &silencer, [simulated](bool inProgress) {
        if (inProgress) {
            simulated->setSilentMessages(std::numeric_limits<int>::max());
        }
    });
    QSignalSpy runningSent(running, &PlanManager::sendComplete);
    QSignalSpy versionSpy(vehicle, &Vehicle::requestProtocolVersion);
    const TavTestApplication::ShownMessages shown;

    _plan->sendToVehicle();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return running->stepTimeoutPending() &&
                   PlanStepTimeouts::writeCount(*_connection.simulated(), MAV_MISSION_TYPE(runningType)) > 0;
        },
        chainWaitMsecs));
    QVERIFY(QMetaObject::invokeMethod(protocolVersionWait, "timeout"));
    QVERIFY(versionSpy.count() > 0 || versionSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(vehicle->maxProtoVersion(), unsigned(mavlink1Version));
    simulated->setSilentMessages(0);
    // The count's time-out, after which it would go again.
    running->expireStepTimeout();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !running->inProgress() ||
                   _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_COUNT).count() > counted.count();
        },
        chainWaitMsecs));

    QCOMPARE(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT), counted);
    const QList<mavlink_mission_item_int_t> mission = simulated->items(MAV_MISSION_TYPE_MISSION);
    QCOMPARE(mission.count(), 2);
    QVERIFY(sameNumber(mission[1].x / 1e7, north(250).latitude()));
    QVERIFY(!simulated->uploadWaiting());
    // The running list and the one after it stay as they were.
    for (int type = runningType; type <= MAV_MISSION_TYPE_RALLY; ++type) {
        QCOMPARE(bytesOf(simulated->items(MAV_MISSION_TYPE(type))), held[type]);
    }
    QCOMPARE(runningSent.count(), 1);
    QCOMPARE(runningSent.first().first().toBool(), true);
    QVERIFY(!_plan->syncInProgress());
    QCOMPARE(shown.texts(), messages);
    QVERIFY(_plan->dirty());
    _verifyPlanUnlocked();
}

// The same fall-back while the fence's list request of a read waits for its
// answer: the fence cannot be asked for again, so the plan keeps its own, and
// the message does not count it among the lists read.
void PlanMasterControllerVehicleTest::mavlink1FallbackDuringTheFenceReadKeepsIt()
{
    QTimer* protocolVersionWait = _sendPlanWithProtocolVersionPending(mavlink2 | fenceAndRally);
    QVERIFY(protocolVersionWait);
    Vehicle* vehicle = _connection.vehicle();
    const QJsonObject edited = _plan->saveToJson().object();
    QVERIFY(!edited["geoFence"].toObject()["polygons"].toArray().isEmpty());
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    simulated->setDownloadStopsAt(MAV_MISSION_TYPE_FENCE, -1);
    _connection.simulated()->clearReceivedMessages();
    PlanManager* fence = _manager(MAV_MISSION_TYPE_FENCE);
    QSignalSpy versionSpy(vehicle, &Vehicle::requestProtocolVersion);
    const TavTestApplication::ShownMessages shown;

    _plan->loadFromVehicle();
    const auto listRequests = [this](int type) {
        return _transferTypes(MAVLINK_MSG_ID_MISSION_REQUEST_LIST).count(type);
    };
    QVERIFY(QTest::qWaitFor([&] { return fence->stepTimeoutPending() && listRequests(MAV_MISSION_TYPE_FENCE) > 0; },
                            chainWaitMsecs));
    QVERIFY(QMetaObject::invokeMethod(protocolVersionWait, "timeout"));
    QVERIFY(versionSpy.count() > 0 || versionSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(vehicle->maxProtoVersion(), unsigned(mavlink1Version));
    fence->expireStepTimeout();
    const QString mavlink1 = QStringLiteral("the vehicle's link fell back to MAVLink 1, which carries no geofence or "
                                            "rally points");
    const QString message = QStringLiteral("GeoFence transfer failed. Error: The vehicle's link fell back to MAVLink "
                                           "1, which carries no geofence or rally points: the transfer stopped. The "
                                           "download stopped before the rally points came in: %1. Read from the "
                                           "vehicle: mission. Not read, kept as they were: geofence, rally points.")
                                .arg(mavlink1);
    QTRY_VERIFY2_WITH_TIMEOUT(shown.texts().contains(message), qPrintable(shown.texts().join(QLatin1Char('\n'))),
                              chainWaitMsecs);
    simulated->clearFaults();

    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), chainWaitMsecs);
    // The fence was asked for once, in MAVLink 2, the rally points never.
    int fenceRequests = 0;
    for (const mavlink_message_t& request :
         _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_MISSION_REQUEST_LIST)) {
        fenceRequests += mavlink_msg_mission_request_list_get_mission_type(&request) == MAV_MISSION_TYPE_FENCE;
    }
    QCOMPARE(fenceRequests, 1);
    QCOMPARE(listRequests(MAV_MISSION_TYPE_RALLY), 0);
    const QJsonObject after = _plan->saveToJson().object();
    QCOMPARE(after["geoFence"], edited["geoFence"]);
    QCOMPARE(after["rallyPoints"], edited["rallyPoints"]);
    QVERIFY(_plan->dirty());
    _verifyPlanUnlocked();
}

// The lists go out as they were checked when the upload began, however the
// plan is edited while they go.
void PlanMasterControllerTransferTest::uploadSendsThePlanItChecked()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    const QJsonObject checked = _plan->saveToJson().object();
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy uploaded(vehicle->rallyPointManager(), &PlanManager::sendComplete);

    _plan->sendToVehicle();
    QVERIFY(_plan->syncInProgress());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto* polygon = _plan->geoFenceController()->polygons()->value<TavFencePolygon>(0);
    polygon->adjustVertex(1, QGeoCoordinate(nan, nan));
    _plan->geoFenceController()->circles()->value<TavFenceCircle>(0)->radius()->setRawValue(-5.0);
    _plan->rallyPointController()->points()->value<RallyPoint>(0)->setCoordinate(QGeoCoordinate(nan, nan, 30));
    _plan->rallyPointController()->addPoint(north(400));

    QVERIFY(uploaded.wait(chainWaitMsecs));
    QCOMPARE(uploaded.first().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), TavTestWaits::arrivalMs);
    QVERIFY(_vehicleHolds(checked));
    // The edits never went: the plan still differs from the vehicle's.
    QVERIFY(_plan->dirty());
}

namespace {

enum class UploadEnd { Accepted, FenceTakenByAnotherTransfer, FenceRefused };

} // namespace

Q_DECLARE_METATYPE(UploadEnd)

void PlanMasterControllerTransferTest::uploadNotEndedWholeLeavesThePlanDirty_data()
{
    QTest::addColumn<UploadEnd>("end");
    QTest::addColumn<bool>("editedWhileSent");
    QTest::addColumn<bool>("dirty");

    QTest::newRow("accepted whole") << UploadEnd::Accepted << false << false;
    QTest::newRow("accepted whole, edited while it went") << UploadEnd::Accepted << true << true;
    QTest::newRow("the geofence taken by another transfer, edited while it went")
        << UploadEnd::FenceTakenByAnotherTransfer << true << true;
    QTest::newRow("the geofence refused by the vehicle") << UploadEnd::FenceRefused << false << true;
}

// The plan was on the vehicle and only its mission changed: each list the
// upload delivers is clean, yet a plan whose upload did not end whole, or
// that was edited while it went, is not what the vehicle holds.
void PlanMasterControllerTransferTest::uploadNotEndedWholeLeavesThePlanDirty()
{
    QFETCH(UploadEnd, end);
    QFETCH(bool, editedWhileSent);
    QFETCH(bool, dirty);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_plan->dirty());
    QmlObjectListModel* items = _plan->missionController()->visualItems();
    items->value<SimpleMissionItem>(2)->setCoordinate(north(250));

    QMetaObject::Connection takeFence;
    if (end == UploadEnd::FenceTakenByAnotherTransfer) {
        PlanManager* fenceManager = _manager(MAV_MISSION_TYPE_FENCE);
        takeFence = connect(_manager(MAV_MISSION_TYPE_MISSION), &PlanManager::inProgressChanged, this,
                            [&takeFence, fenceManager](bool inProgress) {
                                if (!inProgress) {
                                    disconnect(takeFence);
                                    fenceManager->loadFromVehicle();
                                }
                            });
    } else if (end == UploadEnd::FenceRefused) {
        // The mission has two items, the fence six.
        _connection.simulated()->missionHandler()->setRefusal(MAV_MISSION_ERROR, 3);
    }
    _plan->sendToVehicle();
    QVERIFY(_plan->syncInProgress());
    if (editedWhileSent) {
        items->value<SimpleMissionItem>(1)->setCoordinate(north(120));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), chainWaitMsecs);
    disconnect(takeFence);
    QCOMPARE(_plan->dirty(), dirty);
}

void PlanMasterControllerTransferTest::planNotReadyIsNotSent_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("the plan's own upload") << false;
    QTest::newRow("a plan file the vehicle sends") << true;
}

// A waypoint whose altitude is still to come (as terrain heights are) is not
// ready: the upload refuses the plan as the window does.
void PlanMasterControllerTransferTest::planNotReadyIsNotSent()
{
    QFETCH(bool, fromFile);
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    const QJsonObject held = _vehiclePlan();
    _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->altitude()->setRawValue(
        std::numeric_limits<double>::quiet_NaN());
    QVERIFY(_plan->readyForSaveState() != VisualMissionItem::ReadyForSave);
    _connection.simulated()->clearReceivedMessages();
    // Recorded, not read off the dialog: sending from a file waits, and a
    // late notice of the vehicle may take the dialog meanwhile.
    const TavTestApplication::ShownMessages shown;

    if (fromFile) {
        const QString path = _dir->filePath("waiting.plan");
        _plan->saveToFile(path);
        Vehicle* vehicle = _connection.vehicle();
        vehicle->sendPlan(path);
        QPointer<PlanMasterController> sender = vehicle->findChild<PlanMasterController*>();
        QTRY_VERIFY_WITH_TIMEOUT(sender.isNull(), TavTestWaits::arrivalMs);
    } else {
        _plan->sendToVehicle();
        QVERIFY(_plan->dirty());
    }

    QVERIFY(shown.texts().contains(
        QStringLiteral("The plan is not ready: an item is incomplete or still waits for terrain heights. "
                       "Nothing was sent.")));
    QVERIFY(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    QVERIFY(_vehicleHolds(held));
}

void PlanMasterControllerTransferTest::vehicleSendsAPlanFile()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    auto source = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _buildWholePlan(*source);
    const QString path = _dir->filePath("sent.plan");
    source->saveToFile(path);

    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy rallySpy(vehicle->rallyPointManager(), &PlanManager::sendComplete);
    vehicle->sendPlan(path);
    QPointer<PlanMasterController> sender = vehicle->findChild<PlanMasterController*>();
    QVERIFY(sender);
    QVERIFY(sender->flyView());
    QVERIFY(rallySpy.wait(chainWaitMsecs));
    // Its work done, the plan that sent the file goes.
    QTRY_VERIFY_WITH_TIMEOUT(sender.isNull(), TavTestWaits::arrivalMs);
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    QCOMPARE(simulated->items(MAV_MISSION_TYPE_MISSION).count(), 2);
    QCOMPARE(simulated->items(MAV_MISSION_TYPE_RALLY).count(), 2);
    QVERIFY(!simulated->items(MAV_MISSION_TYPE_FENCE).isEmpty());

    // A new empty plan shows what the vehicle now holds.
    auto shown = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QTRY_COMPARE_WITH_TIMEOUT(shown->missionController()->visualItems()->count(), 3, TavTestWaits::arrivalMs);
    QVERIFY(!shown->dirty());
}

void PlanMasterControllerTransferTest::vehicleSendsNothingOfAFileThatDoesNotOpen()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    _connection.simulated()->clearReceivedMessages();
    Vehicle* vehicle = _connection.vehicle();

    vehicle->sendPlan(_dir->filePath("missing.plan"));

    QPointer<PlanMasterController> sender = vehicle->findChild<PlanMasterController*>();
    QTRY_VERIFY_WITH_TIMEOUT(sender.isNull(), TavTestWaits::arrivalMs);
    QVERIFY(_transferTypes(MAVLINK_MSG_ID_MISSION_COUNT).isEmpty());
    QCOMPARE(_connection.simulated()->missionHandler()->items(MAV_MISSION_TYPE_MISSION).count(), 2);
}

void PlanMasterControllerTransferTest::planSavedSentReadBackAndCleared_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4) << 35u;
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << 53u;
}

void PlanMasterControllerTransferTest::planSavedSentReadBackAndCleared()
{
    QFETCH(int, autopilot);
    QFETCH(quint32, seed);
    const auto firmware = static_cast<MAV_AUTOPILOT>(autopilot);

    // Saved offline and reopened: the plan of a vehicle still up would
    // hold that vehicle's lists.
    QVERIFY(_vehicle.close());
    auto original = PlanItemTestPlan::started(firmware, MAV_TYPE_QUADROTOR);
    _buildWholePlan(*original);
    original->setVelkaSettings({{"version", 2}, {"closed", true}});
    const QString path = _dir->filePath("whole.plan");
    original->saveToFile(path);
    const QJsonObject file = original->saveToJson().object();
    QVERIFY(_connect(firmware, mavlink2 | fenceAndRally));
    _plan->loadFromFile(path);
    QCOMPARE(_plan->saveToJson().object(), file);
    QVERIFY(_plan->dirty());

    // Sent to the vehicle over links that lose packets.
    PlanStepTimeouts::loseMissionPackets(*_connection.simulated(), lossProbability, seed, seed + 1);
    // A lost final acknowledgement fails its transfer, though the vehicle
    // keeps what it acknowledged: the plan is clean only when none failed.
    QVERIFY(_send(*_plan, true));
    QCOMPARE(_dirtyWhenSent, _sendFailed);

    // Read back into a fresh plan.
    auto readBack = PlanItemTestPlan::started(firmware, MAV_TYPE_QUADROTOR);
    QVERIFY(_read(*readBack, true));
    const QJsonObject vehiclePlan = readBack->saveToJson().object();
    QCOMPARE(missionItemsOf(*readBack).count(), 2);
    QVERIFY(sameJson(missionItemsOf(*readBack), keptBy(firmware, file["mission"].toObject()["items"].toArray())));
    QVERIFY(sameJson(vehiclePlan["geoFence"], file["geoFence"]));
    QVERIFY(sameJson(vehiclePlan["rallyPoints"], file["rallyPoints"]));

    // Cleared on the vehicle.
    Vehicle* vehicle = _connection.vehicle();
    QSignalSpy rallyClearedSpy(vehicle->rallyPointManager(), &PlanManager::removeAllComplete);
    readBack->removeAllFromVehicle();
    QVERIFY(_recoverLosses(*readBack));
    QVERIFY(rallyClearedSpy.count() || rallyClearedSpy.wait(chainWaitMsecs));
    QTRY_VERIFY_WITH_TIMEOUT(!readBack->syncInProgress(), TavTestWaits::arrivalMs);
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    QVERIFY(simulated->items(MAV_MISSION_TYPE_FENCE).isEmpty());
    QVERIFY(simulated->items(MAV_MISSION_TYPE_RALLY).isEmpty());
    const int homeItems = firmware == MAV_AUTOPILOT_ARDUPILOTMEGA ? 1 : 0;
    QVERIFY(simulated->items(MAV_MISSION_TYPE_MISSION).count() <= homeItems);
}

void PlanMasterControllerTransferTest::patternPlanTravelsAsFlatItems()
{
    // Made offline, as a vehicle still up would lend the plan its lists.
    QVERIFY(_vehicle.close());
    auto original = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _addWaypoints(*original);
    MissionController* mission = original->missionController();
    auto* survey = qobject_cast<SurveyComplexItem*>(
        mission->insertComplexMissionItem(mission->surveyComplexItemName(), north(300), -1));
    const QGeoCoordinate corner = north(300);
    survey->surveyAreaPolygon()->appendVertices(
        QList<QGeoCoordinate>{corner, north(400), north(400).atDistanceAndAzimuth(150, 90),
                              corner.atDistanceAndAzimuth(150, 90)});
    auto* corridor = qobject_cast<CorridorScanComplexItem*>(
        mission->insertComplexMissionItem(mission->corridorScanComplexItemName(), north(500), -1));
    corridor->corridorPolyline()->appendVertices(QList<QGeoCoordinate>{north(500), north(700)});
    const QString path = _dir->filePath("patterns.plan");
    original->saveToFile(path);
    const QJsonObject file = original->saveToJson().object();

    // The patterns are stored as such; the vehicle gets their flat items.
    QJsonArray flat;
    QStringList patterns;
    for (const QJsonValue& value : file["mission"].toObject()["items"].toArray()) {
        const QJsonObject item = value.toObject();
        if (item["type"].toString() == QLatin1String("SimpleItem")) {
            flat.append(item);
            continue;
        }
        patterns.append(QStringLiteral("%1 %2").arg(item["complexItemType"].toString()).arg(item["version"].toInt()));
        for (const QJsonValue& patternItem : item["TransectStyleComplexItem"].toObject()["Items"].toArray()) {
            flat.append(patternItem);
        }
    }
    QCOMPARE(patterns, (QStringList{QStringLiteral("survey 5"), QStringLiteral("CorridorScan 2")}));

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, mavlink2));
    _plan->loadFromFile(path);
    // Read back unchanged, the patterns' items included.
    QCOMPARE(_plan->saveToJson().object(), file);

    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    const QList<mavlink_mission_item_int_t> sent =
        _connection.simulated()->missionHandler()->items(MAV_MISSION_TYPE_MISSION);
    QCOMPARE(sent.count(), flat.count());
    for (int index = 0; index < sent.count(); ++index) {
        const QJsonObject expected = flat[index].toObject();
        const QJsonArray params = expected["params"].toArray();
        QCOMPARE(int(sent[index].command), expected["command"].toInt());
        QVERIFY(sameNumber(sent[index].x / 1e7, params[4].toDouble()) || params[4].isNull());
        QVERIFY(sameNumber(sent[index].y / 1e7, params[5].toDouble()) || params[5].isNull());
    }
}

void PlanMasterControllerReadTest::failedListKeepsThePlans_data()
{
    QTest::addColumn<int>("autopilot");
    // The plan type whose read the vehicle stops answering, and the item
    // from which on it does; -1 for its list request.
    QTest::addColumn<int>("failedType");
    QTest::addColumn<int>("stopItem");
    QTest::addColumn<QString>("message");

    const QString listFailed = QStringLiteral("Mission request list failed, maximum retries exceeded.");
    const QString itemsFailed = QStringLiteral("Mission read failed, maximum retries exceeded.");
    const QString missionKept = QStringLiteral(" Read from the vehicle: geofence, rally points. Not read, kept as "
                                               "they were: mission.");
    const QString fenceKept = QStringLiteral(" Read from the vehicle: mission, rally points. Not read, kept as they "
                                             "were: geofence.");
    const QString rallyKept = QStringLiteral(" Read from the vehicle: mission, geofence. Not read, kept as they "
                                             "were: rally points.");
    const QString mission = QStringLiteral("Mission transfer failed. Error: ");
    const QString fence = QStringLiteral("GeoFence transfer failed. Error: ");
    const QString rally = QStringLiteral("Rally Point transfer failed. Error: ");
    const struct {
        const char* name;
        int autopilot;
    } autopilots[] = {{"PX4", MAV_AUTOPILOT_PX4}, {"ArduPilot", MAV_AUTOPILOT_ARDUPILOTMEGA}};
    for (const auto& [name, autopilot] : autopilots) {
        QTest::addRow("%s mission, list request unanswered", name)
            << autopilot << int(MAV_MISSION_TYPE_MISSION) << -1 << mission + listFailed + missionKept;
        QTest::addRow("%s mission, silent after the count and an item", name)
            << autopilot << int(MAV_MISSION_TYPE_MISSION) << 1 << mission + itemsFailed + missionKept;
        QTest::addRow("%s geofence, list request unanswered", name)
            << autopilot << int(MAV_MISSION_TYPE_FENCE) << -1 << fence + listFailed + fenceKept;
        QTest::addRow("%s geofence, silent after the count and two vertices", name)
            << autopilot << int(MAV_MISSION_TYPE_FENCE) << 2 << fence + itemsFailed + fenceKept;
        QTest::addRow("%s rally points, list request unanswered", name)
            << autopilot << int(MAV_MISSION_TYPE_RALLY) << -1 << rally + listFailed + rallyKept;
        QTest::addRow("%s rally points, silent after the count and a point", name)
            << autopilot << int(MAV_MISSION_TYPE_RALLY) << 1 << rally + itemsFailed + rallyKept;
    }
}

// The plan went to the vehicle, then each of its lists was edited; a read
// whose one list never comes whole keeps that list of the plan exactly as
// the pilot left it, takes the others the vehicle sent whole and leaves the
// plan dirty.
void PlanMasterControllerReadTest::failedListKeepsThePlans()
{
    QFETCH(int, autopilot);
    QFETCH(int, failedType);
    QFETCH(int, stopItem);
    QFETCH(QString, message);
    QVERIFY(_connect(MAV_AUTOPILOT(autopilot), mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    MissionController* mission = _plan->missionController();
    mission->visualItems()->value<SimpleMissionItem>(2)->setCoordinate(north(250));
    auto* polygon = _plan->geoFenceController()->polygons()->value<TavFencePolygon>(0);
    polygon->adjustVertex(0, polygon->vertexCoordinate(0).atDistanceAndAzimuth(10, 0));
    _plan->rallyPointController()->addPoint(north(400));
    QVERIFY(_plan->dirty());
    const QJsonObject edited = _plan->saveToJson().object();
    const bool heldBefore = mission->vehicleHoldsMission();
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    simulated->setDownloadStopsAt(MAV_MISSION_TYPE(failedType), stopItem);
    _connection.simulated()->clearReceivedMessages();
    const TavTestApplication::ShownMessages shown;

    _plan->loadFromVehicle();
    QVERIFY(PlanStepTimeouts::expireStoppedRead(_manager(failedType), *_connection.simulated(),
                                                MAV_MISSION_TYPE(failedType), stopItem));
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), chainWaitMsecs);
    simulated->clearFaults();

    QVERIFY(_plan->dirty());
    // The mission read whole is the vehicle's; one that failed leaves the
    // answer as it was.
    QCOMPARE(mission->vehicleHoldsMission(), failedType == MAV_MISSION_TYPE_MISSION ? heldBefore : true);
    // One message tells the failure; a new vehicle may have told of its set-up.
    QVERIFY2(shown.texts().contains(message), qPrintable(shown.texts().join(QLatin1Char('\n'))));
    QCOMPARE(shown.texts().filter(QStringLiteral("transfer failed")).count(), 1);
    const QJsonObject after = _plan->saveToJson().object();
    // The lists read whole are the vehicle's, as a read into a fresh plan
    // gives them.
    const QJsonObject vehiclePlan = _vehiclePlan();
    const QMap<int, QString> parts = {{MAV_MISSION_TYPE_MISSION, QStringLiteral("mission")},
                                      {MAV_MISSION_TYPE_FENCE, QStringLiteral("geoFence")},
                                      {MAV_MISSION_TYPE_RALLY, QStringLiteral("rallyPoints")}};
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        if (part.key() == failedType) {
            // Items, coordinates and the planned home as they were.
            QCOMPARE(after[part.value()], edited[part.value()]);
        } else if (part.key() == MAV_MISSION_TYPE_MISSION) {
            QVERIFY(sameJson(after["mission"].toObject()["items"], vehiclePlan["mission"].toObject()["items"]));
        } else {
            QVERIFY(sameJson(after[part.value()], vehiclePlan[part.value()]));
        }
    }
    _verifyPlanUnlocked();
}

void PlanMasterControllerReadTest::readMarksThePlanSavedOnlyWhole_data()
{
    QTest::addColumn<int>("autopilot");
    // The list the pilot edited after the upload, -1 for none.
    QTest::addColumn<int>("editedType");
    // The plan type whose read the vehicle stops answering from that item
    // on (-1 its list request), -1 for none.
    QTest::addColumn<int>("failedType");
    QTest::addColumn<int>("stopItem");

    const int mission = MAV_MISSION_TYPE_MISSION;
    const int fence = MAV_MISSION_TYPE_FENCE;
    const int rally = MAV_MISSION_TYPE_RALLY;
    const struct {
        const char* name;
        int autopilot;
    } autopilots[] = {{"PX4", MAV_AUTOPILOT_PX4}, {"ArduPilot", MAV_AUTOPILOT_ARDUPILOTMEGA}};
    for (const auto& [name, autopilot] : autopilots) {
        QTest::addRow("%s, saved, every list whole", name) << autopilot << -1 << -1 << 0;
        QTest::addRow("%s, saved, mission list request unanswered", name) << autopilot << -1 << mission << -1;
        QTest::addRow("%s, saved, mission silent after an item", name) << autopilot << -1 << mission << 1;
        QTest::addRow("%s, saved, geofence silent after two vertices", name) << autopilot << -1 << fence << 2;
        QTest::addRow("%s, saved, rally points silent after a point", name) << autopilot << -1 << rally << 1;
        QTest::addRow("%s, rally points edited, every list whole", name) << autopilot << rally << -1 << 0;
        QTest::addRow("%s, rally points edited, mission silent after an item", name)
            << autopilot << rally << mission << 1;
        QTest::addRow("%s, mission edited, rally points silent after a point", name)
            << autopilot << mission << rally << 1;
    }
}

// The plan went to the vehicle, whose rally points another writer then
// replaced. A read marks the plan saved only when every list came whole,
// from a saved plan too; meanwhile it reads unsaved throughout, and the
// plan tells each change of its state once.
void PlanMasterControllerReadTest::readMarksThePlanSavedOnlyWhole()
{
    QFETCH(int, autopilot);
    QFETCH(int, editedType);
    QFETCH(int, failedType);
    QFETCH(int, stopItem);
    QVERIFY(_connect(MAV_AUTOPILOT(autopilot), mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    QVERIFY(!_plan->dirty());
    SimulatedMissionHandler* simulated = _connection.simulated()->missionHandler();
    const QList<QGeoCoordinate> otherPoints = {QGeoCoordinate(north(600).latitude(), north(600).longitude(), 35),
                                               QGeoCoordinate(north(700).latitude(), north(700).longitude(), 45)};
    QList<mavlink_mission_item_int_t> otherItems;
    for (const QGeoCoordinate& point : otherPoints) {
        otherItems.append(RallyTestPoints::vehicleItem(MAV_CMD_NAV_RALLY_POINT, point));
    }
    simulated->setItems(MAV_MISSION_TYPE_RALLY, otherItems);
    if (editedType == MAV_MISSION_TYPE_MISSION) {
        _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->setCoordinate(north(250));
    } else if (editedType == MAV_MISSION_TYPE_RALLY) {
        _plan->rallyPointController()->addPoint(north(400));
    }
    const bool dirtyBefore = editedType != -1;
    QCOMPARE(_plan->dirty(), dirtyBefore);
    if (failedType != -1) {
        simulated->setDownloadStopsAt(MAV_MISSION_TYPE(failedType), stopItem);
    }
    _connection.simulated()->clearReceivedMessages();

    // The plan and each of its lists as the mission and the fence ended,
    // while the rally points were still to come.
    QList<bool> dirtyMidRead;
    QList<QMetaObject::Connection> recorders;
    const auto record = [this, &dirtyMidRead] {
        dirtyMidRead << _plan->dirty() << _plan->missionController()->dirty()
                     << _plan->geoFenceController()->dirty() << _plan->rallyPointController()->dirty();
    };
    for (const int type : {MAV_MISSION_TYPE_MISSION, MAV_MISSION_TYPE_FENCE}) {
        recorders << connect(_manager(type), &PlanManager::readFailed, this, record);
    }
    recorders << connect(_manager(MAV_MISSION_TYPE_MISSION), &PlanManager::newMissionItemsAvailable, this, record);
    recorders << connect(_connection.vehicle()->geoFenceManager(), &GeoFenceManager::loadComplete, this, record);
    QSignalSpy dirtySpy(_plan.get(), &PlanMasterController::dirtyChanged);

    _plan->loadFromVehicle();
    if (failedType != -1) {
        QVERIFY(PlanStepTimeouts::expireStoppedRead(_manager(failedType), *_connection.simulated(),
                                                    MAV_MISSION_TYPE(failedType), stopItem));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), chainWaitMsecs);
    for (const QMetaObject::Connection& recorder : qAsConst(recorders)) {
        disconnect(recorder);
    }
    simulated->clearFaults();

    // Two lists ended mid-read, each recorded with the plan.
    QCOMPARE(dirtyMidRead.count(), 8);
    QVERIFY(!dirtyMidRead.contains(false));
    const bool whole = failedType == -1;
    QCOMPARE(_plan->dirty(), !whole);
    QList<QVariant> toldStates;
    for (const QList<QVariant>& told : qAsConst(dirtySpy)) {
        toldStates.append(told.first());
    }
    QList<QVariant> expectedStates;
    if (!dirtyBefore) {
        expectedStates.append(true);
    }
    if (whole) {
        expectedStates.append(false);
    }
    QCOMPARE(toldStates, expectedStates);
    if (failedType != MAV_MISSION_TYPE_RALLY) {
        QVERIFY(RallyTestPoints::samePoints(_plan->rallyPointController()->coordinates(), otherPoints));
    }
}

void PlanMasterControllerReadTest::editDuringReadKeepsThePlanUnsaved_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("editedType");
    // The list whose end, with the next list's read running, brings the edit.
    QTest::addColumn<int>("cameType");

    const int mission = MAV_MISSION_TYPE_MISSION;
    const int fence = MAV_MISSION_TYPE_FENCE;
    const struct {
        const char* name;
        int autopilot;
    } autopilots[] = {{"PX4", MAV_AUTOPILOT_PX4}, {"ArduPilot", MAV_AUTOPILOT_ARDUPILOTMEGA}};
    for (const auto& [name, autopilot] : autopilots) {
        QTest::addRow("%s, mission edited as the geofence comes", name) << autopilot << mission << mission;
        QTest::addRow("%s, mission edited as the rally points come", name) << autopilot << mission << fence;
        QTest::addRow("%s, geofence edited as the rally points come", name) << autopilot << fence << fence;
    }
}

// Every list comes whole, but one the read already brought is edited while
// a later one still comes: the plan is not what the vehicle holds.
void PlanMasterControllerReadTest::editDuringReadKeepsThePlanUnsaved()
{
    QFETCH(int, autopilot);
    QFETCH(int, editedType);
    QFETCH(int, cameType);
    QVERIFY(_connect(MAV_AUTOPILOT(autopilot), mavlink2 | fenceAndRally));
    _buildWholePlan(*_plan);
    QVERIFY(_send(*_plan));
    QVERIFY(!_sendFailed);
    QVERIFY(!_plan->dirty());

    bool edited = false;
    const auto edit = [this, editedType, &edited] {
        QVERIFY(_plan->syncInProgress());
        if (editedType == MAV_MISSION_TYPE_MISSION) {
            _plan->missionController()->visualItems()->value<SimpleMissionItem>(2)->setCoordinate(north(250));
        } else {
            _plan->geoFenceController()->setBreachReturnPoint(north(60));
        }
        edited = true;
    };
    const QMetaObject::Connection editor =
        cameType == MAV_MISSION_TYPE_MISSION
            ? connect(_manager(cameType), &PlanManager::newMissionItemsAvailable, this, edit)
            : connect(_connection.vehicle()->geoFenceManager(), &GeoFenceManager::loadComplete, this, edit);
    _plan->loadFromVehicle();
    QTRY_VERIFY_WITH_TIMEOUT(edited && !_plan->syncInProgress(), chainWaitMsecs);
    disconnect(editor);

    QVERIFY(_plan->dirty());
    QCOMPARE(_plan->missionController()->dirty(), editedType == MAV_MISSION_TYPE_MISSION);
    QCOMPARE(_plan->geoFenceController()->dirty(), editedType == MAV_MISSION_TYPE_FENCE);
    QVERIFY(!_plan->rallyPointController()->dirty());
}

void PlanMasterControllerPromptTest::acceptedPromptShowsEveryWholeList_data()
{
    QTest::addColumn<int>("autopilot");
    // Saved to a file before the pilot edited its rally points: the plan
    // is unsaved in them alone.
    QTest::addColumn<bool>("unsavedInRallyOnly");

    QTest::newRow("PX4, unsaved plan") << int(MAV_AUTOPILOT_PX4) << false;
    QTest::newRow("PX4, unsaved in its rally points only") << int(MAV_AUTOPILOT_PX4) << true;
    QTest::newRow("ArduPilot, unsaved plan") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << false;
    QTest::newRow("ArduPilot, unsaved in its rally points only") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << true;
}

// The vehicle's connect read brings its empty fence and its rally points
// whole, but its mission stops after the first item. Accepted, the
// question shows both lists that came, keeps the pilot's mission, unsaved,
// and a later read the plan did not ask for does not replace it.
void PlanMasterControllerPromptTest::acceptedPromptShowsEveryWholeList()
{
    QFETCH(int, autopilot);
    QFETCH(bool, unsavedInRallyOnly);
    _buildWholePlan(*_plan);
    if (unsavedInRallyOnly) {
        _plan->saveToFile(_dir->filePath("whole.plan"));
        QVERIFY(!_plan->dirty());
        _plan->rallyPointController()->addPoint(north(400));
    }
    QVERIFY(_plan->dirty());
    const QJsonArray pilotMission = missionItemsOf(*_plan);
    const QList<QGeoCoordinate> vehiclePoints = {QGeoCoordinate(north(600).latitude(), north(600).longitude(), 35)};
    QSignalSpy promptSpy(_plan.get(), &PlanMasterController::promptForPlanUsageOnVehicleChange);
    const auto setUp = [&vehiclePoints](SimulatedVehicle& simulated) {
        SimulatedMissionHandler* handler = simulated.missionHandler();
        handler->setItems(MAV_MISSION_TYPE_MISSION,
                          {RallyTestPoints::vehicleItem(MAV_CMD_NAV_WAYPOINT, north(700)),
                           RallyTestPoints::vehicleItem(MAV_CMD_NAV_WAYPOINT, north(800))});
        handler->setItems(MAV_MISSION_TYPE_RALLY,
                          {RallyTestPoints::vehicleItem(MAV_CMD_NAV_RALLY_POINT, vehiclePoints.first())});
        handler->setDownloadStopsAt(MAV_MISSION_TYPE_MISSION, 1);
    };
    QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(_connection, MAV_AUTOPILOT(autopilot),
                                                         mavlink2 | fenceAndRally,
                                                         BringUpTestSetUp::mavlink2Version, setUp));
    QTRY_COMPARE_WITH_TIMEOUT(_plan->managerVehicle(), _connection.vehicle(), TavTestWaits::arrivalMs);
    QCOMPARE(promptSpy.count(), 1);
    QVERIFY(_connection.vehicle()->initialPlanRequestComplete());
    QVERIFY(_plan->geoFenceController()->containsItems());

    _plan->showPlanFromManagerVehicle();
    QVERIFY(RallyTestPoints::samePoints(_plan->rallyPointController()->coordinates(), vehiclePoints));
    QVERIFY(!_plan->geoFenceController()->containsItems());
    QCOMPARE(missionItemsOf(*_plan), pilotMission);
    QVERIFY(_plan->dirty());

    _connection.simulated()->missionHandler()->clearFaults();
    MissionManager* missionManager = _connection.vehicle()->missionManager();
    QSignalSpy readSpy(missionManager, &PlanManager::newMissionItemsAvailable);
    QVERIFY(missionManager->loadFromVehicle());
    QVERIFY(readSpy.wait(chainWaitMsecs));
    QCOMPARE(missionItemsOf(*_plan), pilotMission);
    QVERIFY(_plan->dirty());
}

void PlanMasterControllerPromptTest::promptAcceptedDuringConnectReadShowsWhatCame_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4);
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA);
}

// The question is answered while the connect read still brings the rally
// points, the mission and the fence having come whole: the plan becomes
// the vehicle's in every list, and saved.
void PlanMasterControllerPromptTest::promptAcceptedDuringConnectReadShowsWhatCame()
{
    QFETCH(int, autopilot);
    _buildWholePlan(*_plan);
    QVERIFY(_plan->dirty());
    // The vehicle holds back its rally points until the question is
    // answered, and brings them whole at the read's next request.
    bool answeredDuringRallyRead = false;
    QMetaObject::Connection answerer;
    const auto answer = [&](RallyPointManager* rally) {
        answeredDuringRallyRead = rally->inProgress();
        _plan->showPlanFromManagerVehicle();
        _connection.simulated()->missionHandler()->clearFaults();
    };
    const QMetaObject::Connection asker =
        connect(_plan.get(), &PlanMasterController::promptForPlanUsageOnVehicleChange, this, [&] {
            RallyPointManager* rally = _plan->managerVehicle()->rallyPointManager();
            if (rally->inProgress()) {
                answer(rally);
                return;
            }
            answerer = connect(rally, &PlanManager::inProgressChanged, this, [&, rally](bool inProgress) {
                if (inProgress) {
                    disconnect(answerer);
                    answer(rally);
                }
            });
        });
    const QGeoCoordinate vehiclePoint(north(600).latitude(), north(600).longitude(), 35);
    const auto setUp = [&vehiclePoint](SimulatedVehicle& simulated) {
        SimulatedMissionHandler* handler = simulated.missionHandler();
        handler->setItems(MAV_MISSION_TYPE_MISSION,
                          {RallyTestPoints::vehicleItem(MAV_CMD_NAV_WAYPOINT, north(700)),
                           RallyTestPoints::vehicleItem(MAV_CMD_NAV_WAYPOINT, north(800))});
        handler->setItems(MAV_MISSION_TYPE_RALLY,
                          {RallyTestPoints::vehicleItem(MAV_CMD_NAV_RALLY_POINT, vehiclePoint)});
        handler->setDownloadStopsAt(MAV_MISSION_TYPE_RALLY, -1);
    };
    QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(_connection, MAV_AUTOPILOT(autopilot),
                                                         mavlink2 | fenceAndRally,
                                                         BringUpTestSetUp::mavlink2Version, setUp));
    disconnect(asker);
    disconnect(answerer);
    QTRY_VERIFY_WITH_TIMEOUT(!_plan->syncInProgress(), chainWaitMsecs);
    QVERIFY(answeredDuringRallyRead);

    QVERIFY(!_plan->dirty());
    QmlObjectListModel* items = _plan->missionController()->visualItems();
    QVERIFY(items->value<VisualMissionItem>(items->count() - 1)->coordinate().distanceTo(north(800)) < 1);
    QVERIFY(!_plan->geoFenceController()->containsItems());
    QVERIFY(RallyTestPoints::samePoints(_plan->rallyPointController()->coordinates(), {vehiclePoint}));
}

TAV_REGISTER_APP_TEST(PlanMasterControllerVehicleTest)
TAV_REGISTER_APP_TEST(PlanMasterControllerTransferTest)
TAV_REGISTER_APP_TEST(PlanMasterControllerBusyTest)
TAV_REGISTER_APP_TEST(PlanMasterControllerReadTest)
TAV_REGISTER_APP_TEST(PlanMasterControllerPromptTest)
#include "PlanMasterControllerVehicleTest.moc"
