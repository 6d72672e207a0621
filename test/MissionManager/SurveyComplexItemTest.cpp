/*
 * Checks the area survey by drawing areas in metres on a local plane, converting them to
 * coordinates, and converting the laid transects back for comparison with lines worked out by
 * hand. Before every case, init builds a fixed-wing plan and a survey with known camera and grid
 * settings; a case changes what it needs and draws its area with _setUp. Transects are laid within
 * the edit itself, so they are read without waiting. Other cases load older plan formats made by
 * text replacement in one sample, or read back the last message shown to see why an area was
 * refused.
 */
#include "SurveyComplexItem.h"

#include "CameraCalc.h"
#include "MissionItem.h"
#include "PlanItemTestPlan.h"
#include "SampledTerrain.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavTestApplication.h"
#include "TavrionQmlGlobal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointF>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// South-west corner of the test areas and zero point of the plane. In the plane x is metres east
// and y metres north.
const QGeoCoordinate origin(47.3, 8.5, 0);
// Presets are stored outside the survey that saves them, so the name is one that belongs to this
// test, and the case that saves it deletes it too.
const char* const presetName = "SurveyComplexItemTest";

using Corners = QList<QPointF>;
using Lines = QList<QPair<QPointF, QPointF>>;

// The conversion takes north before east, so y goes in first. Swapping the two would mirror the
// areas and turn clockwise outlines counter-clockwise.
QGeoCoordinate planeToGeo(const QPointF& point)
{
    QGeoCoordinate coordinate;
    TavGeo::convertNedToGeo(point.y(), point.x(), 0, origin, coordinate);
    return coordinate;
}

// The inverse of planeToGeo about the same origin. The height is worked out by the conversion but
// dropped.
QPointF geoToPlane(const QGeoCoordinate& coordinate)
{
    double north = 0;
    double east = 0;
    double down = 0;
    TavGeo::convertGeoToNed(coordinate, origin, north, east, down);
    return QPointF(east, north);
}

// Five centimetres allow for the rounding of a conversion there and back, while lines of the test
// grids lie tens of metres apart.
bool near(const QPointF& a, const QPointF& b)
{
    return QLineF(a, b).length() < 0.05;
}

QList<QGeoCoordinate> outline(const Corners& corners)
{
    QList<QGeoCoordinate> coordinates;
    for (const QPointF& corner : corners) {
        coordinates.append(planeToGeo(corner));
    }
    return coordinates;
}

// 200 m east by 100 m north, clockwise from the south-west corner.
const Corners rectangle{{0, 0}, {0, 100}, {200, 100}, {200, 0}};
// The L of the convex split: A B C D E F, clockwise.
const Corners lShape{{0, 0}, {0, 200}, {100, 200}, {100, 100}, {200, 100}, {200, 0}};

// A comb of teeth 20 m wide, 20 m apart, on a 20 m back; each gap between
// two teeth has two inward corners.
Corners comb(int reflexCorners)
{
    // Two inward corners make one gap, so an odd argument is rounded down: 5 gives the comb for 4.
    const int gaps = reflexCorners / 2;
    // The comb starts with the first tooth, 0 to 20 m east and 120 m tall; each pass below adds
    // one gap and the tooth after it.
    Corners corners{{0, 0}, {0, 120}, {20, 120}};
    for (int gap = 0; gap < gaps; gap++) {
        const double x = 20 + gap * 40;
        // For the first gap x is 20: down to (20, 20), along the back to (40, 20), up to (40, 120)
        // and across the next tooth to (60, 120). The first two points are the inward corners.
        corners << QPointF(x, 20) << QPointF(x + 20, 20) << QPointF(x + 20, 120) << QPointF(x + 40, 120);
    }
    // Closes the back at the bottom of the last tooth. For two gaps that is (100, 0), and the
    // outline has 3 + 8 + 1 = 12 corners.
    corners << QPointF(20 + gaps * 40, 0);
    return corners;
}

QString fixture(const char* json)
{
    return QString::fromUtf8(json);
}

QJsonObject object(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The corners as coordinates about another origin.
QList<QGeoCoordinate> outlineAbout(const Corners& corners, const QGeoCoordinate& about)
{
    QList<QGeoCoordinate> coordinates;
    for (const QPointF& corner : corners) {
        QGeoCoordinate coordinate;
        TavGeo::convertNedToGeo(corner.y(), corner.x(), 0, about, coordinate);
        coordinates.append(coordinate);
    }
    return coordinates;
}

// A survey with its transects in reach.
class TestSurvey : public SurveyComplexItem
{
public:
    using SurveyComplexItem::SurveyComplexItem;
    using TransectStyleComplexItem::_loadedItems;
    using TransectStyleComplexItem::_polyPathTerrainData;
    using TransectStyleComplexItem::_terrainQueryTimer;
    using TransectStyleComplexItem::_transects;

    // Every point of every transect, turnarounds included.
    QList<QGeoCoordinate> points() const
    {
        QList<QGeoCoordinate> result;
        for (const QList<CoordRecord>& transect : _transects) {
            for (const CoordRecord& record : transect) {
                result.append(record.coordinate);
            }
        }
        return result;
    }

    // Entry and exit of each transect in the plane, as flown.
    Lines lines() const
    {
        Lines result;
        for (const QList<CoordRecord>& transect : _transects) {
            // Takes the first and last record of a transect, which are the entry and exit only
            // while no turnaround distance is set; with one they would be the turnaround points. A
            // transect must not be empty here.
            result.append({geoToPlane(transect.first().coordinate), geoToPlane(transect.last().coordinate)});
        }
        return result;
    }
};

// Older layouts carry a camera and a grid instead of the transect-style block.
const char* const version3Survey = R"({
    "type": "ComplexItem", "complexItemType": "survey", "version": 3,
    "polygon": [[47.3, 8.5], [47.301, 8.5], [47.301, 8.502], [47.3, 8.502]],
    "grid": {"altitude": 60, "relativeAltitude": false, "angle": 30, "spacing": 25, "turnAroundDistance": 5},
    "cameraTriggerDistance": 18, "manualGrid": true, "fixedValueIsAltitude": true
})";

} // namespace

