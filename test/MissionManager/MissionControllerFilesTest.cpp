#include "MissionController.h"

#include "AppSettings.h"
#include "KMLPlanDomDocument.h"
#include "KmlTestDom.h"
#include "MissionSettingsItem.h"
#include "PlanItemTestPlan.h"
#include "SettingsManager.h"
#include "SimpleMissionItem.h"
#include "TakeoffMissionItem.h"
#include "TavApplication.h"
#include "TavMAVLink.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QBuffer>
#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QGeoCoordinate home(47.0, 8.0, 10);

QGeoCoordinate north(double metres)
{
    return home.atDistanceAndAzimuth(metres, 0);
}

AppSettings* appSettings()
{
    return tavApp()->toolbox()->settingsManager()->appSettings();
}

// One text waypoint line: sequence, current, frame, command, seven parameters, auto-continue.
QString textLine(int sequenceNumber, int command, double param1, const QGeoCoordinate& coordinate)
{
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
    void init();
    void cleanup();

    void saveLoadSaveGivesTheSameDocument();
    void saveOfAnEmptyMission();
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

private:
    std::unique_ptr<PlanMasterController> _plan;
    MissionController* _mission = nullptr;

    void _start();
    // A mission with a take-off, waypoints, a mission speed and a jump back to the first waypoint.
    void _buildMission();
    QJsonObject _saved() const;
    VisualMissionItem* _item(int index) const { return _mission->visualItems()->value<VisualMissionItem>(index); }
    bool _loadText(const QString& text, QString& errorString);
    bool _loadJsonFile(const QJsonObject& root, QString& errorString);
};

void MissionControllerFilesTest::init()
{
    _start();
}

void MissionControllerFilesTest::cleanup()
{
    _plan.reset();
    _mission = nullptr;
}

