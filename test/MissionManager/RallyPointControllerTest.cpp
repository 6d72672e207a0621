/*
 * Checks rally point editing, the JSON block and the vehicle transfers of RallyPointController.
 * The offline cases each start a plan of their own with no vehicle behind it. The vehicle cases
 * call _connect() first, which fills _plan and _rally, and then drive the controller while spying
 * on it and on the vehicle's RallyPointManager, whose signals report how a transfer ended. The
 * simulated vehicle is shared between cases, so a case that depends on what the vehicle stores has
 * to put it there itself.
 */
#include "RallyPointController.h"

#include "AppSettings.h"
#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "PlanItemTestPlan.h"
#include "PlanStepTimeouts.h"
#include "RallyPoint.h"
#include "RallyPointManager.h"
#include "RallyTestPoints.h"
#include "SettingsManager.h"
#include "SharedPlanVehicle.h"
#include "SimulatedMissionHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace RallyTestPoints;

namespace {

using PlanStepTimeouts::transferWaitMsecs;
// A connected vehicle needs both bits before supported() turns true. Cases about missing support
// pass their own set to _connect() instead.
constexpr uint64_t rallyCapabilities = MAV_PROTOCOL_CAPABILITY_MAVLINK2 | MAV_PROTOCOL_CAPABILITY_MISSION_RALLY;


// Text that does not parse gives an empty object rather than an error, so a typo in an expected
// literal shows up as a failed comparison.
QJsonObject jsonObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The pointer is good only while the point is in the list: removePoint() leads to the deletion of
// the object, which removeAndMoveMakeThePlanDirty() checks.
RallyPoint* pointAt(RallyPointController& rally, int index)
{
    return rally.points()->value<RallyPoint>(index);
}

// Copies the values out in list order, so comparing the result checks the order of the points too,
// and it outlives a later load or removal.
QList<QGeoCoordinate> coordinatesOf(RallyPointController& rally)
{
    QList<QGeoCoordinate> coordinates;
    for (int i = 0; i < rally.points()->count(); ++i) {
        coordinates.append(pointAt(rally, i)->coordinate());
    }
    return coordinates;
}

// Added at the plan view's altitude, then moved to the coordinates given.
void addPoints(RallyPointController& rally, const QList<QGeoCoordinate>& coordinates)
{
    for (const QGeoCoordinate& coordinate : coordinates) {
        rally.addPoint(coordinate);
        // addPoint() appends, so the new point is the last one. It also ignores the altitude it is
        // given: on a PX4 quadrotor, threePoints() would all end up at 0 m without this step
        // instead of at 35, 42.5 and 60 m.
        pointAt(rally, rally.points()->count() - 1)->setCoordinate(coordinate);
    }
}

} // namespace

// The plan's rally points: editing and the "rallyPoints" block on an offline
// plan, the transfers through a plan bound to the simulated vehicle over
// loopback UDP.
class RallyPointControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void cleanupTestCase();

    void pointKeepsItsCoordinateInFacts();
    void loadReadsTheBlock_data();
    void loadReadsTheBlock();
    void saveWritesWhatLoadReads();
    void addPointAltitudeByClass_data();
    void addPointAltitudeByClass();
    void removeAndMoveMakeThePlanDirty();
    void vehicleOperationsRefusedOffline();
    void supportedNeedsRallyBitAndMavlink2_data();
    void supportedNeedsRallyBitAndMavlink2();
    void roundTripThroughTheVehicleWithLoss_data();
    void roundTripThroughTheVehicleWithLoss();
    void vehicleOperationsRefusedWhileSyncing();
    void failedOrOvertakenSendLeavesPlanDirty();
    void unrequestedReadSparesAnEditedPlan_data();
    void unrequestedReadSparesAnEditedPlan();

private:
    // Plan and controller are bound to the simulated vehicle.
    bool _connect(MAV_AUTOPILOT autopilot, bool flyView, uint64_t capabilities = rallyCapabilities,
                  uint16_t protocolMaxVersion = BringUpTestSetUp::mavlink2Version);
    // Call this and _simulated() only after _connect() has succeeded. Both look the object up
    // through the connection each time, so no pointer is kept across a close and a new connect.
    RallyPointManager* _manager() const { return _connection.vehicle()->rallyPointManager(); }
    SimulatedMissionHandler* _simulated() const { return _connection.simulated()->missionHandler(); }
    // False when the send did not end or failed.
    bool _send();

    // The cases share one vehicle while they leave it idle; the offline
    // cases run before the first one comes up.
    SharedPlanVehicle _vehicle;
    // Bound to a part of _vehicle, so it has to be declared after it: members are initialized in
    // the order of their declaration.
    ConnectedSimulatedVehicle& _connection = _vehicle.connection();
    // Declared before _rally because the controller is built on a raw pointer to the plan. Members
    // are destroyed in reverse order, so the controller goes first, as it does in cleanup().
    std::unique_ptr<PlanMasterController> _plan;
    std::unique_ptr<RallyPointController> _rally;
};

