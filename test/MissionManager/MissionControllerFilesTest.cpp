/*
 * Checks that missions survive being written and read back as plan blocks, stand-alone JSON files
 * and text waypoint files, and that a refused file changes nothing. Each test or data row starts
 * with a fresh plan; round-trip tests build a mission, save it, call _start for an empty plan and
 * load into that. Refusal tests note the item list, application settings and altitude mode before
 * the load and compare them afterwards. Index 0 of the visual items is the settings item holding
 * the planned home, so item counts are one higher than the items in a file. Application settings
 * outlive a plan and can carry over between tests.
 */
#include "MissionController.h"

#include "AppSettings.h"
#include "CameraSection.h"
#include "KMLPlanDomDocument.h"
#include "KmlTestDom.h"
#include "MissionFileValidator.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "SpeedSection.h"
#include "TakeoffMissionItem.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "TransectStyleComplexItem.h"
#include "Vehicle.h"

#include <QBuffer>
#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Reference point of the tests. Its altitude of 10 differs from the 30, 50 and 488 used elsewhere,
// so a mixed-up altitude shows.
const QGeoCoordinate home(47.0, 8.0, 10);

QGeoCoordinate north(double metres)
{
    // Azimuth 0 is due north. The result keeps home's altitude of 10, because no climb is passed.
    return home.atDistanceAndAzimuth(metres, 0);
}

AppSettings* appSettings()
{
    // These settings belong to the application, not to a plan, so a value written by one test is
    // still there for the next unless something resets it.
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

// One text waypoint line: sequence, current, frame, command, seven parameters, auto-continue.
QString textLine(int sequenceNumber, int command, double param1, const QGeoCoordinate& coordinate)
{
    // The fields are separated by tabs, with frame 3 and parameters 2 to 4 fixed at 0. Seven
    // decimals of a degree are about a centimetre. A default-made QGeoCoordinate would print as
    // nan, so lines that need no place are given 0, 0, 0.
    return QStringLiteral("%1\t0\t3\t%2\t%3\t0\t0\t0\t%4\t%5\t%6\t1")
        .arg(sequenceNumber)
        .arg(command)
        .arg(param1)
        .arg(coordinate.latitude(), 0, 'f', 7)
        .arg(coordinate.longitude(), 0, 'f', 7)
        .arg(coordinate.altitude());
}

} // namespace

// The mission block of plan files, the stand-alone JSON mission files and the
// text waypoint files: what they read, what they refuse, and that a refused
// file leaves the plan as it was.
class MissionControllerFilesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so rows cannot influence one another
    // through the plan.
    void init();
    void cleanup();

    void saveLoadSaveGivesTheSameDocument();
    void saveOfAnEmptyMission();
    void waypointSectionsComeBackWhereverTheyStand();
    void jumpTargetsFollowTheLoadedNumbers();
    void unknownDoJumpIdFails();
    void unknownPatternTypeFailsTheLoad();
    void knownPatternIsRefusedClearly();
    void offlineLoadSetsThePlanVehicle();
    void failedLoadLeavesThePlanUntouched();
    void textFiles_data();
    void textFiles();
    void textTakeoffBecomesATakeoffItem();
    void kmlExportHoldsTheFlownMission();
    void jsonMissionFiles_data();
    void jsonMissionFiles();
    void textFilesAsWritten_data();
    void textFilesAsWritten();
    void refusedFilesLeaveThePlanUntouched_data();
    void refusedFilesLeaveThePlanUntouched();
    void patternItemsAreCountedBeforeTheLoadSteps();
    void outOfRangeSpeedsAreIgnored_data();
    void outOfRangeSpeedsAreIgnored();

private:
    // Owns the plan and with it the mission controller and its items.
    std::unique_ptr<PlanMasterController> _plan;
    // Points into _plan and has to be fetched again whenever _plan is replaced, which _start does.
    MissionController* _mission = nullptr;

    void _start();
    // A mission with a take-off, waypoints, a mission speed and a jump back to the first waypoint.
    void _buildMission();
    QJsonObject _saved() const;
    // Index 0 is the settings item; the items of the mission start at 1. The index is a position
    // in the list and can differ from the sequence number.
    VisualMissionItem* _item(int index) const { return _mission->visualItems()->value<VisualMissionItem>(index); }
    bool _loadText(const QString& text, QString& errorString);
    // Takes the bytes by value because QBuffer needs an array it can point to for as long as it is
    // open.
    bool _loadTextBytes(QByteArray bytes, QString& errorString);
    bool _loadJsonFile(const QJsonObject& root, QString& errorString);
};

void MissionControllerFilesTest::init()
{
    _start();
}

void MissionControllerFilesTest::cleanup()
{
    // The controller goes with its plan, so the pointer is cleared right after.
    _plan.reset();
    _mission = nullptr;
}

void MissionControllerFilesTest::_start()
{
    // Tests also call this halfway through to get an empty plan. The old plan is destroyed by the
    // assignment, so item pointers taken before it must not be used afterwards.
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _mission = _plan->missionController();
}

void MissionControllerFilesTest::_buildMission()
{
    // After this method the list holds five entries: settings, take-off, two waypoints and the
    // jump.
    auto* settingsItem = _mission->visualItems()->value<MissionSettingsItem>(0);
    settingsItem->setInitialHomePosition(home);
    // The speed becomes a mission command of its own without an entry in the visual list, so from
    // here on sequence numbers run ahead of list indexes.
    settingsItem->speedSectionObject()->setSpecifyFlightSpeed(true);
    // Index -1 appends at the end of the list.
    _mission->insertTakeoffItem(QGeoCoordinate(), -1);
    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->insertSimpleMissionItem(north(200), -1);
    auto* jump = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(QGeoCoordinate(), -1));
    jump->setCommand(MAV_CMD_DO_JUMP);
    // Index 2 is the first waypoint, but its sequence number is 3: the home has 0, the speed
    // command 1 and the take-off 2. A jump names the sequence number.
    jump->missionItem().setParam1(_item(2)->sequenceNumber());
    // For a MAVLink jump the second parameter is the number of repeats.
    jump->missionItem().setParam2(3);
}

QJsonObject MissionControllerFilesTest::_saved() const
{
    QJsonObject json;
    _mission->save(json);
    return json;
}

bool MissionControllerFilesTest::_loadText(const QString& text, QString& errorString)
{
    return _loadTextBytes(text.toUtf8(), errorString);
}

bool MissionControllerFilesTest::_loadTextBytes(QByteArray bytes, QString& errorString)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return _mission->loadTextMissionFile(buffer, errorString);
}

