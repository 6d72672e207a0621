/*
 * Checks the corridor scan by drawing a centre line and reading back the transects built from it,
 * their order and direction, the shots, the saved JSON and the presets. A fixture sets every
 * camera and corridor value the expected numbers depend on, and the tests then change one or two
 * of them, mostly before the line is drawn. Changes to the line, the width or the entry point
 * rebuild the transects at once, so results are compared without waiting. The terrain test is the
 * exception: it stops the query timer and hands in the heights itself.
 */
#include "CorridorScanComplexItem.h"

#include "CameraCalc.h"
#include "PlanItemTestPlan.h"
#include "SampledTerrain.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavrionQmlGlobal.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

const QGeoCoordinate start(47.3, 8.5, 0);
const char* const presetName = "CorridorScanComplexItemTest";

// A centre line running north, 300 m long, with a vertex half-way.
QList<QGeoCoordinate> centreLine()
{
    // The vertex half-way adds no bend, but gives each transect an interior point to check between
    // its entry and its exit.
    const QGeoCoordinate middle = start.atDistanceAndAzimuth(150, 0);
    return {start, middle, middle.atDistanceAndAzimuth(150, 0)};
}

// Metres east of the centre line (negative to its left when flying north).
double eastOfCentre(const QGeoCoordinate& coordinate)
{
    // Taking the latitude of the start leaves only the difference in longitude, so the distance is
    // measured due east or west however far north the point lies.
    const QGeoCoordinate level(start.latitude(), coordinate.longitude(), 0);
    const double distance = start.distanceTo(level);
    return coordinate.longitude() < start.longitude() ? -distance : distance;
}

// A corridor with its transects in reach.
class TestCorridor : public CorridorScanComplexItem
{
public:
    using CorridorScanComplexItem::CorridorScanComplexItem;
    using TransectStyleComplexItem::_polyPathTerrainData;
    using TransectStyleComplexItem::_terrainQueryTimer;
    using TransectStyleComplexItem::_terrainSampleCount;
    using TransectStyleComplexItem::_transects;
};

} // namespace

// The corridor scan: transects at their offsets along the centre line, the
// order they are flown in, shots, the plan format and presets.
class CorridorScanComplexItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transectsLieAtTheirOffsets_data();
    void transectsLieAtTheirOffsets();
    void entryPointsOrderTheTransects_data();
    void entryPointsOrderTheTransects();
    void turnaroundsWithoutAltitude();
    void rotatingTheEntryPointMarksDirty();
    void wizardModeEndsOnceTheLineIsDrawn();
    void cameraShots();
    void shortPolylineHasNoOutlineNorTransects();
    void saveAndLoad();
    void entryPointOutOfRangeIsRefused();
    void tooManyTransectsLeaveTheCorridorEmpty();
    void bentCorridorFollowingTheTerrain_data();
    void bentCorridorFollowingTheTerrain();
    void otherVersionsAreRefused();
    void presetKeepsTheDrawnLine();

private:
    std::unique_ptr<PlanMasterController> _plan;
    // Made anew in init() for the current plan and dropped together with it in cleanup().
    TestCorridor* _corridor = nullptr;
};

void CorridorScanComplexItemTest::initTestCase()
{
    // The user's messages are read back from the main window.
    QVERIFY(tavApp()->_initNormalBoot());
}

// Sets the values behind the numbers expected below: transects 20 m apart, a shot every 15 m and a
// corridor 50 m wide, which gives ceil(50 / 20) = 3 transects. Turnarounds, hover and the second
// pass at 90 degrees are off, since each would add points or shots. The line is left empty for the
// tests to draw.
void CorridorScanComplexItemTest::init()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _corridor = new TestCorridor(_plan.get(), false /* flyView */, QString());
    CameraCalc* camera = _corridor->cameraCalc();
    camera->setCameraBrand(QString::fromLatin1(CameraCalc::manualCameraName));
    // With the manual camera the footprints are set directly and not worked out from a sensor and
    // a distance.
    camera->adjustedFootprintSide()->setRawValue(20);
    camera->adjustedFootprintFrontal()->setRawValue(15);
    _corridor->corridorWidth()->setRawValue(50);
    _corridor->turnAroundDistance()->setRawValue(0);
    _corridor->cameraTriggerInTurnAround()->setRawValue(false);
    _corridor->hoverAndCapture()->setRawValue(false);
    _corridor->refly90Degrees()->setRawValue(false);
}