// The area survey: its transects over clockwise and counter-clockwise areas,
// their order and records, the split into convex regions, the plan formats
// of versions 2 to 5 and the presets.
class SurveyComplexItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rectangleTransects_data();
    void rectangleTransects();
    void entryLocationOrdersTheTransects_data();
    void entryLocationOrdersTheTransects();
    void alternateTransectsFlyEveryOther();
    void secondPassStartsAtTheNearestEnd();
    void hoverPointsAtTheTriggerDistance_data();
    void hoverPointsAtTheTriggerDistance();
    void turnaroundsExtendBothEndsWithoutAltitude();
    void splitFliesTheLRegionByRegionEitherWinding_data();
    void splitFliesTheLRegionByRegionEitherWinding();
    void raggedOutlineIsSurveyedWholeAndToldOnce();
    void rotatingTheEntryPointMarksDirty();
    void wizardModeEndsOnceTheAreaIsDrawn();
    void cameraShots();
    void alternateTransectsOffForMultirotors();
    void loadsEachVersion_data();
    void loadsEachVersion();
    void version3CameraReadsTheMisspelledOverlap();
    void saveAndLoadKeepTheItems();
    void presetKeepsTheDrawnArea();
    void presetNameWithSlashIsRefused();
    void antimeridianTransectsMatchTheShiftedArea();
    void areaAroundAPoleIsRefused();
    void areaBesideAPoleIsSurveyed();
    void oversizedGridIsRefusedBeforeItIsBuilt();
    void oversizedOldFormatGridIsRefusedOnLoad();
    void oversizedHoverSurveyIsRefusedBeforeItIsBuilt_data();
    void oversizedHoverSurveyIsRefusedBeforeItIsBuilt();
    void largeTerrainFollowingSurveysBuild_data();
    void largeTerrainFollowingSurveysBuild();

private:
    void _setUp(const Corners& corners);

    std::unique_ptr<PlanMasterController> _plan;
    // Built anew by init for the current plan and cleared with it in cleanup. It is a TestSurvey,
    // so cases can look at the transects.
    TestSurvey* _survey = nullptr;
};

void SurveyComplexItemTest::initTestCase()
{
    // The user's messages are read back from the main window.
    QVERIFY(tavApp()->_initNormalBoot());
}

void SurveyComplexItemTest::init()
{
    // A fixed wing, because flying alternate transects is switched off for multi-rotors.
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    _survey = new TestSurvey(_plan.get(), false /* flyView */, QString());
    CameraCalc* camera = _survey->cameraCalc();
    // With the manual camera the two footprints below are inputs: 45 m to the side is the transect
    // spacing, 25 m to the front the trigger distance.
    camera->setCameraBrand(QString::fromLatin1(CameraCalc::manualCameraName));
    camera->adjustedFootprintSide()->setRawValue(45);
    camera->adjustedFootprintFrontal()->setRawValue(25);
    // New surveys start from values last set on another one, so every option a case may rely on is
    // set here. Without this the result of a case would depend on the cases before it.
    _survey->gridAngle()->setRawValue(0);
    _survey->turnAroundDistance()->setRawValue(0);
    _survey->hoverAndCapture()->setRawValue(false);
    _survey->refly90Degrees()->setRawValue(false);
    _survey->flyAlternateTransects()->setRawValue(false);
    _survey->splitConcavePolygons()->setRawValue(false);
    _survey->cameraTriggerInTurnAround()->setRawValue(false);
}

void SurveyComplexItemTest::cleanup()
{
    _plan.reset();
    // The survey was made for the plan just released, so the pointer is cleared and can't be used
    // by mistake in the next case.
    _survey = nullptr;
}

void SurveyComplexItemTest::_setUp(const Corners& corners)
{
    // Cleared first, as appendVertices adds to what is there. The options in force at this moment
    // shape the transects, though changing one later lays them again.
    _survey->surveyAreaPolygon()->clear();
    _survey->surveyAreaPolygon()->appendVertices(outline(corners));
}

void SurveyComplexItemTest::rectangleTransects_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<Lines>("expected");
    // Lawnmower: every second transect is flown back.
    QTest::newRow("0 degrees") << 0.0
                               << Lines{{{35, 100}, {35, 0}}, {{80, 0}, {80, 100}},
                                        {{125, 100}, {125, 0}}, {{170, 0}, {170, 100}}};
    // Turned by 90 degrees, the lines cross the 100 m side: 70 and 25 m north fit, while 115 and
    // -20 don't.
    QTest::newRow("90 degrees") << 90.0 << Lines{{{0, 70}, {200, 70}}, {{200, 25}, {0, 25}}};
}

