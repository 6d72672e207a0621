/*
 * Checks which plans PlanUploadCheck::refusal turns down before an upload, and the exact sentence
 * it gives. Each data row pairs a change with the expected refusal, where an empty string means
 * that the plan may be sent. The test builds a fresh sendable plan, applies the row's change and
 * compares the result, so a row shows the effect of its own change alone. Rows cover positions,
 * altitudes, radii, polygon sizes, the order in which faults are named and the longest list
 * allowed.
 */
#include "PlanUploadCheck.h"

#include "MAVLinkLib.h"
#include "MissionCoordinate.h"
#include "MissionItem.h"
#include "TavTestRegistry.h"

#include <QTest>
#include <QVector>

#include <functional>
#include <limits>

namespace {

// Has an altitude, which rally points need; the fence uses the same point for corners and centres.
const QGeoCoordinate place(47.0, 8.0, 30.0);

using PlanChange = std::function<void(PlanUploadCheck::Plan&, QObject& itemOwner)>;

// Home, a take-off whose position may be left out, two waypoints; a fence
// of two polygons, a circle and a return point; two rally points.
PlanUploadCheck::Plan sendablePlan(QObject& itemOwner)
{
    PlanUploadCheck::Plan plan;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int relative = MAV_FRAME_GLOBAL_RELATIVE_ALT;
    // The baseline holds the edge cases that must pass: item 1 has no position and item 3 has no
    // altitude. Numbers run from 0 to 3, so a row's extra waypoint becomes item 4.
    plan.missionItems = {
        new MissionItem(0, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL, 0, 0, 0, 0, 47.0, 8.0, 0, true, false, &itemOwner),
        new MissionItem(1, MAV_CMD_NAV_TAKEOFF, relative, 0, 0, 0, 0, nan, nan, 20, true, false, &itemOwner),
        new MissionItem(2, MAV_CMD_NAV_WAYPOINT, relative, 0, 0, 0, 0, 47.001, 8.0, 20, true, false, &itemOwner),
        new MissionItem(3, MAV_CMD_NAV_WAYPOINT, relative, 0, 0, 0, 0, 47.002, 8.0, nan, true, false, &itemOwner),
    };
    // Excuses the take-off alone, so the same missing position on a waypoint is still refused.
    plan.positionOptional = [](const MissionItem& item) { return item.command() == MAV_CMD_NAV_TAKEOFF; };
    // Four vertices: the place itself and points 100 m east, south and west of it. The list-length
    // rows below count on there being four.
    const QList<QGeoCoordinate> square = {place, place.atDistanceAndAzimuth(100, 90),
                                          place.atDistanceAndAzimuth(100, 180), place.atDistanceAndAzimuth(100, 270)};
    plan.polygons = {square, square};
    // The second radius, 5 cm, shows that a tiny circle is accepted as long as its radius is above
    // zero.
    plan.circles = {{place, 150.0}, {place, 0.05}};
    // Without an altitude of its own the vehicle keeps its height.
    plan.breachReturn = QGeoCoordinate(47.0, 8.0);
    plan.rallyPoints = {place, place.atDistanceAndAzimuth(200, 0)};
    return plan;
}

} // namespace

// Lets QTest store the function in a data column and QFETCH read it back, which go through the
// meta-type system.
Q_DECLARE_METATYPE(PlanChange)

class PlanUploadCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void wholePlanIsChecked_data();
    void wholePlanIsChecked();
};