bool MissionControllerFilesTest::_loadJsonFile(const QJsonObject& root, QString& errorString)
{
    // Turned into bytes so that the load takes the same way as a file from disk, parsing included.
    QByteArray bytes = QJsonDocument(root).toJson();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return _mission->loadMissionJsonFile(buffer, errorString);
}

void MissionControllerFilesTest::saveLoadSaveGivesTheSameDocument()
{
    _buildMission();
    const QJsonObject first = _saved();
    QCOMPARE(first["version"].toInt(), 2);
    QCOMPARE(first["firmwareType"].toInt(), static_cast<int>(MAV_AUTOPILOT_PX4));
    QCOMPARE(first["vehicleType"].toInt(), static_cast<int>(MAV_TYPE_QUADROTOR));

    // An empty plan makes sure that what is found after the load came from the document and not
    // from the mission built above.
    _start();
    QString errorString;
    QVERIFY2(_mission->load(first, errorString), qPrintable(errorString));
    // Comparing whole documents also covers keys that are not named here.
    QCOMPARE(_saved(), first);

    // The mission speed command went back into the settings item; the take-off is a take-off item.
    QCOMPARE(_mission->visualItems()->count(), 5);
    QVERIFY(_mission->visualItems()->value<MissionSettingsItem>(0)->speedSectionObject()->specifyFlightSpeed());
    QVERIFY(qobject_cast<TakeoffMissionItem*>(_item(1)));
    QCOMPARE(_mission->takeoffMissionItem(), qobject_cast<TakeoffMissionItem*>(_item(1)));
    QCOMPARE(_mission->plannedHomePosition(), home);
    // A mission just loaded matches its document, so it has no unsaved changes.
    QVERIFY(!_mission->dirty());
}

void MissionControllerFilesTest::saveOfAnEmptyMission()
{
    const QJsonObject json = _saved();
    // The settings item is not written among the items; its home position has a key of its own.
    QCOMPARE(json["items"].toArray(), QJsonArray());
    QVERIFY(json.contains("plannedHomePosition"));
    QCOMPARE(json["globalPlanAltitudeMode"].toInt(), static_cast<int>(_mission->globalAltitudeMode()));
}

// The sections' commands follow their waypoint anywhere in the route: the
// first, one before a jump, the last; waypoints between them carry none.
void MissionControllerFilesTest::waypointSectionsComeBackWhereverTheyStand()
{
    QList<SimpleMissionItem*> waypoints;
    for (int index = 1; index <= 5; ++index) {
        waypoints.append(qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(north(100 * index), -1)));
    }
    // The waypoints stand at indexes 1 to 5, so inserting at 4 puts the jump directly after the
    // third waypoint, the one at position 2 in the list above.
    auto* jump = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(QGeoCoordinate(), 4));
    jump->setCommand(MAV_CMD_DO_JUMP);
    // Read before the sections are switched on. Their commands come after the first waypoint, so
    // its number does not change.
    jump->missionItem().setParam1(waypoints[0]->sequenceNumber());
    jump->missionItem().setParam2(2);
    // Positions in the waypoints list, counted from 0. Waypoint 0 has a speed, 4 a camera, 2 both,
    // and 1 and 3 neither.
    const QList<int> withSpeed = {0, 2};
    const QList<int> withCamera = {2, 4};
    for (int index : withSpeed) {
        auto* speed = qobject_cast<SpeedSection*>(waypoints[index]->speedSection());
        speed->setSpecifyFlightSpeed(true);
        // The value depends on the position, 7 and 9 here and -20 and -40 for the pitch, so
        // sections swapped between waypoints would be noticed.
        speed->flightSpeed()->setRawValue(7 + index);
    }
    for (int index : withCamera) {
        auto* camera = qobject_cast<CameraSection*>(waypoints[index]->cameraSection());
        camera->setSpecifyGimbal(true);
        camera->gimbalPitch()->setRawValue(-10 * index);
        camera->cameraAction()->setRawValue(CameraSection::TakePhoto);
    }
    const QJsonObject first = _saved();

    _start();
    QString errorString;
    QVERIFY2(_mission->load(first, errorString), qPrintable(errorString));
    QCOMPARE(_saved(), first);
    QmlObjectListModel* items = _mission->visualItems();
    // The settings item, five waypoints and the jump; section commands left over as items would
    // raise the count.
    QCOMPARE(items->count(), 7);
    // Counts waypoints alone, since the jump shifts the list index of those behind it.
    int waypoint = 0;
    for (int index = 1; index < items->count(); ++index) {
        auto* item = items->value<SimpleMissionItem>(index);
        QVERIFY(item);
        if (item->command() != MAV_CMD_NAV_WAYPOINT) {
            QCOMPARE(item->command(), int(MAV_CMD_DO_JUMP));
            continue;
        }
        auto* speed = qobject_cast<SpeedSection*>(item->speedSection());
        auto* camera = qobject_cast<CameraSection*>(item->cameraSection());
        // Checked for waypoints without a speed too, so one that picked up a neighbour's command
        // fails.
        QCOMPARE(speed->specifyFlightSpeed(), withSpeed.contains(waypoint));
        QCOMPARE(camera->settingsSpecified(), withCamera.contains(waypoint));
        if (withSpeed.contains(waypoint)) {
            QCOMPARE(speed->flightSpeed()->rawValue().toDouble(), 7.0 + waypoint);
        }
        if (withCamera.contains(waypoint)) {
            QCOMPARE(camera->gimbalPitch()->rawValue().toDouble(), -10.0 * waypoint);
            QCOMPARE(camera->cameraAction()->rawValue().toInt(), int(CameraSection::TakePhoto));
        }
        ++waypoint;
    }
    // Proves that the loop met all five waypoints and did not pass by skipping them.
    QCOMPARE(waypoint, 5);
    QVERIFY(!_mission->dirty());
}

