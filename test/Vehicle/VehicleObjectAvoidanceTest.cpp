/*
 * Sends obstacle distance reports from a simulated vehicle and checks the grid of points made from
 * them, then switches collision prevention on and off and checks the parameter that reaches the
 * simulated side. Every data row connects a vehicle of its own through _connect(), which also
 * decides whether the collision prevention parameter exists. Messages and parameter writes travel
 * over that connection, so their effects are awaited with a timeout, while changes made by a
 * direct call are checked at once.
 */
#include "VehicleObjectAvoidance.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "FactGroup.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <cmath>
#include <limits>

using namespace VehicleTestHelpers;

namespace {

constexpr int avoidanceWaitMs = TavTestWaits::arrivalMs;
// A sector holding this value has no reading and must not become a grid point.
constexpr uint16_t noReading = UINT16_MAX;
// Stands at -1 while collision prevention is off and at the distance given to start() while it is
// on.
const QString collisionPreventionParameter = QStringLiteral("CP_DIST");

using Sectors = QMap<int, int>;

// Builds a report from the listed sectors, with all others set to the fill value. The keys index
// the message's array of 72 distances without a check, so they must lie between 0 and 71.
mavlink_obstacle_distance_t report(const Sectors& sectors, uint16_t maxDistance, uint8_t increment, float incrementF,
                                   uint16_t fill = noReading)
{
    // Zero initialization alone would report an obstacle at distance 0 in every sector, so the
    // fill has to come before the listed sectors are written over it.
    mavlink_obstacle_distance_t obstacles{};
    for (uint16_t& distance : obstacles.distances) {
        distance = fill;
    }
    for (auto it = sectors.cbegin(); it != sectors.cend(); ++it) {
        obstacles.distances[it.key()] = uint16_t(it.value());
    }
    obstacles.min_distance = 20;
    obstacles.max_distance = maxDistance;
    obstacles.increment = increment;
    obstacles.increment_f = incrementF;
    return obstacles;
}

QPointF polar(double distance, double degrees)
{
    return QPointF(distance * std::cos(qDegreesToRadians(degrees)), distance * std::sin(qDegreesToRadians(degrees)));
}

// The tolerance is absolute because expected coordinates can be 0, where a relative comparison
// fails: the cosine of 90 degrees comes out as a tiny number, not as 0.
bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) < 1e-4 && std::abs(a.y() - b.y()) < 1e-4;
}

} // namespace

// Lets the map be a test data column and be fetched again. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Sectors)

// Obstacle reports and collision prevention of a vehicle brought up per
// case; nothing is read from the main window, so none is booted.
class VehicleObjectAvoidanceTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void reportsBecomeGrid_data();
    void reportsBecomeGrid();
    void collisionPrevention_data();
    void collisionPrevention();

private:
    bool _connect(bool withCollisionPrevention);

    ConnectedSimulatedVehicle _connection;
};

