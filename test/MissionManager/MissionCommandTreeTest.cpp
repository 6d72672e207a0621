/*
 * Checks the command catalogue that results when a base JSON file is overlaid with overrides for a
 * firmware and a vehicle type. The tests ask one tree, shared through the application's toolbox,
 * for names, merged parameters, flags and categories, and compare the answers with literal values.
 * Those values mirror the JSON resources, so a change there needs a change here. Infos the tree
 * has built stay in it from one test to the next, while the vehicles used for asking are made per
 * test and released after it.
 */
#include "MissionCommandTree.h"

#include "../FirmwarePlugin/LogCapture.h"
#include "FirmwarePluginManager.h"
#include "MissionCmdParamInfo.h"
#include "MissionCommandList.h"
#include "MissionCommandUIInfo.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QSet>
#include <QTest>


namespace {

// Which of parameters 1 to 4 the editor shows, as "1,3".
QString shownParams(const MissionCommandUIInfo* info)
{
    QStringList shown;
    for (int param = 1; param <= 4; ++param) {
        // The returned info is ignored because a removed parameter still has one; the flag alone
        // tells whether the editor shows it.
        bool show = false;
        info->getParamInfo(param, show);
        if (show) {
            shown << QString::number(param);
        }
    }
    // With nothing shown this is an empty string, which the data rows write as "".
    return shown.join(QLatin1Char(','));
}

} // namespace

class MissionCommandTreeTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the tests, and cleanup after each test or data row.
    void initTestCase();
    void cleanup();
    void baseCatalogueLoadsWithoutWarning();
    void namesComeFromTheBaseFile_data();
    void namesComeFromTheBaseFile();
    void mergedParameters_data();
    void mergedParameters();
    void firmwareOverridesFlags();
    void vtolModeSharesTheFixedWingMap();
    void airshipGetsBaseAndFirmwareCommon();
    void categoriesFollowTheSupportedCommands();
    void commandsForCategory();

private:
    Vehicle* _vehicle(int firmwareType, int vehicleType);

    // Borrowed from the toolbox, so it is not deleted here.
    MissionCommandTree* _tree = nullptr;
    QList<Vehicle*> _vehicles;
};

void MissionCommandTreeTest::initTestCase()
{
    _tree = tavApp()->toolbox()->missionCommandTree();
    // A failure here makes Qt Test skip the test functions, so they can use _tree without checking
    // it.
    QVERIFY(_tree);
}

void MissionCommandTreeTest::cleanup()
{
    for (Vehicle* vehicle : qAsConst(_vehicles)) {
        // Deletion waits for the event loop, so the object still exists when this loop moves on.
        vehicle->deleteLater();
    }
    // Without this the next cleanup would touch vehicles that may already be deleted.
    _vehicles.clear();
}

Vehicle* MissionCommandTreeTest::_vehicle(int firmwareType, int vehicleType)
{
    // Makes a new vehicle on each call, even for a pair of types used before; mergedParameters
    // relies on that.
    _vehicles.append(new Vehicle(firmwareType, vehicleType, tavApp()->toolbox()->firmwarePluginManager(), nullptr));
    return _vehicles.last();
}

void MissionCommandTreeTest::baseCatalogueLoadsWithoutWarning()
{
    // Declared before the list so that warnings given while loading are caught.
    LogCapture log;
    const MissionCommandList base(QStringLiteral(":/json/MavCmdInfoCommon.json"), true, nullptr);
    QCOMPARE(log.warnings(), QStringList());
    // 91 objects, command 176 twice.
    QCOMPARE(base.commandIds().count(), 90);
    QCOMPARE(_tree->allCommandIds(), base.commandIds());
    // Command 176 is the one listed twice, so this pins the name the duplicate ends up with.
    QCOMPARE(base.getUIInfo(MAV_CMD_DO_SET_MODE)->friendlyName(), QStringLiteral("Set flight mode"));

    // Six suffixes with three prefixes give 18 names; without the base file, 17 override files are
    // loaded.
    for (const char* suffix : {"Common", "FixedWing", "MultiRotor", "Rover", "Sub", "VTOL"}) {
        for (const char* prefix : {"", "APM-", "PX4-"}) {
            const QString name = QStringLiteral(":/json/%1MavCmdInfo%2.json").arg(prefix, suffix);
            // Loaded above as the full file. Read as an override it would break the rule that
            // overrides carry no rawName or friendlyName.
            if (name == QLatin1String(":/json/MavCmdInfoCommon.json")) {
                continue;
            }
            const MissionCommandList overrides(name, false, nullptr);
            // The first warning ends the test, so the file named in the message is the one that
            // caused it.
            QVERIFY2(log.warnings().isEmpty(), qPrintable(name + log.warnings().join(QLatin1Char('\n'))));
        }
    }
}