// Qt Test runs this after each test function and after each data row, so every row starts without
// a plan or controller left from the one before. Offline cases that use a local controller have
// already destroyed it when the plan is reset here.
void RallyPointControllerTest::cleanup()
{
    _rally.reset();
    _plan.reset();
    // A failed case may have left the vehicle in any state.
    if (QTest::currentTestFailed()) {
        QVERIFY(_vehicle.close());
    }
}

// Passing cases leave the vehicle up for the next one, so it has to be closed once at the end.
void RallyPointControllerTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

// Brings up or reuses the vehicle, then builds the plan and the controller on it. It reports
// failure through its result because QVERIFY would only leave this function, not the test; callers
// wrap the call in QVERIFY so that the case ends there.
bool RallyPointControllerTest::_connect(MAV_AUTOPILOT autopilot, bool flyView, uint64_t capabilities,
                                        uint16_t protocolMaxVersion)
{
    if (!_vehicle.connect(autopilot, SharedPlanVehicle::Reuse::IfIdle, capabilities,
                          protocolMaxVersion)) {
        return false;
    }

    _plan = PlanItemTestPlan::create(autopilot, MAV_TYPE_QUADROTOR);
    _plan->setFlyView(flyView);
    _plan->start();
    // The controller is given the plan and not the vehicle. Were the plan still on its offline
    // vehicle, each transfer would be refused and the case would fail later on a missing signal,
    // far from the cause.
    if (_plan->managerVehicle() != _connection.vehicle()) {
        qWarning() << "the plan is not bound to the simulated vehicle";
        return false;
    }
    _rally = std::make_unique<RallyPointController>(_plan.get());
    _rally->start(flyView);
    return true;
}

// The spy is set up before the send so that the completion cannot be missed. sendComplete carries
// an error flag, hence the negation, and the flag is read only after wait() has succeeded, since
// first() on an empty spy is invalid.
bool RallyPointControllerTest::_send()
{
    QSignalSpy sendSpy(_manager(), &RallyPointManager::sendComplete);
    _rally->sendToVehicle();
    return sendSpy.wait(transferWaitMsecs) && !sendSpy.first().first().toBool();
}

void RallyPointControllerTest::pointKeepsItsCoordinateInFacts()
{
    QObject owner;
    // The starting dirty state depends on the coordinate: a point built at 0, 0, 0 starts clean,
    // while one built at a real position starts dirty.
    RallyPoint atOrigin(QGeoCoordinate(0, 0, 0), &owner);
    QVERIFY(!atOrigin.dirty());
    QCOMPARE(RallyPoint::defaultRelativeAltitude(), 0.0);

    RallyPoint point(threePoints()[0], &owner);
    QVERIFY(point.dirty());
    QCOMPARE(point.coordinate(), threePoints()[0]);
    // The order of the facts matters, as the checks below pick them by index: longitude is 0,
    // latitude 1 and altitude 2.
    const QVariantList facts = point.property("textFieldFacts").toList();
    QCOMPARE(facts.count(), 3);
    QStringList names;
    for (const QVariant& fact : facts) {
        names.append(fact.value<Fact*>()->name());
    }
    QCOMPARE(names, QStringList({"Longitude", "Latitude", "RelativeAltitude"}));
    QCOMPARE(facts[0].value<Fact*>()->decimalPlaces(), 7);
    QCOMPARE(facts[2].value<Fact*>()->cookedUnits(), QStringLiteral("m"));

    // An edit in a text field moves the point.
    QSignalSpy coordinateSpy(&point, &RallyPoint::coordinateChanged);
    facts[2].value<Fact*>()->setRawValue(12.5);
    QCOMPARE(coordinateSpy.count(), 1);
    // Reading the altitude from the signal's argument shows that the edited fact has reached the
    // coordinate that listeners receive, not just the fact itself.
    QCOMPARE(coordinateSpy.first().first().value<QGeoCoordinate>().altitude(), 12.5);

    // The same coordinate again changes nothing.
    point.setDirty(false);
    QSignalSpy dirtySpy(&point, &RallyPoint::dirtyChanged);
    point.setCoordinate(point.coordinate());
    QVERIFY(dirtySpy.isEmpty());
    point.setCoordinate(threePoints()[1]);
    QCOMPARE(point.coordinate(), threePoints()[1]);
    // Latitude, longitude and altitude all change here, the altitude from 12.5 to 42.5, yet the
    // point goes from clean to dirty once and so signals once.
    QCOMPARE(dirtySpy.count(), 1);
    QVERIFY(point.dirty());
}