void MissionControllerFilesTest::jumpTargetsFollowTheLoadedNumbers()
{
    _buildMission();
    QJsonObject json = _saved();
    // Saved elsewhere with other numbers: the jump names its target by "doJumpId" alone.
    QJsonArray items = json["items"].toArray();
    for (int index = 0; index < items.count(); ++index) {
        QJsonObject item = items[index].toObject();
        // Shifts ids and jump target alike by 40: the target 3 becomes 43, and so does the id of
        // the waypoint it names. The numbers no longer match positions in the list.
        const int doJumpId = item["doJumpId"].toInt() + 40;
        item["doJumpId"] = doJumpId;
        if (item["command"].toInt() == MAV_CMD_DO_JUMP) {
            QJsonArray params = item["params"].toArray();
            params[0] = params[0].toInt() + 40;
            item["params"] = params;
        }
        // QJson values are copies, so the changed parameters go back into the item, the item into
        // the array and the array into the document.
        items[index] = item;
    }
    json["items"] = items;

    _start();
    QString errorString;
    QVERIFY2(_mission->load(json, errorString), qPrintable(errorString));
    auto* jump = _mission->visualItems()->value<SimpleMissionItem>(4);
    QCOMPARE(jump->command(), static_cast<int>(MAV_CMD_DO_JUMP));
    // After the load the target is the waypoint's new sequence number, not the 43 from the file.
    QCOMPARE(static_cast<int>(jump->missionItem().param1()), _item(2)->sequenceNumber());
}

void MissionControllerFilesTest::unknownDoJumpIdFails()
{
    _buildMission();
    QJsonObject json = _saved();
    QJsonArray items = json["items"].toArray();
    // _buildMission adds the jump last, so the last saved item is the jump.
    QJsonObject jump = items.last().toObject();
    QJsonArray params = jump["params"].toArray();
    // No item of this small mission has the id 99, so the target cannot be resolved.
    params[0] = 99;
    jump["params"] = params;
    items[items.count() - 1] = jump;
    json["items"] = items;

    QString errorString;
    QVERIFY(!_mission->load(json, errorString));
    QCOMPARE(errorString, QStringLiteral("Mission: Could not find doJumpId: 99"));
}

void MissionControllerFilesTest::unknownPatternTypeFailsTheLoad()
{
    _buildMission();
    QJsonObject json = _saved();
    QJsonArray items = json["items"].toArray();
    // Placed among valid items, so the loader meets it after reading good ones.
    items.insert(2, QJsonObject{{"type", "ComplexItem"}, {"complexItemType", "orbitPattern"}});
    json["items"] = items;

    _start();
    QString errorString;
    QVERIFY(!_mission->load(json, errorString));
    QCOMPARE(errorString, QStringLiteral("Mission: Unsupported complex item type: orbitPattern"));

    // The envelope names its pattern as a string.
    items[2] = QJsonObject{{"type", "ComplexItem"}, {"complexItemType", 5}};
    json["items"] = items;
    QVERIFY(!_mission->load(json, errorString));
    QVERIFY2(errorString.contains("complexItemType"), qPrintable(errorString));
}

void MissionControllerFilesTest::knownPatternIsRefusedClearly()
{
    QJsonObject json = _saved();
    // The type is known, so the object reaches the pattern's own reader. That is why the error
    // differs from the one for an unsupported type.
    json["items"] = QJsonArray{QJsonObject{{"type", "ComplexItem"}, {"complexItemType", "survey"}}};

    QString errorString;
    QVERIFY(!_mission->load(json, errorString));
    // The pattern's own reader names what its object lacks.
    QCOMPARE(errorString, QStringLiteral("Mission: The following required keys are missing: version"));
}

void MissionControllerFilesTest::offlineLoadSetsThePlanVehicle()
{
    QJsonObject json = _saved();
    // Differs from the PX4 plan that init made, so the checks below can tell a changed vehicle
    // from an untouched one.
    json["firmwareType"] = static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA);
    json["vehicleType"] = static_cast<int>(MAV_TYPE_QUADROTOR);
    json["cruiseSpeed"] = 17.0;
    json["hoverSpeed"] = 4.0;
    json["globalPlanAltitudeMode"] = static_cast<int>(TavrionQmlGlobal::AltitudeModeAbsolute);

    QString errorString;
    QVERIFY2(_mission->load(json, errorString), qPrintable(errorString));
    QCOMPARE(appSettings()->offlineEditingFirmwareClass()->rawValue().toInt(),
             static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA));
    // The file holds a vehicle type while the setting holds a class: the quadrotor is stored as
    // the multi-rotor class.
    QCOMPARE(appSettings()->offlineEditingVehicleClass()->rawValue().toInt(),
             static_cast<int>(TavMAVLink::VehicleClassMultiRotor));
    QCOMPARE(appSettings()->offlineEditingCruiseSpeed()->rawValue().toDouble(), 17.0);
    QCOMPARE(appSettings()->offlineEditingHoverSpeed()->rawValue().toDouble(), 4.0);
    // Not just the settings change: the plan's own vehicle takes on the firmware as well.
    QCOMPARE(_plan->controllerVehicle()->firmwareType(), static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QCOMPARE(_mission->globalAltitudeMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
}

void MissionControllerFilesTest::failedLoadLeavesThePlanUntouched()
{
    _buildMission();
    QJsonObject json = _saved();
    // Each of these four values is valid by itself and differs from the plan's, so applying one
    // before the items are checked would be seen below.
    json["firmwareType"] = static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA);
    json["vehicleType"] = static_cast<int>(MAV_TYPE_FIXED_WING);
    json["cruiseSpeed"] = 33.0;
    json["globalPlanAltitudeMode"] = static_cast<int>(TavrionQmlGlobal::AltitudeModeAbsolute);
    QJsonArray items = json["items"].toArray();
    // The broken item comes last, so the loader has good items in hand by the time it fails.
    items.append(QJsonObject{{"type", "Waypoint"}});
    json["items"] = items;

    // The pointer is kept as well as the count, because a load that swapped in a new list of the
    // same length would otherwise go unnoticed.
    QmlObjectListModel* listBefore = _mission->visualItems();
    const int countBefore = listBefore->count();
    const QVariant firmwareClassBefore = appSettings()->offlineEditingFirmwareClass()->rawValue();
    const QVariant vehicleClassBefore = appSettings()->offlineEditingVehicleClass()->rawValue();
    const QVariant cruiseSpeedBefore = appSettings()->offlineEditingCruiseSpeed()->rawValue();
    const TavrionQmlGlobal::AltMode altitudeModeBefore = _mission->globalAltitudeMode();
    Vehicle* vehicle = _plan->controllerVehicle();

    QString errorString;
    QVERIFY(!_mission->load(json, errorString));
    QCOMPARE(errorString, QStringLiteral("Mission: Unknown item type: Waypoint"));
    QCOMPARE(_mission->visualItems(), listBefore);
    QCOMPARE(listBefore->count(), countBefore);
    QCOMPARE(appSettings()->offlineEditingFirmwareClass()->rawValue(), firmwareClassBefore);
    QCOMPARE(appSettings()->offlineEditingVehicleClass()->rawValue(), vehicleClassBefore);
    QCOMPARE(appSettings()->offlineEditingCruiseSpeed()->rawValue(), cruiseSpeedBefore);
    QCOMPARE(vehicle->firmwareType(), static_cast<int>(MAV_AUTOPILOT_PX4));
    QCOMPARE(vehicle->vehicleType(), static_cast<int>(MAV_TYPE_QUADROTOR));
    QCOMPARE(_mission->globalAltitudeMode(), altitudeModeBefore);

    // A failed text file likewise keeps the list and the altitude mode.
    QVERIFY(!_loadText(QStringLiteral("Tav WPL 120\nnot a waypoint\n"), errorString));
    QCOMPARE(_mission->visualItems(), listBefore);
    QCOMPARE(_mission->globalAltitudeMode(), altitudeModeBefore);
}