void SurveyComplexItemTest::rectangleTransects()
{
    QFETCH(double, angle);
    QFETCH(Lines, expected);
    _survey->gridAngle()->setRawValue(angle);

    _setUp(rectangle);

    const Lines lines = _survey->lines();
    QCOMPARE(lines.count(), expected.count());
    for (int i = 0; i < lines.count(); i++) {
        QVERIFY2(near(lines[i].first, expected[i].first) && near(lines[i].second, expected[i].second),
                 qPrintable(QStringLiteral("transect %1").arg(i)));
        // Without turnarounds the first and last records are the survey's own entry and exit, and
        // not points added around them.
        QCOMPARE(_survey->_transects[i].first().kind, int(TransectStyleComplexItem::CoordKindSurveyEntry));
        QCOMPARE(_survey->_transects[i].last().kind, int(TransectStyleComplexItem::CoordKindSurveyExit));
    }
}

void SurveyComplexItemTest::entryLocationOrdersTheTransects_data()
{
    QTest::addColumn<int>("rotations");
    QTest::addColumn<QList<double>>("order");
    QTest::addColumn<QPointF>("firstEntry");
    QTest::newRow("0 keeps the order") << 0 << QList<double>{35, 80, 125, 170} << QPointF(35, 100);
    // Only the order of the lines is turned round. Flying directions are then dealt out anew by
    // position: the line at 170 m goes north as the last of row 0, but as the first line here it
    // is entered from the north.
    QTest::newRow("1 reverses the list") << 1 << QList<double>{170, 125, 80, 35} << QPointF(170, 100);
    QTest::newRow("2 reverses the points") << 2 << QList<double>{35, 80, 125, 170} << QPointF(35, 0);
    // Both reversals together start in the corner diagonally opposite to row 0: (170, 0) against
    // (35, 100).
    QTest::newRow("3 reverses both") << 3 << QList<double>{170, 125, 80, 35} << QPointF(170, 0);
}

void SurveyComplexItemTest::entryLocationOrdersTheTransects()
{
    QFETCH(int, rotations);
    QFETCH(QList<double>, order);
    QFETCH(QPointF, firstEntry);
    _setUp(rectangle);

    // There is no setter in use here: the entry location is reached by stepping, one step for each
    // rotation.
    for (int i = 0; i < rotations; i++) {
        _survey->rotateEntryPoint();
    }

    QCOMPARE(_survey->entryLocation(), rotations);
    const Lines lines = _survey->lines();
    QCOMPARE(lines.count(), order.count());
    for (int i = 0; i < lines.count(); i++) {
        QVERIFY(qAbs(lines[i].first.x() - order[i]) < 0.05);
    }
    QVERIFY(near(lines.first().first, firstEntry));
}

void SurveyComplexItemTest::alternateTransectsFlyEveryOther()
{
    _survey->cameraCalc()->adjustedFootprintSide()->setRawValue(38);
    _survey->flyAlternateTransects()->setRawValue(true);

    _setUp(rectangle);

    // Lines at 26, 64, 102, 140 and 178 m east fly as 0 2 4 3 1.
    const QList<double> order{26, 102, 178, 140, 64};
    const Lines lines = _survey->lines();
    QCOMPARE(lines.count(), order.count());
    for (int i = 0; i < lines.count(); i++) {
        QVERIFY(qAbs(lines[i].first.x() - order[i]) < 0.05);
        // Still every second one flown back.
        QCOMPARE(lines[i].first.y() > lines[i].second.y(), i % 2 == 0);
    }
}

void SurveyComplexItemTest::secondPassStartsAtTheNearestEnd()
{
    _survey->refly90Degrees()->setRawValue(true);

    _setUp(rectangle);

    // The first pass ends at (170, 100); of the second pass's ends (200, 70) is nearest.
    const Lines lines = _survey->lines();
    // Four lines of the first pass and two of the second, which is laid at right angles to it.
    QCOMPARE(lines.count(), 6);
    QVERIFY(near(lines[3].second, QPointF(170, 100)));
    // From (170, 100) it is 42 m to (200, 70) and 81 m to (200, 25), while the western ends are
    // more than 170 m off. Choosing the nearest end keeps the link between the passes short.
    QVERIFY(near(lines[4].first, QPointF(200, 70)));
    QVERIFY(near(lines[5].first, QPointF(0, 25)));
}

void SurveyComplexItemTest::hoverPointsAtTheTriggerDistance_data()
{
    QTest::addColumn<double>("triggerDistance");
    QTest::addColumn<QList<double>>("distances");
    // Four positions fit in 110 m; the next would be at 125 m. The exit at 110 m is a record of
    // its own and not a photo position.
    QTest::newRow("every 25 m") << 25.0 << QList<double>{25, 50, 75, 100};
    QTest::newRow("trigger off") << 0.0 << QList<double>{};
    // One metre more than the transect is long, so not even the first position fits and only entry
    // and exit remain.
    QTest::newRow("longer than the transect") << 111.0 << QList<double>{};
}

void SurveyComplexItemTest::hoverPointsAtTheTriggerDistance()
{
    QFETCH(double, triggerDistance);
    QFETCH(QList<double>, distances);
    _survey->hoverAndCapture()->setRawValue(true);
    _survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(triggerDistance);

    // Narrower than the spacing: one 110 m transect through the centre.
    _setUp({{0, 0}, {0, 110}, {20, 110}, {20, 0}});

    QCOMPARE(_survey->_transects.count(), 1);
    const QList<TransectStyleComplexItem::CoordRecord> records = _survey->_transects.first();
    // The two extra records are the entry and the exit.
    QCOMPARE(records.count(), distances.count() + 2);
    QCOMPARE(records.first().kind, int(TransectStyleComplexItem::CoordKindSurveyEntry));
    QCOMPARE(records.last().kind, int(TransectStyleComplexItem::CoordKindSurveyExit));
    QVERIFY(qAbs(records.first().coordinate.distanceTo(records.last().coordinate) - 110) < 0.05);
    for (int i = 0; i < distances.count(); i++) {
        QCOMPARE(records[i + 1].kind, int(TransectStyleComplexItem::CoordKindHoverAndCapture));
        QVERIFY(qAbs(records.first().coordinate.distanceTo(records[i + 1].coordinate) - distances[i]) < 0.05);
    }
}