void CorridorScanComplexItemTest::cleanup()
{
    _plan.reset();
    _corridor = nullptr;
}

void CorridorScanComplexItemTest::transectsLieAtTheirOffsets_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<QList<double>>("east");
    // Offsets +15, -5, -25: positive to the left of the line.
    QTest::newRow("width 50") << 50.0 << QList<double>{-15, 5, 25};
    // The first transect lies half a spacing inside the left edge, 20 - 10 = 10 m left of the
    // line, and the next 20 m further right. For a width of 50 the same rule gives 25 - 10 = 15,
    // then -5 and -25.
    QTest::newRow("width 40") << 40.0 << QList<double>{-10, 10};
    // Without any width a single transect remains, on the centre line itself.
    QTest::newRow("width 0") << 0.0 << QList<double>{0};
}

void CorridorScanComplexItemTest::transectsLieAtTheirOffsets()
{
    QFETCH(double, width);
    QFETCH(QList<double>, east);
    _corridor->corridorWidth()->setRawValue(width);

    _corridor->corridorPolyline()->appendVertices(centreLine());

    QCOMPARE(_corridor->_transects.count(), east.count());
    for (int i = 0; i < east.count(); i++) {
        const QList<TransectStyleComplexItem::CoordRecord>& transect = _corridor->_transects[i];
        // One point for each vertex of the centre line, as turnarounds are off.
        QCOMPARE(transect.count(), 3);
        for (const TransectStyleComplexItem::CoordRecord& record : transect) {
            // Each point is checked, not just the ends, so the transect has to stay parallel over
            // its full length. The 5 cm leave room for the geodesic rounding.
            QVERIFY(qAbs(eastOfCentre(record.coordinate) - east[i]) < 0.05);
        }
        // Back and forth, entry first in the order flown.
        const bool northwards = transect.first().coordinate.latitude() < transect.last().coordinate.latitude();
        QCOMPARE(northwards, i % 2 == 0);
        QCOMPARE(transect.first().kind, int(TransectStyleComplexItem::CoordKindSurveyEntry));
        QCOMPARE(transect[1].kind, int(TransectStyleComplexItem::CoordKindInterior));
        QCOMPARE(transect.last().kind, int(TransectStyleComplexItem::CoordKindSurveyExit));
    }
    // The outline runs up one side and down the other, so the three vertices give 2 * 3 = 6
    // corners.
    QCOMPARE(_corridor->surveyAreaPolygon()->count(), 6);
}

// The entry point acts as two bits: the lower one reverses the order of the transects, the upper
// one starts at the far end of the line. Entry point 3 sets both.
void CorridorScanComplexItemTest::entryPointsOrderTheTransects_data()
{
    QTest::addColumn<int>("entryPoint");
    QTest::addColumn<QList<double>>("east");
    QTest::addColumn<bool>("firstNorthwards");
    QTest::newRow("0") << 0 << QList<double>{-15, 5, 25} << true;
    QTest::newRow("1 reverses the order") << 1 << QList<double>{25, 5, -15} << true;
    QTest::newRow("2 starts at the end") << 2 << QList<double>{-15, 5, 25} << false;
    QTest::newRow("3 both") << 3 << QList<double>{25, 5, -15} << false;
}

