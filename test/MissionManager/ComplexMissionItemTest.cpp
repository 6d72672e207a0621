/*
 * Drives ComplexMissionItem through a minimal subclass that supplies a name and a presets group
 * and opens the protected segment and preset calls. A local HTTP server answers as the elevation
 * service with one tile, a plain with a hill on it, so the terrain under an added segment arrives
 * later and its collisions are told by signal. That server has to be serving before the first
 * segment is added, which is why it starts once in initTestCase(). Presets live in QSettings and
 * would outlast a test, so init() empties their group and makes a fresh plan each time.
 */
#include "ComplexMissionItem.h"

#include "ElevationTestService.h"
#include "FixedWingLandingComplexItem.h"
#include "MissionController.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace ElevationTestTiles;

namespace {

constexpr int hillTileX = 18160;
constexpr int testTileY = 13720;
constexpr int testRow = 10;
const char* const presetsGroup = "ComplexMissionItemTest";

// Ground height of a cell: 300 on the block of rows 5 to 15 and columns 43 to 47, 100 elsewhere. A
// level path along row 10 from column 10 to column 80 has to cross the block, so at 200 it clears
// the plain but hits the hill, and at 350 it passes over both.
int hill(int row, int column)
{
    return row >= 5 && row <= 15 && column >= 43 && column <= 47 ? 300 : 100;
}

QGeoCoordinate at(int column)
{
    return cellCentre(hillTileX, testTileY, testRow, column);
}

// The least pattern: the base with a presets group of its choice and its
// protected operations in reach.
class TestPattern : public ComplexMissionItem
{
    Q_OBJECT

public:
    // An empty group makes a pattern without preset support, as
    // newPatternIsIncompleteWithoutSegments() checks.
    TestPattern(PlanMasterController* masterController, const QString& presetsGroup)
        : ComplexMissionItem(masterController, false /* flyView */)
        , _presetsGroup(presetsGroup)
    {
    }

    QString patternName() const override { return QStringLiteral("Test Pattern"); }
    QString presetsSettingsGroup() override { return _presetsGroup; }

    using ComplexMissionItem::_addFlightPathSegment;
    using ComplexMissionItem::_fetchPreset;
    using ComplexMissionItem::_storePreset;

private:
    const QString _presetsGroup;
};

FlightPathSegment* segmentAt(ComplexMissionItem& item, int index)
{
    return item.flightPathSegments()->value<FlightPathSegment>(index);
}

} // namespace

// What every pattern item shares: its flight-path segments and their
// terrain collisions, its presets and its altitudes following the planned
// home.
class ComplexMissionItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void newPatternIsIncompleteWithoutSegments();
    void segmentCollisionsAreCounted();
    void presetsRoundTripUnderTheirGroup();
    void deletingAPresetSignalsEvenWhenMissing();
    void movedHomeRefreshesTheAltitudes();

private:
    TestHttpServer _server;
    std::unique_ptr<PlanMasterController> _plan;
};

void ComplexMissionItemTest::initTestCase()
{
    QVERIFY(ElevationTestService::start(_server));
    ElevationTestService::serve(_server, hillTileX, testTileY, hill);
}

// The plan goes first, so that nothing in it is left to ask for terrain once the service has
// stopped.
void ComplexMissionItemTest::cleanupTestCase()
{
    _plan.reset();
    ElevationTestService::stop();
}

// Assigning the new plan destroys the one of the test before. Patterns made on it are locals of
// their test and are already gone by then.
void ComplexMissionItemTest::init()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QSettings().remove(QLatin1String(presetsGroup));
}