void RallyPointControllerTest::loadReadsTheBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("pointCount");
    // Not the same as "ok": a version 1 block is accepted without an error, but its points are
    // skipped and the plan stays dirty, so that row has ok true and clean false.
    QTest::addColumn<bool>("clean");

    // Every load starts by emptying the plan; only a block read to its end
    // leaves the plan as its file has it.
    QTest::newRow("second version") << QByteArray(R"({"version": 2, "points": [[47.1, 8.2, 30], [47.2, 8.3, 40.5]]})")
                                    << true << QString() << 2 << true;
    QTest::newRow("second version without points")
        << QByteArray(R"({"version": 2, "points": []})") << true << QString() << 0 << true;
    QTest::newRow("first version ignored")
        << QByteArray(R"({"version": 1, "points": [[47.1, 8.2, 30]]})") << true << QString() << 0 << false;
    QTest::newRow("version missing") << QByteArray(R"({"points": [[47.1, 8.2, 30]]})") << false
                                     << "The following required keys are missing: version" << 0 << false;
    QTest::newRow("points missing") << QByteArray(R"({"version": 2})") << false
                                    << "The following required keys are missing: points" << 0 << false;
    QTest::newRow("third version") << QByteArray(R"({"version": 3, "points": []})") << false
                                   << "Rally Points supports version 2" << 0 << false;
    // The message names the key, then the type found, then the type expected, so
    // "version:String:Double" means that a string stood where a number belongs.
    QTest::newRow("version as text") << QByteArray(R"({"version": "2", "points": []})") << false
                                     << "Incorrect value type - key:type:expected version:String:Double" << 0 << false;
    QTest::newRow("points not an array") << QByteArray(R"({"version": 2, "points": {}})") << false
                                         << "Incorrect value type - key:type:expected points:Object:Array" << 0
                                         << false;
    QTest::newRow("point without altitude") << QByteArray(R"({"version": 2, "points": [[47.1, 8.2]]})") << false
                                            << "Rally: Coordinate array must contain 3 values" << 0 << false;
}

// Starts from a plan that already holds a point and from an error text that is already filled. An
// empty list or an empty error afterwards can therefore only come from load() clearing them, on
// the failing rows as well.
void RallyPointControllerTest::loadReadsTheBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(int, pointCount);
    QFETCH(bool, clean);

    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    RallyPointController rally(_plan.get());
    rally.start(false);
    rally.addPoint(threePoints()[0]);
    // addPoint() has just made the plan dirty. Clearing the flag here means that a dirty plan
    // after the load was made so by load().
    rally.setDirty(false);

    QString errorString = QStringLiteral("from before");
    QCOMPARE(rally.load(QJsonDocument::fromJson(block).object(), errorString), ok);
    QCOMPARE(errorString, error);
    QCOMPARE(rally.points()->count(), pointCount);
    QCOMPARE(rally.containsItems(), pointCount > 0);
    QCOMPARE(rally.dirty(), !clean);
    // A successful load makes the first point current, whereas addPoint() makes the new, last one
    // current.
    QCOMPARE(rally.currentRallyPoint(), pointCount > 0 ? pointAt(rally, 0) : nullptr);
    if (pointCount == 2) {
        QCOMPARE(coordinatesOf(rally), QList<QGeoCoordinate>({QGeoCoordinate(47.1, 8.2, 30),
                                                               QGeoCoordinate(47.2, 8.3, 40.5)}));
    }
}

