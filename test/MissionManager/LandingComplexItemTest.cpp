/*
 * Drives a landing pattern through its facts, map points, mission items and saved block, and
 * checks that they stay in step. A new plan is made for each data row. Outside the recognition
 * test, the tests take a fixed-wing pattern from _pattern, change a fact or a point and read the
 * others back, with expected positions worked out separately from one landing point. Recognition
 * goes the other way: hand-built commands are wrapped as simple items and must collapse into one
 * fixed-wing or VTOL pattern, or be left as they were.
 */
#include "LandingComplexItem.h"

#include "CameraSection.h"
#include "ElevationTestService.h"
#include "FixedWingLandingComplexItem.h"
#include "MissionController.h"
#include "MissionItem.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "SimpleMissionItem.h"
#include "TakeoffMissionItem.h"
#include "TavTestApplication.h"
#include "TestHttpServer.h"
#include "VTOLLandingComplexItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
const QGeoCoordinate landingPoint(47.3977, 8.5456, 0);

// Within a centimetre: the points come out of ellipsoid calculations.
bool near(const QGeoCoordinate& actual, const QGeoCoordinate& expected, double metres = 0.01)
{
    // distanceTo leaves altitude out, so two points one above the other count as equal here, and
    // the tests compare heights separately. The distance is logged because QVERIFY shows only the
    // failed expression.
    const double distance = actual.distanceTo(expected);
    if (!(distance <= metres)) {
        qWarning() << actual << "is" << distance << "m from" << expected;
        return false;
    }
    return true;
}

bool finiteCoordinate(const QGeoCoordinate& coordinate)
{
    return std::isfinite(coordinate.latitude()) && std::isfinite(coordinate.longitude());
}

// A command of a mission read back, with its frame.
struct Command {
    int command;
    int frame;
    // Holds param1 to param7 in that order. There must be seven: sameValues and the read-back test
    // index 0 to 6 without checking the length.
    QVector<double> params;
};
using Commands = QList<Command>;

// Where a clockwise pattern with heading 270, distance 300 and radius 75 has its approach point:
// about 309 m from the landing point in a straight line. It must stay below landingPoint, since
// objects at namespace scope in one source file are initialised in order of definition.
const QGeoCoordinate approachPoint = landingPoint.atDistanceAndAzimuth(300, 90).atDistanceAndAzimuth(75, 0);

Command landStart()
{
    return {MAV_CMD_DO_LAND_START, MAV_FRAME_MISSION, {0, 0, 0, 0, 0, 0, 0}};
}

// The sign of the radius gives the turn direction: 75 is read back as clockwise, -75 as
// counter-clockwise, both with a radius fact of 75. The frame is a parameter so that a row can
// make the approach disagree with the land command.
Command loiter(double radius, int frame = MAV_FRAME_GLOBAL_RELATIVE_ALT)
{
    return {MAV_CMD_NAV_LOITER_TO_ALT, frame,
            {1, radius, 0, 1, approachPoint.latitude(), approachPoint.longitude(), 40}};
}

// The caller chooses param4 because recognition depends on it: NaN is accepted as an approach, 0
// is refused.
Command waypoint(double param4)
{
    return {MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT,
            {0, 0, 0, param4, approachPoint.latitude(), approachPoint.longitude(), 40}};
}

// The two landing commands want different values of param4: MAV_CMD_NAV_LAND is recognised with 0,
// MAV_CMD_NAV_VTOL_LAND with NaN. The altitude of 5 differs from the approach's 40, so a mix-up of
// the two would show.
Command land(int command, double param4)
{
    return {command, MAV_FRAME_GLOBAL_RELATIVE_ALT,
            {0, 0, 0, param4, landingPoint.latitude(), landingPoint.longitude(), 5}};
}

const Command triggerOff{MAV_CMD_DO_SET_CAM_TRIGG_DIST, MAV_FRAME_MISSION, {0, 0, 0, 0, 0, 0, 0}};
const Command captureStop{MAV_CMD_IMAGE_STOP_CAPTURE, MAV_FRAME_MISSION, {0, notANumber, notANumber, notANumber, notANumber, notANumber, notANumber}};
const Command videoStop{MAV_CMD_VIDEO_STOP_CAPTURE, MAV_FRAME_MISSION, {0, notANumber, notANumber, notANumber, notANumber, notANumber, notANumber}};

enum class Found { Nothing, FixedWing, VTOL };

enum class Change { ZeroDistance, NaNDistance, ZeroRadius, NaNRadius, ApproachOnLanding };

