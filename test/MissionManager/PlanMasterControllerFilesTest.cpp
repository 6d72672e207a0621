/*
 * Drives the plan master through saving, loading, opening in steps and KML export on real files in
 * a temporary folder, then compares the plan's JSON, current file name, dirty flag and shown
 * message with what is expected. Qt Test runs init and cleanup around each test row, so each row
 * starts with an empty folder, a new PX4 plan and a known message on show. Two helpers build the
 * mission and the fence with its rally point, and a third saves a complete second plan to be
 * opened later. The failure tests take a snapshot of the plan's JSON first, damage one part of a
 * document, load it and check that the snapshot still holds.
 */
#include "PlanMasterController.h"

#include "FileSizeLimit.h"
#include "GeoFenceController.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "RallyPointController.h"
#include "SimpleMissionItem.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Positions in the tests are derived from this point, so two plans built by the same helper calls
// hold the same coordinates and can be compared exactly.
const QGeoCoordinate filesHome(47.0, 8.0, 10);
// Shown before each test row. A test that finds it still on show afterwards has proved that no
// other message replaced it.
const char* const marker = "marker";

QGeoCoordinate northOfFilesHome(double metres)
{
    // A negative distance at azimuth 0 lands south of home: -200 gives the point 200 m to the
    // south.
    return filesHome.atDistanceAndAzimuth(metres, 0);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
    // comparison in the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // WriteOnly truncates, so earlier contents are replaced whole. A short write counts as
    // failure, as does a folder that does not exist.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Plan, mission and waypoint files saved and loaded through the plan
// master: names, suffixes, the document's keys, the route settings, and
// what a refused or failed file leaves behind.
class PlanMasterControllerFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void savedPlanHasItsKeysInOrder();
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once per row, fetching the columns by name. The two names must stay in step.
    void saveTargetNames_data();
    void saveTargetNames();
    void planSavedAndReopenedEqual();
    void loadsAnySuffixButMissionAndWaypointsAsPlan_data();
    void loadsAnySuffixButMissionAndWaypointsAsPlan();
    void refusedPlanFilesChangeNothing_data();
    void refusedPlanFilesChangeNothing();
    void planWithoutRouteSettings();
    void failedMissionBlockKeepsThePlan();
    void failedFenceOrRallyBlockRestoresThePlan_data();
    void failedFenceOrRallyBlockRestoresThePlan();
    void steppedOpenShowsTheFileOnlyWhole_data();
    void steppedOpenShowsTheFileOnlyWhole();
    void anotherFileDropsARunningOpen_data();
    void anotherFileDropsARunningOpen();
    void waypointsSaveReopensEqual_data();
    void waypointsSaveReopensEqual();
    void waypointLoadLeavesTheRestAlone();
    void waypointSaveKeepsWhatItLeavesOutDirty_data();
    void waypointSaveKeepsWhatItLeavesOutDirty();
    void unwritableTargetKeepsThePlanDirty();
    void fullDiskKeepsTheEarlierFile_data();
    void fullDiskKeepsTheEarlierFile();
    void kmlExport();

private:
    // A mission with a take-off and two waypoints, one of them without yaw.
    void _buildMission(PlanMasterController& plan);
    // An inclusion polygon with a return point and a rally point.
    void _buildFenceAndRally(PlanMasterController& plan, double metres);
    // Only joins the name to the folder of the current test row; it creates nothing, so subfolders
    // must be made first.
    QString _path(const QString& name) const { return _dir->filePath(name); }
    QByteArray _missionBlock(PlanMasterController& plan) const;
    void _expectMessage(const QString& text);
    // A plan of its own saved with count waypoints; its document.
    QJsonObject _savedPlanOf(int count, MAV_AUTOPILOT firmware, const QString& name);

    // Declared before the plan, so that the plan is destroyed first even without cleanup, while
    // the folder of its files still exists.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PlanMasterController> _plan;
    // All three values differ from what the damaged or foreign documents in the tests carry as a
    // whole, so settings leaking in from a failed load would be noticed.
    const QVariantMap _routeSettings = {{"version", 2}, {"defaultAltitude", 60.0}, {"closed", true}};
};

void PlanMasterControllerFilesTest::initTestCase()
{
    // If this check fails, Qt Test skips every test function of the class, as none could run
    // without the started application.
    QVERIFY(tavApp()->_initNormalBoot());
}

void PlanMasterControllerFilesTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    // Comes last, so that a message shown while the plan starts is replaced and does not pass for
    // one caused by the test.
    tavApp()->showAppMessage(QString::fromLatin1(marker));
}

void PlanMasterControllerFilesTest::cleanup()
{
    // The plan goes before the folder that holds its files, which QTemporaryDir deletes when it is
    // destroyed.
    _plan.reset();
    _dir.reset();
}