void VehicleObjectAvoidanceTest::cleanup()
{
    // Assigning an empty connection gives up the row's vehicle and simulator before the rest is
    // closed, so the next row starts from nothing.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

// Connects a vehicle and waits until its initial connect is done. The set-up has to be handed over
// before connect(), as it decides what the simulated vehicle answers during bring-up. Returns
// false if either step fails.
bool VehicleObjectAvoidanceTest::_connect(bool withCollisionPrevention)
{
    _connection.setSimulatedSetUp([withCollisionPrevention](SimulatedVehicle& simulated) {
        BringUpTestSetUp::prepare(simulated);
        BringUpTestSetUp::answerIdentity(simulated);
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        if (withCollisionPrevention) {
            simulated.setParameters({{QStringLiteral("SYS_AUTOSTART"), MAV_PARAM_TYPE_INT32, 4001},
                                     {collisionPreventionParameter, MAV_PARAM_TYPE_REAL32, -1.0}});
        }
    });
    if (!_connection.connect() || !BringUpTestSetUp::waitForInitialConnect(_connection.vehicle())) {
        return false;
    }
    // Bring-up exchanges messages of its own. Dropping them lets later checks for sent or missing
    // messages see only what the test caused.
    _connection.simulated()->clearReceivedMessages();
    return true;
}

// Grid points are fractions of the maximum distance, which is 1000 in every report, and the angle
// is the sector number times the increment. Sector 18 at 500 with 5 degrees therefore lies at 90
// degrees and 0.5, which is (0, 0.5).
void VehicleObjectAvoidanceTest::reportsBecomeGrid_data()
{
    QTest::addColumn<double>("setpointYaw");
    QTest::addColumn<float>("incrementF");
    QTest::addColumn<int>("increment");
    QTest::addColumn<Sectors>("sectors");
    QTest::addColumn<int>("fill");
    QTest::addColumn<double>("expectedIncrement");
    QTest::addColumn<QList<QPointF>>("expectedGrid");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("sector 0 ahead, sector 18 to the side")
        << 0.0 << 5.0f << 0 << Sectors{{0, 500}, {18, 500}} << int(noReading) << 5.0
        << QList<QPointF>{{0.5, 0}, {0, 0.5}};
    // A NaN used as the step would make the point's coordinates NaN, and near() is false for
    // those.
    QTest::newRow("increment_f NaN falls back to the whole degrees")
        << 0.0 << nan << 5 << Sectors{{18, 500}} << int(noReading) << 5.0 << QList<QPointF>{{0, 0.5}};
    QTest::newRow("increment_f 0 falls back to the whole degrees")
        << 0.0 << 0.0f << 5 << Sectors{{18, 500}} << int(noReading) << 5.0 << QList<QPointF>{{0, 0.5}};
    // Sector 0 is at 0 degrees, and 0 minus the yaw of 10 is 350.
    QTest::newRow("setpoint yaw 10 turns sector 0 to 350 degrees")
        << 10.0 << 5.0f << 0 << Sectors{{0, 500}} << int(noReading) << 5.0 << QList<QPointF>{polar(0.5, 350)};
    QTest::newRow("all sectors without a reading") << 0.0 << 5.0f << 0 << Sectors{} << int(noReading) << 5.0
                                                  << QList<QPointF>{};
    // Of 1000, 1001 and 999 only the last is below the maximum, so the single point comes from
    // sector 2, at 2 x 5 = 10 degrees.
    QTest::newRow("at or past the maximum is no obstacle")
        << 0.0 << 5.0f << 0 << Sectors{{0, 1000}, {1, 1001}, {2, 999}} << int(noReading) << 5.0
        << QList<QPointF>{polar(0.999, 10)};
}

void VehicleObjectAvoidanceTest::reportsBecomeGrid()
{
    QFETCH(double, setpointYaw);
    QFETCH(float, incrementF);
    QFETCH(int, increment);
    QFETCH(Sectors, sectors);
    QFETCH(int, fill);
    QFETCH(double, expectedIncrement);
    QFETCH(QList<QPointF>, expectedGrid);

    QVERIFY(_connect(false));
    Vehicle* vehicle = _connection.vehicle();
    VehicleObjectAvoidance* avoidance = vehicle->objectAvoidance();

    // Before the first report, asking for point 0 must give default values, although the grid is
    // empty.
    QVERIFY(!avoidance->available());
    QCOMPARE(avoidance->gridSize(), 0);
    QCOMPARE(avoidance->grid(0), QPointF());
    QCOMPARE(avoidance->distance(0), 0.0);

    // The yaw has to be known before the report is sent, because the grid is turned by it. Rows
    // with yaw 0 send no attitude target, so they also cover a vehicle that never reported one.
    if (setpointYaw != 0) {
        mavlink_attitude_target_t target{};
        mavlink_euler_to_quaternion(0, 0, float(qDegreesToRadians(setpointYaw)), target.q);
        _connection.simulated()->sendMessage(MAVLINK_MSG_ID_ATTITUDE_TARGET, target);
        Fact* yaw = vehicle->setpointFactGroup()->getFact(QStringLiteral("yaw"));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(yaw->rawValue().toDouble() - setpointYaw) < 1e-3, avoidanceWaitMs);
    }

    QSignalSpy changedSpy(avoidance, &VehicleObjectAvoidance::objectAvoidanceChanged);
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_OBSTACLE_DISTANCE,
                                         report(sectors, 1000, uint8_t(increment), incrementF, uint16_t(fill)));
    QVERIFY(changedSpy.wait(avoidanceWaitMs));

    QVERIFY(avoidance->available());
    QCOMPARE(avoidance->distances().size(), 72);
    // No row lists sector 71, so the last entry shows that the fill value was kept to the end of
    // the array.
    QCOMPARE(avoidance->distances().at(71), sectors.value(71, fill));
    QCOMPARE(avoidance->increment(), expectedIncrement);
    QCOMPARE(avoidance->minDistance(), 20);
    QCOMPARE(avoidance->maxDistance(), 1000);
    QCOMPARE(avoidance->gridSize(), expectedGrid.size());
    for (int i = 0; i < expectedGrid.size(); ++i) {
        QVERIFY2(near(avoidance->grid(i), expectedGrid[i]), qPrintable(QStringLiteral("point %1").arg(i)));
        // The distance of a point is its length in the grid, again a fraction of the maximum and
        // not the reported number.
        QVERIFY(std::abs(avoidance->distance(i) - std::hypot(expectedGrid[i].x(), expectedGrid[i].y())) < 1e-6);
    }
    // One past the last point is answered with a default point.
    QCOMPARE(avoidance->grid(expectedGrid.size()), QPointF());

    // A later report replaces the earlier one's sectors and grid.
    _connection.simulated()->sendMessage(MAVLINK_MSG_ID_OBSTACLE_DISTANCE, report({}, 1000, 5, 5.0f));
    QVERIFY(changedSpy.wait(avoidanceWaitMs));
    QCOMPARE(avoidance->distances().size(), 72);
    QCOMPARE(avoidance->gridSize(), 0);
}

