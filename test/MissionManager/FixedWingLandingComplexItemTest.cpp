/*
 * Checks that a fixed-wing landing pattern keeps its glide slope, landing distance, approach point
 * and altitudes consistent whichever of them is edited, and that its path segments and saved JSON
 * agree with them. init() gives each test a fresh plan for a PX4 fixed-wing aircraft, while one
 * local HTTP server stands behind the elevation service for the whole run. Tests of the state
 * before placement build the pattern on the stack; the editing tests take one from _placed(),
 * whose landing coordinate is set and which therefore has an approach point. The expected
 * distances rest on the starting values, a 40 m descent at 6 degrees.
 */
#include "FixedWingLandingComplexItem.h"

#include "ElevationTestService.h"
#include "FlightPathSegment.h"
#include "MissionItem.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// QGeoCoordinate compares the altitude too, and a coordinate built without one holds NaN there.
// The explicit 0 therefore matters where the end of a segment is compared with this point.
const QGeoCoordinate landingPoint(47.3977, 8.5456, 0);

// Returns a bool instead of using QVERIFY itself, so that the caller's QVERIFY ends the test and
// reports the caller's line.
bool about(double actual, double expected, double tolerance)
{
    // Written as "not within the tolerance" so that NaN fails: a comparison with NaN is false, and
    // the negation turns that into an error. Testing for "greater than the tolerance" would let
    // NaN pass.
    if (!(std::fabs(actual - expected) <= tolerance)) {
        qWarning() << actual << "is not" << expected;
        return false;
    }
    return true;
}

// Flattens the item's segments to their types in path order, so one comparison covers both how
// many there are and what they are. An item without segments gives an empty list, which lets the
// caller poll until they appear.
QList<FlightPathSegment::SegmentType> segmentTypes(ComplexMissionItem* item)
{
    QList<FlightPathSegment::SegmentType> types;
    for (int index = 0; index < item->flightPathSegments()->count(); ++index) {
        types.append(item->flightPathSegments()->value<FlightPathSegment>(index)->segmentType());
    }
    return types;
}

} // namespace

// The fixed-wing landing: its glide slope both ways, its moves, its segments
// and its two plan-file versions.
class FixedWingLandingComplexItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs init() and cleanup() around each test function and, for the functions with a
    // _data() slot, around each data row. No row sees a plan that an earlier one changed.
    void init();
    void cleanup();

    void newPatternTakesItsDistanceFromTheGlideSlope();
    void glideSlopeAndDistanceFollowEachOther();
    void glideSlopeBeforePlacementSetsOnlyTheDistance();
    void equalAltitudesKeepTheDistance();
    void moveLandingPositionKeepsHeadingAndDistance();
    void arduPilotPatternStopsNoCamera();
    void segmentsFollowTheApproachKind_data();
    void segmentsFollowTheApproachKind();
    void fileVersions_data();
    void fileVersions();

private:
    // Gives a pattern on the current plan with its landing coordinate set. That is the state in
    // which the slope, the distance and the approach point depend on each other.
    FixedWingLandingComplexItem* _placed();

    TestHttpServer _server;
    // Rebuilt by init() and destroyed by cleanup(); a pattern built on it must not be used past
    // the end of its test.
    std::unique_ptr<PlanMasterController> _plan;
};

void FixedWingLandingComplexItemTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
}

void FixedWingLandingComplexItemTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void FixedWingLandingComplexItemTest::init()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
}

void FixedWingLandingComplexItemTest::cleanup()
{
    _plan.reset();
}

FixedWingLandingComplexItem* FixedWingLandingComplexItemTest::_placed()
{
    auto* pattern = new FixedWingLandingComplexItem(_plan.get(), false /* flyView */);
    // Setting the landing point is what places the pattern. Before it the loiter tangent
    // coordinate is invalid, as glideSlopeBeforePlacementSetsOnlyTheDistance() checks.
    pattern->setLandingCoordinate(landingPoint);
    return pattern;
}