void ComplexMissionItemTest::newPatternIsIncompleteWithoutSegments()
{
    TestPattern pattern(_plan.get(), QLatin1String(presetsGroup));
    QVERIFY(pattern.isIncomplete());
    QVERIFY(!pattern.terrainCollision());
    QCOMPARE(pattern.flightPathSegments()->count(), 0);
    QVERIFY(pattern.presetsSupported());
    QVERIFY(pattern.presetNames().isEmpty());
    QVERIFY(!pattern.isSingleItem());
    // Read by name through the meta-object, which needs patternName to be a declared property and
    // not just a method.
    QCOMPARE(pattern.property("patternName").toString(), QStringLiteral("Test Pattern"));

    TestPattern withoutPresets(_plan.get(), QString());
    QVERIFY(!withoutPresets.presetsSupported());
    FixedWingLandingComplexItem landing(_plan.get(), false);
    QVERIFY(!landing.property("presetsSupported").toBool());
}

// Follows the number of colliding segments from 0 up to 2 and back to 0. The signal carries
// whether there is a collision at all, so its argument reads true, true, true, false for the
// counts 1, 2, 1, 0.
void ComplexMissionItemTest::segmentCollisionsAreCounted()
{
    TestPattern pattern(_plan.get(), QLatin1String(presetsGroup));
    QSignalSpy collisionSpy(&pattern, &ComplexMissionItem::terrainCollisionChanged);
    QSignalSpy redrawSpy(_plan->missionController(), &MissionController::recalcTerrainProfile);

    // The first two run through the hill at 200, in opposite directions, and the third passes 50
    // above its top. Only two signals are therefore expected.
    pattern._addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, at(10), 200, at(80), 200);
    pattern._addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, at(80), 200, at(10), 200);
    pattern._addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, at(10), 350, at(80), 350);
    QCOMPARE(pattern.flightPathSegments()->count(), 3);
    QCOMPARE(segmentAt(pattern, 0)->parent(), &pattern);

    // The heights come over HTTP, so the count is awaited with the event loop running. The
    // altitude changes further down are compared at once, because the heights are known by then
    // and the answer is worked out inside the setter.
    QTRY_COMPARE_WITH_TIMEOUT(collisionSpy.count(), 2, TavTestWaits::arrivalMs);
    QVERIFY(pattern.terrainCollision());
    // Every change of the count is told, also one that keeps the answer.
    QCOMPARE(collisionSpy.at(0).first().toBool(), true);
    QCOMPARE(collisionSpy.at(1).first().toBool(), true);
    // The profile redraws later, after the burst of answers.
    QTRY_VERIFY_WITH_TIMEOUT(redrawSpy.count() > 0, TavTestWaits::arrivalMs);

    // Raising the end at column 80 tilts the path from 200 up to 1000. Above the near edge of the
    // hill, column 43, it is at about 200 + 800 * 33 / 70 = 577, well over 300.
    segmentAt(pattern, 0)->setCoord2AMSLAlt(1000);
    QCOMPARE(collisionSpy.count(), 3);
    QVERIFY(pattern.terrainCollision());
    // This segment runs the other way, so its first coordinate is the one at column 80, and
    // raising it gives the same tilted path.
    segmentAt(pattern, 1)->setCoord1AMSLAlt(1000);
    QCOMPARE(collisionSpy.count(), 4);
    QCOMPARE(collisionSpy.last().first().toBool(), false);
    QVERIFY(!pattern.terrainCollision());
}