void PlanMasterControllerFilesTest::_buildMission(PlanMasterController& plan)
{
    MissionController* mission = plan.missionController();
    // Visual item 0 is the settings item, which carries the planned home. The items inserted next
    // follow it as 1, 2 and 3, since index -1 appends.
    mission->visualItems()->value<MissionSettingsItem>(0)->setInitialHomePosition(filesHome);
    mission->insertTakeoffItem(QGeoCoordinate(), -1);
    mission->insertSimpleMissionItem(northOfFilesHome(100), -1);
    auto* waypoint = qobject_cast<SimpleMissionItem*>(mission->insertSimpleMissionItem(northOfFilesHome(250), -1));
    // NaN stands for the missing yaw. JSON has no NaN and text formats need a spelling for it, so
    // this value tests that both kinds of file bring it back.
    waypoint->missionItem().setParam4(std::numeric_limits<double>::quiet_NaN());
    // One third has no finite decimal form, so a file written with too few digits would give back
    // a different number.
    waypoint->missionItem().setParam1(1.0 / 3.0);
}

void PlanMasterControllerFilesTest::_buildFenceAndRally(PlanMasterController& plan, double metres)
{
    // The two corners lie north-west and south-east of home. With 400 metres they are 400 m north
    // and 400 m west, and 400 m south and 400 m east; the return point is then 200 m north and the
    // rally point 200 m south.
    plan.geoFenceController()->addInclusionPolygon(northOfFilesHome(metres).atDistanceAndAzimuth(metres, 270),
                                                   northOfFilesHome(-metres).atDistanceAndAzimuth(metres, 90));
    plan.geoFenceController()->setBreachReturnPoint(northOfFilesHome(metres / 2));
    plan.rallyPointController()->addPoint(northOfFilesHome(-metres / 2));
}

QByteArray PlanMasterControllerFilesTest::_missionBlock(PlanMasterController& plan) const
{
    // Takes the mission alone, so that plans can be compared whatever their other blocks hold. As
    // text, a mismatch can be read in the test's output.
    return QJsonDocument(plan.saveToJson().object()["mission"].toObject()).toJson();
}

void PlanMasterControllerFilesTest::_expectMessage(const QString& text)
{
    // Polls while the event loop runs, because the message may arrive after the call that caused
    // it has returned. A failure here leaves only this helper: the test is marked as failed, but
    // its remaining lines still run.
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), text, TavTestWaits::arrivalMs);
}

void PlanMasterControllerFilesTest::savedPlanHasItsKeysInOrder()
{
    const QString path = _path("keys.plan");
    _plan->saveToFile(path);
    const QByteArray bytes = readAll(path);

    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    const QStringList keys = {"fileType",    "geoFence", "groundStation", "mission",
                              "rallyPoints", "velka",    "version"};
    // QJsonObject returns its keys sorted, whatever their order in the file. This line therefore
    // checks only which keys exist, and the expected list has to be alphabetical.
    QCOMPARE(root.keys(), keys);
    // Written in that order, four spaces a level.
    int position = 0;
    for (const QString& key : keys) {
        // A line break, four spaces and a quote match top-level keys only: the nested "version"
        // keys are indented by eight spaces or more. The first key is found at index 1, just after
        // the opening brace, and so passes the test against 0; a missing key gives -1 and fails.
        const int found = bytes.indexOf(QStringLiteral("\n    \"%1\":").arg(key).toUtf8());
        QVERIFY2(found > position, qPrintable(key));
        position = found;
    }
    QCOMPARE(root["fileType"].toString(), QStringLiteral("Plan"));
    QCOMPARE(root["groundStation"].toString(), QStringLiteral("Tavrion"));
    QCOMPARE(root["version"].toInt(), 1);
    // A plan without route settings still writes the key, with an empty object.
    QCOMPARE(root["velka"], QJsonValue(QJsonObject()));
}

void PlanMasterControllerFilesTest::saveTargetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");

    // Only a name without any dot gets the .plan suffix. Dots in the folder part do not count, and
    // a name that has a dot is kept as it is, whatever follows it.
    QTest::newRow("no dot") << "route"
                            << "route.plan";
    QTest::newRow("dot in a folder only") << "dir.with.dot/route"
                                          << "dir.with.dot/route.plan";
    QTest::newRow("route file") << "route.vkplan"
                                << "route.vkplan";
    QTest::newRow("any other dot") << "route.v2.backup"
                                   << "route.v2.backup";
}

void PlanMasterControllerFilesTest::saveTargetNames()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    // Made for all rows, though only one uses it, because saving is not expected to create
    // folders.
    QVERIFY(QDir(_dir->path()).mkpath("dir.with.dot"));
    _buildMission(*_plan);
    // Without this check, the later one for a clean plan would also pass if building the mission
    // had never made it dirty.
    QVERIFY(_plan->dirty());

    QSignalSpy fileSpy(_plan.get(), &PlanMasterController::currentPlanFileChanged);
    _plan->saveToFile(_path(name));
    QCOMPARE(_plan->currentPlanFile(), _path(target));
    // Exactly one change, to the final name: a first signal with the name as typed and a second
    // with the suffix added would give 2.
    QCOMPARE(fileSpy.count(), 1);
    QVERIFY(QFile::exists(_path(target)));
    // Saved offline: the plan is clean.
    QVERIFY(!_plan->dirty());

    // Saving again under the same name names no new file.
    _plan->saveToCurrent();
    QCOMPARE(fileSpy.count(), 1);
}