// NaN equals nothing, not even itself, so a pair of NaN is matched explicitly, while NaN against a
// number fails because no comparison with a NaN difference holds. For a latitude in degrees, the
// limit of 1e-9 is about a tenth of a millimetre.
bool sameValues(const MissionItem& item, const Command& expected)
{
    const double actual[] = {item.param1(), item.param2(), item.param3(), item.param4(),
                             item.param5(), item.param6(), item.param7()};
    bool same = item.command() == expected.command && item.frame() == expected.frame;
    for (int index = 0; index < 7; ++index) {
        const double e = expected.params[index];
        same = same && ((std::isnan(actual[index]) && std::isnan(e)) || std::fabs(actual[index] - e) < 1e-9);
    }
    if (!same) {
        qWarning() << "command" << item.command() << item.frame() << "differs from" << expected.command
                   << expected.params;
    }
    return same;
}

} // namespace

// The data columns pass through QVariant, which needs these types declared. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace; QList<Command> then needs no
// declaration of its own.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Found)
Q_DECLARE_METATYPE(Change)

// What both landing patterns share: the three points kept consistent with
// the facts, the mission items, the plan-file block and the recognition of a
// landing at the end of a mission read back.
class LandingComplexItemTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the first two once around the whole class, but init and cleanup around each
    // data row, so no row sees a plan changed by another. A slot ending in _data fills the table
    // for the test of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unplacedPatternWaitsForItsLandingPoint();
    void firstPlacementLaysThePatternOut_data();
    void firstPlacementLaysThePatternOut();
    void approachInsideTheCircleBecomesTheTangent();
    void radiusChangesMoveTheApproach();
    void degenerateChangesLeaveThePattern_data();
    void degenerateChangesLeaveThePattern();
    void missionItemsFollowTheFacts_data();
    void missionItemsFollowTheFacts();
    void altitudesFollowThePlannedHome();
    void landingHeadsAsTheTakeoffLeaves();
    void recognisesALandingReadBack_data();
    void recognisesALandingReadBack();
    void savedBlockLoadsTheSamePattern();
    void loadErrors_data();
    void loadErrors();

private:
    // A fixed-wing pattern with heading 270, distance 300 and radius 75,
    // placed at the landing point when asked.
    FixedWingLandingComplexItem* _pattern(bool clockwise, bool placed);

    TestHttpServer _server;
    std::unique_ptr<PlanMasterController> _plan;
};

void LandingComplexItemTest::initTestCase()
{
    // The segments ask for terrain heights; they ask this server.
    QVERIFY(ElevationTestService::start(_server));
}

void LandingComplexItemTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void LandingComplexItemTest::init()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
}

void LandingComplexItemTest::cleanup()
{
    _plan.reset();
}

// Writes the facts before placing the pattern, because the first placement computes the tangent
// and approach points from them. Left unplaced, the pattern has facts but no valid tangent point,
// which lets a test attach its spies before the placement.
FixedWingLandingComplexItem* LandingComplexItemTest::_pattern(bool clockwise, bool placed)
{
    auto* pattern = new FixedWingLandingComplexItem(_plan.get(), false /* flyView */);
    pattern->landingHeading()->setRawValue(270);
    pattern->landingDistance()->setRawValue(300);
    pattern->loiterRadius()->setRawValue(75);
    pattern->loiterClockwise()->setRawValue(clockwise);
    if (placed) {
        pattern->setLandingCoordinate(landingPoint);
    }
    return pattern;
}