void MissionControllerFilesTest::textFiles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("itemCount");
    QTest::addColumn<bool>("homeValid");
    // -1 means the row has no jump to check.
    QTest::addColumn<int>("jumpTarget");

    const QString incompatible =
        QStringLiteral("Mission: The mission file is not compatible with this version of Orvane.");
    const QString waypoint1 = textLine(1, MAV_CMD_NAV_WAYPOINT, 0, north(100));
    const QString waypoint2 = textLine(2, MAV_CMD_NAV_WAYPOINT, 0, north(200));

    // The first line fills the settings item, so numbers in the file and in the plan agree: the
    // jump to 1 stays 1. Four entries result: settings, two waypoints and the jump.
    QTest::newRow("110: first line is the home")
        << QStringLiteral("Tav WPL 110\n%1\n%2\n%3\n%4\n")
               .arg(textLine(0, MAV_CMD_NAV_WAYPOINT, 0, home), waypoint1, waypoint2,
                    textLine(3, MAV_CMD_DO_JUMP, 1, QGeoCoordinate(0, 0, 0)))
        << QString() << 4 << true << 1;
    // The settings item takes number 0 without a line in the file, so the target 1 becomes 2. The
    // text also ends without a line break, and its last line must still be read.
    QTest::newRow("120: no home, jumps move up by one")
        << QStringLiteral("Tav WPL 120\n%1\n%2\n%3").arg(waypoint1, waypoint2, textLine(2, MAV_CMD_DO_JUMP, 1, {0, 0, 0}))
        << QString() << 4 << false << 2;
    // A header without lines is a valid file: what remains is the settings item, with no home.
    QTest::newRow("110 header only: empty mission") << QStringLiteral("Tav WPL 110\n") << QString() << 1 << false
                                                    << -1;
    // The header must match exactly, so a doubled space is enough for a refusal. In the rows with
    // an error the later columns are not used.
    QTest::newRow("two spaces in the header") << QStringLiteral("Tav  WPL 110\n%1\n").arg(waypoint1) << incompatible
                                              << 0 << false << -1;
    QTest::newRow("unknown version") << QStringLiteral("Tav WPL 111\n%1\n").arg(waypoint1) << incompatible << 0
                                     << false << -1;
    QTest::newRow("another program") << QStringLiteral("XYZ WPL 110\n%1\n").arg(waypoint1) << incompatible << 0
                                     << false << -1;
    QTest::newRow("corrupted line") << QStringLiteral("Tav WPL 120\n%1\n1\t2\t3\n").arg(waypoint1)
                                    << QStringLiteral("Mission: The mission file is corrupted.") << 0 << false << -1;
}

void MissionControllerFilesTest::textFiles()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, itemCount);
    QFETCH(bool, homeValid);
    QFETCH(int, jumpTarget);

    // Set to a mode that differs from both outcomes' alternative: a refused file must keep
    // relative, a loaded one must turn it to mixed.
    _mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeRelative);
    QString errorString;
    QCOMPARE(_loadText(text, errorString), error.isEmpty());
    QCOMPARE(errorString, error);
    if (!error.isEmpty()) {
        // The plan was empty, so just the settings item is there.
        QCOMPARE(_mission->visualItems()->count(), 1);
        QCOMPARE(_mission->globalAltitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);
        return;
    }
    QCOMPARE(_mission->visualItems()->count(), itemCount);
    QCOMPARE(_mission->plannedHomePosition().isValid(), homeValid);
    QCOMPARE(_mission->globalAltitudeMode(), TavrionQmlGlobal::AltitudeModeMixed);
    if (homeValid) {
        QCOMPARE(_mission->plannedHomePosition().latitude(), home.latitude());
    }
    if (jumpTarget != -1) {
        // In the rows with a target the jump is the last line, so it is the last item.
        auto* jump = _mission->visualItems()->value<SimpleMissionItem>(itemCount - 1);
        QCOMPARE(jump->command(), static_cast<int>(MAV_CMD_DO_JUMP));
        QCOMPARE(static_cast<int>(jump->missionItem().param1()), jumpTarget);
    }
}

void MissionControllerFilesTest::textTakeoffBecomesATakeoffItem()
{
    const QString text = QStringLiteral("Tav WPL 110\n%1\n%2\n%3\n")
                             .arg(textLine(0, MAV_CMD_NAV_WAYPOINT, 0, home),
                                  textLine(1, MAV_CMD_NAV_TAKEOFF, 0, QGeoCoordinate(home.latitude(), home.longitude(), 30)),
                                  textLine(2, MAV_CMD_NAV_WAYPOINT, 0, north(100)));
    QString errorString;
    QVERIFY2(_loadText(text, errorString), qPrintable(errorString));
    auto* takeoff = qobject_cast<TakeoffMissionItem*>(_item(1));
    QVERIFY(takeoff);
    // The controller must know the take-off as well as list it, as it does after a JSON load.
    QCOMPARE(_mission->takeoffMissionItem(), takeoff);
    QVERIFY(!takeoff->wizardMode());
    QCOMPARE(takeoff->altitude()->rawValue().toDouble(), 30.0);
    // With items in it, the plan keeps its vehicle when the offline settings change.
    QVERIFY(_mission->containsItems());
}

