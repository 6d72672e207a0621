/*
 * Checks the camera calculator against a real plan: the metadata of its facts, the camera lists,
 * the survey figures it works out and the plan block it loads and saves. Each test function makes
 * its calculators through _newCalc, which ties them to the plan built in init and to one settings
 * group. Calculators keep their last values in that group, so init and cleanup both clear it;
 * otherwise one test's camera would start the next. The block builders at the top supply the JSON
 * for the load tests, and single keys are changed or removed to form the other cases.
 */
#include "CameraCalc.h"

#include "FactMetaData.h"
#include "MissionController.h"
#include "PlanItemTestPlan.h"
#include "TavTestApplication.h"
#include "TavrionQmlGlobal.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Group in QSettings where the tested calculators keep their values. init, cleanup and _newCalc
// must use the same name, or values left by one test would reach the next.
const char* const settingsGroup = "CameraCalcTest";

// Compares within an absolute tolerance because the expected figures are written rounded. 50 *
// 6.17 * 100 / (4000 * 4.5) is 1.713888..., which the tests give as 1.71389.
bool near(double actual, double expected, double tolerance = 0.0005)
{
    // The bound is absolute, not relative, so pass a wider tolerance when comparing much larger
    // figures that were rounded to fewer decimals.
    return std::abs(actual - expected) <= tolerance;
}

// A plan's block of the current layout for the camera of that name, with a
// geometry of its own (not the table's).
QJsonObject cameraBlock(const QString& cameraName)
{
    // The adjusted footprints do not follow from the other values on purpose. At 80 m this
    // geometry gives a density of 2.0, not 2.5, so a test can tell whether a load kept the stored
    // figures or calculated them again.
    return QJsonObject{
        {"version", 2},
        {"CameraName", cameraName},
        {"AdjustedFootprintSide", 11.5},
        {"AdjustedFootprintFrontal", 9.25},
        {"DistanceToSurface", 80.0},
        {"DistanceMode", static_cast<int>(TavrionQmlGlobal::AltitudeModeRelative)},
        {"ValueSetIsDistance", true},
        {"ImageDensity", 2.5},
        {"FrontalOverlap", 60.0},
        {"SideOverlap", 65.0},
        {"SensorWidth", 10.0},
        {"SensorHeight", 7.5},
        {"ImageWidth", 5000},
        {"ImageHeight", 3750},
        {"FocalLength", 8.0},
        {"Landscape", false},
        {"FixedOrientation", true},
        {"MinTriggerInterval", 0.5},
    };
}

// The first layout: no version, a camera type and a relative-distance flag.
QJsonObject firstLayoutBlock(int cameraSpecType, bool distanceToSurfaceRelative)
{
    // Starts from the current block and takes out the keys this layout did not have. The name goes
    // too, so a row for a known camera has to put CameraName back itself.
    QJsonObject block = cameraBlock(QString());
    block.remove("version");
    block.remove("CameraName");
    block.remove("DistanceMode");
    // The load rows use 0 for the manual camera, 1 for the custom one and 2 for a known camera
    // found by its name.
    block["CameraSpecType"] = cameraSpecType;
    block["DistanceToSurfaceRelative"] = distanceToSurfaceRelative;
    return block;
}

// The manual camera has no geometry, density or overlap, so its block has just these six keys and
// must load without the others. The mode is absolute, unlike cameraBlock's, so the load row shows
// that the stored mode is read.
QJsonObject manualBlock()
{
    return QJsonObject{
        {"version", 2},
        {"CameraName", "Manual (no camera specs)"},
        {"AdjustedFootprintSide", 11.5},
        {"AdjustedFootprintFrontal", 9.25},
        {"DistanceToSurface", 80.0},
        {"DistanceMode", static_cast<int>(TavrionQmlGlobal::AltitudeModeAbsolute)},
    };
}

} // namespace

// The camera calculator of the survey-type patterns: its facts and their
// metadata, the known cameras, the figures it calculates, the distance mode
// and the three layouts of its plan block.
class CameraCalcTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and around each row of a data-driven
    // one, so every row starts with a new plan and an empty settings group.
    void init();
    void cleanup();

    void factsFollowTheirMetadata_data();
    void factsFollowTheirMetadata();
    void customCameraFigures();
    void knownCameraFigures();
    void densityGivesTheDistance();
    void zeroDensityChangesNothing();
    void brandAndModelChooseTheCamera();
    void unknownNameTurnsCustom();
    void distanceModeStartsFromThePlan();
    void choosingACameraLeavesAbsoluteDistance();
    void valuesLastUsedStartTheNextCalculator();
    void load_data();
    void load();
    void planLoadKeepsStoredFiguresPresetLoadRecalculates();
    void saveWritesTheBlockOfItsState();