void SurveyComplexItemTest::turnaroundsExtendBothEndsWithoutAltitude()
{
    _survey->turnAroundDistance()->setRawValue(10);

    _setUp(rectangle);

    QCOMPARE(_survey->_transects.count(), 4);
    for (const QList<TransectStyleComplexItem::CoordRecord>& records : _survey->_transects) {
        // In order: turnaround, entry, exit, turnaround.
        QCOMPARE(records.count(), 4);
        const QPointF before = geoToPlane(records[0].coordinate);
        const QPointF entry = geoToPlane(records[1].coordinate);
        const QPointF exit = geoToPlane(records[2].coordinate);
        const QPointF after = geoToPlane(records[3].coordinate);
        QCOMPARE(records[0].kind, int(TransectStyleComplexItem::CoordKindTurnaround));
        QCOMPARE(records[3].kind, int(TransectStyleComplexItem::CoordKindTurnaround));
        // The turnaround points carry no altitude of their own, which is marked by NaN. Since NaN
        // compares unequal to everything, it has to be tested with isnan.
        QVERIFY(std::isnan(records[0].coordinate.altitude()));
        QVERIFY(std::isnan(records[3].coordinate.altitude()));
        // Outwards, on the transect's own line.
        QVERIFY(near(before, entry + (entry - exit) / 10));
        QVERIFY(near(after, exit + (exit - entry) / 10));
    }
}

void SurveyComplexItemTest::splitFliesTheLRegionByRegionEitherWinding_data()
{
    QTest::addColumn<Corners>("corners");
    QTest::newRow("clockwise") << lShape;
    // Keeps A as the first corner and takes the others backwards: A F E D C B. The shape is the
    // same and only the winding changes.
    Corners counterClockwise{lShape.first()};
    for (int i = lShape.count() - 1; i > 0; i--) {
        counterClockwise.append(lShape[i]);
    }
    QTest::newRow("counter-clockwise") << counterClockwise;
}

void SurveyComplexItemTest::splitFliesTheLRegionByRegionEitherWinding()
{
    QFETCH(Corners, corners);
    _survey->splitConcavePolygons()->setRawValue(true);

    _setUp(corners);

    // One region after the other, with the transition transect at D, where
    // the regions meet, between them: D E F A below y = 100, A B C D left of x = 100.
    const Lines lines = _survey->lines();
    const QPointF d(100, 100);
    int transition = -1;
    for (int i = 0; i < lines.count(); i++) {
        // The transition has no length: its entry and exit both lie at D. That tells it apart from
        // the survey lines.
        if (near(lines[i].first, d) && near(lines[i].second, d)) {
            // A second transition would find the index already set and fail here, so exactly one
            // link between the two regions is accepted.
            QCOMPARE(transition, -1);
            transition = i;
        }
    }
    // Also makes sure that there are lines on both sides of the transition. The inside checks
    // below would pass on an empty range.
    QVERIFY(transition > 0 && transition < lines.count() - 1);
    auto inside = [&lines](int from, int to, bool lower) {
        for (int i = from; i < to; i++) {
            for (const QPointF& end : {lines[i].first, lines[i].second}) {
                // Both ends of a line are tested against the region's limit of 100 m, with the
                // same 5 cm of tolerance as near(). The lower region is limited in y, the left one
                // in x.
                if ((lower ? end.y() : end.x()) > 100.05) {
                    return false;
                }
            }
        }
        return true;
    };
    const bool lowerFirst = inside(0, transition, true) && inside(transition + 1, lines.count(), false);
    const bool leftFirst = inside(0, transition, false) && inside(transition + 1, lines.count(), true);
    // For the clockwise outline the order is fixed, lower region first. For the other winding
    // either order will do, as long as the regions aren't mixed.
    QVERIFY(corners == lShape ? lowerFirst : lowerFirst || leftFirst);
}

void SurveyComplexItemTest::raggedOutlineIsSurveyedWholeAndToldOnce()
{
    // Two inward corners are one more gap, the smallest comb above the limit.
    const Corners ragged = comb(SurveyComplexItem::maxSplitReflexCorners + 2);
    _setUp(ragged);
    // Laid with the split switched off, as the measure of what the survey has to fall back to when
    // it gives up splitting.
    const Lines whole = _survey->lines();
    tavApp()->showAppMessage(QStringLiteral("marker"));

    _survey->splitConcavePolygons()->setRawValue(true);

    QVERIFY(TavTestApplication::shownMessage().contains(QStringLiteral("inward corners")));
    QCOMPARE(_survey->lines(), whole);
    tavApp()->showAppMessage(QStringLiteral("marker"));
    // Changing the angle lays the transects again and meets the same limit. The marker must still
    // be there afterwards: the user is told once, not at every edit.
    _survey->gridAngle()->setRawValue(10);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));

    // At the limit the outline is still split into its teeth.
    _setUp(comb(SurveyComplexItem::maxSplitReflexCorners));
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
}