void ComplexMissionItemTest::presetsRoundTripUnderTheirGroup()
{
    TestPattern pattern(_plan.get(), QLatin1String(presetsGroup));
    QSignalSpy namesSpy(&pattern, &ComplexMissionItem::presetNamesChanged);
    const QJsonObject first{{"version", 5}, {"angle", 12.5}};
    // Holds a fraction, a mixed array, a nested object and an explicit null, so that a store which
    // flattens or drops values shows up in the comparison.
    const QJsonObject later{
        {"version", 5},
        {"angle", 30.25},
        {"name", "ridge"},
        {"flags", QJsonArray{true, false, 3, "x"}},
        {"nested", QJsonObject{{"CameraName", "Custom Camera"}, {"DistanceMode", 1}, {"empty", QJsonValue()}}},
    };

    pattern._storePreset(QStringLiteral("Ridge"), first);
    // Storing under a name in use replaces the preset and still signals: three stores, three
    // signals, but two names.
    pattern._storePreset(QStringLiteral("Ridge"), later);
    pattern._storePreset(QStringLiteral("Valley"), first);
    QCOMPARE(namesSpy.count(), 3);
    QCOMPARE(pattern.presetNames(), QStringList({"Ridge", "Valley"}));
    QCOMPARE(pattern._fetchPreset(QStringLiteral("Ridge")), later);
    QCOMPARE(pattern._fetchPreset(QStringLiteral("Valley")), first);
    // An unknown name gives an empty object, not an error.
    QVERIFY(pattern._fetchPreset(QStringLiteral("Hill")).isEmpty());

    // One key per preset in the pattern's group, under "_presets".
    QSettings settings;
    settings.beginGroup(QLatin1String(presetsGroup));
    QCOMPARE(settings.childGroups(), QStringList({"_presets"}));
    settings.beginGroup(QStringLiteral("_presets"));
    QCOMPARE(settings.childKeys(), QStringList({"Ridge", "Valley"}));

    // Another pattern of the same kind sees them.
    TestPattern sameKind(_plan.get(), QLatin1String(presetsGroup));
    QCOMPARE(sameKind.presetNames(), QStringList({"Ridge", "Valley"}));
}

void ComplexMissionItemTest::deletingAPresetSignalsEvenWhenMissing()
{
    TestPattern pattern(_plan.get(), QLatin1String(presetsGroup));
    pattern._storePreset(QStringLiteral("Ridge"), QJsonObject{{"version", 5}});
    QSignalSpy namesSpy(&pattern, &ComplexMissionItem::presetNamesChanged);

    pattern.deletePreset(QStringLiteral("Hill"));
    QCOMPARE(namesSpy.count(), 1);
    QCOMPARE(pattern.presetNames(), QStringList({"Ridge"}));

    // Called by name, as QML would, which works only while deletePreset is invokable through the
    // meta-object.
    QVERIFY(QMetaObject::invokeMethod(&pattern, "deletePreset", Q_ARG(QString, QStringLiteral("Ridge"))));
    QCOMPARE(namesSpy.count(), 2);
    QVERIFY(pattern.presetNames().isEmpty());
}

// The pattern has no segments or altitudes of its own, so the signals can only stem from the home
// position. The spies have to exist before the move.
void ComplexMissionItemTest::movedHomeRefreshesTheAltitudes()
{
    TestPattern pattern(_plan.get(), QString());
    QSignalSpy entrySpy(&pattern, &VisualMissionItem::amslEntryAltChanged);
    QSignalSpy exitSpy(&pattern, &VisualMissionItem::amslExitAltChanged);
    QSignalSpy minSpy(&pattern, &ComplexMissionItem::minAMSLAltitudeChanged);
    QSignalSpy maxSpy(&pattern, &ComplexMissionItem::maxAMSLAltitudeChanged);

    // The settings item, first in the list of visual items, holds the planned home.
    auto* settingsItem = _plan->missionController()->visualItems()->value<MissionSettingsItem>(0);
    settingsItem->setCoordinate(QGeoCoordinate(47.3, 8.5, 420));
    QCOMPARE(entrySpy.count(), 1);
    QCOMPARE(exitSpy.count(), 1);
    QCOMPARE(minSpy.count(), 1);
    QCOMPARE(maxSpy.count(), 1);
    // The base pattern has no entry altitude and sends NaN. NaN compares unequal even to itself,
    // hence qIsNaN.
    QVERIFY(qIsNaN(entrySpy.first().first().toDouble()));
}

TAV_REGISTER_APP_TEST(ComplexMissionItemTest)
#include "ComplexMissionItemTest.moc"