private:
    std::unique_ptr<CameraCalc> _newCalc();
    void _makeCustom(CameraCalc& calc);

    // Each calculator receives this plan as a raw pointer. The calculators are locals of the test
    // functions, so they are gone before cleanup resets the plan.
    std::unique_ptr<PlanMasterController> _plan;
};

void CameraCalcTest::init()
{
    // Has to come before any calculator is made, since a calculator takes its starting values from
    // this group. Removing a group's name removes all keys below it.
    QSettings().remove(QLatin1String(settingsGroup));
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
}

void CameraCalcTest::cleanup()
{
    _plan.reset();
    // Cleared here as well, so the last test leaves nothing behind in the settings store.
    QSettings().remove(QLatin1String(settingsGroup));
}

// The returned pointer owns the calculator. Two calculators made in one test share the settings
// group, so the second starts from the values the first one left.
std::unique_ptr<CameraCalc> CameraCalcTest::_newCalc()
{
    return std::make_unique<CameraCalc>(_plan.get(), QLatin1String(settingsGroup), nullptr);
}

// Switches by writing the camera name, as choosing it would. A QVERIFY that fails here only leaves
// this helper; the calling test is marked failed but runs on.
void CameraCalcTest::_makeCustom(CameraCalc& calc)
{
    calc.cameraName()->setRawValue(QLatin1String(CameraCalc::customCameraName));
    QVERIFY(calc.isCustomCamera());
}

// The row name is the fact's own name and the first column is the property that exposes it; the
// test checks both. The texts are compared letter for letter, so a change in the metadata needs
// the same change here.
void CameraCalcTest::factsFollowTheirMetadata_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("units");
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QString>("shortDescription");

    // An invalid QVariant marks a limit that the row does not check. It does not assert that the
    // fact has no limit.
    const QVariant none;
    // Unlike the limits, this value is compared: a fact whose metadata sets no decimals must
    // report exactly -1.
    const int noDecimals = -1;
    QTest::newRow("SensorWidth") << "sensorWidth" << "mm" << QVariant(1.0) << none << 2 << QVariant(6.17)
                                 << "Width of camera image sensor.";
    QTest::newRow("SensorHeight") << "sensorHeight" << "mm" << QVariant(1.0) << none << 2 << QVariant(4.55)
                                  << "Height of camera image sensor.";
    QTest::newRow("ImageWidth") << "imageWidth" << "px" << QVariant(1u) << none << noDecimals << QVariant(4000u)
                                << "Camera image resolution width.";
    QTest::newRow("ImageHeight") << "imageHeight" << "px" << QVariant(1u) << none << noDecimals << QVariant(3000u)
                                 << "Camera image resolution height.";
    QTest::newRow("FocalLength") << "focalLength" << "mm" << QVariant(1.0) << none << 1 << QVariant(4.5)
                                 << "Focal length of camera lens.";
    QTest::newRow("Landscape") << "landscape" << "" << none << none << noDecimals << QVariant(true)
                               << "Camera on vehicle is in landscape orientation.";
    QTest::newRow("FixedOrientation") << "fixedOrientation" << "" << none << none << noDecimals << QVariant(false)
                                      << "Camera orientation ix fixed and cannot be changed.";
    QTest::newRow("MinTriggerInterval") << "minTriggerInterval" << "secs" << QVariant(0.1) << none << noDecimals
                                        << QVariant(1.0) << "Minimum amount of time between each camera trigger.";
    QTest::newRow("ValueSetIsDistance") << "valueSetIsDistance" << "" << none << none << noDecimals << QVariant(true)
                                        << "Value specified is distance to surface.";
    QTest::newRow("DistanceToSurface") << "distanceToSurface" << "m" << QVariant(0.1) << none << 2 << QVariant(50.0)
                                       << "Distance vehicle is away from surface.";
    QTest::newRow("ImageDensity") << "imageDensity" << "cm/px" << QVariant(0.0) << none << 1 << QVariant(1.2)
                                  << "Image desity at surface.";
    // 85 is the highest overlap for the fact itself. Loading a plan uses a wider range, up to 99,
    // as the out-of-range rows of load_data show.
    QTest::newRow("FrontalOverlap") << "frontalOverlap" << "%" << QVariant(0.0) << QVariant(85.0) << 0
                                    << QVariant(70.0)
                                    << "Amount of overlap between images in the forward facing direction.";
    QTest::newRow("SideOverlap") << "sideOverlap" << "%" << QVariant(0.0) << QVariant(85.0) << 0 << QVariant(70.0)
                                 << "Amount of overlap between images in the side facing direction.";
    QTest::newRow("AdjustedFootprintSide") << "adjustedFootprintSide" << "m" << QVariant(0.0) << none << 2
                                           << QVariant(25.0) << "";
    QTest::newRow("AdjustedFootprintFrontal") << "adjustedFootprintFrontal" << "m" << QVariant(0.0) << none << 2
                                              << QVariant(25.0) << "";
}