void MissionControllerFilesTest::jsonMissionFiles_data()
{
    QTest::addColumn<QJsonObject>("root");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("itemCount");

    QJsonObject waypoint;
    waypoint["type"] = "SimpleItem";
    waypoint["frame"] = 3;
    waypoint["command"] = static_cast<int>(MAV_CMD_NAV_WAYPOINT);
    waypoint["autoContinue"] = true;
    // Parameters 5 to 7 are latitude, longitude and altitude, the MAVLink order.
    waypoint["params"] = QJsonArray{0, 0, 0, 0, north(100).latitude(), north(100).longitude(), 50};
    QJsonObject first = waypoint;
    first["id"] = 1;
    QJsonObject second = waypoint;
    second["id"] = 2;
    // Version 1 writes the home as an item object; version 2, further down, writes it as an array
    // of three numbers.
    QJsonObject plannedHome = waypoint;
    plannedHome["params"] = QJsonArray{0, 0, 0, 0, home.latitude(), home.longitude(), 0};

    // Version 1 also names the firmware by another key than version 2 and keeps patterns in an
    // array of their own beside the items.
    const QJsonObject version1{{"groundStation", "Tav"},      {"version", 1},
                               {"MAV_AUTOPILOT", 12},         {"complexItems", QJsonArray()},
                               {"items", QJsonArray{first, second}}, {"plannedHomePosition", plannedHome}};
    // Without "fileType" the file counts as a mission file.
    QTest::newRow("version 1, simple items by id") << version1 << QString() << 3;

    QJsonObject withSurvey = version1;
    // The id 2 says where the pattern belongs among the items. The pattern object has no version,
    // and its reader reports that.
    withSurvey["complexItems"] = QJsonArray{QJsonObject{{"id", 2}, {"type", "ComplexItem"}}};
    QTest::newRow("version 1 survey refused")
        << withSurvey << QStringLiteral("Mission: The following required keys are missing: version") << 0;

    QJsonObject wrongType = version1;
    wrongType["fileType"] = "Plan";
    QTest::newRow("another file type")
        << wrongType << QStringLiteral("Mission: Incorrect file type key expected:Mission actual:Plan") << 0;

    QJsonObject newer = version1;
    // One above the supported version 2. The version has to be judged as such, though the rest of
    // the document is a valid version 1.
    newer["version"] = 3;
    QTest::newRow("newer version")
        << newer << QStringLiteral("Mission: File version 3 is newer than current supported version 2") << 0;

    QJsonObject noGroundStation = version1;
    noGroundStation.remove("groundStation");
    QTest::newRow("no ground station") << noGroundStation
                                       << QString("Mission: The following required keys are missing: groundStation")
                                       << 0;

    // Has no vehicle type and no speeds, so this row also shows that the load does without them.
    const QJsonObject version2{{"fileType", "Mission"},
                               {"groundStation", "Tav"},
                               {"version", 2},
                               {"firmwareType", 12},
                               {"plannedHomePosition", QJsonArray{home.latitude(), home.longitude(), 0}},
                               {"items", QJsonArray{waypoint}}};
    QTest::newRow("version 2") << version2 << QString() << 2;
}

void MissionControllerFilesTest::jsonMissionFiles()
{
    QFETCH(QJsonObject, root);
    QFETCH(QString, error);
    QFETCH(int, itemCount);

    QString errorString;
    QCOMPARE(_loadJsonFile(root, errorString), error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(errorString, error);
        QCOMPARE(_mission->visualItems()->count(), 1);
        return;
    }
    QCOMPARE(_mission->visualItems()->count(), itemCount);
    QCOMPARE(_mission->plannedHomePosition().latitude(), home.latitude());
    for (int index = 1; index < itemCount; ++index) {
        // Neither version adds section commands here, so sequence numbers equal the list index.
        QCOMPARE(_item(index)->sequenceNumber(), index);
    }
}

// Text files as editors and other programs save them: the home keeps the
// altitude of its line, (0, 0) stands for no home, and line ends, blank lines
// and spaces after the header are formatting.
void MissionControllerFilesTest::textFilesAsWritten_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("itemCount");
    QTest::addColumn<bool>("homeValid");
    QTest::addColumn<double>("homeAltitude");

    // An altitude of 488 cannot be mistaken for a default of 0 or for the 10 of the shared home.
    const QByteArray homeLine = textLine(0, MAV_CMD_NAV_WAYPOINT, 0, QGeoCoordinate(47, 8, 488)).toUtf8();
    const QByteArray waypoint1 = textLine(1, MAV_CMD_NAV_WAYPOINT, 0, north(100)).toUtf8();
    const QByteArray waypoint2 = textLine(2, MAV_CMD_NAV_WAYPOINT, 0, north(200)).toUtf8();
    const QByteArray body = homeLine + '\n' + waypoint1 + '\n' + waypoint2 + '\n';

    QTest::newRow("the home keeps its altitude") << "Tav WPL 110\n" + body << 3 << true << 488.0;
    // The header already ends in a carriage return and line feed, so the first replacement doubles
    // its carriage return; the second turns the pair back into one. The other lines get theirs
    // from the first replacement.
    QTest::newRow("CRLF line ends") << QByteArray("Tav WPL 110\r\n" + body).replace("\n", "\r\n").replace("\r\r", "\r")
                                    << 3 << true << 488.0;
    QTest::newRow("trailing blank line") << "Tav WPL 110\n" + body + '\n' << 3 << true << 488.0;
    // One of the lines between the items holds a single space, which has to count as blank too.
    QTest::newRow("blank lines between items")
        << "Tav WPL 110\n" + homeLine + "\n\n" + waypoint1 + "\n \n\n" + waypoint2 << 3 << true << 488.0;
    QTest::newRow("spaces after the header word") << "Tav WPL 110  \n" + body << 3 << true << 488.0;
    // Written out by hand, because textLine writes parameters without trailing zeros. The home
    // line uses frame 0 and is marked current.
    QTest::newRow("six-decimal fields")
        << QByteArray("Tav WPL 110\n"
                      "0\t1\t0\t16\t0.000000\t0.000000\t0.000000\t0.000000\t47.000000\t8.000000\t488.000000\t1\n"
                      "1\t0\t3\t16\t0.000000\t0.000000\t0.000000\t0.000000\t47.000900\t8.000000\t50.000000\t1\n")
        << 2 << true << 488.0;
    // Two entries remain, the settings item and the waypoint. The altitude column is not used when
    // there is no home.
    QTest::newRow("a home at 0, 0 is no home")
        << "Tav WPL 110\n" + textLine(0, MAV_CMD_NAV_WAYPOINT, 0, QGeoCoordinate(0, 0, 0)).toUtf8() + '\n' +
               waypoint1 + '\n'
        << 2 << false << 0.0;
}