void MissionCommandTreeTest::namesComeFromTheBaseFile_data()
{
    // Commands travel as int, which Qt Test columns take without registration, and are cast back
    // to MAV_CMD in the test.
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("rawName");
    QTest::addColumn<QString>("friendlyName");

    QTest::newRow("waypoint") << int(MAV_CMD_NAV_WAYPOINT) << "MAV_CMD_NAV_WAYPOINT" << "Waypoint";
    QTest::newRow("return to launch") << int(MAV_CMD_NAV_RETURN_TO_LAUNCH) << "MAV_CMD_NAV_RETURN_TO_LAUNCH"
                                      << "Return To Launch";
    QTest::newRow("home") << 95 << "HomeRaw" << "Home Position";
    QTest::newRow("friendly name by rule") << int(MAV_CMD_DO_JUMP) << "MAV_CMD_DO_JUMP" << "Jump";
    // Without a friendly name the raw name stands in for it.
    QTest::newRow("no friendly name") << int(MAV_CMD_MISSION_START) << "MAV_CMD_MISSION_START"
                                      << "MAV_CMD_MISSION_START";
    // A command the base file lacks gets both names built from its number, here 401.
    QTest::newRow("outside the base file") << int(MAV_CMD_RUN_PREARM_CHECKS) << "MAV_CMD(401)" << "MAV_CMD(401)";
    // The highest value the MAV_CMD type holds (its range ends at 65535).
    QTest::newRow("unknown") << 65535 << "MAV_CMD(65535)" << "MAV_CMD(65535)";
}

void MissionCommandTreeTest::namesComeFromTheBaseFile()
{
    QFETCH(int, command);
    QFETCH(QString, rawName);
    QFETCH(QString, friendlyName);

    QCOMPARE(_tree->rawName(static_cast<MAV_CMD>(command)), rawName);
    QCOMPARE(_tree->friendlyName(static_cast<MAV_CMD>(command)), friendlyName);
}

void MissionCommandTreeTest::mergedParameters_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ArduPilot multi-rotor waypoint") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_QUADROTOR)
                                                    << int(MAV_CMD_NAV_WAYPOINT) << "1";
    // Empty means that the merged command shows none of parameters 1 to 4.
    QTest::newRow("PX4 fixed-wing waypoint") << int(MAV_AUTOPILOT_PX4) << int(MAV_TYPE_FIXED_WING)
                                             << int(MAV_CMD_NAV_WAYPOINT) << "";
    QTest::newRow("generic rover waypoint") << int(MAV_AUTOPILOT_GENERIC) << int(MAV_TYPE_GROUND_ROVER)
                                            << int(MAV_CMD_NAV_WAYPOINT) << "1,2,3,4";
    // Firmware is the same in this row and the next, so the vehicle type alone decides between yaw
    // (4) and pitch (1).
    QTest::newRow("generic multi-rotor takeoff gains yaw") << int(MAV_AUTOPILOT_GENERIC) << int(MAV_TYPE_QUADROTOR)
                                                           << int(MAV_CMD_NAV_TAKEOFF) << "4";
    QTest::newRow("generic fixed-wing takeoff gains pitch") << int(MAV_AUTOPILOT_GENERIC) << int(MAV_TYPE_FIXED_WING)
                                                            << int(MAV_CMD_NAV_TAKEOFF) << "1";
    // ArduPilot's multi-rotor file, merged last, removes the yaw again.
    QTest::newRow("ArduPilot multi-rotor takeoff") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << int(MAV_TYPE_QUADROTOR)
                                                   << int(MAV_CMD_NAV_TAKEOFF) << "";
}