void CorridorScanComplexItemTest::entryPointsOrderTheTransects()
{
    QFETCH(int, entryPoint);
    QFETCH(QList<double>, east);
    QFETCH(bool, firstNorthwards);
    _corridor->corridorPolyline()->appendVertices(centreLine());

    for (int i = 0; i < entryPoint; i++) {
        // Each call moves on by one, so calling it entryPoint times from the initial 0 reaches the
        // value of the row.
        _corridor->rotateEntryPoint();
    }

    QCOMPARE(_corridor->entryPoint(), entryPoint);
    QCOMPARE(_corridor->_transects.count(), east.count());
    for (int i = 0; i < east.count(); i++) {
        const QList<TransectStyleComplexItem::CoordRecord>& transect = _corridor->_transects[i];
        QVERIFY(qAbs(eastOfCentre(transect.first().coordinate) - east[i]) < 0.05);
        const bool northwards = transect.first().coordinate.latitude() < transect.last().coordinate.latitude();
        // Directions alternate from the first transect on. With the start at the far end the first
        // flies south, so the even ones go south and the odd ones north.
        QCOMPARE(northwards, (i % 2 == 0) == firstNorthwards);
        QCOMPARE(transect.first().kind, int(TransectStyleComplexItem::CoordKindSurveyEntry));
        // The kinds go by the order flown, so turning a transect round must not leave its exit at
        // the front.
        QCOMPARE(transect.last().kind, int(TransectStyleComplexItem::CoordKindSurveyExit));
    }
}

// A turnaround distance adds a point before the entry and one after the exit: 3 + 2 = 5. These
// points carry NaN as altitude, which has to be tested with isnan because NaN equals nothing.
void CorridorScanComplexItemTest::turnaroundsWithoutAltitude()
{
    _corridor->turnAroundDistance()->setRawValue(10);

    _corridor->corridorPolyline()->appendVertices(centreLine());

    for (const QList<TransectStyleComplexItem::CoordRecord>& transect : _corridor->_transects) {
        QCOMPARE(transect.count(), 5);
        QCOMPARE(transect.first().kind, int(TransectStyleComplexItem::CoordKindTurnaround));
        QCOMPARE(transect.last().kind, int(TransectStyleComplexItem::CoordKindTurnaround));
        QVERIFY(std::isnan(transect.first().coordinate.altitude()));
        QVERIFY(std::isnan(transect.last().coordinate.altitude()));
        QVERIFY(qAbs(transect.first().coordinate.distanceTo(transect[1].coordinate) - 10) < 0.05);
        QVERIFY(qAbs(transect.last().coordinate.distanceTo(transect[3].coordinate) - 10) < 0.05);
        // Outwards: beyond the ends of the 300 m line.
        QVERIFY(qAbs(transect.first().coordinate.distanceTo(transect.last().coordinate) - 320) < 0.1);
    }
}

// Four rotations lead through 1, 2 and 3 back to 0. The item still ends up dirty although its
// entry point is the old one, and every step rebuilds the transects once.
void CorridorScanComplexItemTest::rotatingTheEntryPointMarksDirty()
{
    _corridor->corridorPolyline()->appendVertices(centreLine());
    // Drawing the line has made the item dirty, so the flag is cleared first to show that the
    // rotation sets it.
    _corridor->setDirty(false);
    QSignalSpy rebuildSpy(_corridor, &TransectStyleComplexItem::visualTransectPointsChanged);

    for (int i = 0; i < 4; i++) {
        _corridor->rotateEntryPoint();
    }

    QCOMPARE(_corridor->entryPoint(), 0);
    QCOMPARE(rebuildSpy.count(), 4);
    QVERIFY(_corridor->dirty());
}

void CorridorScanComplexItemTest::wizardModeEndsOnceTheLineIsDrawn()
{
    _corridor->setWizardMode(true);
    QSignalSpy wizardSpy(_corridor, &VisualMissionItem::wizardModeChanged);

    _corridor->corridorPolyline()->appendVertex(start);
    // One vertex is not yet a line, so the wizard stays on. The second vertex ends it, with a
    // single signal.
    QVERIFY(_corridor->wizardMode());
    _corridor->corridorPolyline()->appendVertex(start.atDistanceAndAzimuth(100, 0));

    QVERIFY(!_corridor->wizardMode());
    QCOMPARE(wizardSpy.count(), 1);
}

