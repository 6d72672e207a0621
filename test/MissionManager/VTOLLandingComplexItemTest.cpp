/*
 * Drives a VTOL landing pattern through construction, mission item output, flight path segments
 * and a save and load round trip, comparing each result with fixed numbers. One elevation test
 * service covers the whole run, while every test function or data row gets a fresh plan from
 * init(). Patterns are built on that plan, so it has to exist first. The transition distance
 * setting belongs to the application and outlives a plan, which is why cleanup() puts its default
 * back.
 */
#include "VTOLLandingComplexItem.h"

#include "ElevationTestService.h"
#include "FactMetaData.h"
#include "FixedWingLandingComplexItem.h"
#include "FlightPathSegment.h"
#include "MissionItem.h"
#include "PlanItemTestPlan.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cmath>

namespace {

const QGeoCoordinate landingPoint(47.3977, 8.5456, 0);

// Returns the application's own settings fact, not a copy, so a value written here stays in force
// for later tests until it is reset.
Fact* transitionDistance()
{
    return tavApp()->toolbox()->settingsManager()->planViewSettings()->vtolTransitionDistance();
}

} // namespace

// The VTOL landing: its distance from the plan's transition distance, its
// land command, its segments and its plan-file version.
class VTOLLandingComplexItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void distanceStartsFromTheTransitionDistance();
    void writesAVerticalLanding();
    void segmentsEndWithTheVerticalDescent_data();
    void segmentsEndWithTheVerticalDescent();
    void fileVersions_data();
    void fileVersions();

private:
    // A member, so it lasts from initTestCase() to cleanupTestCase(), the span in which the
    // elevation service uses it.
    TestHttpServer _server;
    std::unique_ptr<PlanMasterController> _plan;
};

void VTOLLandingComplexItemTest::initTestCase()
{
    // Runs once before the first test; if this check fails, Qt Test skips the test functions.
    QVERIFY(ElevationTestService::start(_server));
}

void VTOLLandingComplexItemTest::cleanupTestCase()
{
    ElevationTestService::stop();
}

void VTOLLandingComplexItemTest::init()
{
    // Qt Test calls this before each data row too, so no row sees items left by another.
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_VTOL_TILTROTOR);
}

void VTOLLandingComplexItemTest::cleanup()
{
    // The plan goes first, so resetting the setting cannot reach a plan that is still live. Qt
    // Test also runs this after a failed check, so the 500 set by the distance test never leaks.
    _plan.reset();
    transitionDistance()->setRawValue(transitionDistance()->rawDefaultValue());
}

void VTOLLandingComplexItemTest::distanceStartsFromTheTransitionDistance()
{
    // Must come before the constructor: the pattern takes both its distance and that fact's
    // default from the setting, and still has to count as unmodified.
    transitionDistance()->setRawValue(500);
    VTOLLandingComplexItem pattern(_plan.get(), false);
    QCOMPARE(pattern.landingDistance()->rawValue().toDouble(), 500.0);
    QCOMPARE(pattern.landingDistance()->rawDefaultValue().toDouble(), 500.0);
    QCOMPARE(pattern.landingDistance()->rawMin().toDouble(), 100.0);
    QCOMPARE(pattern.finalApproachAltitude()->rawValue().toDouble(), 30.0);
    QVERIFY(!pattern.dirty());
    QVERIFY(!pattern.wizardMode());
    QCOMPARE(pattern.patternName(), QStringLiteral("VTOL Landing"));
    QCOMPARE(pattern.mapVisualQML(), QStringLiteral("VTOLLandingPatternMapVisual.qml"));

    pattern.setLandingCoordinate(landingPoint);
    // The landing distance runs to the loiter tangent point, not to the loiter centre. The
    // tolerance of 0.01 m absorbs rounding in the geodesic calculation.
    QVERIFY(std::fabs(pattern.loiterTangentCoordinate().distanceTo(landingPoint) - 500) < 0.01);
    QCOMPARE(pattern.readyForSaveState(), VisualMissionItem::ReadyForSave);

    // A loaded block sets the geometry; the distance follows its points.
    QJsonArray saved;
    pattern.save(saved);
    QJsonObject object = saved.first().toObject();
    // Moves the approach point to 200 m due east of the landing point and leaves the rest of the
    // saved object as it was.
    object["landingApproachCoordinate"] =
        QJsonArray{landingPoint.atDistanceAndAzimuth(200, 90).latitude(),
                   landingPoint.atDistanceAndAzimuth(200, 90).longitude(), 30};
    VTOLLandingComplexItem loaded(_plan.get(), false);
    QString errorString;
    QVERIFY2(loaded.load(object, 1, errorString), qPrintable(errorString));
    // The line to the tangent point is one leg of a right triangle whose hypotenuse is the 200 m
    // to the approach point and whose other leg is 75 m: sqrt(40000 - 5625) is about 185.4 m, not
    // 200.
    QVERIFY(std::fabs(loaded.landingDistance()->rawValue().toDouble() - std::sqrt(200.0 * 200 - 75 * 75)) < 0.01);
}