void PlanMasterControllerFilesTest::planSavedAndReopenedEqual()
{
    _buildMission(*_plan);
    _buildFenceAndRally(*_plan, 400);
    _plan->setVelkaSettings(_routeSettings);
    const QString path = _path("whole.plan");
    _plan->saveToFile(path);

    // A second plan starts without mission, fence or rally point, so whatever it holds after the
    // load came from the file.
    auto reopened = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QSignalSpy routeSpy(reopened.get(), &PlanMasterController::velkaSettingsChanged);
    reopened->loadFromFile(path);
    QCOMPARE(routeSpy.count(), 1);
    QCOMPARE(reopened->velkaSettings(), _routeSettings);
    // Compares the whole document, which covers all blocks at once; the checks after it make sure
    // that the fence and rally blocks were not equal merely by being empty in both.
    QCOMPARE(reopened->saveToJson(), _plan->saveToJson());
    QVERIFY(reopened->geoFenceController()->containsItems());
    QCOMPARE(reopened->rallyPointController()->points()->count(), 1);
    QCOMPARE(reopened->currentPlanFile(), path);
    // Loading fills the plan through the same controllers that editing uses, yet the result must
    // count as unchanged against its file.
    QVERIFY(!reopened->dirty());
    QCOMPARE(TavTestApplication::shownMessage(), QString::fromLatin1(marker));
}

void PlanMasterControllerFilesTest::loadsAnySuffixButMissionAndWaypointsAsPlan_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("currentPlanFile");

    // The last suffix is replaced by .plan in the name the plan takes on: route.v2.json becomes
    // route.v2.plan. This differs from saving, where route.vkplan keeps its name.
    QTest::newRow("route file") << "route.vkplan"
                                << "route.plan";
    QTest::newRow("upper-case plan suffix") << "route.PLAN"
                                            << "route.plan";
    QTest::newRow("no suffix") << "route"
                               << "route.plan";
    QTest::newRow("two suffixes") << "route.v2.json"
                                  << "route.v2.plan";
}

void PlanMasterControllerFilesTest::loadsAnySuffixButMissionAndWaypointsAsPlan()
{
    QFETCH(QString, name);
    QFETCH(QString, currentPlanFile);
    _buildMission(*_plan);
    const QString source = _path("source.plan");
    _plan->saveToFile(source);
    // The contents are a regular plan in all rows. Only the name differs, so the suffix alone
    // decides how the file is read.
    QVERIFY(QFile::copy(source, _path(name)));

    auto reopened = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    reopened->loadFromFile(_path(name));
    QCOMPARE(reopened->currentPlanFile(), _path(currentPlanFile));
    QCOMPARE(_missionBlock(*reopened), _missionBlock(*_plan));
}

void PlanMasterControllerFilesTest::refusedPlanFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("error");

    // A document that has all the required keys. Each row below copies it and changes one thing,
    // so the reported error can come only from that change. Its route settings differ from those
    // of the test's plan.
    QJsonObject plan{{"fileType", "Plan"},
                     {"groundStation", "Tavrion"},
                     {"version", 1},
                     {"mission", QJsonObject()},
                     {"geoFence", QJsonObject()},
                     {"rallyPoints", QJsonObject()},
                     {"velka", QJsonObject{{"version", 2}, {"closed", false}}}};
    QJsonObject version2 = plan;
    version2["version"] = 2;
    QJsonObject missionFile = plan;
    missionFile["fileType"] = "Mission";
    QJsonObject noGroundStation = plan;
    noGroundStation.remove("groundStation");
    QJsonObject noRallyPoints = plan;
    noRallyPoints.remove("rallyPoints");

    QTest::newRow("version 2") << QJsonDocument(version2).toJson()
                               << "File version 2 is newer than current supported version 1";
    QTest::newRow("mission file type") << QJsonDocument(missionFile).toJson()
                                       << "Incorrect file type key expected:Plan actual:Mission";
    QTest::newRow("no ground station") << QJsonDocument(noGroundStation).toJson()
                                       << "The following required keys are missing: groundStation";
    QTest::newRow("no rally block") << QJsonDocument(noRallyPoints).toJson()
                                    << "The following required keys are missing: rallyPoints";
    const QByteArray notJson("{ \"fileType\": ");
    QJsonParseError parseError;
    // The expected text is taken from Qt's own parser for the same bytes, so the row does not
    // depend on how Qt words the error.
    QJsonDocument::fromJson(notJson, &parseError);
    QTest::newRow("not JSON") << notJson << parseError.errorString();
}