void SurveyComplexItemTest::rotatingTheEntryPointMarksDirty()
{
    _setUp(rectangle);
    _survey->setDirty(false);
    const Lines start = _survey->lines();

    // Four steps come back to location 0 and to the same lines. The survey still counts as edited,
    // because dirty records that edits were made, not that the result differs.
    for (int i = 0; i < 4; i++) {
        _survey->rotateEntryPoint();
    }

    QCOMPARE(_survey->entryLocation(), 0);
    QVERIFY(_survey->dirty());
    QCOMPARE(_survey->lines(), start);
}

void SurveyComplexItemTest::wizardModeEndsOnceTheAreaIsDrawn()
{
    _survey->setWizardMode(true);
    QSignalSpy wizardSpy(_survey, &VisualMissionItem::wizardModeChanged);
    _survey->surveyAreaPolygon()->setTraceMode(true);

    _survey->surveyAreaPolygon()->appendVertices(outline(rectangle));
    // Four corners are enough for an area, but while tracing is on the user may still be adding
    // more, so the wizard stays.
    QVERIFY(_survey->wizardMode());
    _survey->surveyAreaPolygon()->setTraceMode(false);

    QVERIFY(!_survey->wizardMode());
    QCOMPARE(wizardSpy.count(), 1);
}

void SurveyComplexItemTest::cameraShots()
{
    _survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(30);
    _setUp(rectangle);
    // Four 100 m transects at a 30 m trigger distance.
    QCOMPARE(_survey->cameraShots(), 16);

    _survey->cameraTriggerInTurnAround()->setRawValue(true);
    // With the trigger left on in the turns, photos are taken along the whole path, so the count
    // comes from the total distance, rounded up.
    QCOMPARE(_survey->cameraShots(), int(std::ceil(_survey->complexDistance() / 30)));

    // A trigger distance of 0 must give no shots and no interval instead of a division by zero.
    _survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(0);
    QCOMPARE(_survey->cameraShots(), 0);
    QCOMPARE(_survey->timeBetweenShots(), 0.0);
}

void SurveyComplexItemTest::alternateTransectsOffForMultirotors()
{
    // Set on one survey to change what the next ones start with. The fixed wing takes the value
    // over; the multi-rotor starts without it although the stored value is the same.
    _survey->flyAlternateTransects()->setRawValue(true);
    SurveyComplexItem fixedWing(_plan.get(), false, QString());
    QVERIFY(fixedWing.flyAlternateTransects()->rawValue().toBool());

    auto multirotorPlan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    SurveyComplexItem multirotor(multirotorPlan.get(), false, QString());
    QVERIFY(!multirotor.flyAlternateTransects()->rawValue().toBool());
}

void SurveyComplexItemTest::loadsEachVersion_data()
{
    // The error column holds a part of the text expected, and an empty one means that the load
    // must succeed. The entry location is compared only for rows that load.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("entryLocation");

    QTest::newRow("version 1") << fixture(R"({"version": 1})") << "Survey items do not support version 1" << 0;
    QTest::newRow("version 6") << fixture(R"({"version": 6})") << "Survey items do not support version 6" << 0;
    // The split key is required from version 5 on, so leaving it out is an error that names the
    // key.
    QTest::newRow("version 5 without split")
        << fixture(R"({"version": 5, "type": "ComplexItem", "complexItemType": "survey", "angle": 0,
                       "entryLocation": 2})")
        << "splitConcavePolygons" << 0;
    QTest::newRow("version 5 entry location 4")
        << fixture(R"({"version": 5, "type": "ComplexItem", "complexItemType": "survey", "angle": 0,
                       "entryLocation": 4, "splitConcavePolygons": false})")
        << "entryLocation is 4, it must be a whole number from 0 to 3." << 0;
    // The rows below are made by replacing text in the sample, which has to match it to the
    // letter, spaces included. A replacement that finds nothing leaves the sample as it was, and
    // the row would then load the plain version 3.
    QTest::newRow("version 3 entry location -1")
        << QString::fromUtf8(version3Survey).replace(QStringLiteral("\"spacing\""),
                                                     QStringLiteral("\"entryLocation\": -1, \"spacing\""))
        << "entryLocation is -1, it must be a whole number from 0 to 3." << 0;
    // The sample has no entry location, and the survey then starts at 1, not at 0.
    QTest::newRow("version 3") << fixture(version3Survey) << QString() << 1;
    QTest::newRow("version 3 with entry location")
        << QString::fromUtf8(version3Survey).replace(QStringLiteral("\"spacing\""),
                                                     QStringLiteral("\"entryLocation\": 3, \"spacing\""))
        << QString() << 3;
    // The sample gets by without a camera only because its grid is manual. Once that is switched
    // off, the camera object is needed.
    QTest::newRow("version 3 without camera")
        << QString::fromUtf8(version3Survey).replace(QStringLiteral("\"manualGrid\": true"),
                                                     QStringLiteral("\"manualGrid\": false"))
        << "manualGrid = false but camera object is missing" << 0;
    // Version 2 names the survey in the type itself, without a complexItemType. The rest of the
    // layout is read as in version 3.
    QTest::newRow("version 2 typed survey")
        << QString::fromUtf8(version3Survey)
               .replace(QStringLiteral("\"type\": \"ComplexItem\", \"complexItemType\": \"survey\", \"version\": 3"),
                        QStringLiteral("\"type\": \"survey\", \"version\": 2"))
        << QString() << 1;
}