void MissionControllerFilesTest::_start()
{
    _plan = PlanItemTestPlan::started(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    _mission = _plan->missionController();
}

void MissionControllerFilesTest::_buildMission()
{
    auto* settingsItem = _mission->visualItems()->value<MissionSettingsItem>(0);
    settingsItem->setInitialHomePosition(home);
    settingsItem->speedSectionObject()->setSpecifyFlightSpeed(true);
    _mission->insertTakeoffItem(QGeoCoordinate(), -1);
    _mission->insertSimpleMissionItem(north(100), -1);
    _mission->insertSimpleMissionItem(north(200), -1);
    auto* jump = qobject_cast<SimpleMissionItem*>(_mission->insertSimpleMissionItem(QGeoCoordinate(), -1));
    jump->setCommand(MAV_CMD_DO_JUMP);
    jump->missionItem().setParam1(_item(2)->sequenceNumber());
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
    QByteArray bytes = text.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return _mission->loadTextMissionFile(buffer, errorString);
}

bool MissionControllerFilesTest::_loadJsonFile(const QJsonObject& root, QString& errorString)
{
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

    _start();
    QString errorString;
    QVERIFY2(_mission->load(first, errorString), qPrintable(errorString));
    QCOMPARE(_saved(), first);

    // The mission speed command went back into the settings item; the take-off is a take-off item.
    QCOMPARE(_mission->visualItems()->count(), 5);
    QVERIFY(_mission->visualItems()->value<MissionSettingsItem>(0)->speedSectionObject()->specifyFlightSpeed());
    QVERIFY(qobject_cast<TakeoffMissionItem*>(_item(1)));
    QCOMPARE(_mission->takeoffMissionItem(), qobject_cast<TakeoffMissionItem*>(_item(1)));
    QCOMPARE(_mission->plannedHomePosition(), home);
    QVERIFY(!_mission->dirty());
}

void MissionControllerFilesTest::saveOfAnEmptyMission()
{
    const QJsonObject json = _saved();
    QCOMPARE(json["items"].toArray(), QJsonArray());
    QVERIFY(json.contains("plannedHomePosition"));
    QCOMPARE(json["globalPlanAltitudeMode"].toInt(), static_cast<int>(_mission->globalAltitudeMode()));
}

void MissionControllerFilesTest::jumpTargetsFollowTheLoadedNumbers()
{
    _buildMission();
    QJsonObject json = _saved();
    // Saved elsewhere with other numbers: the jump names its target by "doJumpId" alone.
    QJsonArray items = json["items"].toArray();
    for (int index = 0; index < items.count(); ++index) {
        QJsonObject item = items[index].toObject();
        const int doJumpId = item["doJumpId"].toInt() + 40;
        item["doJumpId"] = doJumpId;
        if (item["command"].toInt() == MAV_CMD_DO_JUMP) {
            QJsonArray params = item["params"].toArray();
            params[0] = params[0].toInt() + 40;
            item["params"] = params;
        }
        items[index] = item;
    }
    json["items"] = items;

    _start();
    QString errorString;
    QVERIFY2(_mission->load(json, errorString), qPrintable(errorString));
    auto* jump = _mission->visualItems()->value<SimpleMissionItem>(4);
    QCOMPARE(jump->command(), static_cast<int>(MAV_CMD_DO_JUMP));
    QCOMPARE(static_cast<int>(jump->missionItem().param1()), _item(2)->sequenceNumber());
}

void MissionControllerFilesTest::unknownDoJumpIdFails()
{
    _buildMission();
    QJsonObject json = _saved();
    QJsonArray items = json["items"].toArray();
    QJsonObject jump = items.last().toObject();
    QJsonArray params = jump["params"].toArray();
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
    json["items"] = QJsonArray{QJsonObject{{"type", "ComplexItem"}, {"complexItemType", "survey"}}};

    QString errorString;
    QVERIFY(!_mission->load(json, errorString));
    // The pattern's own reader names what its object lacks.
    QCOMPARE(errorString, QStringLiteral("Mission: The following required keys are missing: version"));
}

void MissionControllerFilesTest::offlineLoadSetsThePlanVehicle()
{
    QJsonObject json = _saved();
    json["firmwareType"] = static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA);
    json["vehicleType"] = static_cast<int>(MAV_TYPE_QUADROTOR);
    json["cruiseSpeed"] = 17.0;
    json["hoverSpeed"] = 4.0;
    json["globalPlanAltitudeMode"] = static_cast<int>(TavrionQmlGlobal::AltitudeModeAbsolute);

    QString errorString;
    QVERIFY2(_mission->load(json, errorString), qPrintable(errorString));
    QCOMPARE(appSettings()->offlineEditingFirmwareClass()->rawValue().toInt(),
             static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QCOMPARE(appSettings()->offlineEditingVehicleClass()->rawValue().toInt(),
             static_cast<int>(TavMAVLink::VehicleClassMultiRotor));
    QCOMPARE(appSettings()->offlineEditingCruiseSpeed()->rawValue().toDouble(), 17.0);
    QCOMPARE(appSettings()->offlineEditingHoverSpeed()->rawValue().toDouble(), 4.0);
    QCOMPARE(_plan->controllerVehicle()->firmwareType(), static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA));
    QCOMPARE(_mission->globalAltitudeMode(), TavrionQmlGlobal::AltitudeModeAbsolute);
}