void PlanMasterControllerFilesTest::refusedPlanFilesChangeNothing()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    _buildMission(*_plan);
    _plan->setVelkaSettings(_routeSettings);
    _plan->saveToFile(_path("kept.plan"));
    // Taken after the save, so the plan has a file name as well as contents to lose.
    const QJsonDocument before = _plan->saveToJson();
    const QString path = _path("refused.plan");
    QVERIFY(writeAll(path, contents));

    QSignalSpy fileSpy(_plan.get(), &PlanMasterController::currentPlanFileChanged);
    QSignalSpy routeSpy(_plan.get(), &PlanMasterController::velkaSettingsChanged);
    _plan->loadFromFile(path);
    // Passing both arguments in one call fills the two places in a single pass, so a percent sign
    // in the path cannot be taken for a place marker.
    _expectMessage(QStringLiteral("Error loading Plan file (%1). %2").arg(path, error));
    // Nothing of the plan changed, its route settings included.
    QCOMPARE(_plan->saveToJson(), before);
    QCOMPARE(_plan->velkaSettings(), _routeSettings);
    QCOMPARE(routeSpy.count(), 0);
    QCOMPARE(fileSpy.count(), 0);
    // These files are turned down before any block is applied, so the plan keeps its file name. A
    // load that fails later, inside a block, clears the name instead.
    QCOMPARE(_plan->currentPlanFile(), _path("kept.plan"));
}

void PlanMasterControllerFilesTest::planWithoutRouteSettings()
{
    // Set before the load, so that the empty map at the end shows that the load cleared them and
    // not that they were never there.
    _plan->setVelkaSettings(_routeSettings);
    const QString path = _path("plain.plan");
    _plan->saveToFile(path);
    QJsonObject root = QJsonDocument::fromJson(readAll(path)).object();
    // The route settings are the one block tested here as optional: a file without them loads,
    // while one without rally points is refused.
    root.remove("velka");
    QVERIFY(writeAll(path, QJsonDocument(root).toJson()));

    _plan->loadFromFile(path);
    QCOMPARE(_plan->currentPlanFile(), path);
    QCOMPARE(_plan->velkaSettings(), QVariantMap());
}

void PlanMasterControllerFilesTest::failedMissionBlockKeepsThePlan()
{
    _buildMission(*_plan);
    _plan->setVelkaSettings(_routeSettings);
    _plan->saveToFile(_path("kept.plan"));
    const QJsonDocument before = _plan->saveToJson();
    // Starting from the plan's own document keeps all other blocks valid, so the load gets as far
    // as the mission items before it fails.
    QJsonObject root = before.object();
    QJsonObject mission = root["mission"].toObject();
    // The item names its type but has none of the other keys, which is enough to get past the
    // checks on the document and fail inside the mission block.
    mission["items"] = QJsonArray{QJsonObject{{"type", "SimpleItem"}}};
    root["mission"] = mission;
    // Differs from the plan's settings, so that taking them over before the mission is read would
    // be noticed.
    root["velka"] = QJsonObject{{"version", 2}};
    const QString path = _path("broken.plan");
    QVERIFY(writeAll(path, QJsonDocument(root).toJson()));

    QSignalSpy fileSpy(_plan.get(), &PlanMasterController::currentPlanFileChanged);
    _plan->loadFromFile(path);
    // Only the start of the message is compared: the path and the block that failed matter here,
    // not the details of the item error.
    QTRY_VERIFY_WITH_TIMEOUT(TavTestApplication::shownMessage().startsWith(
        QStringLiteral("Error loading Plan file (%1). Mission: ").arg(path)), TavTestWaits::arrivalMs);
    QCOMPARE(_plan->saveToJson(), before);
    QCOMPARE(_plan->velkaSettings(), _routeSettings);
    // The plan is no longer that of a file.
    QCOMPARE(fileSpy.count(), 1);
    QCOMPARE(_plan->currentPlanFile(), QString());
}

void PlanMasterControllerFilesTest::failedFenceOrRallyBlockRestoresThePlan_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    // Each row replaces one key inside one block. Version 99 fails the block's version check; the
    // circle rows keep the version valid and fail on the contents.
    QTest::newRow("fence") << "geoFence"
                           << "version" << QJsonValue(99) << "GeoFence supports version 2";
    QTest::newRow("rally points") << "rallyPoints"
                                  << "version" << QJsonValue(99) << "Rally Points supports version 2";
    // Builds a circles array with one complete circle, so the radius is its only questionable
    // value.
    const auto circleOfRadius = [](double radius) {
        const QJsonObject circle{{"center", QJsonArray{47.1, 8.5}}, {"radius", radius}};
        return QJsonValue(QJsonArray{QJsonObject{{"version", 1}, {"inclusion", true}, {"circle", circle}}});
    };
    // The largest float is about 3.4e38, so 1e39 is a valid JSON number and a valid double but
    // would overflow on its way into a float.
    QTest::newRow("fence circle radius beyond a float")
        << "geoFence"
        << "circles" << circleOfRadius(1e39) << "Circle radius 1e+39 is not a valid radius";
    QTest::newRow("negative fence circle radius")
        << "geoFence"
        << "circles" << circleOfRadius(-50) << "Circle radius -50 is not a valid radius";
}