void CorridorScanComplexItemTest::cameraShots()
{
    _corridor->corridorPolyline()->appendVertices(centreLine());
    // ceil(300 / 15) on each of the three transects.
    QCOMPARE(_corridor->cameraShots(), 60);

    // When the camera also fires between the transects, the shots are counted over the whole
    // distance flown and no longer transect by transect.
    _corridor->cameraTriggerInTurnAround()->setRawValue(true);
    QCOMPARE(_corridor->cameraShots(), int(std::ceil(_corridor->complexDistance() / 15)));

    // A footprint of 0 means no spacing to divide by, and the count has to come out as 0.
    _corridor->cameraCalc()->adjustedFootprintFrontal()->setRawValue(0);
    QCOMPARE(_corridor->cameraShots(), 0);
}

// The full line is drawn first, so that the outline and the transects it produced have to be
// removed and are not merely absent from the start.
void CorridorScanComplexItemTest::shortPolylineHasNoOutlineNorTransects()
{
    _corridor->corridorPolyline()->appendVertices(centreLine());
    QVERIFY(_corridor->specifiesCoordinate());

    _corridor->corridorPolyline()->clear();
    _corridor->corridorPolyline()->appendVertex(start);

    QVERIFY(!_corridor->specifiesCoordinate());
    QCOMPARE(_corridor->surveyAreaPolygon()->count(), 0);
    QVERIFY(_corridor->_transects.isEmpty());
}

void CorridorScanComplexItemTest::saveAndLoad()
{
    _corridor->corridorPolyline()->appendVertices(centreLine());
    // Moves the entry point off its default, so that a load which ignores it would be noticed.
    _corridor->rotateEntryPoint();
    QJsonArray saved;
    _corridor->save(saved);
    const QJsonObject savedObject = saved.first().toObject();
    QCOMPARE(savedObject[QStringLiteral("version")].toInt(), 2);
    QCOMPARE(savedObject[QStringLiteral("complexItemType")].toString(), QStringLiteral("CorridorScan"));
    QCOMPARE(savedObject[QStringLiteral("EntryPoint")].toInt(), 1);
    QCOMPARE(savedObject[QStringLiteral("CorridorWidth")].toDouble(), 50.0);
    QCOMPARE(savedObject[QStringLiteral("polyline")].toArray().count(), 3);
    // Saving clears the dirty flag of the line too.
    QVERIFY(!_corridor->corridorPolyline()->dirty());

    TestCorridor loaded(_plan.get(), false, QString());
    QString errorString;
    // Loaded at the sequence number of the saved item, so that the mission items written again
    // below can match the saved ones.
    QVERIFY2(loaded.load(savedObject, _corridor->sequenceNumber(), errorString), qPrintable(errorString));

    QCOMPARE(loaded.entryPoint(), 1);
    QCOMPARE(loaded.corridorPolyline()->count(), 3);
    QCOMPARE(loaded.cameraShots(), _corridor->cameraShots());
    QJsonArray again;
    loaded.save(again);
    // Compares the generated mission items themselves, which shows that the loaded corridor flies
    // the same path and not just that its settings agree.
    QCOMPARE(again.first().toObject()[QStringLiteral("TransectStyleComplexItem")].toObject()[QStringLiteral("Items")],
             savedObject[QStringLiteral("TransectStyleComplexItem")].toObject()[QStringLiteral("Items")]);
}

// Takes a valid save and spoils one value, so the refusal can only come from the entry point. The
// message names both the value found and the permitted range.
void CorridorScanComplexItemTest::entryPointOutOfRangeIsRefused()
{
    _corridor->corridorPolyline()->appendVertices(centreLine());
    QJsonArray saved;
    _corridor->save(saved);
    QJsonObject savedObject = saved.first().toObject();
    savedObject[QStringLiteral("EntryPoint")] = 7;

    TestCorridor loaded(_plan.get(), false, QString());
    QString errorString;
    QVERIFY(!loaded.load(savedObject, _corridor->sequenceNumber(), errorString));
    QCOMPARE(errorString, QStringLiteral("EntryPoint is 7, it must be a whole number from 0 to 3."));
}