void SurveyComplexItemTest::loadsEachVersion()
{
    QFETCH(QString, json);
    QFETCH(QString, error);
    QFETCH(int, entryLocation);
    SurveyComplexItem survey(_plan.get(), false, QString());
    QString errorString;

    const bool loaded = survey.load(object(json), 7, errorString);

    // Checked in both directions: a row with an error that loads fails here, and so does a row
    // without one that is refused.
    QCOMPARE(loaded, error.isEmpty());
    if (!loaded) {
        QVERIFY2(errorString.contains(error), qPrintable(errorString));
        return;
    }
    QCOMPARE(survey.entryLocation(), entryLocation);
    QCOMPARE(survey.sequenceNumber(), 7);
    QCOMPARE(survey.gridAngle()->rawValue().toDouble(), 30.0);
    QCOMPARE(survey.turnAroundDistance()->rawValue().toDouble(), 5.0);
    // The grid's spacing of 25 becomes the side footprint, the value that sets the transect
    // spacing in this version of the item.
    QCOMPARE(survey.cameraCalc()->adjustedFootprintSide()->rawValue().toDouble(), 25.0);
    // The grid says absolute altitudes; the item's own top level says nothing.
    QCOMPARE(survey.cameraCalc()->distanceMode(), int(TavrionQmlGlobal::AltitudeModeAbsolute));
    QCOMPARE(survey.surveyAreaPolygon()->count(), 4);
    QVERIFY(!survey.visualTransectPoints().isEmpty());
}

void SurveyComplexItemTest::version3CameraReadsTheMisspelledOverlap()
{
    // Switching the manual grid off makes the loader read the camera object that is put in beside
    // it.
    const QString json = QString::fromUtf8(version3Survey)
                             .replace(QStringLiteral("\"manualGrid\": true"),
                                      QStringLiteral("\"manualGrid\": false, \"camera\": {\"groundResolution\": 2.5, "
                                                     "\"imageFrontalOverlap\": 70, \"imageSizeOverlap\": 65, "
                                                     "\"sensorWidth\": 13.2, \"sensorHeight\": 8.8, "
                                                     "\"resolutionWidth\": 5472, \"resolutionHeight\": 3648, "
                                                     "\"focalLength\": 8.8, \"name\": \"Old camera\", "
                                                     "\"orientationLandscape\": true}"));
    SurveyComplexItem survey(_plan.get(), false, QString());
    QString errorString;

    QVERIFY2(survey.load(object(json), 1, errorString), qPrintable(errorString));

    // The side overlap comes from the key imageSizeOverlap. Plans were written with that spelling,
    // so the loader has to keep accepting it.
    QCOMPARE(survey.cameraCalc()->sideOverlap()->rawValue().toInt(), 65);
    QCOMPARE(survey.cameraCalc()->frontalOverlap()->rawValue().toInt(), 70);
    QCOMPARE(survey.cameraCalc()->imageWidth()->rawValue().toInt(), 5472);
}

void SurveyComplexItemTest::saveAndLoadKeepTheItems()
{
    _survey->splitConcavePolygons()->setRawValue(true);
    _setUp(lShape);
    QJsonArray saved;
    _survey->save(saved);
    const QJsonObject savedObject = saved.first().toObject();
    QCOMPARE(savedObject[QStringLiteral("version")].toInt(), 5);
    QCOMPARE(savedObject[QStringLiteral("type")].toString(), QStringLiteral("ComplexItem"));
    QCOMPARE(savedObject[QStringLiteral("complexItemType")].toString(), QStringLiteral("survey"));
    QVERIFY(savedObject[QStringLiteral("splitConcavePolygons")].toBool());
    QVERIFY(savedObject.contains(QStringLiteral("polygon")));

    TestSurvey loaded(_plan.get(), false, QString());
    QString errorString;
    QVERIFY2(loaded.load(savedObject, _survey->sequenceNumber(), errorString), qPrintable(errorString));
    QJsonArray again;
    loaded.save(again);
    // Compares the written mission items of the two saves, so the reloaded survey has to fly
    // exactly what the saved one did.
    QCOMPARE(again.first().toObject()[QStringLiteral("TransectStyleComplexItem")].toObject()[QStringLiteral("Items")],
             savedObject[QStringLiteral("TransectStyleComplexItem")].toObject()[QStringLiteral("Items")]);
    // The items read from the file are kept and written again as they are, without laying the
    // transects anew.
    QVERIFY(!loaded._loadedItems.isEmpty());

    // A version 4 object knows no split and leaves the setting as it is.
    QJsonObject version4 = savedObject;
    version4[QStringLiteral("version")] = 4;
    version4.remove(QStringLiteral("splitConcavePolygons"));
    TestSurvey older(_plan.get(), false, QString());
    // Set to false against the true of the saved survey, because a new survey may start from that
    // true. Only then does a false after loading show that the file left the setting alone.
    older.splitConcavePolygons()->setRawValue(false);
    QVERIFY2(older.load(version4, 1, errorString), qPrintable(errorString));
    QVERIFY(!older.splitConcavePolygons()->rawValue().toBool());

    // Any edit lays the transects anew.
    loaded.gridAngle()->setRawValue(45);
    QVERIFY(loaded._loadedItems.isEmpty());
    QVERIFY(loaded.dirty());
}