void MissionControllerFilesTest::textFilesAsWritten()
{
    QFETCH(QByteArray, text);
    QFETCH(int, itemCount);
    QFETCH(bool, homeValid);
    QFETCH(double, homeAltitude);

    QString errorString;
    QVERIFY2(_loadTextBytes(text, errorString), qPrintable(errorString));
    QCOMPARE(_mission->visualItems()->count(), itemCount);
    const QGeoCoordinate plannedHome = _mission->plannedHomePosition();
    QCOMPARE(plannedHome.isValid(), homeValid);
    if (homeValid) {
        // QGeoCoordinate compares the altitude as well, so a home placed right but at the wrong
        // height fails.
        QCOMPARE(plannedHome, QGeoCoordinate(47, 8, homeAltitude));
    }
    for (int index = 1; index < itemCount; ++index) {
        auto* item = _mission->visualItems()->value<SimpleMissionItem>(index);
        // A line split at the wrong place would show up here as an invalid position or a lost
        // auto-continue flag.
        QVERIFY(item->coordinate().isValid());
        QVERIFY(item->missionItem().autoContinue());
        QCOMPARE(item->sequenceNumber(), index);
    }
    if (!homeValid) {
        return;
    }

    // Item 0 of an upload, and the file saved and reopened, keep the home's altitude.
    QObject itemOwner;
    QList<MissionItem*> uploaded;
    // The first item appended by the settings item is the home, which goes to the vehicle as
    // number 0.
    _mission->visualItems()->value<MissionSettingsItem>(0)->appendMissionItems(uploaded, &itemOwner);
    // Parameter 7 of a MAVLink position item is the altitude.
    QCOMPARE(uploaded.first()->param7(), homeAltitude);
    QByteArray saved;
    QBuffer savedFile(&saved);
    QVERIFY(savedFile.open(QIODevice::WriteOnly));
    _mission->saveTextMissionFile(savedFile);
    // Closed before its bytes are read back, so that writing is finished.
    savedFile.close();
    QVERIFY2(_loadTextBytes(saved, errorString), qPrintable(errorString));
    QCOMPARE(_mission->plannedHomePosition(), QGeoCoordinate(47, 8, homeAltitude));
}

namespace {

// The jump id is 1 for each object made here. That serves because the documents built from it
// either hold one such item or are expected to be refused.
QJsonObject simpleItemObject(int command, int frame, const QJsonArray& params)
{
    return QJsonObject{{"type", "SimpleItem"}, {"frame", frame},   {"command", command},
                       {"autoContinue", true}, {"doJumpId", 1},    {"params", params}};
}

// A mission block as a plan file carries it, with one waypoint in relative altitude.
QJsonObject missionBlock()
{
    QJsonObject waypoint = simpleItemObject(MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT,
                                            QJsonArray{0, 0, 0, 0, north(100).latitude(), north(100).longitude(), 50});
    waypoint["AltitudeMode"] = int(TavrionQmlGlobal::AltitudeModeRelative);
    waypoint["Altitude"] = 50;
    waypoint["AMSLAltAboveTerrain"] = QJsonValue::Null;
    // Leaves out speeds and the plan's altitude mode, so a test can add the key it wants to
    // examine.
    return QJsonObject{{"version", 2},
                       {"firmwareType", int(MAV_AUTOPILOT_PX4)},
                       {"vehicleType", int(MAV_TYPE_QUADROTOR)},
                       {"plannedHomePosition", QJsonArray{home.latitude(), home.longitude(), home.altitude()}},
                       {"items", QJsonArray{waypoint}}};
}

// Takes the block by value and returns the changed copy, so the caller's block stays usable and
// calls can be nested to add several items.
QJsonObject withItem(QJsonObject block, const QJsonObject& item)
{
    QJsonArray items = block["items"].toArray();
    items.append(item);
    block["items"] = items;
    return block;
}

QByteArray blockBody(const QJsonObject& block)
{
    // Compact form keeps the documents with tens of thousands of items small.
    return QJsonDocument(block).toJson(QJsonDocument::Compact);
}

// A pattern as a plan file carries it, with its own mission items and
// transect points in its block; nothing else of it is read before they are
// counted.
QJsonObject patternCarrying(const char* complexItemType, int itemCount, int pointCount = 0)
{
    const QJsonObject waypoint = simpleItemObject(MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT,
                                                  QJsonArray{0, 0, 0, 0, 47, 8, 50});
    // Items and transect points are filled separately because either number alone can take a
    // pattern past the limit.
    QJsonArray items;
    for (int index = 0; index < itemCount; ++index) {
        items.append(waypoint);
    }
    QJsonArray points;
    for (int index = 0; index < pointCount; ++index) {
        points.append(QJsonArray{47, 8});
    }
    return QJsonObject{
        {"type", "ComplexItem"},
        {"complexItemType", complexItemType},
        {TransectStyleComplexItem::jsonBlockKey, QJsonObject{{"Items", items}, {"VisualTransectPoints", points}}}};
}

QByteArray textBody(const QByteArray& header, int lineCount, const QByteArray& lastLine)
{
    const QByteArray waypoint = textLine(1, MAV_CMD_NAV_WAYPOINT, 0, north(100)).toUtf8() + '\n';
    QByteArray body = header + '\n';
    // Reserves the full size up front, so that appending some 65000 lines does not keep moving the
    // text.
    body.reserve(body.size() + lineCount * waypoint.size());
    for (int line = 0; line < lineCount; ++line) {
        body += waypoint;
    }
    // The last line is added as given, without a line break; callers pass a blank line or nothing.
    return body + lastLine;
}

} // namespace