void VTOLLandingComplexItemTest::writesAVerticalLanding()
{
    VTOLLandingComplexItem pattern(_plan.get(), false);
    pattern.setLandingCoordinate(landingPoint);
    pattern.setSequenceNumber(1);
    QObject parent;
    QList<MissionItem*> items;
    pattern.appendMissionItems(items, &parent);
    QCOMPARE(items.count(), 6);
    // Six items numbered from 1 end at 1 + 6 - 1 = 6.
    QCOMPARE(pattern.lastSequenceNumber(), 6);
    const MissionItem* land = items.last();
    QCOMPARE(land->command(), int(MAV_CMD_NAV_VTOL_LAND));
    QCOMPARE(land->frame(), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
    QCOMPARE(land->param1(), 0.0);
    QCOMPARE(land->param3(), 0.0);
    // NaN never compares equal, even to itself, so this needs isnan() rather than QCOMPARE.
    QVERIFY(std::isnan(land->param4()));
    QCOMPARE(land->coordinate().latitude(), landingPoint.latitude());
    QVERIFY(VTOLLandingComplexItem::_isValidLandItem(*land));
    // The same item must be refused by the fixed wing pattern, so that a VTOL landing is not taken
    // for a fixed wing one.
    QVERIFY(!FixedWingLandingComplexItem::_isValidLandItem(*land));
}

void VTOLLandingComplexItemTest::segmentsEndWithTheVerticalDescent_data()
{
    QTest::addColumn<bool>("useLoiter");
    QTest::addColumn<QList<FlightPathSegment::SegmentType>>("types");

    // Loitering adds one generic segment ahead of the landing: three segments here, two in the
    // waypoint row. The land segment is last in both.
    QTest::newRow("loiter")
        << true << QList<FlightPathSegment::SegmentType>{FlightPathSegment::SegmentTypeGeneric,
                                                         FlightPathSegment::SegmentTypeGeneric,
                                                         FlightPathSegment::SegmentTypeLand};
    QTest::newRow("waypoint") << false
                              << QList<FlightPathSegment::SegmentType>{FlightPathSegment::SegmentTypeGeneric,
                                                                       FlightPathSegment::SegmentTypeLand};
}

void VTOLLandingComplexItemTest::segmentsEndWithTheVerticalDescent()
{
    QFETCH(bool, useLoiter);
    QFETCH(QList<FlightPathSegment::SegmentType>, types);

    auto* pattern = new VTOLLandingComplexItem(_plan.get(), false);
    // With absolute altitudes, the 30 and 0 expected below are AMSL values with no terrain or home
    // height added.
    pattern->setAltitudesAreRelative(false);
    pattern->setLandingCoordinate(landingPoint);
    pattern->useLoiterToAlt()->setRawValue(useLoiter);
    const auto segmentCount = [pattern] { return pattern->flightPathSegments()->count(); };
    // Polls until the expected count is reached, since the segments may not be complete as soon as
    // the setters return. The loop below relies on this count when it indexes the list.
    QTRY_COMPARE_WITH_TIMEOUT(segmentCount(), types.count(), TavTestWaits::arrivalMs);
    for (int index = 0; index < types.count(); ++index) {
        QCOMPARE(pattern->flightPathSegments()->value<FlightPathSegment>(index)->segmentType(), types[index]);
    }
    // Index 2 in the loiter row, 1 in the waypoint row. Both ends lie on the landing point and
    // only the altitude changes, from 30 down to 0, which makes the segment vertical.
    auto* descent = pattern->flightPathSegments()->value<FlightPathSegment>(types.count() - 1);
    QCOMPARE(descent->property("coordinate1").value<QGeoCoordinate>(), landingPoint);
    QCOMPARE(descent->property("coordinate2").value<QGeoCoordinate>(), landingPoint);
    QCOMPARE(descent->property("coord1AMSLAlt").toDouble(), 30.0);
    QCOMPARE(descent->property("coord2AMSLAlt").toDouble(), 0.0);
}

void VTOLLandingComplexItemTest::fileVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("error");

    QTest::newRow("version 1") << 1 << QString();
    // An empty error marks a version that must load; any other text is the exact message expected
    // from a refused load.
    QTest::newRow("version 2") << 2 << "vtolLandingPattern complex item version 2 not supported";
}

void VTOLLandingComplexItemTest::fileVersions()
{
    QFETCH(int, version);
    QFETCH(QString, error);

    VTOLLandingComplexItem pattern(_plan.get(), false);
    pattern.setLandingCoordinate(landingPoint);
    QJsonArray saved;
    pattern.save(saved);
    QJsonObject object = saved.first().toObject();
    QCOMPARE(object["version"].toInt(), 1);
    QCOMPARE(object["complexItemType"].toString(), QStringLiteral("vtolLandingPattern"));
    // Only the version differs from what save() wrote, so a refusal can come from nothing else in
    // the object.
    object["version"] = version;

    VTOLLandingComplexItem loaded(_plan.get(), false);
    QString errorString;
    QCOMPARE(loaded.load(object, 1, errorString), error.isEmpty());
    QCOMPARE(errorString, error);
    // A refused load must also leave the landing coordinate unset, so the version has to be
    // rejected before the geometry is applied.
    QCOMPARE(loaded.landingCoordSet(), error.isEmpty());
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file
// rather than a header.
TAV_REGISTER_APP_TEST(VTOLLandingComplexItemTest)
#include "VTOLLandingComplexItemTest.moc"