void PlanMasterControllerFilesTest::failedFenceOrRallyBlockRestoresThePlan()
{
    QFETCH(QString, block);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    _buildMission(*_plan);
    _buildFenceAndRally(*_plan, 400);
    _plan->setVelkaSettings(_routeSettings);
    _plan->saveToFile(_path("kept.plan"));
    // Edited since: the failed load leaves it dirty.
    _plan->rallyPointController()->addPoint(northOfFilesHome(600));
    const QJsonDocument before = _plan->saveToJson();

    // Another plan whose blocks before the failing one load well.
    auto other = PlanItemTestPlan::started(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_GROUND_ROVER);
    other->missionController()->insertSimpleMissionItem(northOfFilesHome(-900), -1);
    _buildFenceAndRally(*other, 200);
    other->setVelkaSettings({{"version", 2}});
    QJsonObject root = other->saveToJson().object();
    QJsonObject failing = root[block].toObject();
    // QJsonObject values are copies, so the changed block has to be put back into the root, and
    // the root written out, for the change to count.
    failing[key] = value;
    root[block] = failing;
    const QString path = _path("broken.plan");
    QVERIFY(writeAll(path, QJsonDocument(root).toJson()));

    QSignalSpy fileSpy(_plan.get(), &PlanMasterController::currentPlanFileChanged);
    _plan->loadFromFile(path);
    _expectMessage(QStringLiteral("Error loading Plan file (%1). %2").arg(path, error));
    QCOMPARE(_plan->saveToJson(), before);
    QCOMPARE(_plan->velkaSettings(), _routeSettings);
    // The file names ArduPilot. Restoring the items alone would leave them with the wrong vehicle.
    QCOMPARE(_plan->controllerVehicle()->firmwareType(), int(MAV_AUTOPILOT_PX4));
    QVERIFY(_plan->dirty());
    // The name goes from kept.plan to empty in one change, so listeners do not see the name of the
    // broken file in between.
    QCOMPARE(fileSpy.count(), 1);
    QCOMPARE(_plan->currentPlanFile(), QString());
}

QJsonObject PlanMasterControllerFilesTest::_savedPlanOf(int count, MAV_AUTOPILOT firmware, const QString& name)
{
    // Lives only until the function returns; what remains is the file in the test's folder and the
    // returned document.
    auto plan = PlanItemTestPlan::started(firmware, MAV_TYPE_QUADROTOR);
    plan->missionController()->visualItems()->value<MissionSettingsItem>(0)->setInitialHomePosition(filesHome);
    for (int index = 0; index < count; ++index) {
        // Waypoints lie 10 m apart from 100 m north on: a count of 6 gives 100 to 150 m. Plans of
        // different counts therefore differ in their items as well.
        plan->missionController()->insertSimpleMissionItem(northOfFilesHome(100 + 10 * index), -1);
    }
    _buildFenceAndRally(*plan, 300);
    plan->setVelkaSettings(_routeSettings);
    plan->saveToFile(_path(name));
    // Taken from the plan after saving, so a test can compare it directly with the document of a
    // plan that has opened the file.
    return plan->saveToJson().object();
}

void PlanMasterControllerFilesTest::steppedOpenShowsTheFileOnlyWhole_data()
{
    QTest::addColumn<QString>("breaks");
    QTest::addColumn<QString>("error");
    QTest::newRow("whole plan") << ""
                                << "";
    // Items are counted from 0, so the last of six is number 5. Breaking the last one lets five
    // load first, which all have to be dropped again.
    QTest::newRow("last mission item") << "mission"
                                       << "Mission: Mission item 5 is not an object";
    QTest::newRow("fence after the mission") << "geoFence"
                                             << "GeoFence supports version 2";
}