// Values that are undefined as the enum or integer they stand for, and files
// beyond what MAVLink can number, are refused by name before anything of the
// plan changes.
void MissionControllerFilesTest::refusedFilesLeaveThePlanUntouched_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QJsonObject block = missionBlock();
    // A copy of the valid waypoint with one value spoiled, so nothing else can be the reason for
    // the refusal. The other rows vary the block in the same way.
    QJsonObject modeItem = block["items"].toArray().first().toObject();
    modeItem["AltitudeMode"] = 77;
    QJsonObject badItemMode = block;
    badItemMode["items"] = QJsonArray{modeItem};
    QTest::newRow("item altitude mode 77") << false << blockBody(badItemMode)
                                           << "Mission: AltitudeMode has the invalid value 77";
    QJsonObject badPlanMode = block;
    badPlanMode["globalPlanAltitudeMode"] = 99;
    QTest::newRow("plan altitude mode 99") << false << blockBody(badPlanMode)
                                           << "Mission: globalPlanAltitudeMode has the invalid value 99";
    // JSON null reads as NaN for a parameter, which no item number can match, so it is refused
    // before being converted to an integer.
    QTest::newRow("jump to a null target")
        << false
        << blockBody(withItem(block, simpleItemObject(MAV_CMD_DO_JUMP, MAV_FRAME_MISSION,
                                                      QJsonArray{QJsonValue::Null, 3, 0, 0, 0, 0, 0})))
        << "Mission: jump target has the invalid value nan";
    // A finite number but far beyond an integer's range, where the conversion would be undefined.
    QTest::newRow("jump to 1e20")
        << false
        << blockBody(withItem(block, simpleItemObject(MAV_CMD_DO_JUMP, MAV_FRAME_MISSION,
                                                      QJsonArray{1e20, 3, 0, 0, 0, 0, 0})))
        << "Mission: jump target has the invalid value 1e+20";
    QJsonObject badFirmware = block;
    badFirmware["firmwareType"] = 300;
    QTest::newRow("firmware type beyond MAV_AUTOPILOT") << false << blockBody(badFirmware)
                                                        << "Mission: firmwareType has the invalid value 300";
    QJsonObject badVehicle = block;
    badVehicle["vehicleType"] = -1;
    QTest::newRow("negative vehicle type") << false << blockBody(badVehicle)
                                           << "Mission: vehicleType has the invalid value -1";
    QJsonObject tooLong = block;
    QJsonArray manyItems;
    // The limit is 65535, so this many items plus the home make 65536. They are empty objects that
    // no reader would accept, so the count must be checked before the items are read.
    for (int index = 0; index < MissionFileValidator::maxItemCount; ++index) {
        manyItems.append(QJsonObject());
    }
    tooLong["items"] = manyItems;
    QTest::newRow("65535 items after the home")
        << false << blockBody(tooLong)
        << "Mission: The file holds 65536 mission items; a mission holds at most 65535.";

    // A pattern's items count as what they are, mission items, though the
    // file lists the pattern once.
    QTest::newRow("corridor carrying more items than a mission holds")
        << false << blockBody(withItem(block, patternCarrying("CorridorScan", MissionFileValidator::maxItemCount + 1)))
        << "Mission: CorridorScan: The pattern would need 65536 mission items, more than 65535.";
    // A single item but 65536 transect points: the larger number is the one reported.
    QTest::newRow("survey carrying more transect points than a mission holds")
        << false << blockBody(withItem(block, patternCarrying("survey", 1, MissionFileValidator::maxItemCount + 1)))
        << "Mission: survey: The pattern would need 65536 mission items, more than 65535.";
    // Half of 65535 is 32767 in integer division, so each pattern fits alone. Two make 65534, and
    // the block's waypoint and the home bring it to 65536, one too many.
    const QJsonObject halfFull = patternCarrying("survey", MissionFileValidator::maxItemCount / 2);
    QTest::newRow("two surveys together past the limit")
        << false << blockBody(withItem(withItem(block, halfFull), halfFull))
        << "Mission: The file holds 65536 mission items; a mission holds at most 65535.";
    // Each pattern is an object the load makes, whether it carries items or not.
    QJsonObject emptyPatterns = block;
    QJsonArray patterns;
    for (int index = 0; index < MissionFileValidator::maxItemCount; ++index) {
        // A pattern without items still counts as one: 65535 of them plus the home make 65536. The
        // block's own waypoint is replaced here and does not count.
        patterns.append(patternCarrying("survey", 0));
    }
    emptyPatterns["items"] = patterns;
    QTest::newRow("65535 surveys carrying no items after the home")
        << false << blockBody(emptyPatterns)
        << "Mission: The file holds 65536 mission items; a mission holds at most 65535.";

    const QByteArray waypoint = textLine(1, MAV_CMD_NAV_WAYPOINT, 0, north(100)).toUtf8();
    QTest::newRow("text jump to nan") << true
                                      << "Tav WPL 120\n" + waypoint + "\n2\t0\t2\t177\tnan\t3\t0\t0\t0\t0\t0\t1\n"
                                      << "Mission: Line 3: jump target has the invalid value nan";
    QTest::newRow("text jump to 1e20") << true
                                       << "Tav WPL 120\n" + waypoint + "\n2\t0\t2\t177\t1e20\t3\t0\t0\t0\t0\t0\t1\n"
                                       << "Mission: Line 3: jump target has the invalid value 1e+20";
    // The blank second line is skipped as an item but counted as a line, so the message points at
    // the place an editor shows. The command 70000 exceeds the 65535 of 16 bits.
    QTest::newRow("text command beyond 16 bits")
        << true << QByteArray("Tav WPL 120\n\n2\t0\t3\t70000\t0\t0\t0\t0\t47\t8\t50\t1\n")
        << "Mission: Line 3: command has the invalid value 70000";
    QTest::newRow("text frame 77") << true << QByteArray("Tav WPL 120\n2\t0\t77\t16\t0\t0\t0\t0\t47\t8\t50\t1\n")
                                   << "Mission: Line 2: frame has the invalid value 77";
    QTest::newRow("text infinite altitude") << true
                                            << QByteArray("Tav WPL 120\n2\t0\t3\t16\t0\t0\t0\t0\t47\t8\tinf\t1\n")
                                            << "Mission: Line 2: param7 has the invalid value inf";
    // Without a home every target moves up by one: 65534 would point past the last item.
    QTest::newRow("text jump shifted past the last item")
        << true << "Tav WPL 120\n" + waypoint + "\n2\t0\t2\t177\t65534\t3\t0\t0\t0\t0\t0\t1\n"
        << "Mission: jump target has the invalid value 65535";
    // Finite as a double, infinite as the float it is sent as.
    QTest::newRow("text speed beyond a float")
        << true << "Tav WPL 120\n" + waypoint + "\n2\t0\t2\t178\t1\t1e39\t-1\t0\t0\t0\t0\t1\n"
        << "Mission: Line 3: param2 has the invalid value 9.9999999999999994e+38";
    // 65535 lines and the settings item make 65536; the blank line at the end adds nothing.
    QTest::newRow("text 65535 items and the settings item")
        << true << textBody("Tav WPL 120", MissionFileValidator::maxItemCount, "\n")
        << "Mission: The file holds 65536 mission items; a mission holds at most 65535.";
    // Here the first line is the home and fills the settings item, so it takes one more line than
    // in version 120 to reach the same 65536.
    QTest::newRow("text 65536 items with the home")
        << true << textBody("Tav WPL 110", MissionFileValidator::maxItemCount + 1, "")
        << "Mission: The file holds 65536 mission items; a mission holds at most 65535.";
}