void PlanUploadCheckTest::wholePlanIsChecked_data()
{
    QTest::addColumn<PlanChange>("change");
    QTest::addColumn<QString>("refusal");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QString noPosition = QStringLiteral("no latitude and longitude are given");
    // Captures the numbers by value, because the change runs in the test function, after this data
    // function has returned.
    const auto waypoint = [](int frame, double x, double y, double z) -> PlanChange {
        return [=](PlanUploadCheck::Plan& plan, QObject& itemOwner) {
            plan.missionItems.append(
                new MissionItem(4, MAV_CMD_NAV_WAYPOINT, frame, 0, 0, 0, 0, x, y, z, true, false, &itemOwner));
        };
    };
    // The mission names an item by its sequence number, which starts at 0, while the fence and
    // rally sentences below count from 1.
    const auto item4 = [](const QString& reason) {
        return QStringLiteral("Item 4 of the mission: %1. Nothing was sent.").arg(reason);
    };
    const int relative = MAV_FRAME_GLOBAL_RELATIVE_ALT;

    QTest::newRow("sendable plan") << PlanChange([](PlanUploadCheck::Plan&, QObject&) {}) << QString();

    QTest::newRow("waypoint without a position") << waypoint(relative, nan, nan, 20) << item4(noPosition);
    // One missing half gives the same sentence as a missing pair.
    QTest::newRow("waypoint without a longitude") << waypoint(relative, 47.0, nan, 20) << item4(noPosition);
    // Infinity is a value that was given, unlike NaN, so the sentence names the bad coordinate
    // instead of a missing position.
    QTest::newRow("infinite longitude")
        << waypoint(relative, 47.0, inf, 20) << item4("longitude inf is not a valid longitude");
    QTest::newRow("minus infinite latitude")
        << waypoint(relative, -inf, 8.0, 20) << item4("latitude -inf is not a valid latitude");
    QTest::newRow("latitude 90.0001")
        << waypoint(relative, 90.0001, 8.0, 20) << item4("latitude 90.0001 is not a valid latitude");
    QTest::newRow("longitude -180.0001, terrain frame")
        << waypoint(MAV_FRAME_GLOBAL_TERRAIN_ALT, 47.0, -180.0001, 20)
        << item4("longitude -180.0001 is not a valid longitude");
    QTest::newRow("infinite altitude")
        << waypoint(MAV_FRAME_GLOBAL, 47.0, 8.0, inf) << item4("altitude inf is not a valid altitude");
    // 1e39 is finite as a double but above the largest float, about 3.4e38, so a check for
    // infinity on the double alone would let it through.
    QTest::newRow("altitude beyond a float")
        << waypoint(MAV_FRAME_GLOBAL, 47.0, 8.0, 1e39) << item4("altitude 1e+39 is not a valid altitude");
    // 1000 by itself fits an int32, so this row passes only if the check looks at the number as
    // scaled for sending.
    QTest::newRow("local frame beyond int32")
        << waypoint(MAV_FRAME_LOCAL_NED, 1000.0, 0.0, 0.0) << item4("parameter 5 (1000) cannot be sent");
    // Here the plain value is already too large: 3000000000 is above 2147483647.
    QTest::newRow("mission frame beyond int32")
        << waypoint(MAV_FRAME_MISSION, 0.0, 3e9, 0.0) << item4("parameter 6 (3000000000) cannot be sent");

    // Indexes [1][2] become polygon 2, vertex 3 in the sentence.
    QTest::newRow("fence vertex without a position")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) { plan.polygons[1][2] = QGeoCoordinate(nan, nan); })
        << "Fence vertex 3 of polygon 2: " + noPosition + ". Nothing was sent.";
    QTest::newRow("fence vertex at -inf")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) { plan.polygons[0][0].setLongitude(-inf); })
        << "Fence vertex 1 of polygon 1: longitude -inf is not a valid longitude. Nothing was sent.";
    // ArduPilot refuses such a polygon only once the mission has gone out.
    for (int vertices = 0; vertices < 3; ++vertices) {
        // Takes the first 0, 1 or 2 vertices of the second polygon, so an empty polygon is refused
        // like a short one, not skipped.
        QTest::addRow("fence polygon of %d vertices", vertices)
            << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) {
                   plan.polygons[1] = plan.polygons[1].mid(0, vertices);
               })
            << QStringLiteral("Fence polygon 2: it has %1 vertices; a polygon needs at least 3. Nothing was sent.")
                   .arg(vertices);
    }
    // Removing one of four vertices leaves three, the smallest polygon accepted.
    QTest::newRow("fence triangle")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) { plan.polygons[1].removeLast(); }) << QString();
    // A default-constructed coordinate has NaN for latitude and longitude, so it reads as no
    // position.
    QTest::newRow("circle without a centre")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) { plan.circles[1].center = QGeoCoordinate(); })
        << "Fence circle 2: " + noPosition + ". Nothing was sent.";
    // Changes the second circle, hence "Fence circle 2" in the sentence; the first keeps its valid
    // 150.
    const auto radius = [](double value) {
        return PlanChange([value](PlanUploadCheck::Plan& plan, QObject&) { plan.circles[1].radius = value; });
    };
    const QString badRadius = QStringLiteral("Fence circle 2: radius %1 is not a valid radius. Nothing was sent.");
    QTest::newRow("radius beyond a float") << radius(1e39) << badRadius.arg("1e+39");
    QTest::newRow("radius -50") << radius(-50) << badRadius.arg("-50");
    // Zero is refused, so the lower bound is exclusive; the upper one, the largest float, is still
    // accepted below.
    QTest::newRow("radius 0") << radius(0) << badRadius.arg("0");
    QTest::newRow("radius not a number") << radius(nan) << badRadius.arg("nan");
    QTest::newRow("infinite radius") << radius(inf) << badRadius.arg("inf");
    QTest::newRow("largest float radius") << radius(std::numeric_limits<float>::max()) << QString();
    // The baseline return point has no altitude and passes, but an altitude that is given must
    // still fit a float.
    QTest::newRow("return point altitude beyond a float")
        << PlanChange([](PlanUploadCheck::Plan& plan, QObject&) { plan.breachReturn.setAltitude(1e39); })
        << "Fence return point: altitude 1e+39 is not a valid altitude. Nothing was sent.";

    QTest::newRow("rally point without a position")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) { plan.rallyPoints[1] = QGeoCoordinate(nan, nan, 30); })
        << "Rally point 2: " + noPosition + ". Nothing was sent.";
    QTest::newRow("rally point beyond the pole")
        << PlanChange([](PlanUploadCheck::Plan& plan, QObject&) { plan.rallyPoints[0].setLatitude(-91); })
        << "Rally point 1: latitude -91 is not a valid latitude. Nothing was sent.";
    // A rally point must have an altitude, unlike the return point and waypoint 3 of the baseline.
    QTest::newRow("rally point without an altitude")
        << PlanChange([](PlanUploadCheck::Plan& plan, QObject&) { plan.rallyPoints[1] = QGeoCoordinate(47.0, 8.0); })
        << "Rally point 2: no altitude is given. Nothing was sent.";

    // The first fault in mission, fence, rally order is the one named.
    QTest::newRow("faults in every list") << PlanChange([=](PlanUploadCheck::Plan& plan, QObject& itemOwner) {
        // The faults are set in the reverse of the order in which they are checked, so the
        // expected sentence cannot come from the order of the changes.
        plan.rallyPoints[0] = QGeoCoordinate(nan, nan, 30);
        plan.circles[0].radius = -1;
        waypoint(relative, nan, nan, 20)(plan, itemOwner);
    }) << item4(noPosition);
    QTest::newRow("fence and rally faults")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) {
               plan.rallyPoints[0] = QGeoCoordinate(nan, nan, 30);
               plan.circles[0].radius = -1;
           })
        << "Fence circle 1: radius -1 is not a valid radius. Nothing was sent.";

    // The fence counts one item for each vertex, circle and return point: 4 + 4 + 2 + 1 = 11 in
    // the baseline. Adding limit - 11 vertices therefore fills the list to exactly 65535, and
    // limit - 10 makes 65536.
    const int limit = MissionCoordinate::maxItemCount;
    // Two polygons of four, two circles and the return point before these.
    QTest::newRow("fence of the longest list")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) {
               plan.polygons.append(QVector<QGeoCoordinate>(limit - 11, place).toList());
           })
        << QString();
    QTest::newRow("fence one beyond the longest list")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) {
               plan.polygons.append(QVector<QGeoCoordinate>(limit - 10, place).toList());
           })
        << "The geofence list holds 65536 items; a vehicle takes at most 65535. Nothing was sent.";
    QTest::newRow("rally points one beyond the longest list")
        << PlanChange([=](PlanUploadCheck::Plan& plan, QObject&) {
               // Replaces the baseline's two points instead of adding to them, so the list holds
               // limit + 1 = 65536. Rally points have their own limit, apart from the fence's.
               plan.rallyPoints = QVector<QGeoCoordinate>(limit + 1, place).toList();
           })
        << "The rally points list holds 65536 items; a vehicle takes at most 65535. Nothing was sent.";
}

void PlanUploadCheckTest::wholePlanIsChecked()
{
    QFETCH(PlanChange, change);
    QFETCH(QString, refusal);
    // Declared before the plan, so it is destroyed after it and the items it is given for stay
    // valid while the plan is in use.
    QObject itemOwner;
    PlanUploadCheck::Plan plan = sendablePlan(itemOwner);
    change(plan, itemOwner);

    // Compares the whole sentence, so a change of wording or numbering in the check must be made
    // in the rows too.
    QCOMPARE(PlanUploadCheck::refusal(plan), refusal);
}

TAV_REGISTER_TEST(PlanUploadCheckTest)
#include "PlanUploadCheckTest.moc"