void CorridorScanComplexItemTest::tooManyTransectsLeaveTheCorridorEmpty()
{
    // 100 km wide at 0.5 m: 200 000 transects, more than a mission holds.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    // Footprint and width come before the line. Without a line there is nothing to build, so the
    // excessive count is met once, when the vertices are added.
    _corridor->cameraCalc()->adjustedFootprintSide()->setRawValue(0.5);
    _corridor->corridorWidth()->setRawValue(100000.0);
    _corridor->corridorPolyline()->appendVertices(centreLine());

    QVERIFY(_corridor->_transects.isEmpty());
    // The marker shown at the start replaced any earlier message, so this text must have been
    // shown during this test.
    QVERIFY2(TavTestApplication::shownMessage().contains(QStringLiteral("mission items")),
             qPrintable(TavTestApplication::shownMessage()));

    // The refusal does not last: a width that fits rebuilds from the line already drawn, now with
    // 50 / 0.5 = 100 transects.
    _corridor->corridorWidth()->setRawValue(50.0);
    QVERIFY(!_corridor->_transects.isEmpty());
}

void CorridorScanComplexItemTest::bentCorridorFollowingTheTerrain_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("rise");
    QTest::addColumn<bool>("built");
    // Ten transects, some 58 000 terrain samples: 13 030 items over flat
    // ground, some 62 000 where the ground rises and falls by more than the
    // tolerance from one sample to the next.
    QTest::newRow("200 m wide, flat ground") << 200.0 << 0.0 << true;
    QTest::newRow("200 m wide, rugged ground") << 200.0 << 40.0 << true;
    // Thirteen transects, some 76 000 samples: a mission holds the flat
    // path, not the rugged one.
    QTest::newRow("260 m wide, flat ground") << 260.0 << 0.0 << true;
    QTest::newRow("260 m wide, rugged ground") << 260.0 << 40.0 << false;
}