void CameraCalcTest::factsFollowTheirMetadata()
{
    QFETCH(QString, property);
    QFETCH(QString, units);
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(int, decimals);
    QFETCH(QVariant, defaultValue);
    QFETCH(QString, shortDescription);

    auto calc = _newCalc();
    // The property is read by name, as QML does it. A misspelt or missing property gives an
    // invalid variant and so a null pointer, which the next line catches.
    auto* fact = calc->property(qPrintable(property)).value<Fact*>();
    QVERIFY(fact);
    QCOMPARE(fact->name(), QString(QTest::currentDataTag()));
    // The facts must be settings facts, since that is what lets the next calculator start from the
    // values last used.
    QVERIFY(qobject_cast<SettingsFact*>(fact));
    QCOMPARE(fact->metaData()->rawUnits(), units);
    // Rows without a limit skip the comparison, because an invalid QVariant would turn into 0.0
    // and be compared as a real limit.
    if (min.isValid()) {
        QCOMPARE(fact->rawMin().toDouble(), min.toDouble());
    }
    if (max.isValid()) {
        QCOMPARE(fact->rawMax().toDouble(), max.toDouble());
    }
    QCOMPARE(fact->metaData()->decimalPlaces(), decimals);
    QCOMPARE(fact->rawDefaultValue(), defaultValue);
    QCOMPARE(fact->shortDescription(), shortDescription);
}

// Works with the default geometry of 6.17 x 4.55 mm, 4000 x 3000 px and 4.5 mm focal length. At 50
// m the density is 50 * 6.17 * 100 / (4000 * 4.5) = 1.71389 cm/px, which makes the footprint 4000
// * 1.71389 / 100 = 68.5556 m wide.
void CameraCalcTest::customCameraFigures()
{
    auto calc = _newCalc();
    QVERIFY(calc->isManualCamera());
    QVERIFY(!calc->valueSetIsDistance()->rawValue().isNull());
    _makeCustom(*calc);
    QSignalSpy sideSpy(calc.get(), &CameraCalc::imageFootprintSideChanged);
    // 50 is already the default distance, so 49 goes first to make the second write a real change.
    // Two changes must give exactly two footprint signals, one calculation for each.
    calc->distanceToSurface()->setRawValue(49);
    calc->distanceToSurface()->setRawValue(50);
    QCOMPARE(sideSpy.count(), 2);

    QVERIFY(near(calc->imageDensity()->rawValue().toDouble(), 1.71389));
    QVERIFY(near(calc->imageFootprintSide(), 68.5556));
    QVERIFY(near(calc->imageFootprintFrontal(), 51.4167));
    // With the default overlap of 70 percent, 30 percent of the footprint remains between lines:
    // 0.3 * 68.5556 = 20.5667 across and 0.3 * 51.4167 = 15.425 along.
    QVERIFY(near(calc->adjustedFootprintSide()->rawValue().toDouble(), 20.5667));
    QVERIFY(near(calc->adjustedFootprintFrontal()->rawValue().toDouble(), 15.425));
    QVERIFY(near(sideSpy.last().first().toDouble(), 68.5556));
    // A custom camera is never fixed and has no trigger limit.
    QCOMPARE(calc->fixedOrientation()->rawValue().toBool(), false);
    QCOMPARE(calc->minTriggerInterval()->rawValue().toDouble(), 0.0);

    // Portrait: the image's short side lies across the flight line.
    calc->landscape()->setRawValue(false);
    // Turning the camera swaps the two footprints but leaves the density alone, because density
    // depends on the sensor width, image width, focal length and distance.
    QVERIFY(near(calc->imageDensity()->rawValue().toDouble(), 1.71389));
    QVERIFY(near(calc->imageFootprintSide(), 51.4167));
    QVERIFY(near(calc->imageFootprintFrontal(), 68.5556));
    QVERIFY(near(calc->adjustedFootprintSide()->rawValue().toDouble(), 15.425));
    QVERIFY(near(calc->adjustedFootprintFrontal()->rawValue().toDouble(), 20.5667));
}