// Compares the saved block with literal JSON before loading it again, so a mistake made the same
// way in save() and load() cannot cancel itself out.
void RallyPointControllerTest::saveWritesWhatLoadReads()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR);
    RallyPointController rally(_plan.get());
    rally.start(false);
    addPoints(rally, threePoints());
    
    QJsonObject block;
    rally.save(block);
    QCOMPARE(block, jsonObject(R"({"version": 2, "points": [[47.3977419, 8.5455939, 35],
                                                             [47.3981234, 8.5461234, 42.5],
                                                             [47.3969876, 8.5449876, 60]]})"));

    // This controller is never started: load() needs only the plan it was built on. The
    // coordinates can be compared directly, without the tolerance of samePoints(), because JSON
    // holds them as doubles and not as whole 1e-7 degree steps.
    RallyPointController loaded(_plan.get());
    QString errorString;
    QVERIFY(loaded.load(block, errorString));
    QCOMPARE(coordinatesOf(loaded), threePoints());
}

void RallyPointControllerTest::addPointAltitudeByClass_data()
{
    QTest::addColumn<int>("firmwareType");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<double>("altitude");

    // Has to equal the value the test function writes to the default altitude setting. Only the
    // two fixed-wing rows take it; the VTOL row gets 0 like the multi-rotor and the rover.
    constexpr double missionItemAltitude = 73.5;
    QTest::newRow("PX4 fixed wing") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_FIXED_WING) << missionItemAltitude;
    QTest::newRow("ArduPilot fixed wing") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_FIXED_WING)
                                          << missionItemAltitude;
    QTest::newRow("PX4 multi-rotor") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_QUADROTOR) << 0.0;
    QTest::newRow("PX4 VTOL") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_VTOL_TAILSITTER_QUADROTOR) << 0.0;
    QTest::newRow("ArduPilot rover") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_GROUND_ROVER) << 0.0;
}

void RallyPointControllerTest::addPointAltitudeByClass()
{
    QFETCH(int, firmwareType);
    QFETCH(int, vehicleType);
    QFETCH(double, altitude);

    // Set before the plan and the controller exist, so the first addPoint() already finds this
    // value in the settings.
    tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()->setRawValue(73.5);
    _plan = PlanItemTestPlan::started(firmwareType, vehicleType);
    RallyPointController rally(_plan.get());
    rally.start(false);
    QSignalSpy currentSpy(&rally, &RallyPointController::currentRallyPointChanged);
    QSignalSpy dirtySpy(&rally, &PlanElementController::dirtyChanged);
    QSignalSpy containsSpy(&rally, &PlanElementController::containsItemsChanged);

    // The altitude given is not taken.
    rally.addPoint(QGeoCoordinate(47.1, 8.2, 999));
    QCOMPARE(pointAt(rally, 0)->coordinate(), QGeoCoordinate(47.1, 8.2, altitude));
    QCOMPARE(rally.currentRallyPoint(), pointAt(rally, 0));
    QCOMPARE(currentSpy.count(), 1);
    QCOMPARE(dirtySpy.count(), 1);
    QVERIFY(rally.dirty());
    QCOMPARE(containsSpy.count(), 1);
    QVERIFY(containsSpy.first().first().toBool());

    // Later points copy the last point's altitude.
    pointAt(rally, 0)->setCoordinate(QGeoCoordinate(47.1, 8.2, 21));
    rally.addPoint(QGeoCoordinate(47.2, 8.3));
    // 21 is neither 73.5 nor 0, and the coordinate passed in has no altitude at all, so this value
    // can only have been copied from the first point.
    QCOMPARE(pointAt(rally, 1)->coordinate(), QGeoCoordinate(47.2, 8.3, 21));
    QCOMPARE(rally.currentRallyPoint(), pointAt(rally, 1));
    // Still one: moving the first point and adding the second happened on a plan that was already
    // dirty, and the signal marks only the change from clean.
    QCOMPARE(dirtySpy.count(), 1);
}