// Before the landing point is set, a fact change is only stored: the heading becomes 90, but the
// tangent point stays invalid and sends no signal, since there is nothing to measure from.
void LandingComplexItemTest::unplacedPatternWaitsForItsLandingPoint()
{
    FixedWingLandingComplexItem* pattern = _pattern(true, false);
    QVERIFY(!pattern->isIncomplete());
    QVERIFY(!pattern->landingCoordSet());
    QCOMPARE(pattern->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
    QSignalSpy tangentSpy(pattern, &LandingComplexItem::loiterTangentCoordinateChanged);
    pattern->landingHeading()->setRawValue(90);
    pattern->loiterRadius()->setRawValue(100);
    QVERIFY(tangentSpy.isEmpty());
    QVERIFY(!pattern->loiterTangentCoordinate().isValid());
    QCOMPARE(pattern->landingHeading()->rawValue().toDouble(), 90.0);

    QSignalSpy setSpy(pattern, &LandingComplexItem::landingCoordSetChanged);
    QSignalSpy readySpy(pattern, &VisualMissionItem::readyForSaveStateChanged);
    pattern->setLandingCoordinate(landingPoint);
    QCOMPARE(setSpy.count(), 1);
    QVERIFY(!readySpy.isEmpty());
    QCOMPARE(pattern->readyForSaveState(), VisualMissionItem::ReadyForSave);
    // Wizard mode alone holds back saving, although the landing point is already set.
    pattern->setWizardMode(true);
    QCOMPARE(pattern->readyForSaveState(), VisualMissionItem::NotReadyForSaveData);
}

void LandingComplexItemTest::firstPlacementLaysThePatternOut_data()
{
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<double>("sideAzimuth");

    // Flying west on heading 270, a right-hand circle has its centre to the north, azimuth 0, and
    // a left-hand one to the south, azimuth 180.
    QTest::newRow("clockwise: approach point north of the tangent") << true << 0.0;
    QTest::newRow("counter-clockwise: south of it") << false << 180.0;
}

// Heading 270, distance 300, radius 75: the tangent point 300 m due east of
// the landing point, the final approach point 75 m to the side of it.
void LandingComplexItemTest::firstPlacementLaysThePatternOut()
{
    QFETCH(bool, clockwise);
    QFETCH(double, sideAzimuth);

    FixedWingLandingComplexItem* pattern = _pattern(clockwise, false);
    QSignalSpy coordinateSpy(pattern, &VisualMissionItem::coordinateChanged);
    pattern->setLandingCoordinate(landingPoint);

    const QGeoCoordinate tangent = landingPoint.atDistanceAndAzimuth(300, 90);
    QVERIFY(near(pattern->loiterTangentCoordinate(), tangent));
    QVERIFY(near(pattern->finalApproachCoordinate(), tangent.atDistanceAndAzimuth(75, sideAzimuth)));
    QCOMPARE(pattern->coordinate(), pattern->finalApproachCoordinate());
    QCOMPARE(pattern->exitCoordinate(), landingPoint);
    QCOMPARE(pattern->finalApproachCoordinate().altitude(), 40.0);
    QVERIFY(!coordinateSpy.isEmpty());
    // 375 is the 300 m from landing to tangent point plus the 75 m from there to the approach
    // point, not the direct line of about 309 m.
    QVERIFY(std::fabs(pattern->complexDistance() - 375) < 0.01);
    // The layout wrote no fact back.
    QCOMPARE(pattern->landingHeading()->rawValue().toDouble(), 270.0);
    QCOMPARE(pattern->landingDistance()->rawValue().toDouble(), 300.0);
}

// With the approach point 50 m away and a radius of 75, the landing point lies inside the circle
// and no tangent can be drawn from it. The approach point then serves as the tangent point, so the
// distance fact becomes 50 and the heading is the direct bearing to the landing point, about 225.
void LandingComplexItemTest::approachInsideTheCircleBecomesTheTangent()
{
    FixedWingLandingComplexItem* pattern = _pattern(true, true);
    const QGeoCoordinate inside = landingPoint.atDistanceAndAzimuth(50, 45);
    pattern->setFinalApproachCoordinate(inside);
    QVERIFY(near(pattern->loiterTangentCoordinate(), inside));
    QVERIFY(std::fabs(pattern->landingDistance()->rawValue().toDouble() - 50) < 0.01);
    QVERIFY(std::fabs(pattern->landingHeading()->rawValue().toDouble() - inside.azimuthTo(landingPoint)) < 1e-6);

    // Dragged out again, the tangent is found on the circle.
    const QGeoCoordinate outside = landingPoint.atDistanceAndAzimuth(500, 90);
    pattern->setFinalApproachCoordinate(outside);
    // The radius meets the tangent line at a right angle, so the expected leg is the root of
    // 250000 - 5625, about 494.3 m, a little less than the 500 m to the approach point.
    const double distance = std::sqrt(500.0 * 500.0 - 75.0 * 75.0);
    QVERIFY(std::fabs(pattern->landingDistance()->rawValue().toDouble() - distance) < 0.01);
    QVERIFY(std::fabs(pattern->loiterTangentCoordinate().distanceTo(outside) - 75) < 0.01);
}

// A larger radius keeps the tangent point and heading and pushes the approach point out to 100 m
// from the tangent. Its distance from the landing point is then the root of 10000 + 90000, about
// 316.2 m.
void LandingComplexItemTest::radiusChangesMoveTheApproach()
{
    FixedWingLandingComplexItem* pattern = _pattern(true, true);
    const QGeoCoordinate tangent = pattern->loiterTangentCoordinate();
    pattern->loiterRadius()->setRawValue(100);
    QVERIFY(std::fabs(landingPoint.distanceTo(pattern->finalApproachCoordinate()) - std::sqrt(100.0 * 100 + 300 * 300)) <
            0.01);
    QVERIFY(near(pattern->loiterTangentCoordinate(), tangent, 1));
    QVERIFY(std::fabs(pattern->landingHeading()->rawValue().toDouble() - 270) < 0.01);

    // A circle that holds the landing point: only the tangent and the heading move.
    const QGeoCoordinate approach = pattern->finalApproachCoordinate();
    // A radius of 400 exceeds those 316 m, so the landing point is now inside the circle. The
    // approach point stays where it is and becomes the tangent point, as when it is dragged too
    // close.
    pattern->loiterRadius()->setRawValue(400);
    QVERIFY(near(pattern->loiterTangentCoordinate(), approach));
    QVERIFY(near(pattern->finalApproachCoordinate(), approach));
    QVERIFY(std::fabs(pattern->landingHeading()->rawValue().toDouble() - landingPoint.azimuthTo(approach)) < 1e-6);
}

void LandingComplexItemTest::degenerateChangesLeaveThePattern_data()
{
    QTest::addColumn<Change>("change");

    QTest::newRow("distance 0") << Change::ZeroDistance;
    QTest::newRow("distance NaN") << Change::NaNDistance;
    QTest::newRow("radius 0") << Change::ZeroRadius;
    QTest::newRow("radius NaN") << Change::NaNRadius;
    QTest::newRow("approach on the landing point") << Change::ApproachOnLanding;
}

// No change makes a point NaN, and none reaches the mission items.
void LandingComplexItemTest::degenerateChangesLeaveThePattern()
{
    QFETCH(Change, change);

    FixedWingLandingComplexItem* pattern = _pattern(true, true);
    const QGeoCoordinate tangent = pattern->loiterTangentCoordinate();
    QGeoCoordinate approach = pattern->finalApproachCoordinate();
    const double heading = pattern->landingHeading()->rawValue().toDouble();
    switch (change) {
    case Change::ZeroDistance:
        pattern->landingDistance()->setRawValue(0);
        break;
    case Change::NaNDistance:
        pattern->landingDistance()->setRawValue(notANumber);
        break;
    case Change::ZeroRadius:
        pattern->loiterRadius()->setRawValue(0);
        break;
    case Change::NaNRadius:
        pattern->loiterRadius()->setRawValue(notANumber);
        break;
    case Change::ApproachOnLanding:
        // The approach point goes where it is put, so the expected value moves with it. Two equal
        // points have no bearing between them, which is why the tangent point and heading must
        // keep their earlier values.
        approach = landingPoint;
        pattern->setFinalApproachCoordinate(approach);
        break;
    }

    QVERIFY(near(pattern->loiterTangentCoordinate(), tangent));
    QVERIFY(near(pattern->finalApproachCoordinate(), approach));
    QCOMPARE(pattern->landingHeading()->rawValue().toDouble(), heading);
    // Two rows have just given the distance fact 0 or NaN; the slope has to stay finite even then.
    QVERIFY(std::isfinite(pattern->glideSlope()->rawValue().toDouble()));

    QObject parent;
    QList<MissionItem*> items;
    pattern->appendMissionItems(items, &parent);
    for (const MissionItem* item : items) {
        if (item->command() == MAV_CMD_NAV_LOITER_TO_ALT || item->command() == MAV_CMD_NAV_LAND) {
            QVERIFY(finiteCoordinate(item->coordinate()));
        }
    }
}

void LandingComplexItemTest::missionItemsFollowTheFacts_data()
{
    QTest::addColumn<bool>("stopPhotos");
    QTest::addColumn<bool>("stopVideo");
    QTest::addColumn<bool>("useLoiter");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QList<int>>("commands");

    // The photo switch adds two commands and the video switch one, between the land start and the
    // approach. The loiter switch exchanges the approach command without changing the count.
    QTest::newRow("both camera stops, loiter, relative")
        << true << true << true << true
        << QList<int>{MAV_CMD_DO_LAND_START, MAV_CMD_DO_SET_CAM_TRIGG_DIST, MAV_CMD_IMAGE_STOP_CAPTURE,
                      MAV_CMD_VIDEO_STOP_CAPTURE, MAV_CMD_NAV_LOITER_TO_ALT, MAV_CMD_NAV_LAND};
    QTest::newRow("no stops, waypoint approach, above sea level")
        << false << false << false << false
        << QList<int>{MAV_CMD_DO_LAND_START, MAV_CMD_NAV_WAYPOINT, MAV_CMD_NAV_LAND};
    QTest::newRow("video stop only") << false << true << true << true
                                     << QList<int>{MAV_CMD_DO_LAND_START, MAV_CMD_VIDEO_STOP_CAPTURE,
                                                   MAV_CMD_NAV_LOITER_TO_ALT, MAV_CMD_NAV_LAND};
}

void LandingComplexItemTest::missionItemsFollowTheFacts()
{
    QFETCH(bool, stopPhotos);
    QFETCH(bool, stopVideo);
    QFETCH(bool, useLoiter);
    QFETCH(bool, relative);
    QFETCH(QList<int>, commands);

    FixedWingLandingComplexItem* pattern = _pattern(false, true);
    // Starting at 7 shows that the numbers count on from the given one: six commands end at 12,
    // four at 10 and three at 9.
    pattern->setSequenceNumber(7);
    QSignalSpy lastSpy(pattern, &VisualMissionItem::lastSequenceNumberChanged);
    pattern->stopTakingPhotos()->setRawValue(stopPhotos);
    pattern->stopTakingVideo()->setRawValue(stopVideo);
    pattern->useLoiterToAlt()->setRawValue(useLoiter);
    pattern->setAltitudesAreRelative(relative);
    pattern->finalApproachAltitude()->setRawValue(40.1);
    pattern->landingAltitude()->setRawValue(2.5);
    QCOMPARE(pattern->lastSequenceNumber(), 7 + commands.count() - 1);
    // Both stops are on from the start.
    QCOMPARE(lastSpy.isEmpty(), stopPhotos && stopVideo);
    if (!lastSpy.isEmpty()) {
        QCOMPARE(lastSpy.last().first().toInt(), pattern->lastSequenceNumber());
    }

    // The items take this object as their parent, so they are deleted with it when the row ends.
    QObject parent;
    QList<MissionItem*> items;
    pattern->appendMissionItems(items, &parent);
    QCOMPARE(items.count(), commands.count());
    const int frame = relative ? MAV_FRAME_GLOBAL_RELATIVE_ALT : MAV_FRAME_GLOBAL;
    const QGeoCoordinate approach = pattern->finalApproachCoordinate();
    // The approach altitude is expected in single precision: 40.1 becomes about 40.0999985, some
    // 1.5e-6 off, which would fail the 1e-9 limit of sameValues against the double. The landing
    // altitude 2.5 is exact in both types and needs no cast.
    const double approachAltitude = static_cast<float>(40.1);
    for (int index = 0; index < items.count(); ++index) {
        const MissionItem* item = items[index];
        QCOMPARE(item->command(), commands[index]);
        QCOMPARE(item->sequenceNumber(), 7 + index);
        QCOMPARE(item->parent(), &parent);
        QVERIFY(item->autoContinue());
    }
    QVERIFY(sameValues(*items.first(), landStart()));
    // The pattern turns counter-clockwise, so the loiter command carries -75. A waypoint has no
    // radius, and its param4 is NaN, the form that recognition accepts. Either one is second from
    // the end, whatever camera stops come before it.
    const Command expectedApproach =
        useLoiter ? Command{MAV_CMD_NAV_LOITER_TO_ALT, frame,
                            {1, -75, 0, 1, approach.latitude(), approach.longitude(), approachAltitude}}
                  : Command{MAV_CMD_NAV_WAYPOINT, frame,
                            {0, 0, 0, notANumber, approach.latitude(), approach.longitude(), approachAltitude}};
    QVERIFY(sameValues(*items[items.count() - 2], expectedApproach));
    QVERIFY(sameValues(*items.last(), {MAV_CMD_NAV_LAND, frame,
                                       {0, 0, 0, 0, landingPoint.latitude(), landingPoint.longitude(), 2.5}}));
}

void LandingComplexItemTest::altitudesFollowThePlannedHome()
{
    FixedWingLandingComplexItem* pattern = _pattern(true, true);
    // Altitudes start out relative to home, and without a planned home there is no height above
    // sea level to give, so the answer is NaN and not 40.
    QVERIFY(std::isnan(pattern->amslEntryAlt()));

    QSignalSpy maxSpy(pattern, &ComplexMissionItem::maxAMSLAltitudeChanged);
    auto* settingsItem = _plan->missionController()->visualItems()->value<MissionSettingsItem>(0);
    settingsItem->setInitialHomePosition(QGeoCoordinate(landingPoint.latitude(), landingPoint.longitude(), 100));
    // Home at 100 plus the approach at 40 gives 140; the landing point at altitude 0 gives the
    // minimum of 100.
    QCOMPARE(pattern->amslEntryAlt(), 140.0);
    QCOMPARE(pattern->maxAMSLAltitude(), 140.0);
    QCOMPARE(pattern->minAMSLAltitude(), 100.0);
    QVERIFY(!maxSpy.isEmpty());

    QSignalSpy entrySpy(pattern, &VisualMissionItem::amslEntryAltChanged);
    // The same 40 now counts as a height above sea level, so the entry drops from 140 to 40 with a
    // single signal. The stored value is not converted.
    pattern->setAltitudesAreRelative(false);
    QCOMPARE(entrySpy.count(), 1);
    QCOMPARE(entrySpy.first().first().toDouble(), 40.0);
    pattern->applyNewAltitude(60);
    QCOMPARE(pattern->amslEntryAlt(), 60.0);
    QCOMPARE(pattern->finalApproachCoordinate().altitude(), 60.0);
}

void LandingComplexItemTest::landingHeadsAsTheTakeoffLeaves()
{
    FixedWingLandingComplexItem* pattern = _pattern(true, true);
    // With no takeoff in the plan there is no direction to copy, and the heading stays at 270.
    pattern->setLandingHeadingToTakeoffHeading();
    QCOMPARE(pattern->landingHeading()->rawValue().toDouble(), 270.0);

    MissionController* mission = _plan->missionController();
    // The expected heading is the bearing from the settings item's coordinate to the takeoff's, so
    // both are placed before the second call. The tangent point then lies behind the landing
    // point, at 30 + 180 = 210, with the distance of 300 unchanged.
    mission->visualItems()->value<MissionSettingsItem>(0)->setCoordinate(landingPoint);
    TakeoffMissionItem* takeoff = mission->insertTakeoffItem(QGeoCoordinate(), 1);
    QVERIFY(takeoff->specifiesCoordinate());
    takeoff->setCoordinate(landingPoint.atDistanceAndAzimuth(200, 30));
    pattern->setLandingHeadingToTakeoffHeading();
    QVERIFY(std::fabs(pattern->landingHeading()->rawValue().toDouble() - 30) < 1e-6);
    QVERIFY(near(pattern->loiterTangentCoordinate(), landingPoint.atDistanceAndAzimuth(300, 210)));
}

void LandingComplexItemTest::recognisesALandingReadBack_data()
{
    QTest::addColumn<Commands>("commands");
    // In rows that expect Found::Nothing the columns after this one only complete the table, as
    // the test returns before comparing them.
    QTest::addColumn<Found>("found");
    QTest::addColumn<bool>("stopPhotos");
    QTest::addColumn<bool>("stopVideo");
    QTest::addColumn<bool>("useLoiter");
    QTest::addColumn<bool>("clockwise");

    const Command fwLand = land(MAV_CMD_NAV_LAND, 0);
    QTest::newRow("loiter form, r > 0 clockwise")
        << Commands{landStart(), loiter(75), fwLand} << Found::FixedWing << false << false << true << true;
    QTest::newRow("loiter form, r < 0 counter-clockwise")
        << Commands{landStart(), loiter(-75), fwLand} << Found::FixedWing << false << false << true << false;
    // A waypoint has no radius or direction to read, so the clockwise turn and the radius of 75
    // expected here are those a new pattern starts with.
    QTest::newRow("waypoint approach") << Commands{landStart(), waypoint(notANumber), fwLand} << Found::FixedWing << false
                                       << false << false << true;
    QTest::newRow("waypoint approach with p4 0 refused")
        << Commands{landStart(), waypoint(0), fwLand} << Found::Nothing << false << false << false << false;
    QTest::newRow("land p4 NaN refused for fixed wing")
        << Commands{landStart(), loiter(75), land(MAV_CMD_NAV_LAND, notANumber)} << Found::Nothing << false << false << true
        << true;
    QTest::newRow("VTOL land taken by the VTOL test only")
        << Commands{landStart(), loiter(75), land(MAV_CMD_NAV_VTOL_LAND, notANumber)} << Found::VTOL << false << false
        << true << true;
    QTest::newRow("VTOL land with p4 0 refused")
        << Commands{landStart(), loiter(75), land(MAV_CMD_NAV_VTOL_LAND, 0)} << Found::Nothing << false << false
        << true << true;
    QTest::newRow("both camera stops")
        << Commands{landStart(), triggerOff, captureStop, videoStop, loiter(75), fwLand} << Found::FixedWing << true
        << true << true << true;
    QTest::newRow("photo stop only") << Commands{landStart(), triggerOff, captureStop, loiter(75), fwLand}
                                     << Found::FixedWing << true << false << true << true;
    // The approach is above sea level while the landing is relative to home. A pattern has one
    // flag for both altitudes, so it could not hold such a pair.
    QTest::newRow("approach in another frame")
        << Commands{landStart(), loiter(75, MAV_FRAME_GLOBAL), fwLand} << Found::Nothing << false << false << true
        << true;
    // This row has three commands, as many as an accepted landing, so it is the first command and
    // not the length that gets it refused.
    QTest::newRow("no land start") << Commands{waypoint(notANumber), loiter(75), fwLand} << Found::Nothing << false << false
                                   << true << true;
    QTest::newRow("too short") << Commands{loiter(75), fwLand} << Found::Nothing << false << false << true << true;
}

// As the mission controller asks: the fixed-wing test first, then VTOL's.
void LandingComplexItemTest::recognisesALandingReadBack()
{
    QFETCH(Commands, commands);
    QFETCH(Found, found);
    QFETCH(bool, stopPhotos);
    QFETCH(bool, stopVideo);
    QFETCH(bool, useLoiter);
    QFETCH(bool, clockwise);

    QmlObjectListModel visualItems;
    int seqNum = 0;
    for (const Command& command : commands) {
        const QVector<double>& p = command.params;
        const MissionItem item(seqNum++, command.command, command.frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6],
                               true /* autoContinue */, false /* isCurrentItem */, nullptr);
        visualItems.append(new SimpleMissionItem(_plan.get(), false /* flyView */, item));
    }

    const bool fixedWing = LandingComplexItem::_scanForItem(&visualItems, false, _plan.get(),
                                                            &FixedWingLandingComplexItem::_isValidLandItem,
                                                            &FixedWingLandingComplexItem::_createItem);
    // The second scan must not run after a success, because the first has then replaced the items
    // in the list. The VTOL row passes only if the fixed-wing test has refused it.
    const bool vtol = !fixedWing && LandingComplexItem::_scanForItem(&visualItems, false, _plan.get(),
                                                                     &VTOLLandingComplexItem::_isValidLandItem,
                                                                     &VTOLLandingComplexItem::_createItem);
    QCOMPARE(fixedWing, found == Found::FixedWing);
    QCOMPARE(vtol, found == Found::VTOL);
    if (found == Found::Nothing) {
        QCOMPARE(visualItems.count(), commands.count());
        return;
    }

    QCOMPARE(visualItems.count(), 1);
    auto* pattern = visualItems.value<LandingComplexItem>(0);
    QVERIFY(found == Found::FixedWing ? qobject_cast<FixedWingLandingComplexItem*>(pattern) != nullptr
                                      : qobject_cast<VTOLLandingComplexItem*>(pattern) != nullptr);
    QVERIFY(pattern->landingCoordSet());
    QVERIFY(!pattern->dirty());
    QVERIFY(pattern->altitudesAreRelative());
    QVERIFY(near(pattern->finalApproachCoordinate(), approachPoint));
    QVERIFY(near(pattern->landingCoordinate(), landingPoint));
    QCOMPARE(pattern->finalApproachAltitude()->rawValue().toDouble(), 40.0);
    QCOMPARE(pattern->landingAltitude()->rawValue().toDouble(), 5.0);
    QCOMPARE(pattern->useLoiterToAlt()->rawValue().toBool(), useLoiter);
    QCOMPARE(pattern->loiterRadius()->rawValue().toDouble(), 75.0);
    QCOMPARE(pattern->loiterClockwise()->rawValue().toBool(), clockwise);
    QCOMPARE(pattern->stopTakingPhotos()->rawValue().toBool(), stopPhotos);
    QCOMPARE(pattern->stopTakingVideo()->rawValue().toBool(), stopVideo);
    // One visual item now stands for the whole landing but still takes up a sequence number for
    // each command: six commands numbered from 1 end at 6.
    pattern->setSequenceNumber(1);
    QCOMPARE(pattern->lastSequenceNumber(), 1 + commands.count() - 1);
    // approachPoint is laid out for a clockwise circle. From the same point a counter-clockwise
    // circle has its tangent on the other side, at azimuth 62 or so instead of 90, so the heading
    // would be about 242 and these values would not hold.
    if (clockwise) {
        // Heading and distance come back by calculation.
        QVERIFY(std::fabs(pattern->landingHeading()->rawValue().toDouble() - 270) < 0.01);
        QVERIFY(std::fabs(pattern->landingDistance()->rawValue().toDouble() - 300) < 0.01);
        QVERIFY(near(pattern->loiterTangentCoordinate(), landingPoint.atDistanceAndAzimuth(300, 90)));
    }
}