void MissionControllerFilesTest::failedLoadLeavesThePlanUntouched()
{
    _buildMission();
    QJsonObject json = _saved();
    json["firmwareType"] = static_cast<int>(MAV_AUTOPILOT_ARDUPILOTMEGA);
    json["vehicleType"] = static_cast<int>(MAV_TYPE_FIXED_WING);
    json["cruiseSpeed"] = 33.0;
    json["globalPlanAltitudeMode"] = static_cast<int>(TavrionQmlGlobal::AltitudeModeAbsolute);
    QJsonArray items = json["items"].toArray();
    items.append(QJsonObject{{"type", "Waypoint"}});
    json["items"] = items;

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
    QTest::addColumn<int>("jumpTarget");

    const QString incompatible =
        QStringLiteral("Mission: The mission file is not compatible with this version of Orvane.");
    const QString waypoint1 = textLine(1, MAV_CMD_NAV_WAYPOINT, 0, north(100));
    const QString waypoint2 = textLine(2, MAV_CMD_NAV_WAYPOINT, 0, north(200));

    QTest::newRow("110: first line is the home")
        << QStringLiteral("Tav WPL 110\n%1\n%2\n%3\n%4\n")
               .arg(textLine(0, MAV_CMD_NAV_WAYPOINT, 0, home), waypoint1, waypoint2,
                    textLine(3, MAV_CMD_DO_JUMP, 1, QGeoCoordinate(0, 0, 0)))
        << QString() << 4 << true << 1;
    QTest::newRow("120: no home, jumps move up by one")
        << QStringLiteral("Tav WPL 120\n%1\n%2\n%3").arg(waypoint1, waypoint2, textLine(2, MAV_CMD_DO_JUMP, 1, {0, 0, 0}))
        << QString() << 4 << false << 2;
    QTest::newRow("110 header only: empty mission") << QStringLiteral("Tav WPL 110\n") << QString() << 1 << false
                                                    << -1;
    QTest::newRow("two spaces in the header") << QStringLiteral("Tav  WPL 110\n%1\n").arg(waypoint1) << incompatible
                                              << 0 << false << -1;
    QTest::newRow("unknown version") << QStringLiteral("Tav WPL 111\n%1\n").arg(waypoint1) << incompatible << 0
                                     << false << -1;
    QTest::newRow("another program") << QStringLiteral("QGC WPL 110\n%1\n").arg(waypoint1) << incompatible << 0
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

    _mission->setGlobalAltitudeMode(TavrionQmlGlobal::AltitudeModeRelative);
    QString errorString;
    QCOMPARE(_loadText(text, errorString), error.isEmpty());
    QCOMPARE(errorString, error);
    if (!error.isEmpty()) {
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
    waypoint["params"] = QJsonArray{0, 0, 0, 0, north(100).latitude(), north(100).longitude(), 50};
    QJsonObject first = waypoint;
    first["id"] = 1;
    QJsonObject second = waypoint;
    second["id"] = 2;
    QJsonObject plannedHome = waypoint;
    plannedHome["params"] = QJsonArray{0, 0, 0, 0, home.latitude(), home.longitude(), 0};

    const QJsonObject version1{{"groundStation", "Tav"},      {"version", 1},
                               {"MAV_AUTOPILOT", 12},         {"complexItems", QJsonArray()},
                               {"items", QJsonArray{first, second}}, {"plannedHomePosition", plannedHome}};
    // Without "fileType" the file counts as a mission file.
    QTest::newRow("version 1, simple items by id") << version1 << QString() << 3;

    QJsonObject withSurvey = version1;
    withSurvey["complexItems"] = QJsonArray{QJsonObject{{"id", 2}, {"type", "ComplexItem"}}};
    QTest::newRow("version 1 survey refused")
        << withSurvey << QStringLiteral("Mission: The following required keys are missing: version") << 0;

    QJsonObject wrongType = version1;
    wrongType["fileType"] = "Plan";
    QTest::newRow("another file type")
        << wrongType << QStringLiteral("Mission: Incorrect file type key expected:Mission actual:Plan") << 0;

    QJsonObject newer = version1;
    newer["version"] = 3;
    QTest::newRow("newer version")
        << newer << QStringLiteral("Mission: File version 3 is newer than current supported version 2") << 0;

    QJsonObject noGroundStation = version1;
    noGroundStation.remove("groundStation");
    QTest::newRow("no ground station") << noGroundStation << QString("Mission: ") << 0;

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
        QVERIFY2(errorString.startsWith(error), qPrintable(errorString));
        QCOMPARE(_mission->visualItems()->count(), 1);
        return;
    }
    QCOMPARE(_mission->visualItems()->count(), itemCount);
    QCOMPARE(_mission->plannedHomePosition().latitude(), home.latitude());
    for (int index = 1; index < itemCount; ++index) {
        QCOMPARE(_item(index)->sequenceNumber(), index);
    }
}

// The export holds the items the vehicle would fly, the planned home and the
// mission speed among them, numbered as they would be sent.
void MissionControllerFilesTest::kmlExportHoldsTheFlownMission()
{
    _buildMission();
    KMLPlanDomDocument kml(QStringLiteral("Mission"));
    _mission->addMissionToKml(kml);

    QDomDocument parsed;
    const QDomElement folder =
        KmlTestDom::reparsedDocumentElement(kml, parsed).firstChildElement(QStringLiteral("Folder"));
    QStringList names;
    for (QDomElement placemark = folder.firstChildElement(QStringLiteral("Placemark")); !placemark.isNull();
         placemark = placemark.nextSiblingElement(QStringLiteral("Placemark"))) {
        names.append(placemark.firstChildElement(QStringLiteral("name")).text());
    }
    QCOMPARE(names, (QStringList{"0 ", "2 Takeoff", "3 ", "4 "}));
    // Nothing of the plan itself changed.
    QCOMPARE(_mission->visualItems()->count(), 5);
}

TAV_REGISTER_APP_TEST(MissionControllerFilesTest)
#include "MissionControllerFilesTest.moc"