// Clears the dirty flag before each kind of edit, so that every check shows that this one edit set
// it again.
void RallyPointControllerTest::removeAndMoveMakeThePlanDirty()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _rally = std::make_unique<RallyPointController>(_plan.get());
    _rally->start(false);
    addPoints(*_rally, threePoints());
    // Guarded, because this point is deleted during the case and the pointer has to turn null when
    // that happens. The other two are plain pointers and are not used after their own removal.
    QPointer<RallyPoint> first = pointAt(*_rally, 0);
    RallyPoint* second = pointAt(*_rally, 1);
    RallyPoint* last = pointAt(*_rally, 2);

    _rally->setDirty(false);
    second->setCoordinate(QGeoCoordinate(47.5, 8.5, 10));
    QVERIFY(_rally->dirty());

    _rally->setDirty(false);
    _rally->setCurrentRallyPoint(second);
    _rally->removePoint(first);
    QVERIFY(_rally->dirty());
    QCOMPARE(_rally->points()->count(), 2);
    // The current point was the second one, which is still in the list. Removing another point
    // nevertheless moves the selection to the last of those that remain.
    QCOMPARE(_rally->currentRallyPoint(), last);
    // The removed object need not be gone when removePoint() returns, so this keeps the event loop
    // running until the guarded pointer is null or the time is up.
    QTRY_VERIFY_WITH_TIMEOUT(!first, TavTestWaits::arrivalMs);

    // A point the list does not hold changes nothing.
    _rally->setDirty(false);
    QObject stranger;
    _rally->removePoint(&stranger);
    QVERIFY(!_rally->dirty());
    QCOMPARE(_rally->points()->count(), 2);

    _rally->removePoint(last);
    _rally->removePoint(second);
    QVERIFY(_rally->dirty());
    QCOMPARE(_rally->currentRallyPoint(), nullptr);
    QVERIFY(!_rally->containsItems());

    addPoints(*_rally, threePoints());
    _rally->setDirty(false);
    _rally->removeAll();
    QVERIFY(_rally->dirty());
    QCOMPARE(_rally->points()->count(), 0);
    QCOMPARE(_rally->currentRallyPoint(), nullptr);
}

// Each expected warning is announced just before the call that prints it. Qt Test fails the case
// if an announced message never comes, so these lines check the refusals as well as keeping the
// log quiet.
void RallyPointControllerTest::vehicleOperationsRefusedOffline()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    RallyPointController rally(_plan.get());
    rally.start(false);
    rally.addPoint(threePoints()[0]);
    // The offline plan edits rally points, but has no vehicle to send them to.
    QVERIFY(rally.supported());
    QVERIFY(!rally.syncInProgress());

    QTest::ignoreMessage(QtWarningMsg, "RallyPointController::loadFromVehicle called while offline");
    rally.loadFromVehicle();
    QTest::ignoreMessage(QtWarningMsg, "RallyPointController::sendToVehicle called while offline");
    rally.sendToVehicle();
    QTest::ignoreMessage(QtWarningMsg, "RallyPointController::removeAllFromVehicle called while offline");
    rally.removeAllFromVehicle();
    QTest::ignoreMessage(QtWarningMsg, "RallyPointController::showPlanFromManagerVehicle called while offline");
    // The result is true although nothing was shown: the point and the dirty flag checked below
    // are still those of the local edit.
    QVERIFY(rally.showPlanFromManagerVehicle());

    QVERIFY(!rally.syncInProgress());
    QVERIFY(rally.dirty());
    QCOMPARE(rally.points()->count(), 1);
}

void RallyPointControllerTest::supportedNeedsRallyBitAndMavlink2_data()
{
    QTest::addColumn<quint64>("capabilities");
    QTest::addColumn<int>("protocolMaxVersion");
    QTest::addColumn<bool>("supported");

    QTest::newRow("rally over MAVLink 2") << quint64(rallyCapabilities) << 200 << true;
    QTest::newRow("no rally bit") << quint64(MAV_PROTOCOL_CAPABILITY_MAVLINK2 | MAV_PROTOCOL_CAPABILITY_MISSION_FENCE)
                                  << 200 << false;
    // Lacks the MAVLink 2 bit as well as the protocol version, so the rally bit is all this
    // vehicle offers and it does not suffice.
    QTest::newRow("rally over MAVLink 1") << quint64(MAV_PROTOCOL_CAPABILITY_MISSION_RALLY) << 100 << false;
}

void RallyPointControllerTest::supportedNeedsRallyBitAndMavlink2()
{
    QFETCH(quint64, capabilities);
    QFETCH(int, protocolMaxVersion);
    QFETCH(bool, supported);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, false, capabilities, uint16_t(protocolMaxVersion)));
    QCOMPARE(_rally->supported(), supported);

    // Following the vehicle again tells the answer.
    QSignalSpy supportedSpy(_rally.get(), &PlanElementController::supportedChanged);
    _rally->start(false);
    // The signal comes although the value is the same as before, so a listener gets the current
    // answer on each start().
    QCOMPARE(supportedSpy.count(), 1);
    QCOMPARE(supportedSpy.first().first().toBool(), supported);
}