// Read one item per step, the plan stays as it was, and busy, until the
// file is read whole; then it is the file's, or, on a failure, as before.
void PlanMasterControllerFilesTest::steppedOpenShowsTheFileOnlyWhole()
{
    QFETCH(QString, breaks);
    QFETCH(QString, error);
    constexpr int waypoints = 6;
    // Edited first: a plan holding items no longer follows the vehicle settings the other plan sets.
    _buildMission(*_plan);
    QJsonObject root = _savedPlanOf(waypoints, MAV_AUTOPILOT_ARDUPILOTMEGA, QStringLiteral("file.plan"));
    if (breaks == QLatin1String("mission")) {
        QJsonObject mission = root["mission"].toObject();
        QJsonArray items = mission["items"].toArray();
        // A bare number is valid JSON but not an object, so the document parses and only the
        // reading of this item fails.
        items[waypoints - 1] = 7;
        mission["items"] = items;
        root["mission"] = mission;
    } else if (!breaks.isEmpty()) {
        QJsonObject block = root[breaks].toObject();
        block["version"] = 99;
        root[breaks] = block;
    }
    const QString path = _path(QStringLiteral("opened.plan"));
    QVERIFY(writeAll(path, QJsonDocument(root).toJson()));
    // Taken after the other plan has been built and saved, so that nothing done for the
    // preparation can blur the comparison.
    const QJsonDocument before = _plan->saveToJson();
    const int countBefore = _plan->missionController()->visualItems()->count();

    // With no time budget a step ends after one item, so the six items take several turns of the
    // event loop. With a larger budget the open could be over before the timer below has run.
    _plan->missionController()->setLoadStepBudget(0);
    QSignalSpy openedSpy(_plan.get(), &PlanMasterController::fileOpened);
    // The return value says only that the open has begun. Its outcome comes with the fileOpened
    // signal, even for the files that fail.
    QVERIFY(_plan->openFile(path));
    QVERIFY(_plan->syncInProgress());
    QCOMPARE(_plan->missionController()->visualItems()->count(), countBefore);
    // The event loop runs between the steps: what it runs sees the old plan.
    int openedAtLoopTurn = -1;
    int countAtLoopTurn = -1;
    // Has to be queued before the wait, whose event loop runs it between the steps. The lambda
    // writes to locals by reference, which works because the wait runs inside this function.
    QTimer::singleShot(0, this, [&] {
        openedAtLoopTurn = openedSpy.count();
        countAtLoopTurn = _plan->missionController()->visualItems()->count();
    });
    QVERIFY(openedSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(openedAtLoopTurn, 0);
    QCOMPARE(countAtLoopTurn, countBefore);
    QCOMPARE(openedSpy.count(), 1);
    // The signal's first argument tells success, which is expected exactly in the row without an
    // error text.
    QCOMPARE(openedSpy[0][0].toBool(), error.isEmpty());
    QVERIFY(!_plan->syncInProgress());
    if (error.isEmpty()) {
        QCOMPARE(_plan->saveToJson().object(), root);
        QCOMPARE(_plan->currentPlanFile(), path);
        QCOMPARE(TavTestApplication::shownMessage(), QString::fromLatin1(marker));
        return;
    }
    _expectMessage(QStringLiteral("Error loading Plan file (%1). %2").arg(path, error));
    QCOMPARE(_plan->saveToJson(), before);
    QCOMPARE(_plan->controllerVehicle()->firmwareType(), int(MAV_AUTOPILOT_PX4));
    QCOMPARE(_plan->currentPlanFile(), QString());
}

void PlanMasterControllerFilesTest::anotherFileDropsARunningOpen_data()
{
    QTest::addColumn<bool>("stepped");
    QTest::newRow("opened in steps") << true;
    QTest::newRow("loaded at once") << false;
}

// The second file wins whole: nothing of the first, whose end is not told,
// and the vehicle the first one named is undone.
void PlanMasterControllerFilesTest::anotherFileDropsARunningOpen()
{
    QFETCH(bool, stepped);
    // The two files differ in firmware and in length, 8 waypoints against 3, so any remainder of
    // the first would show in the final document.
    _savedPlanOf(8, MAV_AUTOPILOT_ARDUPILOTMEGA, QStringLiteral("first.plan"));
    const QJsonObject second = _savedPlanOf(3, MAV_AUTOPILOT_PX4, QStringLiteral("second.plan"));

    _plan->missionController()->setLoadStepBudget(0);
    QSignalSpy openedSpy(_plan.get(), &PlanMasterController::fileOpened);
    QVERIFY(_plan->openFile(_path(QStringLiteral("first.plan"))));
    // The vehicle is switched as soon as the open begins, before the items are read. Dropping the
    // open therefore has to undo more than a list of items.
    QCOMPARE(_plan->controllerVehicle()->firmwareType(), int(MAV_AUTOPILOT_ARDUPILOTMEGA));
    if (stepped) {
        QVERIFY(_plan->openFile(_path(QStringLiteral("second.plan"))));
        QVERIFY(openedSpy.wait(TavTestWaits::arrivalMs));
        // The dropped open sends no signal of its own, not even one for failure. A listener hears
        // once, about the second file.
        QCOMPARE(openedSpy.count(), 1);
        QCOMPARE(openedSpy[0][0].toBool(), true);
    } else {
        // This call finishes before it returns and reports through its return value, so no
        // fileOpened is expected from it.
        QVERIFY(_plan->loadFromFile(_path(QStringLiteral("second.plan"))));
        QVERIFY(openedSpy.isEmpty());
    }
    QVERIFY(!_plan->syncInProgress());
    QCOMPARE(_plan->saveToJson().object(), second);
    QCOMPARE(_plan->currentPlanFile(), _path(QStringLiteral("second.plan")));
    QCOMPARE(TavTestApplication::shownMessage(), QString::fromLatin1(marker));
    // No step of the first is left to run.
    QTimer::singleShot(0, this, [] {});
    QCoreApplication::processEvents();
    QCOMPARE(openedSpy.count(), stepped ? 1 : 0);
    QCOMPARE(_plan->saveToJson().object(), second);
}

void PlanMasterControllerFilesTest::waypointsSaveReopensEqual_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("waypoints") << "route.waypoints";
    QTest::newRow("txt") << "route.txt";
    // Other programs and file systems write suffixes in capitals.
    QTest::newRow("upper-case suffix") << "ROUTE.WAYPOINTS";
}