void FixedWingLandingComplexItemTest::newPatternTakesItsDistanceFromTheGlideSlope()
{
    FixedWingLandingComplexItem pattern(_plan.get(), false);
    // The distance is the height to lose divided by the tangent of the slope: 40 / tan(6 degrees)
    // = 40 / 0.1051 = 380.57 m. The next line repeats the result as a plain number, so a mistake
    // shared by the formula here and the one in the item would still show.
    QVERIFY(about(pattern.landingDistance()->rawValue().toDouble(), 40 / std::tan(6 * M_PI / 180), 1e-9));
    QVERIFY(about(pattern.landingDistance()->rawValue().toDouble(), 380.57, 0.01));
    QCOMPARE(pattern.glideSlope()->rawValue().toDouble(), 6.0);
    QVERIFY(!pattern.valueSetIsDistance()->rawValue().toBool());
    QVERIFY(!pattern.dirty());
    QCOMPARE(pattern.patternName(), QStringLiteral("Fixed Wing Landing"));
    QCOMPARE(pattern.abbreviation(), QStringLiteral("L"));
    QCOMPARE(pattern.commandName(), QStringLiteral("Landing Pattern"));
    QCOMPARE(pattern.mapVisualQML(), QStringLiteral("FWLandingPatternMapVisual.qml"));
    QCOMPARE(pattern.property("editorQml").toString(), QStringLiteral("qrc:/qml/FWLandingPatternEditor.qml"));
    QVERIFY(pattern.stopTakingPhotos()->rawValue().toBool());
    QVERIFY(pattern.stopTakingVideo()->rawValue().toBool());
}

void FixedWingLandingComplexItemTest::glideSlopeAndDistanceFollowEachOther()
{
    FixedWingLandingComplexItem* pattern = _placed();
    // Halving the slope roughly doubles the distance: 40 / tan(3 degrees) is about 763.2 m. The
    // approach side has to move out with it, and the slope must not drift from 3 when the new
    // distance is fed back.
    pattern->glideSlope()->setRawValue(3);
    QVERIFY(about(pattern->landingDistance()->rawValue().toDouble(), 763.2, 0.05));
    QVERIFY(about(pattern->loiterTangentCoordinate().distanceTo(landingPoint), 763.2, 0.05));
    QVERIFY(about(pattern->glideSlope()->rawValue().toDouble(), 3, 1e-9));

    // The opposite direction: atan(40 / 300) is about 7.59 degrees. The point on the map must
    // follow a typed distance just as it follows a typed slope.
    pattern->landingDistance()->setRawValue(300);
    QVERIFY(about(pattern->glideSlope()->rawValue().toDouble(), 7.59, 0.01));
    QVERIFY(about(pattern->loiterTangentCoordinate().distanceTo(landingPoint), 300, 0.01));

    // Moving the approach point recomputes the slope from the new distance.
    pattern->setFinalApproachCoordinate(landingPoint.atDistanceAndAzimuth(400, 90));
    // Read back instead of assumed to be 400, because the landing distance is measured to the
    // loiter tangent, as the checks above show, and not to the approach point that was just moved.
    const double distance = pattern->landingDistance()->rawValue().toDouble();
    QVERIFY(about(pattern->glideSlope()->rawValue().toDouble(), std::atan(40 / distance) * 180 / M_PI, 1e-9));
}

void FixedWingLandingComplexItemTest::glideSlopeBeforePlacementSetsOnlyTheDistance()
{
    FixedWingLandingComplexItem pattern(_plan.get(), false);
    // Without a landing point there is no geometry to move, but the slope still gives a distance
    // from the altitudes alone.
    pattern.glideSlope()->setRawValue(3);
    QVERIFY(about(pattern.landingDistance()->rawValue().toDouble(), 763.2, 0.05));
    pattern.landingDistance()->setRawValue(300);
    // The reverse does not hold before placement: a distance of 300 leaves the slope at 3 instead
    // of turning it into 7.59 as it does on a placed pattern.
    QVERIFY(about(pattern.glideSlope()->rawValue().toDouble(), 3, 1e-9));
    QVERIFY(!pattern.loiterTangentCoordinate().isValid());
}