void RallyPointControllerTest::roundTripThroughTheVehicleWithLoss_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4);
    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA);
}

// Sends, reads back and removes the points while mission packets are being dropped, and checks
// after each step that plan and vehicle agree. The steps build on each other: the read needs the
// points of the send, and the removal needs them still on the vehicle.
void RallyPointControllerTest::roundTripThroughTheVehicleWithLoss()
{
    QFETCH(int, autopilot);
    QVERIFY(_connect(static_cast<MAV_AUTOPILOT>(autopilot), false));
    QVERIFY(_rally->supported());
    // Starts only after _connect(), so the losses hit the rally transfers and not the bring-up of
    // the vehicle.
    PlanStepTimeouts::loseMissionPackets(*_connection.simulated(), 0.05, 24, 42);
    const auto recovered = [this] { return PlanStepTimeouts::recoverLosses(_manager(), *_connection.simulated()); };

    addPoints(*_rally, threePoints());
    QSignalSpy syncSpy(_rally.get(), &PlanElementController::syncInProgressChanged);
    QSignalSpy sendSpy(_manager(), &RallyPointManager::sendComplete);
    _rally->sendToVehicle();
    QVERIFY(recovered());
    // The completion may already have arrived while recovered() was running. wait() returns true
    // only for a new emission, so the count is looked at first; waiting alone would then time out
    // on a transfer that had succeeded. The read and the removal below do the same.
    QVERIFY(sendSpy.count() || sendSpy.wait(transferWaitMsecs));
    QVERIFY(!sendSpy.first().first().toBool());
    QVERIFY(!_rally->dirty());
    // One change when the transfer starts and one when it ends; retries after a loss must not show
    // up as further changes.
    QCOMPARE(syncSpy.count(), 2);
    QCOMPARE(_simulated()->items(MAV_MISSION_TYPE_RALLY).count(), threePoints().count());

    // Empties the plan but not the vehicle, so the points found after the read must have come from
    // there.
    _rally->removeAll();
    QSignalSpy loadSpy(_rally.get(), &RallyPointController::loadComplete);
    _rally->loadFromVehicle();
    QVERIFY(recovered());
    QVERIFY(loadSpy.count() || loadSpy.wait(transferWaitMsecs));
    QVERIFY(samePoints(coordinatesOf(*_rally), threePoints()));
    QVERIFY(!_rally->dirty());
    QCOMPARE(_rally->currentRallyPoint(), pointAt(*_rally, 0));

    QSignalSpy removeSpy(_manager(), &RallyPointManager::removeAllComplete);
    _rally->removeAllFromVehicle();
    QVERIFY(recovered());
    QVERIFY(removeSpy.count() || removeSpy.wait(transferWaitMsecs));
    QVERIFY(!removeSpy.first().first().toBool());
    QVERIFY(_simulated()->items(MAV_MISSION_TYPE_RALLY).isEmpty());
    // The plan shows what the vehicle now holds.
    QCOMPARE(_rally->points()->count(), 0);
    QCOMPARE(_rally->currentRallyPoint(), nullptr);
    QVERIFY(!_rally->dirty());
    // Without this the case would also pass if no packet had been dropped, and would say nothing
    // about recovery.
    QVERIFY(_connection.simulated()->packetsLost() > 0);
}

void RallyPointControllerTest::vehicleOperationsRefusedWhileSyncing()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, false));
    // The shared vehicle may still hold points from an earlier case. Starting from none also makes
    // a send that slipped through visible at the end.
    _simulated()->setItems(MAV_MISSION_TYPE_RALLY, {});
    addPoints(*_rally, threePoints());

    QSignalSpy loadSpy(_rally.get(), &RallyPointController::loadComplete);
    _rally->loadFromVehicle();
    // The read has only been started. No event loop runs before the wait() below, so all the calls
    // in between meet the same unfinished transfer.
    QVERIFY(_rally->syncInProgress());
    QTest::ignoreMessage(QtWarningMsg, "RallyPointController::loadFromVehicle called while syncInProgress");
    _rally->loadFromVehicle();
    QTest::ignoreMessage(QtWarningMsg, "RallyPointController::sendToVehicle called while syncInProgress");
    _rally->sendToVehicle();
    QTest::ignoreMessage(QtWarningMsg, "RallyPointController::removeAllFromVehicle called while syncInProgress");
    _rally->removeAllFromVehicle();
    // Returns true during a transfer too, but without a warning, unlike the three calls before it.
    QVERIFY(_rally->showPlanFromManagerVehicle());

    QVERIFY(loadSpy.wait(transferWaitMsecs));
    QCOMPARE(loadSpy.count(), 1);
    // The read asked for replaces the plan's points with the vehicle's none.
    QCOMPARE(_rally->points()->count(), 0);
    // The three local points never arrived, so the refused send was dropped and not put off until
    // the read had ended.
    QVERIFY(_simulated()->items(MAV_MISSION_TYPE_RALLY).isEmpty());
}