void PlanMasterControllerFilesTest::waypointsSaveReopensEqual()
{
    QFETCH(QString, name);
    _buildMission(*_plan);
    const QString path = _path(name);
    _plan->saveToFile(path);
    QCOMPARE(_plan->currentPlanFile(), path);
    const QByteArray saved = readAll(path);
    const QList<QByteArray> lines = saved.split('\n');
    // Splitting at line breaks gives 1 header, 1 home line, 3 item lines and 1 empty piece after
    // the final line break, 6 in all.
    QCOMPARE(lines.first(), QByteArray("Tav WPL 110"));
    // The planned home, three items and the final newline.
    QCOMPARE(lines.count(), 6);
    QCOMPARE(lines[1].split('\t').count(), 12);

    auto reopened = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    reopened->loadFromFile(path);
    QCOMPARE(TavTestApplication::shownMessage(), QString::fromLatin1(marker));
    MissionController* mission = reopened->missionController();
    // The settings item and the three mission items. The home line must go to the settings item
    // and not become a waypoint of its own.
    QCOMPARE(mission->visualItems()->count(), 4);
    QCOMPARE(mission->plannedHomePosition().latitude(), filesHome.latitude());
    QCOMPARE(mission->plannedHomePosition().longitude(), filesHome.longitude());
    auto* last = mission->visualItems()->value<SimpleMissionItem>(3);
    // NaN is unequal to itself, so it is tested with isnan.
    QVERIFY(std::isnan(last->missionItem().param4()));
    QCOMPARE(last->missionItem().param1(), 1.0 / 3.0);
    QCOMPARE(last->coordinate().latitude(), northOfFilesHome(250).latitude());

    // Written again, the reopened mission gives the same file.
    reopened->saveToFile(_path("again.waypoints"));
    // Comparing bytes is stricter than the checks above, as QCOMPARE allows doubles a small
    // relative difference. It would show a number that drifts a little with each save.
    QCOMPARE(readAll(_path("again.waypoints")), saved);
}

void PlanMasterControllerFilesTest::waypointLoadLeavesTheRestAlone()
{
    _buildMission(*_plan);
    const QString path = _path("route.waypoints");
    _plan->saveToFile(path);

    auto other = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _buildFenceAndRally(*other, 300);
    other->setVelkaSettings(_routeSettings);
    // Created after the settings are in place, so it counts only signals that the load causes.
    QSignalSpy routeSpy(other.get(), &PlanMasterController::velkaSettingsChanged);
    const QJsonObject before = other->saveToJson().object();
    other->loadFromFile(path);
    const QJsonObject after = other->saveToJson().object();
    QVERIFY(other->geoFenceController()->containsItems());
    QCOMPARE(after["geoFence"], before["geoFence"]);
    QCOMPARE(after["rallyPoints"], before["rallyPoints"]);
    QCOMPARE(other->velkaSettings(), _routeSettings);
    QCOMPARE(routeSpy.count(), 0);
    QCOMPARE(other->missionController()->visualItems()->count(), 4);
    // The name becomes that of a plan file, since the plan now also holds a fence, a rally point
    // and route settings that a waypoint file cannot store. Saving to a .waypoints name, by
    // contrast, keeps that name.
    QCOMPARE(other->currentPlanFile(), _path("route.plan"));
}

void PlanMasterControllerFilesTest::waypointSaveKeepsWhatItLeavesOutDirty_data()
{
    QTest::addColumn<bool>("fenceAndRally");
    QTest::addColumn<bool>("routeSettings");
    // The row without extras is the counter-check: such a plan fits into the file completely, so
    // it must end up clean and without a message.
    QTest::newRow("mission only") << false << false;
    QTest::newRow("with a fence and a rally point") << true << false;
    QTest::newRow("with route settings") << false << true;
}

void PlanMasterControllerFilesTest::waypointSaveKeepsWhatItLeavesOutDirty()
{
    QFETCH(bool, fenceAndRally);
    QFETCH(bool, routeSettings);
    _buildMission(*_plan);
    if (fenceAndRally) {
        _buildFenceAndRally(*_plan, 300);
    }
    if (routeSettings) {
        _plan->setVelkaSettings(_routeSettings);
    }
    QVERIFY(_plan->dirty());

    _plan->saveToFile(_path("route.waypoints"));

    // One kind of left-out content is enough to keep the plan dirty and to show the hint. The hint
    // has the same text in both cases, naming all three kinds.
    const bool leftOut = fenceAndRally || routeSettings;
    QCOMPARE(_plan->dirty(), leftOut);
    QCOMPARE(TavTestApplication::shownMessage(),
             leftOut ? QStringLiteral("route.waypoints holds the mission only. Save the plan as a .plan file to keep "
                                      "its geofence, rally points and route settings.")
                     : QString::fromLatin1(marker));
}