// A slope over no height gives no distance: the approach stays, and nothing
// written holds NaN.
void FixedWingLandingComplexItemTest::equalAltitudesKeepTheDistance()
{
    FixedWingLandingComplexItem* pattern = _placed();
    // Equal to the 40 m approach altitude, so the height to lose is 0 and no positive distance
    // fits a slope.
    pattern->landingAltitude()->setRawValue(40);
    const double distance = pattern->landingDistance()->rawValue().toDouble();
    const QGeoCoordinate approach = pattern->finalApproachCoordinate();
    pattern->glideSlope()->setRawValue(3);
    QCOMPARE(pattern->landingDistance()->rawValue().toDouble(), distance);
    QCOMPARE(pattern->finalApproachCoordinate(), approach);

    // Below the landing point no slope reaches it either.
    pattern->landingAltitude()->setRawValue(60);
    // With the landing point 20 m above the approach the formula would give a negative distance.
    // The slope is set to 5, not 3 again, so that the value really changes.
    pattern->glideSlope()->setRawValue(5);
    QCOMPARE(pattern->landingDistance()->rawValue().toDouble(), distance);

    QObject parent;
    QList<MissionItem*> items;
    pattern->appendMissionItems(items, &parent);
    for (const MissionItem* item : items) {
        for (double param : {item->param5(), item->param6(), item->param7()}) {
            // NaN in the position parameters is accepted for the land start command and for items
            // in the mission frame, which carry no position there. In the other items it would
            // mean that the failed slope had reached a coordinate.
            QVERIFY(item->command() == MAV_CMD_DO_LAND_START || !std::isnan(param) ||
                    item->frame() == MAV_FRAME_MISSION);
        }
    }
    QJsonArray saved;
    pattern->save(saved);
    const QJsonObject object = saved.first().toObject();
    for (const char* key : {"landingApproachCoordinate", "landCoordinate"}) {
        for (const QJsonValue value : object[key].toArray()) {
            QVERIFY(value.isDouble());
        }
    }
}

void FixedWingLandingComplexItemTest::moveLandingPositionKeepsHeadingAndDistance()
{
    FixedWingLandingComplexItem* pattern = _placed();
    // A heading that is neither 0 nor along a map axis, so a move that reset or mirrored it would
    // be noticed.
    pattern->landingHeading()->setRawValue(200);
    const double distance = pattern->landingDistance()->rawValue().toDouble();
    const QGeoCoordinate moved = landingPoint.atDistanceAndAzimuth(1000, 45);
    pattern->moveLandingPosition(moved);
    QCOMPARE(pattern->landingCoordinate(), moved);
    QVERIFY(about(pattern->landingHeading()->rawValue().toDouble(), 200, 1e-6));
    QVERIFY(about(pattern->landingDistance()->rawValue().toDouble(), distance, 1e-6));
    QVERIFY(about(pattern->loiterTangentCoordinate().distanceTo(moved), distance, 0.01));
    // The approach lies behind the landing point, opposite to the heading: 200 - 180 = 20 degrees
    // as seen from the landing point.
    QVERIFY(about(moved.azimuthTo(pattern->loiterTangentCoordinate()), 20, 0.01));
}

void FixedWingLandingComplexItemTest::arduPilotPatternStopsNoCamera()
{
    // Uses its own plan, because init() has started the shared one for PX4, where both camera
    // stops are on by default.
    auto plan = PlanItemTestPlan::started(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_FIXED_WING);
    FixedWingLandingComplexItem pattern(plan.get(), false);
    QVERIFY(!pattern.stopTakingPhotos()->rawValue().toBool());
    QVERIFY(!pattern.stopTakingVideo()->rawValue().toBool());
    QVERIFY(!pattern.dirty());
    pattern.setSequenceNumber(3);
    // With both camera stops off the pattern takes three sequence numbers, here 3, 4 and 5. A stop
    // item left in would push the last number up.
    QCOMPARE(pattern.lastSequenceNumber(), 5);
}

void FixedWingLandingComplexItemTest::segmentsFollowTheApproachKind_data()
{
    QTest::addColumn<bool>("useLoiter");
    QTest::addColumn<QList<FlightPathSegment::SegmentType>>("types");

    QTest::newRow("loiter: the circle's exit, then the glide")
        << true << QList<FlightPathSegment::SegmentType>{FlightPathSegment::SegmentTypeGeneric,
                                                         FlightPathSegment::SegmentTypeLand};
    QTest::newRow("waypoint: one glide") << false
                                         << QList<FlightPathSegment::SegmentType>{FlightPathSegment::SegmentTypeLand};
}