void RallyPointControllerTest::failedOrOvertakenSendLeavesPlanDirty()
{
    QVERIFY(_connect(MAV_AUTOPILOT_PX4, false));
    addPoints(*_rally, threePoints());

    _simulated()->setRefusal(MAV_MISSION_NO_SPACE, 1);
    QVERIFY(!_send());
    // After a refused send the plan keeps its points and stays dirty, so the user can try again
    // without losing the edit.
    QVERIFY(_rally->dirty());
    QCOMPARE(_rally->points()->count(), threePoints().count());

    // A point moved while the points travel is not on the vehicle.
    _simulated()->setRefusal(MAV_MISSION_ACCEPTED);
    QSignalSpy sendSpy(_manager(), &RallyPointManager::sendComplete);
    _rally->sendToVehicle();
    // sendToVehicle() has already been called with the old position when this edit comes. The
    // transfer then succeeds, but it must not clear the dirty flag, or the moved point would look
    // as if it had been stored.
    pointAt(*_rally, 1)->setCoordinate(QGeoCoordinate(47.5, 8.5, 10));
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QVERIFY(!sendSpy.first().first().toBool());
    QVERIFY(_rally->dirty());

    // Nothing is edited during this second send, so now success does make the plan clean.
    QVERIFY(_send());
    QVERIFY(!_rally->dirty());
}

void RallyPointControllerTest::unrequestedReadSparesAnEditedPlan_data()
{
    QTest::addColumn<bool>("flyView");
    QTest::addColumn<int>("localPoints");
    // Whether the controller replaces its own points with those read. Only a plan view that holds
    // points keeps them; an empty plan view and the fly view both follow the vehicle.
    QTest::addColumn<bool>("taken");

    QTest::newRow("plan view with points") << false << 2 << false;
    QTest::newRow("plan view without points") << false << 0 << true;
    QTest::newRow("fly view with points") << true << 2 << true;
}

void RallyPointControllerTest::unrequestedReadSparesAnEditedPlan()
{
    QFETCH(bool, flyView);
    QFETCH(int, localPoints);
    QFETCH(bool, taken);

    QVERIFY(_connect(MAV_AUTOPILOT_PX4, flyView));
    QList<mavlink_mission_item_int_t> items;
    for (const QGeoCoordinate& point : threePoints()) {
        items.append(vehicleItem(MAV_CMD_NAV_RALLY_POINT, point));
    }
    _simulated()->setItems(MAV_MISSION_TYPE_RALLY, items);
    // Well away from threePoints(), so the comparison at the end tells clearly whose points the
    // plan holds.
    const QList<QGeoCoordinate> local = {QGeoCoordinate(46.1, 7.1, 5), QGeoCoordinate(46.2, 7.2, 6)};
    addPoints(*_rally, local.mid(0, localPoints));

    QSignalSpy managerSpy(_manager(), &RallyPointManager::loadComplete);
    QSignalSpy loadSpy(_rally.get(), &RallyPointController::loadComplete);
    // Called on the manager and not on the controller, which makes this a read the plan did not
    // ask for.
    _manager()->loadFromVehicle();
    QVERIFY(managerSpy.wait(transferWaitMsecs));
    // The controller passes the completion on only when it takes the points, so its own
    // loadComplete stays silent on the row where the edit is kept.
    QCOMPARE(loadSpy.count(), taken ? 1 : 0);
    QVERIFY(samePoints(coordinatesOf(*_rally), taken ? threePoints() : local.mid(0, localPoints)));
    QCOMPARE(_rally->dirty(), !taken);
}

TAV_REGISTER_APP_TEST(RallyPointControllerTest)

#include "RallyPointControllerTest.moc"