void LandingComplexItemTest::savedBlockLoadsTheSamePattern()
{
    // Turn direction, video stop and relative altitudes are all set against the values a new
    // pattern starts with, so one lost on the way through the block would show.
    FixedWingLandingComplexItem* saved = _pattern(false, true);
    saved->useLoiterToAlt()->setRawValue(false);
    saved->stopTakingVideo()->setRawValue(false);
    saved->landingAltitude()->setRawValue(3);
    saved->setAltitudesAreRelative(false);
    QJsonArray items;
    saved->save(items);
    QCOMPARE(items.count(), 1);
    const QJsonObject object = items.first().toObject();
    QCOMPARE(object["stopVideoPhotos"].toBool(), false);
    // The heading is not saved. Loading has to derive it from the points, radius and direction,
    // which is why it is compared below with a tolerance and not exactly.
    QVERIFY(!object.contains("landingHeading"));

    auto* loaded = new FixedWingLandingComplexItem(_plan.get(), false);
    QString errorString;
    QVERIFY2(loaded->load(object, 4, errorString), qPrintable(errorString));
    QCOMPARE(loaded->sequenceNumber(), 4);
    QVERIFY(near(loaded->finalApproachCoordinate(), saved->finalApproachCoordinate()));
    QVERIFY(near(loaded->landingCoordinate(), landingPoint));
    QVERIFY(near(loaded->loiterTangentCoordinate(), saved->loiterTangentCoordinate()));
    QCOMPARE(loaded->landingCoordinate().altitude(), 3.0);
    QCOMPARE(loaded->loiterClockwise()->rawValue().toBool(), false);
    QCOMPARE(loaded->useLoiterToAlt()->rawValue().toBool(), false);
    QCOMPARE(loaded->stopTakingPhotos()->rawValue().toBool(), true);
    QCOMPARE(loaded->stopTakingVideo()->rawValue().toBool(), false);
    QVERIFY(!loaded->altitudesAreRelative());
    QVERIFY(loaded->landingCoordSet());
    QVERIFY(std::fabs(loaded->landingHeading()->rawValue().toDouble() - 270) < 0.01);
    QVERIFY(std::fabs(loaded->landingDistance()->rawValue().toDouble() - 300) < 0.01);

    // An old block names the approach point "loiterCoordinate".
    QJsonObject old = object;
    old["loiterCoordinate"] = old.take("landingApproachCoordinate");
    auto* fromOld = new FixedWingLandingComplexItem(_plan.get(), false);
    QVERIFY2(fromOld->load(old, 4, errorString), qPrintable(errorString));
    QVERIFY(near(fromOld->finalApproachCoordinate(), saved->finalApproachCoordinate()));
}