// The name alone brings in the table's geometry. At 100 m that gives 100 * 23.5 * 100 / (6000 *
// 16) = 2.44792 cm/px, a side footprint of 6000 * 2.44792 / 100 = 146.875 m and, at 70 percent
// overlap, 44.0625 m.
void CameraCalcTest::knownCameraFigures()
{
    auto calc = _newCalc();
    calc->distanceToSurface()->setRawValue(100);
    calc->cameraName()->setRawValue(QStringLiteral("Sony a6000 16mm"));

    QCOMPARE(calc->sensorWidth()->rawValue().toDouble(), 23.5);
    QCOMPARE(calc->imageWidth()->rawValue().toUInt(), 6000u);
    QCOMPARE(calc->focalLength()->rawValue().toDouble(), 16.0);
    QCOMPARE(calc->minTriggerInterval()->rawValue().toDouble(), 1.0);
    QVERIFY(near(calc->imageDensity()->rawValue().toDouble(), 2.44792));
    QVERIFY(near(calc->imageFootprintSide(), 146.875));
    QVERIFY(near(calc->imageFootprintFrontal(), 97.9167));
    QVERIFY(near(calc->adjustedFootprintSide()->rawValue().toDouble(), 44.0625));
    QVERIFY(near(calc->adjustedFootprintFrontal()->rawValue().toDouble(), 29.375));
}

void CameraCalcTest::densityGivesTheDistance()
{
    auto calc = _newCalc();
    _makeCustom(*calc);
    // From here the density is the input and the distance the result, the reverse of
    // customCameraFigures.
    calc->valueSetIsDistance()->setRawValue(false);
    // Writing 1.1 first makes 1.2, the default density, a real change. The distance is then 4000 *
    // 1.2 * 4.5 / (6.17 * 100) = 35.008 m and the footprint 4000 * 1.2 / 100 = 48 m.
    calc->imageDensity()->setRawValue(1.1);
    calc->imageDensity()->setRawValue(1.2);
    QVERIFY(near(calc->distanceToSurface()->rawValue().toDouble(), 35.008));
    QVERIFY(near(calc->imageFootprintSide(), 48.0));
    QVERIFY(near(calc->adjustedFootprintSide()->rawValue().toDouble(), 14.4));
}

void CameraCalcTest::zeroDensityChangesNothing()
{
    auto calc = _newCalc();
    _makeCustom(*calc);
    calc->valueSetIsDistance()->setRawValue(false);
    calc->imageDensity()->setRawValue(1.2);
    // Both figures are kept to be compared exactly later: 14.4 m between lines and a 48 m
    // footprint.
    const double side = calc->adjustedFootprintSide()->rawValue().toDouble();
    const double footprint = calc->imageFootprintSide();
    QSignalSpy footprintSpy(calc.get(), &CameraCalc::imageFootprintSideChanged);

    calc->imageDensity()->setRawValue(0);
    // The density is still 0, so this change must not calculate either. Had the old footprint been
    // used with the new overlap, the spacing would have become 48 * 0.5 = 24 m.
    calc->sideOverlap()->setRawValue(50);
    QCOMPARE(footprintSpy.count(), 0);
    QVERIFY(near(calc->distanceToSurface()->rawValue().toDouble(), 35.008));
    QCOMPARE(calc->adjustedFootprintSide()->rawValue().toDouble(), side);
    QCOMPARE(calc->imageFootprintSide(), footprint);

    // The next valid change calculates again.
    calc->imageDensity()->setRawValue(2.4);
    // Twice the density gives twice the distance. The overlap of 50 set while nothing was
    // calculated now counts: the footprint is 96 m and half of it is 48 m.
    QVERIFY(near(calc->distanceToSurface()->rawValue().toDouble(), 70.016));
    QVERIFY(near(calc->adjustedFootprintSide()->rawValue().toDouble(), 48.0));
}