void MissionCommandTreeTest::mergedParameters()
{
    QFETCH(int, firmware);
    QFETCH(int, vehicleType);
    QFETCH(int, command);
    QFETCH(QString, shown);

    // Class 0 leaves the choice to the vehicle's own type; vtolModeSharesTheFixedWingMap passes
    // another class.
    const MissionCommandUIInfo* info = _tree->getUIInfo(_vehicle(firmware, vehicleType), 0, MAV_CMD(command));
    QVERIFY(info);
    QCOMPARE(shownParams(info), shown);
    // Built once: the same info on every later call.
    QCOMPARE(_tree->getUIInfo(_vehicle(firmware, vehicleType), 0, MAV_CMD(command)), info);
}

void MissionCommandTreeTest::firmwareOverridesFlags()
{
    const MissionCommandUIInfo* apmTakeoff =
        _tree->getUIInfo(_vehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR), 0, MAV_CMD_NAV_TAKEOFF);
    // For this vehicle a take-off has an altitude but no position, the reverse of the PX4 flags
    // checked below.
    QVERIFY(!apmTakeoff->specifiesCoordinate());
    QVERIFY(apmTakeoff->specifiesAltitudeOnly());
    QCOMPARE(apmTakeoff->description(), QStringLiteral("Take off from the ground and ascend to specified altitude."));

    const MissionCommandUIInfo* px4Takeoff =
        _tree->getUIInfo(_vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR), 0, MAV_CMD_NAV_TAKEOFF);
    QVERIFY(px4Takeoff->specifiesCoordinate());
    QVERIFY(!px4Takeoff->specifiesAltitudeOnly());

    // The ArduPilot relay switch gets its own enumeration.
    bool show = false;
    const MissionCmdParamInfo* setting =
        _tree->getUIInfo(_vehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR), 0, MAV_CMD_DO_SET_RELAY)
            ->getParamInfo(2, show);
    QVERIFY(show);
    QCOMPARE(setting->enumStrings(), (QStringList{"On", "Off"}));
    QCOMPARE(setting->defaultValue(), 1.0);

    // A command outside the catalogue yields a null info, although rawName still gives
    // "MAV_CMD(401)" for it. Callers must check the pointer.
    QVERIFY(!_tree->getUIInfo(_vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR), 0, MAV_CMD_RUN_PREARM_CHECKS));
}

void MissionCommandTreeTest::vtolModeSharesTheFixedWingMap()
{
    Vehicle* vtol = _vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_VTOL_TILTROTOR);
    Vehicle* plane = _vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_FIXED_WING);
    // Asking a VTOL vehicle for the fixed-wing class must return the very object a plane gets,
    // hence the pointer comparison below.
    const MissionCommandUIInfo* asPlane = _tree->getUIInfo(vtol, TavMAVLink::VehicleClassFixedWing, MAV_CMD_NAV_WAYPOINT);
    QCOMPARE(asPlane, _tree->getUIInfo(plane, 0, MAV_CMD_NAV_WAYPOINT));
    const MissionCommandUIInfo* asVtol = _tree->getUIInfo(vtol, 0, MAV_CMD_NAV_WAYPOINT);
    QVERIFY(asVtol != asPlane);
    // The plane's waypoint shows no parameters, as the PX4 row in mergedParameters_data states, so
    // the two infos differ in content too.
    QCOMPARE(shownParams(asVtol), QStringLiteral("1,4"));
}