// A serpentine centre line of 1301 vertices, 200 m legs joined by 20 m
// steps: at every turn the outer transects run far longer than the centre
// line. The terrain samples are bounded along the transects themselves, and
// the items on the thinned path.
void CorridorScanComplexItemTest::bentCorridorFollowingTheTerrain()
{
    QFETCH(double, width);
    QFETCH(double, rise);
    QFETCH(bool, built);
    QList<QGeoCoordinate> serpentine{start};
    while (serpentine.count() < 1301) {
        // East, north, west, north, ...
        const int leg = serpentine.count() - 1;
        // Odd legs go 20 m north. Even ones go 200 m, east for 0, 4, 8 and west for 2, 6, 10, so
        // the line folds back on itself at every second step.
        const double azimuth = leg % 2 ? 0 : (leg % 4 == 0 ? 90 : 270);
        serpentine.append(serpentine.last().atDistanceAndAzimuth(leg % 2 ? 20 : 200, azimuth));
    }
    // Replaces a message left by an earlier row. Otherwise the last check could find the refusal
    // of that row.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    // Set before the line is drawn, so that the transects are built once and already as a path
    // that follows the terrain.
    _corridor->cameraCalc()->setDistanceMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    _corridor->terrainAdjustTolerance()->setRawValue(10.0);
    _corridor->terrainAdjustMaxClimbRate()->setRawValue(0.0);
    _corridor->terrainAdjustMaxDescentRate()->setRawValue(0.0);
    _corridor->corridorWidth()->setRawValue(width);

    _corridor->corridorPolyline()->appendVertices(serpentine);
    // The heights come from the answer below, not from an elevation service.
    _corridor->_terrainQueryTimer.stop();

    // The number of transects is within bounds in all the rows, 10 or 13, so any refusal comes
    // later, with the heights.
    QCOMPARE(_corridor->_transects.count(), int(std::ceil(width / 20)));
    // Heights alternate between 100 and 100 + rise. With a rise of 40 each sample differs from its
    // neighbours by more than the tolerance of 10 and has to stay in the path, while with 0 the
    // samples between the vertices can be thinned out.
    const auto answer =
        SampledTerrain::answer(_corridor->_transects, [rise](int index) { return 100 + (index % 2) * rise; });
    // The count worked out ahead of the query must not be lower than the number of inner heights
    // in the answer, or the limit on it would let through too large a query.
    QVERIFY(_corridor->_terrainSampleCount() >= SampledTerrain::innerHeightCount(answer));
    QVERIFY(_corridor->_terrainSampleCount() <= TransectStyleComplexItem::terrainSampleLimit);

    // Delivers the heights directly, with true for a successful query, in place of the terrain
    // query.
    _corridor->_polyPathTerrainData(true, answer);

    // Counted as they would be written, without making tens of thousands.
    const int itemCount = _corridor->lastSequenceNumber() - _corridor->sequenceNumber() + 1;
    QVERIFY(itemCount <= ComplexMissionItem::itemLimit);
    // A refused path leaves no items: the last sequence number then lies before the first, and the
    // count is not above 0.
    QCOMPARE(itemCount > 0, built);
    QCOMPARE(_corridor->visualTransectPoints().isEmpty(), !built);
    // A corridor that was refused must also hold back saving the plan, not just show an empty
    // path.
    QCOMPARE(_corridor->readyForSaveState(),
             built ? VisualMissionItem::ReadyForSave : VisualMissionItem::NotReadyForSaveData);
    QCOMPARE(TavTestApplication::shownMessage().contains(QStringLiteral("mission items")), !built);
}

// Saves a valid corridor and changes only its version number, so nothing else in the object can be
// the cause of the refusal.
void CorridorScanComplexItemTest::otherVersionsAreRefused()
{
    _corridor->corridorPolyline()->appendVertices(centreLine());
    QJsonArray saved;
    _corridor->save(saved);
    QJsonObject version1 = saved.first().toObject();
    version1[QStringLiteral("version")] = 1;
    QString errorString;

    QVERIFY(!_corridor->load(version1, 1, errorString));

    QCOMPARE(errorString, QStringLiteral("CorridorScan complex item version 1 not supported"));
}

// A preset carries the settings but not the line. It is saved here from a corridor without any
// line, so loading one from it would wipe the two vertices drawn in the other corridor.
void CorridorScanComplexItemTest::presetKeepsTheDrawnLine()
{
    _corridor->corridorWidth()->setRawValue(40);
    _corridor->rotateEntryPoint();
    _corridor->savePreset(QLatin1String(presetName));

    TestCorridor other(_plan.get(), false, QString());
    const QList<QGeoCoordinate> drawn{start, start.atDistanceAndAzimuth(200, 90)};
    other.corridorPolyline()->appendVertices(drawn);
    // Differs from the 40 in the preset, so the width found afterwards must have come from loading
    // it.
    other.corridorWidth()->setRawValue(10);
    other.loadPreset(QLatin1String(presetName));

    QCOMPARE(other.corridorWidth()->rawValue().toDouble(), 40.0);
    QCOMPARE(other.entryPoint(), 1);
    QCOMPARE(other.corridorPolyline()->count(), 2);
    QCOMPARE(other.corridorPolyline()->vertexCoordinate(1), drawn.last());
    // ceil(40 / 20) = 2 transects along the line that was kept, so loading also rebuilds the path.
    QCOMPARE(other._transects.count(), 2);
    // Presets are stored in the settings and outlast the plan, so this one is removed by hand.
    _corridor->deletePreset(QLatin1String(presetName));
}

TAV_REGISTER_APP_TEST(CorridorScanComplexItemTest)
#include "CorridorScanComplexItemTest.moc"