void CameraCalcTest::brandAndModelChooseTheCamera()
{
    auto calc = _newCalc();
    // The order is compared as well: the two fixed entries come first, then the brands in the
    // order of the camera table, not the alphabet.
    QCOMPARE(calc->cameraBrandList(),
             QStringList({"Manual (no camera specs)", "Custom Camera", "Canon", "GoPro", "Parrot", "RedEdge", "Ricoh",
                          "Sentera", "Sony", "Yuneec", "Flir", "Workswell"}));
    QCOMPARE(calc->cameraBrand(), QStringLiteral("Manual (no camera specs)"));
    QVERIFY(calc->cameraModelList().isEmpty());

    // The spies start after the first state has been checked, so each counts only what one choice
    // of brand causes. Name, brand and model list change together, yet each signal may come only
    // once.
    QSignalSpy brandSpy(calc.get(), &CameraCalc::cameraBrandChanged);
    QSignalSpy listSpy(calc.get(), &CameraCalc::cameraModelListChanged);
    QSignalSpy manualSpy(calc.get(), &CameraCalc::isManualCameraChanged);
    QVERIFY(calc->setProperty("cameraBrand", QStringLiteral("Sony")));
    QCOMPARE(brandSpy.count(), 1);
    QCOMPARE(listSpy.count(), 1);
    QCOMPARE(manualSpy.count(), 1);
    QVERIFY(!calc->isManualCamera());
    // Choosing a brand also picks its first model. The camera name is the brand, a space and the
    // model.
    QCOMPARE(calc->cameraName()->rawValue().toString(), QStringLiteral("Sony a6000 16mm"));
    QCOMPARE(calc->cameraModel(), QStringLiteral("a6000 16mm"));
    const QStringList sonyModels = calc->cameraModelList();
    QCOMPARE(sonyModels.count(), 14);
    QCOMPARE(sonyModels.first(), QStringLiteral("a6000 16mm"));
    QCOMPARE(sonyModels.last(), QStringLiteral("RX100 II 28mm"));

    calc->setCameraModel(QStringLiteral("a7R II Zeiss 21mm f/2.8"));
    QCOMPARE(calc->cameraName()->rawValue().toString(), QStringLiteral("Sony a7R II Zeiss 21mm f/2.8"));
    QCOMPARE(calc->sensorWidth()->rawValue().toDouble(), 35.814);
    // This camera is fixed in the table; choosing the custom camera further down must clear that
    // again.
    QCOMPARE(calc->fixedOrientation()->rawValue().toBool(), true);
    // A model the brand does not have leaves the camera as it is.
    calc->setCameraModel(QStringLiteral("Hero 4"));
    QCOMPARE(calc->cameraName()->rawValue().toString(), QStringLiteral("Sony a7R II Zeiss 21mm f/2.8"));

    // The fixed entries as the brand list offers them.
    calc->setCameraBrand(calc->xlatCustomCameraName());
    QVERIFY(calc->isCustomCamera());
    QVERIFY(calc->cameraModelList().isEmpty());
    QCOMPARE(calc->fixedOrientation()->rawValue().toBool(), false);
    calc->setCameraBrand(calc->xlatManualCameraName());
    QVERIFY(calc->isManualCamera());
}

void CameraCalcTest::unknownNameTurnsCustom()
{
    auto calc = _newCalc();
    QSignalSpy customSpy(calc.get(), &CameraCalc::isCustomCameraChanged);
    calc->cameraName()->setRawValue(QStringLiteral("Hasselblad 500C"));
    QVERIFY(calc->isCustomCamera());
    QVERIFY(customSpy.count() >= 1);
    // Known names come back unchanged, while unknown and empty ones become the custom camera. The
    // load rows for an unknown and an empty name expect the same.
    QCOMPARE(calc->canonicalCameraName(QStringLiteral("Hasselblad 500C")), QStringLiteral("Custom Camera"));
    QCOMPARE(calc->canonicalCameraName(QStringLiteral("Flir Duo R")), QStringLiteral("Flir Duo R"));
    QCOMPARE(calc->canonicalCameraName(QString()), QStringLiteral("Custom Camera"));
}

void CameraCalcTest::distanceModeStartsFromThePlan()
{
    MissionController* mission = _plan->missionController();
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeMixed);
    // Mixed lets each item have its own mode, so it cannot serve as a calculator's mode; the
    // calculator starts as relative instead. Other plan modes, such as above terrain, are taken
    // over.
    QCOMPARE(_newCalc()->distanceMode(), static_cast<int>(TavrionQmlGlobal::AltitudeModeRelative));
    mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain);
    QCOMPARE(_newCalc()->distanceMode(), static_cast<int>(TavrionQmlGlobal::AltitudeModeCalcAboveTerrain));

    auto calc = _newCalc();
    QSignalSpy modeSpy(calc.get(), &CameraCalc::distanceModeChanged);
    // The mode is set once through the property and once through the setter. The second call
    // changes nothing, so only one signal may follow.
    QVERIFY(calc->setProperty("distanceMode", static_cast<int>(TavrionQmlGlobal::AltitudeModeTerrainFrame)));
    calc->setDistanceMode(TavrionQmlGlobal::AltitudeModeTerrainFrame);
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(modeSpy.first().first().toInt(), static_cast<int>(TavrionQmlGlobal::AltitudeModeTerrainFrame));
}

void CameraCalcTest::choosingACameraLeavesAbsoluteDistance()
{
    auto calc = _newCalc();
    QVERIFY(!calc->isCustomCamera());
    QSignalSpy dirtySpy(calc.get(), &CameraSpec::dirtyChanged);
    calc->setDistanceMode(TavrionQmlGlobal::AltitudeModeAbsolute);
    QCOMPARE(dirtySpy.count(), 1);
    // Gives the second dirty signal, so that the change of camera below can give the third.
    // Choosing the manual camera again must add none, or the count of 3 would not hold.
    calc->setDirty(false);
    calc->setCameraBrand(calc->xlatManualCameraName());
    calc->cameraName()->setRawValue(QLatin1String(CameraCalc::manualCameraName));
    QCOMPARE(calc->distanceMode(), static_cast<int>(TavrionQmlGlobal::AltitudeModeAbsolute));

    calc->setCameraBrand(QStringLiteral("GoPro"));
    QCOMPARE(calc->cameraName()->rawValue().toString(), QStringLiteral("GoPro Hero 4"));
    // A camera with known geometry puts the distance back to relative, while the manual camera
    // kept it absolute.
    QCOMPARE(calc->distanceMode(), static_cast<int>(TavrionQmlGlobal::AltitudeModeRelative));
    QCOMPARE(dirtySpy.count(), 3);
    QCOMPARE(dirtySpy.last().first().toBool(), true);
}

