/*
 * Checks how the trail of flown points grows, is cleared and adds up the flight distance. Cases
 * about geometry call the trail's slot with coordinates directly, which works on a disarmed
 * vehicle too; cases about arming and plans send heartbeats and positions through the link. The
 * trail keeps a point for each turn and moves its last point along a straight leg, so the cases
 * count pointAdded and updateLastPoint apart. Each message is dispatched before the sending call
 * returns, so results are compared at once, without waiting.
 */
#include "TrajectoryPoints.h"

#include "Fact.h"
#include "MissionManager.h"
#include "TavTestApplication.h"
#include "TelemetryTestVehicle.h"
#include "Vehicle.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// The altitude stays the same in every moved coordinate, as atDistanceAndAzimuth() carries it over
// unless told otherwise.
const QGeoCoordinate origin(47.3977419, 8.5455938, 488.0);

// Metres, and degrees clockwise from north: 0 is north, 90 is east. Each call measures from the
// origin, so successive calls do not add up.
QGeoCoordinate originMoved(double distance, double azimuth)
{
    return origin.atDistanceAndAzimuth(distance, azimuth);
}

// The trail's list holds variants. One without a coordinate gives an invalid coordinate here,
// which equals none of the expected points.
QGeoCoordinate pointAt(const QVariant& point)
{
    return point.value<QGeoCoordinate>();
}

} // namespace

// The trail of a live vehicle; coordinates are fed to the trail directly,
// or through the vehicle's position messages where arming matters.
class TrajectoryPointsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstCoordinateAfterClearIsAlwaysAdded();
    void movesUpToTheToleranceChangeNothing_data();
    void movesUpToTheToleranceChangeNothing();
    void smallMovesAddUpAgainstTheSamePoint();
    void straightLegKeepsOnePoint();
    void turnStartsANewPoint_data();
    void turnStartsANewPoint();
    void legKeepsTheDirectionOfItsFirstStep();
    void armingStartsAFreshTrailAndDisarmingStopsIt();
    void newPlanClearsTheTrailWhileArmed();

private:
    double _flightDistance() const;
    void _sendPosition(const QGeoCoordinate& coordinate);

    TelemetryTestVehicle _fixture;
    // Belongs to the fixture's vehicle and is valid only between init() and cleanup().
    TrajectoryPoints* _points = nullptr;
};

void TrajectoryPointsTest::init()
{
    QVERIFY(_fixture.open());
    _points = _fixture.vehicle()->trajectoryPoints();
    QVERIFY(_points);
    // As a child of the vehicle the trail is deleted with it, so nothing here deletes it.
    QCOMPARE(_points->parent(), _fixture.vehicle());
    // Reads the trail by its property name as well; a missing or misspelt property gives a null
    // pointer and fails.
    QCOMPARE(_fixture.vehicle()->property("trajectoryPoints").value<TrajectoryPoints*>(), _points);
}

void TrajectoryPointsTest::cleanup()
{
    // Dropped before the fixture closes, because closing takes the vehicle and its trail away.
    _points = nullptr;
    QVERIFY(_fixture.close());
}

// The distance is a fact of the vehicle, not of the trail, so this also shows that the trail
// writes to the vehicle it belongs to.
double TrajectoryPointsTest::_flightDistance() const
{
    return _fixture.vehicle()->getFact(QStringLiteral("flightDistance"))->rawValue().toDouble();
}

// Puts the coordinate in the units of the message: degrees times 1e7 and millimetres, so latitude
// 47.3977419 becomes 473977419 and 488 m becomes 488000. The rounding can shift a point by about a
// centimetre, so exact distances are tested through the slot instead.
void TrajectoryPointsTest::_sendPosition(const QGeoCoordinate& coordinate)
{
    mavlink_global_position_int_t position{};
    position.lat = static_cast<int32_t>(std::lround(coordinate.latitude() * 1e7));
    position.lon = static_cast<int32_t>(std::lround(coordinate.longitude() * 1e7));
    position.alt = static_cast<int32_t>(std::lround(coordinate.altitude() * 1000));
    _fixture.send(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, position);
}

void TrajectoryPointsTest::firstCoordinateAfterClearIsAlwaysAdded()
{
    QSignalSpy addedSpy(_points, &TrajectoryPoints::pointAdded);
    QSignalSpy clearedSpy(_points, &TrajectoryPoints::pointsCleared);

    _points->_vehicleCoordinateChanged(origin);
    _points->clear();
    QCOMPARE(clearedSpy.count(), 1);
    QVERIFY(_points->list().isEmpty());

    // The same place again, after the clear, starts the new trail.
    _points->_vehicleCoordinateChanged(origin);
    // One signal from before the clear and one after it. Had the old point still counted, a move
    // of 0 m would have added nothing.
    QCOMPARE(addedSpy.count(), 2);
    QCOMPARE(_points->list().count(), 1);
    QCOMPARE(pointAt(_points->list().first()), origin);
    QCOMPARE(_flightDistance(), 0.0);
}