void FixedWingLandingComplexItemTest::segmentsFollowTheApproachKind()
{
    QFETCH(bool, useLoiter);
    QFETCH(QList<FlightPathSegment::SegmentType>, types);

    auto* settingsItem = _plan->missionController()->visualItems()->value<MissionSettingsItem>(0);
    // A home at 100 m makes the relative altitudes differ from those above sea level, so a segment
    // that forgot to add the home altitude would fail the checks at the end.
    settingsItem->setInitialHomePosition(QGeoCoordinate(landingPoint.latitude(), landingPoint.longitude(), 100));
    FixedWingLandingComplexItem* pattern = _placed();
    pattern->useLoiterToAlt()->setRawValue(useLoiter);
    // Connected after the approach kind was set, so the redraw signal it must see belongs to the
    // later rebuilding of the segments, which the polling below waits for.
    QSignalSpy redrawSpy(_plan->missionController(), &MissionController::recalcTerrainProfile);
    QTRY_COMPARE_WITH_TIMEOUT(segmentTypes(pattern), types, TavTestWaits::arrivalMs);
    QVERIFY(!redrawSpy.isEmpty());
    // The glide is the last segment in both rows. It runs from 40 + 100 = 140 m down to 0 + 100 =
    // 100 m, and its far end is the landing point itself.
    auto* last = pattern->flightPathSegments()->value<FlightPathSegment>(types.count() - 1);
    QCOMPARE(last->property("coordinate2").value<QGeoCoordinate>(), landingPoint);
    QCOMPARE(last->property("coord1AMSLAlt").toDouble(), 140.0);
    QCOMPARE(last->property("coord2AMSLAlt").toDouble(), 100.0);
}

void FixedWingLandingComplexItemTest::fileVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withValueSetIsDistance");
    QTest::addColumn<bool>("withOldRelativeKeys");
    QTest::addColumn<QString>("error");

    QTest::newRow("version 1 with the old relative keys") << 1 << false << true << QString();
    QTest::newRow("version 1 without them")
        << 1 << false << false << "The following required keys are missing: loiterAltitudeRelative, landAltitudeRelative";
    QTest::newRow("version 2") << 2 << true << false << QString();
    QTest::newRow("version 2 without valueSetIsDistance")
        << 2 << false << false << "The following required keys are missing: valueSetIsDistance";
    // The other keys stay as a version 2 file has them, so the version number alone causes the
    // refusal.
    QTest::newRow("version 3") << 3 << true << false << "fwLandingPattern complex item version 3 not supported";
}

void FixedWingLandingComplexItemTest::fileVersions()
{
    QFETCH(int, version);
    QFETCH(bool, withValueSetIsDistance);
    QFETCH(bool, withOldRelativeKeys);
    QFETCH(QString, error);

    QJsonArray saved;
    // Starts from what save() writes and edits that object into the older or faulty form, so the
    // rows don't depend on a hand-written file.
    _placed()->save(saved);
    QJsonObject object = saved.first().toObject();
    QCOMPARE(object["version"].toInt(), 2);
    QCOMPARE(object["complexItemType"].toString(), QStringLiteral("fwLandingPattern"));
    object["version"] = version;
    if (!withValueSetIsDistance) {
        object.remove("valueSetIsDistance");
    }
    if (withOldRelativeKeys) {
        // The older form has one flag for each altitude in place of the shared one. Both are set
        // to false, against the default, so the check on altitudesAreRelative() shows that they
        // were read.
        object.remove("altitudesAreRelative");
        object["loiterAltitudeRelative"] = false;
        object["landAltitudeRelative"] = false;
    }

    FixedWingLandingComplexItem loaded(_plan.get(), false);
    QString errorString;
    QCOMPARE(loaded.load(object, 2, errorString), error.isEmpty());
    QCOMPARE(errorString, error);
    if (error.isEmpty()) {
        // A version 1 file does not say which value the user had set; the distance is then taken
        // as the one set. Version 2 brings back the stored flag, false for a new pattern.
        QCOMPARE(loaded.valueSetIsDistance()->rawValue().toBool(), version == 1);
        QCOMPARE(loaded.altitudesAreRelative(), !withOldRelativeKeys);
        QVERIFY(about(loaded.landingDistance()->rawValue().toDouble(), 380.57, 0.01));
        // Heading, distance and slope come back from the stored points.
        QVERIFY(about(loaded.glideSlope()->rawValue().toDouble(), 6, 1e-3));
    }
}

TAV_REGISTER_APP_TEST(FixedWingLandingComplexItemTest)
#include "FixedWingLandingComplexItemTest.moc"
