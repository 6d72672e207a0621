/*
 * Checks how RallyPointManager reads, writes and removes rally points on a simulated PX4 vehicle,
 * without a plan or controller in between. init() makes sure that a vehicle is connected before
 * each case. The cases then start a transfer, wait for its completion signal and compare the
 * manager's own list with the items the simulated vehicle holds. The vehicle is shared, so cases
 * set or send the points they rely on.
 */
#include "RallyPointManager.h"

#include "ConnectedSimulatedVehicle.h"
#include "PlanStepTimeouts.h"
#include "RallyTestPoints.h"
#include "SharedPlanVehicle.h"
#include "SimulatedMissionHandler.h"
#include "TavTestApplication.h"

#include <QSignalSpy>
#include <QTest>

using namespace RallyTestPoints;

namespace {

using PlanStepTimeouts::transferWaitMsecs;

} // namespace

// The vehicle's rally points over the mission protocol with the simulated
// vehicle as PX4.
class RallyPointManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void readKeepsPointsBeforeFirstOtherCommand_data();
    void readKeepsPointsBeforeFirstOtherCommand();
    void sendWritesOneRallyItemPerPoint();
    void failedSendLeavesNoPoints();
    void removeAllForgetsPoints();

private:
    RallyPointManager* _manager() const { return _connection.vehicle()->rallyPointManager(); }
    SimulatedMissionHandler* _simulated() const { return _connection.simulated()->missionHandler(); }
    // False when the write did not end or failed.
    bool _send(const QList<QGeoCoordinate>& points);

    // The cases share one vehicle while they leave it idle.
    SharedPlanVehicle _vehicle;
    ConnectedSimulatedVehicle& _connection = _vehicle.connection();
};

// Runs before each case and each data row. An idle vehicle is reused, which keeps the cases fast;
// after a failure cleanup() has closed it, and this brings it up again.
void RallyPointManagerTest::init()
{
    QVERIFY(_vehicle.connect(MAV_AUTOPILOT_PX4, SharedPlanVehicle::Reuse::IfIdle,
                             MAV_PROTOCOL_CAPABILITY_MAVLINK2 | MAV_PROTOCOL_CAPABILITY_MISSION_RALLY));
}

void RallyPointManagerTest::cleanup()
{
    // A failed case may have left the vehicle in any state.
    if (QTest::currentTestFailed()) {
        QVERIFY(_vehicle.close());
    }
}

void RallyPointManagerTest::cleanupTestCase()
{
    QVERIFY(_vehicle.close());
}

// The spy exists before the send starts. A timeout ends the expression before first() is read,
// which would be invalid on an empty spy.
bool RallyPointManagerTest::_send(const QList<QGeoCoordinate>& points)
{
    QSignalSpy sendSpy(_manager(), &RallyPointManager::sendComplete);
    _manager()->sendToVehicle(points);
    return sendSpy.wait(transferWaitMsecs) && !sendSpy.first().first().toBool();
}

void RallyPointManagerTest::readKeepsPointsBeforeFirstOtherCommand_data()
{
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<int>("pointCount");
    // The user hears of the points left out; empty when none was.
    QTest::addColumn<QString>("error");

    const QString waypointError =
        QStringLiteral("Rally Point load: Unsupported command 16. The points read before it were kept.");
    // 5100 is MAV_CMD_NAV_RALLY_POINT and 16 is MAV_CMD_NAV_WAYPOINT.
    QTest::newRow("rally points only") << QList<int>{5100, 5100, 5100} << 3 << QString();
    // Reading stops at the waypoint: the rally point after it is dropped too, so two are kept and
    // not three.
    QTest::newRow("waypoint after two points") << QList<int>{5100, 5100, 16, 5100} << 2 << waypointError;
    QTest::newRow("waypoint first") << QList<int>{16, 5100} << 0 << waypointError;
    QTest::newRow("nothing on the vehicle") << QList<int>{} << 0 << QString();
}