void SurveyComplexItemTest::presetKeepsTheDrawnArea()
{
    _survey->gridAngle()->setRawValue(33);
    // Saved from a survey without any area. Loading it must therefore not empty the area drawn in
    // the other survey.
    _survey->savePreset(QLatin1String(presetName));
    QVERIFY(_survey->presetNames().contains(QLatin1String(presetName)));

    TestSurvey other(_plan.get(), false, QString());
    other.surveyAreaPolygon()->appendVertices(outline(lShape));
    other.gridAngle()->setRawValue(0);
    other.loadPreset(QLatin1String(presetName));

    QCOMPARE(other.gridAngle()->rawValue().toDouble(), 33.0);
    QCOMPARE(other.surveyAreaPolygon()->coordinateList(), outline(lShape));
    // Loading lays the transects for the kept area with the preset's settings; no further edit is
    // needed.
    QVERIFY(!other._transects.isEmpty());
    // The preset is stored beyond this case, so it is taken out again.
    _survey->deletePreset(QLatin1String(presetName));
}

void SurveyComplexItemTest::presetNameWithSlashIsRefused()
{
    // The settings file would make "a/b" a sub-group, and the preset vanish from the list.
    _setUp(rectangle);
    const QStringList before = _survey->presetNames();
    _survey->savePreset(QStringLiteral("field/north"));

    QCOMPARE(_survey->presetNames(), before);
    QVERIFY2(TavTestApplication::shownMessage().contains(QStringLiteral("'field/north' was not saved")),
             qPrintable(TavTestApplication::shownMessage()));
}

void SurveyComplexItemTest::antimeridianTransectsMatchTheShiftedArea()
{
    // A field straddling 180 degrees, and the same field 180 degrees away,
    // straddling the prime meridian.
    _survey->turnAroundDistance()->setRawValue(30);
    const Corners field{{-100, 0}, {-100, 100}, {100, 100}, {100, 0}};
    _survey->surveyAreaPolygon()->clear();
    // The field reaches 100 m to both sides of the meridian, so its longitudes jump from about
    // 179.999 to -179.999. Code that averages or subtracts them plainly would place the grid on
    // the far side of the globe.
    _survey->surveyAreaPolygon()->appendVertices(outlineAbout(field, QGeoCoordinate(-16.5, 180.0)));
    const QList<QGeoCoordinate> across = _survey->points();
    _survey->surveyAreaPolygon()->clear();
    _survey->surveyAreaPolygon()->appendVertices(outlineAbout(field, QGeoCoordinate(-16.5, 0.0)));
    const QList<QGeoCoordinate> shifted = _survey->points();

    QVERIFY(!across.isEmpty());
    QCOMPARE(across.count(), shifted.count());
    for (int i = 0; i < across.count(); i++) {
        // A longitude that has run past 180 instead of wrapping round makes the coordinate
        // invalid.
        QVERIFY2(across[i].isValid(), qPrintable(QString::number(across[i].longitude(), 'f', 7)));
        QVERIFY(std::fabs(across[i].latitude() - shifted[i].latitude()) < 1e-9);
        // The remainder folds the difference into -180 to 180, so points on either side of the
        // meridian can be compared: 179.999 against -0.001 and -179.999 against 0.001 both come
        // out as half a turn. The sign doesn't matter.
        const double shift = std::remainder(across[i].longitude() - shifted[i].longitude(), 360.0);
        QVERIFY2(std::fabs(std::fabs(shift) - 180.0) < 1e-9, qPrintable(QString::number(shift, 'f', 9)));
    }
}

void SurveyComplexItemTest::areaAroundAPoleIsRefused()
{
    tavApp()->showAppMessage(QStringLiteral("marker"));
    // Four corners a quarter turn apart, each about 1.1 km from the north pole, so the pole lies
    // inside the area. Longitude has no meaning there, and the survey must give no transects and
    // say why.
    _survey->surveyAreaPolygon()->appendVertices(
        {QGeoCoordinate(89.99, 0), QGeoCoordinate(89.99, 90), QGeoCoordinate(89.99, 180), QGeoCoordinate(89.99, -90)});

    QVERIFY(_survey->points().isEmpty());
    QVERIFY2(TavTestApplication::shownMessage().contains(QStringLiteral("pole")),
             qPrintable(TavTestApplication::shownMessage()));
}

void SurveyComplexItemTest::areaBesideAPoleIsSurveyed()
{
    _survey->turnAroundDistance()->setRawValue(30);
    // The origin lies some 560 m from the pole and the area reaches 100 m north, so it stays clear
    // of it. Being close is no reason to refuse.
    _survey->surveyAreaPolygon()->appendVertices(outlineAbout(rectangle, QGeoCoordinate(89.995, 10)));

    const QList<QGeoCoordinate> points = _survey->points();
    QVERIFY(!points.isEmpty());
    for (const QGeoCoordinate& point : points) {
        QVERIFY(point.isValid());
    }
}

void SurveyComplexItemTest::oversizedGridIsRefusedBeforeItIsBuilt()
{
    // 100 km at 0.5 m: 200 000 transects, more than a mission holds.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    _survey->cameraCalc()->adjustedFootprintSide()->setRawValue(0.5);
    // The spacing is already set when the area arrives, so the refusal has to come from the area
    // and the spacing alone, before any line is made.
    _setUp({{0, 0}, {0, 100000}, {100000, 100000}, {100000, 0}});

    QVERIFY(_survey->points().isEmpty());
    QVERIFY2(TavTestApplication::shownMessage().contains(QStringLiteral("transects")),
             qPrintable(TavTestApplication::shownMessage()));

    // A spacing the limit allows builds the grid again.
    _survey->cameraCalc()->adjustedFootprintSide()->setRawValue(5000);
    QVERIFY(!_survey->points().isEmpty());
}