void CameraCalcTest::valuesLastUsedStartTheNextCalculator()
{
    {
        // The inner block destroys this calculator before the next is made, so the values can only
        // have come through the settings.
        auto calc = _newCalc();
        QSignalSpy dirtySpy(calc.get(), &CameraSpec::dirtyChanged);
        calc->setCameraBrand(QStringLiteral("Ricoh"));
        calc->sideOverlap()->setRawValue(40);
        // Several values change here, but the signal comes only when the dirty state itself
        // changes, hence once.
        QCOMPARE(dirtySpy.count(), 1);
    }
    auto next = _newCalc();
    QCOMPARE(next->cameraName()->rawValue().toString(), QStringLiteral("Ricoh GR II"));
    QCOMPARE(next->cameraBrand(), QStringLiteral("Ricoh"));
    QCOMPARE(next->cameraModel(), QStringLiteral("GR II"));
    QCOMPARE(next->cameraModelList(), QStringList({"GR II"}));
    QCOMPARE(next->sideOverlap()->rawValue().toDouble(), 40.0);
    QCOMPARE(next->sensorWidth()->rawValue().toDouble(), 23.7);

    // Another pattern kind keeps its own.
    CameraCalc otherKind(_plan.get(), QStringLiteral("CameraCalcTestOther"), nullptr);
    QVERIFY(otherKind.isManualCamera());
    QSettings().remove(QStringLiteral("CameraCalcTestOther"));
}

void CameraCalcTest::load_data()
{
    QTest::addColumn<QJsonObject>("block");
    QTest::addColumn<bool>("followTerrain");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cameraName");
    QTest::addColumn<int>("distanceMode");

    const int relative = TavrionQmlGlobal::AltitudeModeRelative;
    const int absolute = TavrionQmlGlobal::AltitudeModeAbsolute;
    const int aboveTerrain = TavrionQmlGlobal::AltitudeModeCalcAboveTerrain;
    // In the first layout a flag of false means absolute, unless the plan follows terrain; the
    // next row shows that following terrain wins over the flag.
    QTest::newRow("first layout, custom, absolute")
        << firstLayoutBlock(1, false) << false << QString() << "Custom Camera" << absolute;
    QTest::newRow("first layout, custom, following terrain")
        << firstLayoutBlock(1, false) << true << QString() << "Custom Camera" << aboveTerrain;
    QTest::newRow("first layout, manual, relative")
        << firstLayoutBlock(0, true) << false << QString() << "Manual (no camera specs)" << relative;

    QJsonObject knownFirstLayout = firstLayoutBlock(2, true);
    knownFirstLayout["CameraName"] = "Yuneec E50";
    QTest::newRow("first layout, known camera") << knownFirstLayout << false << QString() << "Yuneec E50" << relative;

    // This layout has a version and a camera name but not yet a distance mode. Without the
    // relative flag it must load as absolute and not fail for a missing key. Each row stores its
    // own copy, so the flag added afterwards does not reach the first row.
    QJsonObject secondLayout = cameraBlock("Canon S100 PowerShot");
    secondLayout["version"] = 1;
    secondLayout.remove("DistanceMode");
    QTest::newRow("second layout, absolute") << secondLayout << false << QString() << "Canon S100 PowerShot"
                                             << absolute;
    secondLayout["DistanceToSurfaceRelative"] = true;
    QTest::newRow("second layout, relative") << secondLayout << false << QString() << "Canon S100 PowerShot"
                                             << relative;

    QTest::newRow("known camera") << cameraBlock("Sentera 6X Sensor") << false << QString() << "Sentera 6X Sensor"
                                  << relative;
    QTest::newRow("older translated name")
        << cameraBlock("Sony DSC-RX0") << false << QString() << "Sony DSC-RX0" << relative;
    QTest::newRow("unknown name") << cameraBlock("Hasselblad 500C") << false << QString() << "Custom Camera"
                                  << relative;
    QTest::newRow("empty name") << cameraBlock(QString()) << false << QString() << "Custom Camera" << relative;
    QTest::newRow("manual block of six keys")
        << manualBlock() << false << QString() << "Manual (no camera specs)" << absolute;

    // Rows that expect an error leave the camera name empty and the mode 0. load returns before it
    // compares them.
    QJsonObject newer = cameraBlock("Custom Camera");
    newer["version"] = 3;
    QTest::newRow("version 3") << newer << false << "CameraCalc section version 3 not supported" << QString() << 0;
    QJsonObject withoutMode = cameraBlock("Custom Camera");
    withoutMode.remove("DistanceMode");
    QTest::newRow("missing distance mode") << withoutMode << false
                                           << "The following required keys are missing: DistanceMode" << QString()
                                           << 0;
    QJsonObject withoutDensity = cameraBlock("Custom Camera");
    withoutDensity.remove("ImageDensity");
    QTest::newRow("camera without its density") << withoutDensity << false
                                                << "The following required keys are missing: ImageDensity"
                                                << QString() << 0;
    QJsonObject withoutSensor = cameraBlock("Custom Camera");
    withoutSensor.remove("SensorWidth");
    QTest::newRow("camera without its sensor") << withoutSensor << false
                                               << "The following required keys are missing: SensorWidth" << QString()
                                               << 0;

    // A value outside its range is refused as a wrong type is.
    const auto outOfRange = [](const char* name, const QJsonValue& value, const char* error) {
        // Every case starts from a block that would load and replaces one value, so that value is
        // the only possible cause of the refusal. The row name holds key and value, which keeps
        // the three DistanceMode rows apart.
        QJsonObject block = cameraBlock("Custom Camera");
        block[QLatin1String(name)] = value;
        QTest::addRow("%s %s", name, qPrintable(QString::number(value.toDouble())))
            << block << false << error << QString() << 0;
    };
    outOfRange("DistanceMode", 0, "DistanceMode is 0, it must be a whole number from 1 to 4.");
    outOfRange("DistanceMode", 5, "DistanceMode is 5, it must be a whole number from 1 to 4.");
    outOfRange("DistanceMode", 2.5, "DistanceMode is 2.5, it must be a whole number from 1 to 4.");
    outOfRange("FrontalOverlap", 100, "FrontalOverlap is 100, it must be from 0 to 99.");
    outOfRange("SideOverlap", -1, "SideOverlap is -1, it must be from 0 to 99.");
    outOfRange("AdjustedFootprintSide", 0, "AdjustedFootprintSide is 0, it must be above 0.");
    outOfRange("AdjustedFootprintFrontal", -2, "AdjustedFootprintFrontal is -2, it must be above 0.");
    outOfRange("DistanceToSurface", -1, "DistanceToSurface is -1, it must be at least 0.");
    outOfRange("FocalLength", 0, "FocalLength is 0, it must be above 0.");
    outOfRange("SensorHeight", -7.5, "SensorHeight is -7.5, it must be above 0.");
    // The upper limit is the largest value of a signed 32-bit integer.
    outOfRange("ImageWidth", 0, "ImageWidth is 0, it must be above 0 and at most 2147483647.");
}