void MissionCommandTreeTest::airshipGetsBaseAndFirmwareCommon()
{
    const MissionCommandUIInfo* waypoint =
        _tree->getUIInfo(_vehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_AIRSHIP), 0, MAV_CMD_NAV_WAYPOINT);
    // Parameter 2 is hidden, but 3 and 4 stay, whereas the ArduPilot multi-rotor waypoint keeps
    // just parameter 1.
    QCOMPARE(shownParams(waypoint), QStringLiteral("1,3,4"));
    const MissionCommandUIInfo* takeoff =
        _tree->getUIInfo(_vehicle(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_AIRSHIP), 0, MAV_CMD_NAV_TAKEOFF);
    QVERIFY(takeoff->specifiesAltitudeOnly());
}

void MissionCommandTreeTest::categoriesFollowTheSupportedCommands()
{
    // The generic firmware offers no categories of its own, just the catch-all entry, which PX4
    // lists last.
    QCOMPARE(_tree->categoriesForVehicle(_vehicle(MAV_AUTOPILOT_GENERIC, MAV_TYPE_QUADROTOR)),
             QStringList{QStringLiteral("All commands")});

    const QStringList px4 = _tree->categoriesForVehicle(_vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR));
    QCOMPARE(px4.last(), QStringLiteral("All commands"));
    // First appearance by ascending command: 16 Basic, 17 Loiter, 31 ...
    QCOMPARE(px4.mid(0, 2), (QStringList{"Basic", "Loiter"}));
    QVERIFY(px4.contains(QStringLiteral("Camera")));
    // A set drops duplicates, so equal counts prove that no category is listed twice.
    QCOMPARE(px4.count(), QSet<QString>(px4.begin(), px4.end()).count());
}

void MissionCommandTreeTest::commandsForCategory()
{
    Vehicle* generic = _vehicle(MAV_AUTOPILOT_GENERIC, MAV_TYPE_QUADROTOR);
    // With true as the last argument fly-through commands are included, so the generic vehicle
    // gets the complete catalogue.
    const QVariantList all = _tree->getCommandsForCategory(generic, QStringLiteral("All commands"), true);
    QCOMPARE(all.count(), _tree->allCommandIds().count());

    Vehicle* px4 = _vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
    QList<int> notFlyThrough;
    for (const QVariant& value : _tree->getCommandsForCategory(px4, QStringLiteral("All commands"), false)) {
        notFlyThrough << value.value<MissionCommandUIInfo*>()->intCommand();
    }
    // Passing false drops the waypoint, which the Basic query below returns because it passes
    // true.
    QVERIFY(!notFlyThrough.contains(MAV_CMD_NAV_WAYPOINT));
    QVERIFY(notFlyThrough.contains(MAV_CMD_NAV_RETURN_TO_LAUNCH));
    // Not among PX4's mission commands.
    QVERIFY(!notFlyThrough.contains(MAV_CMD_DO_SET_ROI));
    QVERIFY(!notFlyThrough.contains(MAV_CMD_NAV_LOITER_TURNS));

    QList<int> generalCamera;
    // "Camera" can be queried for the generic vehicle even though categoriesForVehicle does not
    // list it.
    for (const QVariant& value : _tree->getCommandsForCategory(generic, QStringLiteral("Camera"), false)) {
        generalCamera << value.value<MissionCommandUIInfo*>()->intCommand();
    }
    QVERIFY(generalCamera.contains(MAV_CMD_DO_SET_ROI));
    QVERIFY(generalCamera.contains(MAV_CMD_DO_SET_ROI_LOCATION));
    QVERIFY(!generalCamera.contains(MAV_CMD_NAV_RETURN_TO_LAUNCH));

    QList<int> basic;
    for (const QVariant& value : _tree->getCommandsForCategory(px4, QStringLiteral("Basic"), true)) {
        basic << value.value<MissionCommandUIInfo*>()->intCommand();
    }
    // The order is part of the check: commands come by ascending number, 16, 20, 21, 22.
    QCOMPARE(basic, (QList<int>{MAV_CMD_NAV_WAYPOINT, MAV_CMD_NAV_RETURN_TO_LAUNCH, MAV_CMD_NAV_LAND,
                                MAV_CMD_NAV_TAKEOFF}));
}

TAV_REGISTER_APP_TEST(MissionCommandTreeTest)
#include "MissionCommandTreeTest.moc"