void PlanMasterControllerFilesTest::unwritableTargetKeepsThePlanDirty()
{
    _buildMission(*_plan);
    const QString existing = _path("existing.plan");
    _plan->saveToFile(existing);
    // Kept to show at the end that a failed save to another name does not touch the file saved
    // before.
    const QByteArray existingBytes = readAll(existing);
    // The save above left the plan clean; this edit makes it dirty again, so that the check after
    // the failed save has something to prove.
    _plan->missionController()->insertSimpleMissionItem(northOfFilesHome(400), -1);
    QVERIFY(_plan->dirty());

    // A folder that is a file cannot hold the plan.
    QVERIFY(writeAll(_path("file"), "x"));
    const QString target = _path("file/plan");
    QSignalSpy fileSpy(_plan.get(), &PlanMasterController::currentPlanFileChanged);
    _plan->saveToFile(target);
    // The message carries the name as it was asked for, without the .plan that a name with no dot
    // gets on saving.
    QTRY_VERIFY_WITH_TIMEOUT(
        TavTestApplication::shownMessage().startsWith(QStringLiteral("Plan save error %1 : ").arg(target)),
        TavTestWaits::arrivalMs);
    QCOMPARE(fileSpy.count(), 1);
    // A failed save clears the name, even though the earlier file still exists.
    QCOMPARE(_plan->currentPlanFile(), QString());
    QVERIFY(_plan->dirty());
    QCOMPARE(readAll(existing), existingBytes);
}

void PlanMasterControllerFilesTest::fullDiskKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kml");
    QTest::addColumn<QString>("message");
    // The message column keeps its place marker, which the test fills with the full path, known
    // only once the folder exists.
    QTest::newRow("route") << "old.vkplan" << false << "Plan save error %1 : ";
    QTest::newRow("waypoint file") << "old.waypoints" << false << "Plan save error %1 : ";
    QTest::newRow("kml") << "old.kml" << true << "KML save error %1 : ";
}

// A file-size limit below the new file stands in for a disk filled to the
// last block: the write fails only when the bytes are flushed.
void PlanMasterControllerFilesTest::fullDiskKeepsTheEarlierFile()
{
    QFETCH(QString, name);
    QFETCH(bool, kml);
    QFETCH(QString, message);
    _buildMission(*_plan);
    const QString path = _path(name);
    const QByteArray earlier("the route the pilot saved before\n");
    // Written directly and not by the plan, so the plan stays dirty and without a file name until
    // the save under test.
    QVERIFY(writeAll(path, earlier));
    QVERIFY(_plan->dirty());

    {
        // The limit equals the 33 bytes of the earlier file, so that file could be written in full
        // but a plan, waypoint or KML file of this mission cannot. The block ends the limit before
        // the checks begin.
        const FileSizeLimit diskFull(earlier.size());
        if (kml) {
            _plan->saveToKml(path);
        } else {
            _plan->saveToFile(path);
        }
    }

    QTRY_VERIFY_WITH_TIMEOUT(TavTestApplication::shownMessage().startsWith(message.arg(path)), TavTestWaits::arrivalMs);
    // The system's text for a write beyond the size limit. It shows that the save failed for the
    // intended reason and not, say, because the file could not be opened.
    QVERIFY2(TavTestApplication::shownMessage().endsWith(QStringLiteral("File too large")),
             qPrintable(TavTestApplication::shownMessage()));
    QCOMPARE(readAll(path), earlier);
    // The folder must hold the earlier file and nothing else. Hidden files are listed too, so a
    // temporary file left by the failed save would be found whatever its name.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QVERIFY(_plan->dirty());
    QCOMPARE(_plan->currentPlanFile(), QString());
}

void PlanMasterControllerFilesTest::kmlExport()
{
    _buildMission(*_plan);
    // Noted before the export so that the comparison holds for either state: an export is not a
    // save and must not mark the plan as clean.
    const bool dirty = _plan->dirty();
    _plan->saveToKml(_path("export"));
    // The export was given a name without a suffix and is read back with .kml added.
    const QByteArray kml = readAll(_path("export.kml"));
    QVERIFY(kml.contains(
        QStringLiteral("<name>%1 Plan KML</name>").arg(QCoreApplication::applicationName()).toUtf8()));
    QVERIFY(kml.contains("<name>Flight Path</name>"));
    // The KML file does not become the plan's current file, so a later save cannot go to it by
    // mistake.
    QCOMPARE(_plan->currentPlanFile(), QString());
    QCOMPARE(_plan->dirty(), dirty);
}

// The .moc include after this line brings in the meta-object code that Q_OBJECT needs when a class
// is defined in a .cpp file; without it the test slots would not link.
TAV_REGISTER_APP_TEST(PlanMasterControllerFilesTest)
#include "PlanMasterControllerFilesTest.moc"