void CameraCalcTest::load()
{
    QFETCH(QJsonObject, block);
    QFETCH(bool, followTerrain);
    QFETCH(QString, error);
    QFETCH(QString, cameraName);
    QFETCH(int, distanceMode);

    auto calc = _newCalc();
    QString errorString;
    // The result and the error text must agree: true goes with an empty text and false with a
    // message.
    const bool loaded = calc->load(block, followTerrain, errorString, false /* forPresets */);
    QCOMPARE(errorString, error);
    QCOMPARE(loaded, error.isEmpty());
    // A failed load releases the hold: the next change calculates.
    QVERIFY(!calc->_holdRecalc);
    if (!loaded) {
        return;
    }
    QCOMPARE(calc->cameraName()->rawValue().toString(), cameraName);
    QCOMPARE(calc->distanceMode(), distanceMode);
    QCOMPARE(calc->distanceToSurface()->rawValue().toDouble(), 80.0);
    QCOMPARE(calc->adjustedFootprintSide()->rawValue().toDouble(), 11.5);
    // The manual camera's block holds no geometry, so there is nothing stored to compare.
    if (!calc->isManualCamera()) {
        // Stored geometry, whatever the name.
        QCOMPARE(calc->sensorWidth()->rawValue().toDouble(), 10.0);
        QCOMPARE(calc->imageWidth()->rawValue().toUInt(), 5000u);
        QCOMPARE(calc->landscape()->rawValue().toBool(), false);
        QCOMPARE(calc->imageDensity()->rawValue().toDouble(), 2.5);
        QCOMPARE(calc->sideOverlap()->rawValue().toDouble(), 65.0);
    }

    // Saved again, the block is of the current layout and loads the same.
    QJsonObject saved;
    calc->save(saved);
    QCOMPARE(saved["version"].toInt(), 2);
    QVERIFY(!saved.contains("CameraSpecType"));
    QVERIFY(!saved.contains("DistanceToSurfaceRelative"));
    auto reloaded = _newCalc();
    // followTerrain is false even for the row that followed terrain, because the saved block now
    // carries the mode itself.
    QVERIFY2(reloaded->load(saved, false, errorString, false), qPrintable(errorString));
    QJsonObject savedAgain;
    reloaded->save(savedAgain);
    QCOMPARE(savedAgain, saved);
}