void SurveyComplexItemTest::oversizedOldFormatGridIsRefusedOnLoad()
{
    tavApp()->showAppMessage(QStringLiteral("marker"));
    QString json = QString::fromUtf8(version3Survey);
    json.replace(QStringLiteral("\"spacing\": 25"), QStringLiteral("\"spacing\": 0.5"));
    // Moves the eastern side from 8.502 to 9.9 degrees, which makes the area more than 100 km
    // wide. At 0.5 m that is over 200 000 lines.
    json.replace(QStringLiteral("[47.301, 8.502], [47.3, 8.502]"), QStringLiteral("[47.301, 9.9], [47.3, 9.9]"));
    SurveyComplexItem survey(_plan.get(), false, QString());
    QString errorString;

    // The load itself succeeds, with the area and settings kept, so the user can choose another
    // spacing. What is missing are the transects.
    QVERIFY2(survey.load(object(json), 1, errorString), qPrintable(errorString));

    QVERIFY(survey.visualTransectPoints().isEmpty());
    QVERIFY2(TavTestApplication::shownMessage().contains(QStringLiteral("transects")),
             qPrintable(TavTestApplication::shownMessage()));
}

void SurveyComplexItemTest::oversizedHoverSurveyIsRefusedBeforeItIsBuilt_data()
{
    QTest::addColumn<double>("triggerDistance");
    QTest::addColumn<QString>("told");
    // 20 transects of 1 km at 10 m: 400 000 photo positions, memory and
    // minutes if they were made.
    QTest::newRow("photo positions past the limit") << 0.05 << "mission items";
    // 40 000 positions fit as records, but each is a waypoint and a photo.
    QTest::newRow("items past the limit") << 0.5 << "mission items";
}

void SurveyComplexItemTest::oversizedHoverSurveyIsRefusedBeforeItIsBuilt()
{
    QFETCH(double, triggerDistance);
    QFETCH(QString, told);
    tavApp()->showAppMessage(QStringLiteral("marker"));
    _survey->hoverAndCapture()->setRawValue(true);
    _survey->cameraCalc()->adjustedFootprintSide()->setRawValue(10);
    _survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(triggerDistance);

    _setUp({{0, 0}, {0, 1000}, {200, 1000}, {200, 0}});

    QVERIFY(_survey->points().isEmpty());
    // A refused survey takes up no sequence numbers: its last number lies one before its first.
    QCOMPARE(_survey->lastSequenceNumber(), _survey->sequenceNumber() - 1);
    QVERIFY2(TavTestApplication::shownMessage().contains(told), qPrintable(TavTestApplication::shownMessage()));

    // Photo positions the mission holds build the survey again.
    _survey->cameraCalc()->adjustedFootprintFrontal()->setRawValue(25);
    QVERIFY(!_survey->points().isEmpty());
}

void SurveyComplexItemTest::largeTerrainFollowingSurveysBuild_data()
{
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("spacing");
    // 280 and 200 transects: some 66 000 terrain samples before thinning,
    // more than a mission holds, while the thinned path is small.
    QTest::newRow("7 x 7 km at 25 m") << 7000.0 << 25.0;
    QTest::newRow("10 x 10 km at 50 m") << 10000.0 << 50.0;
}

// The samples of a terrain-following path are bounded as work; what a
// mission must hold is the thinned path, which over flat ground is about
// what the survey flies in relative altitudes.
void SurveyComplexItemTest::largeTerrainFollowingSurveysBuild()
{
    QFETCH(double, side);
    QFETCH(double, spacing);
    // Set before the area is drawn, so the transects are laid for terrain following from the
    // start.
    _survey->cameraCalc()->setDistanceMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    _survey->cameraCalc()->adjustedFootprintSide()->setRawValue(spacing);

    _setUp({{0, 0}, {0, side}, {side, side}, {side, 0}});
    // The heights come from the answer below, not from an elevation service.
    _survey->_terrainQueryTimer.stop();
    QVERIFY(!_survey->_transects.isEmpty());
    // Made from the transects just laid, since the answer has to match them point for point. Every
    // sample is 100 m, so the path can be thinned strongly.
    const auto flat = SampledTerrain::answer(_survey->_transects, [](int) { return 100.0; });
    // Makes sure the case tests what it is meant to: if the samples ever fitted within the limit,
    // the checks below would pass without any thinning.
    QVERIFY(_survey->points().count() + SampledTerrain::innerHeightCount(flat) > ComplexMissionItem::itemLimit);

    // Hands the heights over directly, in place of the terrain query's reply; true stands for a
    // query that succeeded.
    _survey->_polyPathTerrainData(true, flat);

    QCOMPARE(_survey->readyForSaveState(), VisualMissionItem::ReadyForSave);
    QObject owner;
    QList<MissionItem*> items;
    _survey->appendMissionItems(items, &owner);
    QVERIFY(!items.isEmpty());
    QVERIFY(items.count() <= ComplexMissionItem::itemLimit);
    // The announced range of numbers has to match the items written, or the items after the survey
    // would be numbered wrongly.
    QCOMPARE(_survey->lastSequenceNumber() - _survey->sequenceNumber() + 1, items.count());
    // Over flat ground the first waypoint lies at the terrain height plus the distance to the
    // surface.
    QCOMPARE(items.first()->param7(), 100 + _survey->cameraCalc()->distanceToSurface()->rawValue().toDouble());
}

TAV_REGISTER_APP_TEST(SurveyComplexItemTest)
#include "SurveyComplexItemTest.moc"