void TrajectoryPointsTest::movesUpToTheToleranceChangeNothing_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("points");

    // The two rows close in on a tolerance of 2 m from either side.
    QTest::newRow("1.9 m") << 1.9 << 1;
    QTest::newRow("2.1 m") << 2.1 << 2;
}

void TrajectoryPointsTest::movesUpToTheToleranceChangeNothing()
{
    QFETCH(double, distance);
    QFETCH(int, points);

    _points->_vehicleCoordinateChanged(origin);
    // Made after the first coordinate, so that the origin's own signal is not counted: one
    // expected point means 0 signals, two mean 1.
    QSignalSpy addedSpy(_points, &TrajectoryPoints::pointAdded);
    QSignalSpy updatedSpy(_points, &TrajectoryPoints::updateLastPoint);

    _points->_vehicleCoordinateChanged(originMoved(distance, 90.0));
    QCOMPARE(_points->list().count(), points);
    QCOMPARE(addedSpy.count(), points - 1);
    QCOMPARE(updatedSpy.count(), 0);
    // Compares with the distance between the same two coordinates, not with the 2.1 that made
    // them, since going out and measuring back need not give the very same number.
    QCOMPARE(_flightDistance(), points == 1 ? 0.0 : origin.distanceTo(originMoved(distance, 90.0)));
}

// The steps are 1.0, 0.8 and 0.7 m, each below the tolerance. Only the distance from the origin,
// 2.5 m at the end, exceeds it, so a slow vehicle still leaves a trail.
void TrajectoryPointsTest::smallMovesAddUpAgainstTheSamePoint()
{
    _points->_vehicleCoordinateChanged(origin);
    _points->_vehicleCoordinateChanged(originMoved(1.0, 0.0));
    _points->_vehicleCoordinateChanged(originMoved(1.8, 0.0));
    QCOMPARE(_points->list().count(), 1);

    const QGeoCoordinate farEnough = originMoved(2.5, 0.0);
    _points->_vehicleCoordinateChanged(farEnough);
    QCOMPARE(_points->list().count(), 2);
    // Measured from the trail's point, not from the last small step.
    QVERIFY(qAbs(_flightDistance() - 2.5) < 1e-6);
}

void TrajectoryPointsTest::straightLegKeepsOnePoint()
{
    _points->_vehicleCoordinateChanged(origin);
    _points->_vehicleCoordinateChanged(originMoved(10.0, 45.0));
    // The first leg has already added its end point here; from now on a straight flight may only
    // move it.
    QSignalSpy addedSpy(_points, &TrajectoryPoints::pointAdded);
    QSignalSpy updatedSpy(_points, &TrajectoryPoints::updateLastPoint);

    const QGeoCoordinate further = originMoved(20.0, 45.0);
    _points->_vehicleCoordinateChanged(further);
    const QGeoCoordinate furtherStill = originMoved(30.0, 45.0);
    _points->_vehicleCoordinateChanged(furtherStill);

    QCOMPARE(addedSpy.count(), 0);
    QCOMPARE(updatedSpy.count(), 2);
    QCOMPARE(updatedSpy.last().first().value<QGeoCoordinate>(), furtherStill);
    // The origin and the end of the leg, which has moved from 10 m by way of 20 m to 30 m.
    QCOMPARE(_points->list().count(), 2);
    QCOMPARE(pointAt(_points->list().last()), furtherStill);
    // Each extension adds only its own step: 10 + 10 + 10 = 30 m. Adding the whole leg each time
    // would give 10 + 20 + 30 = 60 m.
    QVERIFY(qAbs(_flightDistance() - 30.0) < 1e-3);
}

void TrajectoryPointsTest::turnStartsANewPoint_data()
{
    QTest::addColumn<double>("firstAzimuth");
    QTest::addColumn<double>("secondAzimuth");
    QTest::addColumn<int>("points");

    // Turns of 1.4 and 1.6 degrees lie on either side of the tolerance: the first moves the leg's
    // end and leaves two points, the second adds a third.
    QTest::newRow("within 1.5 degrees") << 90.0 << 91.4 << 2;
    QTest::newRow("beyond 1.5 degrees") << 90.0 << 91.6 << 3;
    QTest::newRow("right angle") << 90.0 << 180.0 << 3;
    // The azimuths are compared without wrapping: 359.5 to 0.5 is a turn.
    QTest::newRow("across north") << 359.5 << 0.5 << 3;
}