void VehicleObjectAvoidanceTest::collisionPrevention_data()
{
    QTest::addColumn<bool>("hasParameter");

    QTest::newRow("vehicle with collision prevention") << true;
    QTest::newRow("vehicle without it") << false;
}

void VehicleObjectAvoidanceTest::collisionPrevention()
{
    QFETCH(bool, hasParameter);

    QVERIFY(_connect(hasParameter));
    SimulatedVehicle* simulated = _connection.simulated();
    VehicleObjectAvoidance* avoidance = _connection.vehicle()->objectAvoidance();
    QVERIFY(!avoidance->enabled());
    QSignalSpy changedSpy(avoidance, &VehicleObjectAvoidance::objectAvoidanceChanged);

    avoidance->start(300);
    if (!hasParameter) {
        // Without the parameter, start() must neither signal nor count as enabled.
        QCOMPARE(changedSpy.count(), 0);
        QVERIFY(!avoidance->enabled());
        // Anything the start had sent would arrive before the answer to this.
        _connection.vehicle()->parameterManager()->refreshParameter(-1, QStringLiteral("SYS_AUTOSTART"));
        QTRY_VERIFY_WITH_TIMEOUT(!simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ).isEmpty(), avoidanceWaitMs);
        QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET).isEmpty());
        return;
    }
    // The vehicle object changes within the call itself. The parameter write arrives at the
    // simulated vehicle later, so that value is polled.
    QCOMPARE(changedSpy.count(), 1);
    QVERIFY(avoidance->enabled());
    // A missing value reads as 0, which is neither 300 nor -1, so it cannot pass for either state.
    QTRY_COMPARE_WITH_TIMEOUT(simulated->parameterValue(collisionPreventionParameter).value_or(0), 300.0, avoidanceWaitMs);

    avoidance->stop();
    // Stopping signals once more and writes the -1 that the parameter had at the start.
    QCOMPARE(changedSpy.count(), 2);
    QVERIFY(!avoidance->enabled());
    QTRY_COMPARE_WITH_TIMEOUT(simulated->parameterValue(collisionPreventionParameter).value_or(0), -1.0, avoidanceWaitMs);
}

#include "VehicleObjectAvoidanceTest.moc"

TAV_REGISTER_APP_TEST(VehicleObjectAvoidanceTest)