// The last argument of load decides: false keeps the stored figures as they are, true calculates
// them from the stored geometry and distance.
void CameraCalcTest::planLoadKeepsStoredFiguresPresetLoadRecalculates()
{
    const QJsonObject block = cameraBlock("Sony a6000 16mm");
    QString errorString;

    auto plan = _newCalc();
    QVERIFY(plan->load(block, false, errorString, false));
    // The table has 23.5 mm for this camera, so 10.0 shows that the name did not overwrite the
    // plan's geometry.
    QCOMPARE(plan->sensorWidth()->rawValue().toDouble(), 10.0);
    QCOMPARE(plan->adjustedFootprintSide()->rawValue().toDouble(), 11.5);
    QCOMPARE(plan->adjustedFootprintFrontal()->rawValue().toDouble(), 9.25);
    QCOMPARE(plan->imageDensity()->rawValue().toDouble(), 2.5);
    QCOMPARE(plan->cameraBrand(), QStringLiteral("Sony"));
    QCOMPARE(plan->cameraModel(), QStringLiteral("a6000 16mm"));
    QCOMPARE(plan->cameraModelList().count(), 14);

    auto preset = _newCalc();
    QVERIFY(preset->load(block, false, errorString, true));
    // The stored geometry is written last and recalculated at once: the
    // density follows the distance of 80 m.
    QCOMPARE(preset->sensorWidth()->rawValue().toDouble(), 10.0);
    QVERIFY(near(preset->imageDensity()->rawValue().toDouble(), 80 * 10.0 * 100 / (5000 * 8.0)));
    // The block is in portrait, so the image height of 3750 px lies across the line: 2.0 * 3750 /
    // 100 = 75 m. With a side overlap of 65 percent, 0.35 of that remains, 26.25 m.
    QVERIFY(near(preset->imageFootprintSide(), 2.0 * 3750 / 100));
    QVERIFY(near(preset->adjustedFootprintSide()->rawValue().toDouble(), 0.35 * 2.0 * 3750 / 100));

    // A preset of a known camera without geometry of its own takes the table's.
    QJsonObject knownOnly = block;
    knownOnly["SensorWidth"] = 23.5;
    knownOnly["SensorHeight"] = 15.6;
    knownOnly["ImageWidth"] = 6000;
    knownOnly["ImageHeight"] = 4000;
    knownOnly["FocalLength"] = 16.0;
    knownOnly["Landscape"] = true;
    auto tablePreset = _newCalc();
    QVERIFY(tablePreset->load(knownOnly, false, errorString, true));
    // 80 * 23.5 * 100 / (6000 * 16) is 1.95833, clearly apart from the 2.5 stored in the block, so
    // the density was calculated.
    QVERIFY(near(tablePreset->imageDensity()->rawValue().toDouble(), 80 * 23.5 * 100 / (6000 * 16.0)));
}

void CameraCalcTest::saveWritesTheBlockOfItsState()
{
    auto calc = _newCalc();
    QJsonObject manual;
    calc->save(manual);
    // QJsonObject returns its keys sorted, with capitals before small letters, so version comes
    // last. Comparing the whole list also proves that no camera key was written.
    QCOMPARE(manual.keys(), QStringList({"AdjustedFootprintFrontal", "AdjustedFootprintSide", "CameraName",
                                         "DistanceMode", "DistanceToSurface", "version"}));
    QCOMPARE(manual["CameraName"].toString(), QStringLiteral("Manual (no camera specs)"));

    calc->setCameraBrand(QStringLiteral("Parrot"));
    QJsonObject camera;
    calc->save(camera);
    // The same 18 keys that cameraBlock builds; a key added to the saved layout has to be added
    // there too.
    QCOMPARE(camera.count(), 18);
    QCOMPARE(camera["CameraName"].toString(), QStringLiteral("Parrot Sequioa RGB"));
    QCOMPARE(camera["ImageWidth"].toDouble(), 4608.0);
    QCOMPARE(camera["Landscape"].toBool(), true);
    QCOMPARE(camera["MinTriggerInterval"].toDouble(), 1.0);
    // Checks the JSON type, since a boolean fact must not be written as a number or a text.
    QCOMPARE(camera["ValueSetIsDistance"].type(), QJsonValue::Bool);
    QCOMPARE(camera["DistanceMode"].toInt(), calc->distanceMode());
}

// The moc include below is needed because the class with Q_OBJECT is defined in this source file
// and not in a header.
TAV_REGISTER_APP_TEST(CameraCalcTest)
#include "CameraCalcTest.moc"