void RallyPointManagerTest::readKeepsPointsBeforeFirstOtherCommand()
{
    QFETCH(QList<int>, commands);
    QFETCH(int, pointCount);
    QFETCH(QString, error);

    QList<mavlink_mission_item_int_t> items;
    QList<QGeoCoordinate> expected;
    for (int i = 0; i < commands.count(); ++i) {
        // Every index gives a different position and altitude, for example 47.002, 7.996 and 32 m
        // for index 2, so a swapped or skipped point is noticed.
        const QGeoCoordinate point(47.0 + i * 0.001, 8.0 - i * 0.002, 30 + i);
        items.append(vehicleItem(commands[i], point));
        expected.append(point);
    }
    _simulated()->setItems(MAV_MISSION_TYPE_RALLY, items);

    QSignalSpy loadSpy(_manager(), &RallyPointManager::loadComplete);
    QSignalSpy errorSpy(_manager(), &RallyPointManager::error);
    _manager()->loadFromVehicle();
    QVERIFY(loadSpy.wait(transferWaitMsecs));
    QCOMPARE(loadSpy.count(), 1);
    if (error.isEmpty()) {
        QVERIFY(errorSpy.isEmpty());
    } else {
        // An unsupported command is reported once, and loadComplete still comes, so a caller
        // waiting for the end of the read is not left hanging.
        QCOMPARE(errorSpy.count(), 1);
        QCOMPARE(errorSpy.first().at(0).toInt(), int(PlanManager::ErrUnsupportedCommand));
        QCOMPARE(errorSpy.first().at(1).toString(), error);
    }
    // "expected" has an entry for every item, the waypoint included; only the first pointCount of
    // them should have been kept.
    QVERIFY(samePoints(_manager()->points(), expected.mid(0, pointCount)));
}

void RallyPointManagerTest::sendWritesOneRallyItemPerPoint()
{
    QSignalSpy progressSpy(_manager(), &RallyPointManager::inProgressChanged);
    QVERIFY(_send(threePoints()));
    // One change to true at the start and one to false at the end, however many items were sent.
    QCOMPARE(progressSpy.count(), 2);
    QVERIFY(progressSpy.first().first().toBool());
    QVERIFY(!progressSpy.last().first().toBool());

    const QList<mavlink_mission_item_int_t> items = _simulated()->items(MAV_MISSION_TYPE_RALLY);
    QCOMPARE(items.count(), threePoints().count());
    QList<QGeoCoordinate> onVehicle;
    for (int i = 0; i < items.count(); ++i) {
        // The vehicle asks for items by their sequence number, so the numbers have to run from 0
        // without gaps.
        QCOMPARE(int(items[i].seq), i);
        QCOMPARE(int(items[i].command), int(MAV_CMD_NAV_RALLY_POINT));
        QCOMPARE(int(items[i].frame), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
        QCOMPARE(int(items[i].autocontinue), 0);
        QCOMPARE(items[i].param1, 0.0f);
        onVehicle.append(pointOf(items[i]));
    }
    QVERIFY(samePoints(onVehicle, threePoints()));
    // The manager's list is compared without a tolerance: it holds the points as they were passed
    // in, not as they come back from whole 1e-7 degree steps.
    QCOMPARE(_manager()->points(), threePoints());
}

void RallyPointManagerTest::failedSendLeavesNoPoints()
{
    // This send has to succeed first, so that the manager has points it can lose when the next one
    // fails.
    QVERIFY(_send(threePoints()));

    _simulated()->setRefusal(MAV_MISSION_NO_SPACE, 1);
    QSignalSpy errorSpy(_manager(), &RallyPointManager::error);
    QSignalSpy sendSpy(_manager(), &RallyPointManager::sendComplete);
    _manager()->sendToVehicle(threePoints().mid(0, 2));
    QVERIFY(sendSpy.wait(transferWaitMsecs));
    QVERIFY(sendSpy.first().first().toBool());
    QCOMPARE(errorSpy.count(), 1);
    // Neither the two new points nor the three earlier ones remain, since after a failed write the
    // manager cannot tell what the vehicle holds.
    QVERIFY(_manager()->points().isEmpty());
}

void RallyPointManagerTest::removeAllForgetsPoints()
{
    QVERIFY(_send(threePoints()));

    QSignalSpy removeSpy(_manager(), &RallyPointManager::removeAllComplete);
    _manager()->removeAll();
    // The manager's list is empty at once, before the vehicle has answered; the vehicle's own list
    // is checked only after the completion.
    QVERIFY(_manager()->points().isEmpty());
    QVERIFY(removeSpy.wait(transferWaitMsecs));
    QVERIFY(!removeSpy.first().first().toBool());
    QVERIFY(_simulated()->items(MAV_MISSION_TYPE_RALLY).isEmpty());
}

TAV_REGISTER_APP_TEST(RallyPointManagerTest)

#include "RallyPointManagerTest.moc"