void TrajectoryPointsTest::turnStartsANewPoint()
{
    QFETCH(double, firstAzimuth);
    QFETCH(double, secondAzimuth);
    QFETCH(int, points);

    _points->_vehicleCoordinateChanged(origin);
    // Legs of 100 m are far above the distance tolerance, so only the direction decides.
    const QGeoCoordinate second = originMoved(100.0, firstAzimuth);
    _points->_vehicleCoordinateChanged(second);
    QSignalSpy addedSpy(_points, &TrajectoryPoints::pointAdded);

    const QGeoCoordinate third = second.atDistanceAndAzimuth(100.0, secondAzimuth);
    // Fix the leg's azimuth as computed, so the rows test the tolerance.
    QVERIFY(qAbs(second.azimuthTo(third) - secondAzimuth) < 0.05);
    _points->_vehicleCoordinateChanged(third);
    QCOMPARE(_points->list().count(), points);
    // The spy began after two points, so two expected points mean no signal and three mean one.
    QCOMPARE(addedSpy.count(), points - 2);
    // Holds for both outcomes: the new position is the end of the trail whether it moved the last
    // point or was added.
    QCOMPARE(pointAt(_points->list().last()), third);
}

void TrajectoryPointsTest::legKeepsTheDirectionOfItsFirstStep()
{
    _points->_vehicleCoordinateChanged(origin);
    QGeoCoordinate position = originMoved(100.0, 90.0);
    _points->_vehicleCoordinateChanged(position);

    // Each step turns 1 degree from the leg's start, then 2 degrees: the
    // second exceeds the tolerance against the first step's direction.
    position = position.atDistanceAndAzimuth(100.0, 91.0);
    _points->_vehicleCoordinateChanged(position);
    QCOMPARE(_points->list().count(), 2);
    position = position.atDistanceAndAzimuth(100.0, 92.0);
    _points->_vehicleCoordinateChanged(position);
    // Against the first step this is 92 - 90 = 2 degrees. Had the leg taken over the direction of
    // its latest step it would be 92 - 91 = 1, and a slow curve would never get a point.
    QCOMPARE(_points->list().count(), 3);
}

void TrajectoryPointsTest::armingStartsAFreshTrailAndDisarmingStopsIt()
{
    // Disarmed, the trail does not follow the vehicle.
    _sendPosition(origin);
    QVERIFY(_points->list().isEmpty());

    // The direct call puts a point in the trail despite the vehicle being disarmed, so that arming
    // has something to clear.
    _points->_vehicleCoordinateChanged(originMoved(500.0, 0.0));
    QSignalSpy clearedSpy(_points, &TrajectoryPoints::pointsCleared);
    // Any value but zero will do: it lets the reset at arming show.
    _fixture.vehicle()->getFact(QStringLiteral("flightDistance"))->setRawValue(123.0);
    _fixture.sendHeartbeat(true);
    QVERIFY(_fixture.vehicle()->armed());
    QCOMPARE(clearedSpy.count(), 1);
    QVERIFY(_points->list().isEmpty());
    QCOMPARE(_flightDistance(), 0.0);

    _sendPosition(originMoved(10.0, 0.0));
    _sendPosition(originMoved(20.0, 90.0));
    QCOMPARE(_points->list().count(), 2);
    // The two points lie 10 m north and 20 m east of the origin, so about 22 m apart. The point
    // from before arming has no part in it.
    QVERIFY(_flightDistance() > 10.0);

    _fixture.sendHeartbeat(false);
    QVERIFY(!_fixture.vehicle()->armed());
    // Far off and in another direction, so a trail that still followed the vehicle would get a
    // third point.
    _sendPosition(originMoved(100.0, 180.0));
    // Disarming stops the trail but keeps it on show.
    QCOMPARE(_points->list().count(), 2);
    QCOMPARE(clearedSpy.count(), 1);
}

void TrajectoryPointsTest::newPlanClearsTheTrailWhileArmed()
{
    _fixture.sendHeartbeat(true);
    _sendPosition(origin);
    _sendPosition(originMoved(10.0, 0.0));
    QCOMPARE(_points->list().count(), 2);

    QSignalSpy clearedSpy(_points, &TrajectoryPoints::pointsCleared);
    // Emitted by hand in place of a real plan upload. The compare on the next line relies on the
    // trail's slot running inside the emit.
    emit _fixture.vehicle()->missionManager()->sendComplete(false);
    QCOMPARE(clearedSpy.count(), 1);
    QVERIFY(_points->list().isEmpty());

    // Still armed: the next position starts the new trail.
    _sendPosition(originMoved(30.0, 0.0));
    // One point only: the trail does not go on from the points it had before the clear.
    QCOMPARE(_points->list().count(), 1);

    // The second signal that clears the trail, tried with a point in it again so that the empty
    // list means something.
    emit _fixture.vehicle()->missionManager()->newMissionItemsAvailable(false);
    QCOMPARE(clearedSpy.count(), 2);
    QVERIFY(_points->list().isEmpty());
}

#include "TrajectoryPointsTest.moc"

TAV_REGISTER_APP_TEST(TrajectoryPointsTest)