void MissionControllerFilesTest::refusedFilesLeaveThePlanUntouched()
{
    QFETCH(bool, text);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    // A plan with content, so that losing or replacing items would show.
    _buildMission();
    // Set before the snapshot is taken, so that the saved document already contains this mode.
    _mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeRelative);
    const QJsonObject before = _saved();
    QmlObjectListModel* listBefore = _mission->visualItems();
    const QVariant firmwareClassBefore = appSettings()->offlineEditingFirmwareClass()->rawValue();
    const QVariant vehicleClassBefore = appSettings()->offlineEditingVehicleClass()->rawValue();

    QString errorString;
    // The body is raw text for one reader and a JSON block for the other; the text column chooses
    // which.
    const bool loaded = text ? _loadTextBytes(body, errorString)
                             : _mission->load(QJsonDocument::fromJson(body).object(), errorString);
    QVERIFY(!loaded);
    QCOMPARE(errorString, error);
    QCOMPARE(_mission->visualItems(), listBefore);
    // The list pointer above shows that the list was not swapped; the saved document shows that
    // its contents did not change either.
    QCOMPARE(_saved(), before);
    QCOMPARE(_mission->globalAltitudeMode(), TavrionQmlGlobal::AltitudeModeRelative);
    QCOMPARE(appSettings()->offlineEditingFirmwareClass()->rawValue(), firmwareClassBefore);
    QCOMPARE(appSettings()->offlineEditingVehicleClass()->rawValue(), vehicleClassBefore);
    QCOMPARE(_plan->controllerVehicle()->firmwareType(), static_cast<int>(MAV_AUTOPILOT_PX4));
}

// An opened plan loads in steps through the event loop; a pattern carrying
// more items than a mission holds is refused on its count as the load
// starts, before a step has built any item.
void MissionControllerFilesTest::patternItemsAreCountedBeforeTheLoadSteps()
{
    // Connected before the load starts, because the signal is expected while startLoad is still
    // running.
    QSignalSpy finishedSpy(_mission, &MissionController::loadFinished);

    const QJsonObject corridor = patternCarrying("CorridorScan", MissionFileValidator::maxItemCount + 1);

    _mission->startLoad(withItem(missionBlock(), corridor));

    // The event loop has not run since startLoad, so the refusal came from the call itself and not
    // from a later step.
    QCOMPARE(finishedSpy.count(), 1);
    QCOMPARE(finishedSpy.first().at(0).toBool(), false);
    QCOMPARE(finishedSpy.first().at(1).toString(),
             QStringLiteral("Mission: CorridorScan: The pattern would need 65536 mission items, more than 65535."));
    // A refused load must also end the busy state, or the plan would look as if it were still
    // loading.
    QVERIFY(!_mission->syncInProgress());
    QCOMPARE(_mission->visualItems()->count(), 1);
}

// A speed a file gives would become the application's setting and carry over
// into new plans: one out of the setting's range is left out, with a word in
// the log, and the rest of the file loads.
void MissionControllerFilesTest::outOfRangeSpeedsAreIgnored_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("cruise speed 0") << "cruiseSpeed" << QJsonValue(0);
    QTest::newRow("cruise speed null") << "cruiseSpeed" << QJsonValue(QJsonValue::Null);
    QTest::newRow("negative cruise speed") << "cruiseSpeed" << QJsonValue(-5);
    QTest::newRow("hover speed 0") << "hoverSpeed" << QJsonValue(0);
    QTest::newRow("hover speed null") << "hoverSpeed" << QJsonValue(QJsonValue::Null);
}

void MissionControllerFilesTest::outOfRangeSpeedsAreIgnored()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);

    // Settings outlive the plan, so known speeds are written first; otherwise the comparison would
    // depend on earlier tests or rows.
    appSettings()->offlineEditingCruiseSpeed()->setRawValue(17.0);
    appSettings()->offlineEditingHoverSpeed()->setRawValue(4.0);
    QJsonObject block = missionBlock();
    block[key] = value;

    // Has to come before the load. It keeps the warning out of the output and fails the test if no
    // such warning arrives; the pattern requires the message to name the key.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Mission file: %1 ").arg(key)));
    QString errorString;
    QVERIFY2(_mission->load(block, errorString), qPrintable(errorString));
    // The settings item and the waypoint: the bad speed did not cost the rest of the file.
    QCOMPARE(_mission->visualItems()->count(), 2);
    // Both speeds are checked in each row, so a bad value written to the wrong setting is found as
    // well.
    QCOMPARE(appSettings()->offlineEditingCruiseSpeed()->rawValue().toDouble(), 17.0);
    QCOMPARE(appSettings()->offlineEditingHoverSpeed()->rawValue().toDouble(), 4.0);
    // A flight time is a distance divided by a speed, and a speed of 0 or NaN would make it
    // infinite or undefined.
    QVERIFY(std::isfinite(_mission->missionTime()));
}

// The export holds the items the vehicle would fly, the planned home and the
// mission speed among them, numbered as they would be sent.
void MissionControllerFilesTest::kmlExportHoldsTheFlownMission()
{
    _buildMission();
    KMLPlanDomDocument kml(QStringLiteral("Mission"));
    _mission->addMissionToKml(kml);

    QDomDocument parsed;
    // The export is read back from its XML text, so the check sees what a reader of the file would
    // see.
    const QDomElement folder =
        KmlTestDom::reparsedDocumentElement(kml, parsed).firstChildElement(QStringLiteral("Folder"));
    QStringList names;
    for (QDomElement placemark = folder.firstChildElement(QStringLiteral("Placemark")); !placemark.isNull();
         placemark = placemark.nextSiblingElement(QStringLiteral("Placemark"))) {
        names.append(placemark.firstChildElement(QStringLiteral("name")).text());
    }
    // Number 1 is the speed command and 5 the jump; neither has a place on the map, so they get no
    // placemark, but the numbering still counts them. A name is the sequence number, a space and a
    // label that may be empty.
    QCOMPARE(names, (QStringList{"0 ", "2 Takeoff", "3 ", "4 "}));
    // Nothing of the plan itself changed.
    QCOMPARE(_mission->visualItems()->count(), 5);
}

// Registered as an application test because the settings are reached through the application's
// toolbox.
TAV_REGISTER_APP_TEST(MissionControllerFilesTest)
#include "MissionControllerFilesTest.moc"