void LandingComplexItemTest::loadErrors_data()
{
    QTest::addColumn<QString>("removedKey");
    QTest::addColumn<QString>("complexItemType");
    QTest::addColumn<QString>("error");

    QTest::newRow("neither approach key") << "landingApproachCoordinate" << "fwLandingPattern"
                                          << "The following required keys are missing: landingApproachCoordinate";
    QTest::newRow("no landing point") << "landCoordinate" << "fwLandingPattern"
                                      << "The following required keys are missing: landCoordinate";
    QTest::newRow("no relative flag") << "altitudesAreRelative" << "fwLandingPattern"
                                      << "The following required keys are missing: altitudesAreRelative";
    QTest::newRow("another pattern's block")
        << QString() << "vtolLandingPattern"
        << "Orvane does not support loading this complex mission item type: ComplexItem:vtolLandingPattern";
}

// Starts from a block written by save and spoils it in one place per row, so the error text can be
// traced to that change. In the rows with a missing key, the type written back is the pattern's
// own.
void LandingComplexItemTest::loadErrors()
{
    QFETCH(QString, removedKey);
    QFETCH(QString, complexItemType);
    QFETCH(QString, error);

    QJsonArray items;
    _pattern(true, true)->save(items);
    QJsonObject object = items.first().toObject();
    object.remove(removedKey);
    object["complexItemType"] = complexItemType;

    auto* loaded = new FixedWingLandingComplexItem(_plan.get(), false);
    QString errorString;
    QVERIFY(!loaded->load(object, 1, errorString));
    QCOMPARE(errorString, error);
    // A refused block must leave the pattern unplaced, so that a partly read landing is not taken
    // for a set one.
    QVERIFY(!loaded->landingCoordSet());
}

TAV_REGISTER_APP_TEST(LandingComplexItemTest)
#include "LandingComplexItemTest.moc"
